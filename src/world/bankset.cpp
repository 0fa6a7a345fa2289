// BankSet contexts: creation, depth, destruction and the library-wide list of them.
#include <cstdlib>
#include <cstring>
#include <new>

#include "korvel/bank.h"
#include "korvel/lifetime.h"
#include "korvel/memory.h"
#include "korvel/sound_bank.h"
#include "korvel/surface.h"
#include "korvel/world.h"
#include "runtime/lifetime_internal.h"
#include "surface/palette.h"
#include "surface/pixel_routines.h"
#include "surface/surface_classes.h"
#include "world/bankset_internal.h"

namespace korvel {
namespace {

constexpr i32 kChannels = 32;

// Built on first use and never destroyed: contexts a caller forgets must not meet a list whose
// static destructor already ran.
cHandleList& Contexts() {
    alignas(cHandleList) static unsigned char storage[sizeof(cHandleList)];
    static cHandleList* list = new (storage) cHandleList();
    return *list;
}

// The start of every display world's record: its context, then its window.
#pragma pack(push, 1)
struct WorldHead {
    BankSet* context;
    void* window;
};
#pragma pack(pop)

bool KnownDepthCode(u32 code) { return code == 3 || code == 4 || code == 6 || code == 7 || code == 8; }

// A memory surface of the depth code, with the context's palette at 8 bits; null when memory ran
// out or the prototypes are not there (no thread attached).
cSurface* MakePrototype(const BankSet* context, int depthCode) {
    const i32 bits = BitsOfDepthCode(depthCode);
    cSurface* model = nullptr;
    GetSurfacePrototype(&model, bits, 0, 0);
    if (model == nullptr || model->GetDepth() != bits) return nullptr;
    cSurface* surface = cSurface::NewSurface();
    if (surface == nullptr) return nullptr;
    surface->Create(1, 1, model);
    if (surface->GetDepth() != bits) {
        cSurface::DeleteSurface(surface);
        return nullptr;
    }
    if (bits == 8 && context->palette != nullptr) surface->SetPalette(context->palette, 0);
    return surface;
}

}  // namespace

namespace detail {

cHandleList& ContextList() { return Contexts(); }

}  // namespace detail

BankSet* CreateBankSet(void* instance, void* gdiPalette) {
    void* block = nullptr;
    if (!AllocZeroRetry(sizeof(BankSet), &block)) return nullptr;
    auto* context = static_cast<BankSet*>(block);
    new (&context->worlds) cHandleList();
    context->instance = instance;
    context->depthCode = 3;
    context->masterVolume = 100;
    context->masterPan = 0;
    context->channelCount = kChannels;
    for (BankSoundChannel& c : context->channels) c.volume = 100;
    context->musicDevice = -1;
    if (detail::SetContextPaletteRecord(context, gdiPalette, nullptr))
        context->prototype = MakePrototype(context, BankSetDepthCode(context));
    bool listed = false;
    if (context->prototype != nullptr) {
        detail::LibraryLockGuard guard;
        listed = Contexts().AddTail(context) != 0;
    }
    if (!listed) {
        // Everything later code uses a context for needs its palette, its prototype and its place
        // in the list.
        cSurface::DeleteSurface(context->prototype);
        ReleasePalette(context->palette);
        context->worlds.~cHandleList();
        std::free(context);
        return nullptr;
    }
    return context;
}

u32 SetBankSetDepth(BankSet* context, u32 request) {
    if (context == nullptr) return 0;
    u32 code = request & 0xF;
    if (code == 0) code = static_cast<u32>(GetScreenDepthCode()) & 0xF;
    if (!KnownDepthCode(code)) code = 3;
    if ((request & BANKSET_DEVICE_DEPTH) && detail::IsDirectDrawUsable()) {
        cSurface* device = nullptr;
        GetSurfacePrototype(&device, 32, 1, 2);
        const i32 bits = device != nullptr ? device->GetDepth() : 0;
        if (bits != 0) code = static_cast<u32>(DepthCodeOfBits(bits)) | (request & 0xFFF0);
    }
    // The new prototype first: when it cannot be made the context keeps its depth and its model.
    cSurface* prototype = MakePrototype(context, static_cast<int>(code & 0xF));
    if (prototype == nullptr) return context->depthCode;
    cSurface::DeleteSurface(context->prototype);
    context->prototype = prototype;
    context->depthCode = static_cast<u16>(code);
    cHandleList& worlds = context->worlds;
    for (i32 w = worlds.head; w != 0;)
        if (auto* world = static_cast<SpriteWorld*>(worlds.GetNext(&w))) world->depthCode = context->depthCode;
    return code;
}

void DestroyBankSet(BankSet* context) {
    if (context == nullptr || (context->state & BANKSET_DESTROYING)) return;
    context->state |= BANKSET_DESTROYING;
    StopSound(context, SOUND_KIND_MIDI, nullptr);
    StopSound(context, SOUND_KIND_SAMPLE, nullptr);
    // Each destruction removes the world from the list, so the head is always the next one.
    for (i32 w = context->worlds.head; w != 0; w = context->worlds.head) {
        i32 at = w;
        auto* world = static_cast<SpriteWorld*>(context->worlds.GetNext(&at));
        if (world == nullptr) {
            context->worlds.RemoveAt(w);
            continue;
        }
        DestroyWorld(world);
    }
    FreeBank(context, BANK_IMAGES);
    FreeBank(context, BANK_FONTS);
    FreeBank(context, BANK_MUSIC);
    // Mask banks are their maker's to free, but nobody can reach them once the record is gone.
    for (i32 bank = 0; bank < kBankCount; ++bank)
        if (context->banks[bank] != nullptr) FreeBank(context, bank);
    ReleasePalette(context->palette);
    context->palette = nullptr;
    cSurface::DeleteSurface(context->prototype);
    context->prototype = nullptr;
    {
        detail::LibraryLockGuard guard;
        cHandleList& list = Contexts();
        list.RemoveAt(list.Find(context));
        if (list.items != nullptr && list.freeCount == list.capacity) list.RemoveAll();
    }
    context->state &= static_cast<u16>(~BANKSET_DESTROYING);
    context->worlds.~cHandleList();
    std::free(context);
}

void* FindWorldByWindow(void* window) {
    detail::LibraryLockGuard guard;
    cHandleList& list = Contexts();
    for (i32 c = list.head; c != 0;) {
        auto* context = static_cast<BankSet*>(list.GetNext(&c));
        if (context == nullptr) continue;
        cHandleList& worlds = context->worlds;
        for (i32 w = worlds.head; w != 0;) {
            auto* world = static_cast<WorldHead*>(worlds.GetNext(&w));
            if (world != nullptr && world->window == window) return world;
        }
    }
    return nullptr;
}

namespace detail {

bool IsListedWorld(const void* world) {
    if (world == nullptr) return false;
    LibraryLockGuard guard;
    cHandleList& list = Contexts();
    for (i32 c = list.head; c != 0;) {
        auto* context = static_cast<BankSet*>(list.GetNext(&c));
        if (context != nullptr && context->worlds.Find(world) != 0) return true;
    }
    return false;
}

}  // namespace detail
}  // namespace korvel
