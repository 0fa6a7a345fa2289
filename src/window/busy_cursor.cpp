// The world's cursor and its busy periods: the wait cursor while at least one period is open, then
// the cursor the world had before the first.
#include "korvel/window.h"
#include "platform/plat.h"
#include "platform/plat_cursor.h"

namespace korvel {
namespace {

void Show(void* cursor) { plat::SetCursor(static_cast<plat::HCURSOR>(cursor)); }

}  // namespace

void* SetWorldCursor(SpriteWorld* world, void* cursor) {
    if (world == nullptr) return nullptr;
    if (cursor == reinterpret_cast<void*>(1)) cursor = plat::LoadCursorA(nullptr, plat::IDC_ARROW);
    void* previous = world->cursor;
    world->cursor = cursor;
    world->busyCount = 0;
    Show(cursor);
    return previous;
}

void BeginBusyCursor(SpriteWorld* world) {
    if (world == nullptr) return;
    if (world->busyCount == 0) world->savedCursor = world->cursor;
    world->cursor = plat::LoadCursorA(nullptr, plat::IDC_WAIT);
    Show(world->cursor);
    ++world->busyCount;
}

void EndBusyCursor(SpriteWorld* world) {
    if (world == nullptr || world->busyCount <= 0) return;
    if (--world->busyCount != 0) return;
    world->cursor = world->savedCursor;
    Show(world->cursor);
    world->savedCursor = nullptr;
}

}  // namespace korvel
