// Display worlds: a window, its DC and palette, the display surface the caller draws into, the
// background copy and the dirty rectangles that RefreshWorld copies to the window.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "korvel/image.h"
#include "korvel/memory.h"
#include "korvel/surface.h"
#include "korvel/surface_impl.h"
#include "korvel/world.h"
#include "platform/plat.h"
#include "platform/plat_input.h"
#include "platform/plat_cursor.h"
#include "platform/plat_display.h"
#include "platform/plat_draw.h"
#include "platform/plat_mdi.h"
#include "platform/plat_messages.h"
#include "surface/palette.h"
#include "surface/pixel_formats.h"
#include "surface/surface_classes.h"
#include "window/window_internal.h"
#include "world/display_world_internal.h"
#include "world/sprites_internal.h"

namespace korvel {
namespace {

constexpr i32 kDefaultSize = static_cast<i32>(0x80000000u);
constexpr u32 kPoolHeader = 56;  // the empty pool of worlds that are not sprite worlds
constexpr i32 kFullPoolSlots = 400;
constexpr i32 kKeep = 0x8000;  // a move or size argument that keeps the present value
constexpr u32 kTransparentEffect = 0x10000000;
constexpr u32 kSmoothEffect = 0x20000000;

// The world holding the changed display mode; one at a time.
SpriteWorld* gModeHolder = nullptr;

plat::HWND Wnd(void* p) { return static_cast<plat::HWND>(p); }
plat::HDC Dc(void* p) { return static_cast<plat::HDC>(p); }
plat::HPALETTE Pal(void* p) { return static_cast<plat::HPALETTE>(p); }

// A client size asked for (negative) is first given as the outer size: the frame is measured on
// the window made, then the window is enlarged by it.
i32 OuterGuess(i32 size) { return size < 0 && size != kDefaultSize ? -size : size; }

DirtyList* Dirty(SpriteWorld* world) { return static_cast<DirtyList*>(world->dirtyList); }

bool Inside(DirtyRect inner, DirtyRect outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}
DirtyRect Union(DirtyRect a, DirtyRect b) {
    return DirtyRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                     std::max(a.bottom, b.bottom)};
}

// The first listed rectangle that overlaps r, or −1. The list is read four rectangles at a time
// with one branch for the four: most rectangles of a long list lie elsewhere.
i32 FirstOverlapPlain(const DirtyList* list, DirtyRect r, i32 from) {
    const i32 count = list->count;
    const DirtyRect* rects = list->rects;
    auto hit = [&r](const DirtyRect& b) {
        return (r.left < b.right) & (b.left < r.right) & (r.top < b.bottom) & (b.top < r.bottom);
    };
    i32 i = from;
    for (; i + 4 <= count; i += 4) {
        const bool a = hit(rects[i]), b = hit(rects[i + 1]), c = hit(rects[i + 2]), d = hit(rects[i + 3]);
        if (a | b | c | d) return a ? i : b ? i + 1 : c ? i + 2 : i + 3;
    }
    for (; i < count; ++i)
        if (hit(rects[i])) return i;
    return -1;
}

#if defined(__x86_64__)
// The same, the four turned into a register of lefts, one of tops and so on, tested at once.
i32 FirstOverlapSse2(const DirtyList* list, DirtyRect r) {
    const i32 count = list->count;
    const DirtyRect* rects = list->rects;
    const __m128i left = _mm_set1_epi32(r.left), top = _mm_set1_epi32(r.top), right = _mm_set1_epi32(r.right),
                  bottom = _mm_set1_epi32(r.bottom);
    i32 i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rects + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rects + i + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rects + i + 2));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rects + i + 3));
        const __m128i ab0 = _mm_unpacklo_epi32(a, b), cd0 = _mm_unpacklo_epi32(c, d);
        const __m128i ab1 = _mm_unpackhi_epi32(a, b), cd1 = _mm_unpackhi_epi32(c, d);
        const __m128i lefts = _mm_unpacklo_epi64(ab0, cd0), tops = _mm_unpackhi_epi64(ab0, cd0);
        const __m128i rights = _mm_unpacklo_epi64(ab1, cd1), bottoms = _mm_unpackhi_epi64(ab1, cd1);
        const __m128i x = _mm_and_si128(_mm_cmpgt_epi32(rights, left), _mm_cmpgt_epi32(right, lefts));
        const __m128i y = _mm_and_si128(_mm_cmpgt_epi32(bottoms, top), _mm_cmpgt_epi32(bottom, tops));
        const int m = _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(x, y)));
        if (m != 0) return i + __builtin_ctz(static_cast<unsigned>(m));
    }
    return FirstOverlapPlain(list, r, i);
}
#endif

i32 FirstOverlap(const DirtyList* list, DirtyRect r) {
#if defined(__x86_64__)
    static const bool reference = pix::ReferenceRequested();
    if (!reference) return FirstOverlapSse2(list, r);
#endif
    return FirstOverlapPlain(list, r, 0);
}

void Append(DirtyList* list, const DirtyRect& r) {
    if (list->count >= kDirtyCapacity) {
        list->rects[0] = Union(list->rects[0], r);
        return;
    }
    list->rects[list->count++] = r;
}

// The record is packed: its fields are set here, never through pointers to them.
void DeleteBackgroundCopy(SpriteWorld* world) {
    cSurface::DeleteSurface(world->backgroundCopy);
    world->backgroundCopy = nullptr;
    world->backgroundImpl = nullptr;
}

void DeselectExtraPalette(SpriteWorld* world) {
    if (world->extraDC != nullptr && world->extraDCPalette != nullptr)
        plat::SelectPalette(Dc(world->extraDC), Pal(world->extraDCPalette), 1);
    world->extraDCPalette = nullptr;
}

// Replaces the pool block by an empty pool of the given size; the sprites of the old one are
// deleted first (they own surfaces and lists). When the block cannot be had nothing changes.
bool NewPool(SpriteWorld* world, u64 size) {
    void* block = nullptr;
    if (size > 0x7FFFFFFF || !AllocZeroRetry(static_cast<size_t>(size), &block)) return false;
    detail::InitSpritePool(block, size);
    DeleteAllSprites(world);
    std::free(world->spritePool);
    world->spritePool = block;
    return true;
}

void FreePool(SpriteWorld* world) {
    DeleteAllSprites(world);
    std::free(world->spritePool);
    world->spritePool = nullptr;
}

bool ClientSize(const SpriteWorld* world, i32* width, i32* height) {
    plat::RECT client{};
    if (world->window == nullptr || !plat::GetClientRect(Wnd(world->window), &client)) return false;
    *width = client.right - client.left;
    *height = client.bottom - client.top;
    return true;
}

// A device surface over the world's DC field, used unchanged (not owned).
cSurface* WindowSurface(SpriteWorld* world) {
    if (world->windowDC == nullptr) return nullptr;
    cSurface* screen = cSurface::NewSurface();
    if (screen == nullptr) return nullptr;
    screen->CreateFromDC(world->windowDC);
    if (!screen->IsValid()) {
        cSurface::DeleteSurface(screen);
        return nullptr;
    }
    return screen;
}

// Copies one rectangle of the display surface (or, stretching, the whole of it) to the window
// → true when the whole surface was stretched.
bool CopyToWindow(SpriteWorld* world, cSurface* screen, i32 clientWidth, i32 clientHeight, DirtyRect r) {
    detail::WorldPixels pixels(world->displaySurface);
    cSurface* display = &pixels.surface;
    const i32 width = display->GetWidth();
    const i32 height = display->GetHeight();
    if ((world->windowFlags & WORLD_STRETCH) && width > 0 && height > 0 &&
        (static_cast<i64>(clientWidth) << 16) / width != (static_cast<i64>(clientHeight) << 16) / height) {
        display->Stretch(screen, 0, 0, clientWidth, clientHeight, 0, 0, width, height, 0, 0, 0, 0);
        return true;
    }
    if ((world->windowFlags & WORLD_STRETCH) && (clientWidth != width || clientHeight != height) && width > 0) {
        display->Stretch(screen, 0, 0, clientWidth, clientHeight, 0, 0, width, height, 0, 0, 0, 0);
        return true;
    }
    const i32 left = std::max(r.left, 0), top = std::max(r.top, 0);
    const i32 right = std::min(r.right, clientWidth), bottom = std::min(r.bottom, clientHeight);
    if (left < right && top < bottom) display->Blit(screen, left, top, left, top, right - left, bottom - top, 0, 0, 0, 0);
    return false;
}

void ResetDirty(SpriteWorld* world) {
    if (DirtyList* list = Dirty(world)) {
        list->count = 1;
        list->rects[0] = DirtyRect{0, 0, world->playWidth, world->playHeight};
    }
}

void WaitForBeam(SpriteWorld* world) {
    const u32 now = plat::GetTickCount();
    i64 t = static_cast<i64>(now) - world->lastRefresh;
    if (t >= 0 && t < 5) {
        plat::Sleep(static_cast<plat::DWORD>(5 - t));
        t = 5;
    }
    if (t >= 0 && t < 20 && world->displaySurface != nullptr) {
        plat::RECT rect{};
        plat::GetWindowRect(Wnd(world->window), &rect);
        const i32 limit = std::max<i32>(0, std::min<i32>(rect.bottom, plat::GetSystemMetrics(1)));
        i32 previous = -1;
        for (int poll = 0; poll < 40; ++poll) {
            // The vertical blank reads as line 32000.
            const i32 current = world->displaySurface->GetImpl()->GetScanLine();
            if (current < 0 || current == previous) {
                world->displaySurface->WaitVerticalBlank();
                break;
            }
            if (current >= limit || (previous >= 0 && current < previous)) break;
            previous = current;
            plat::Sleep(1);
        }
    }
    world->lastRefresh = plat::GetTickCount();
}

}  // namespace

namespace detail {

u32 WorldColourValue(BankSet* context, u32 colour) {
    if (context == nullptr) return colour;
    const i32 index = GetContextNearestIndex(context, context->depthCode & 0xF, colour);
    return index >= 0 && GetContextPaletteColor(context, context->depthCode & 0xF, index) == (colour & 0xFFFFFF)
               ? static_cast<u32>(index)
               : colour;
}

void BindWorldPalette(SpriteWorld* world) {
    if (world == nullptr || world->context == nullptr) return;
    PaletteRecord* record = world->context->palette;
    if (record == nullptr) return;
    const SpriteWorld* holder = gModeHolder;
    if (record->gdiPalette != nullptr && world->windowDC != nullptr &&
        (holder == nullptr || (holder->displayFlags & WORLD_PALETTE_IN_MODE))) {
        void* replaced = plat::SelectPalette(Dc(world->windowDC), Pal(record->gdiPalette), 0);
        if (world->previousPalette == nullptr) world->previousPalette = replaced;
        world->selectedPalette = record->gdiPalette;
    }
    if (world->displayImpl != nullptr) world->displaySurface->SetPalette(record, 0);
}

void FreeWorld(SpriteWorld* world) {
    if (world == nullptr) return;
    if (gModeHolder == world) gModeHolder = nullptr;
    FreePool(world);
    DeselectExtraPalette(world);
    DeleteBackgroundCopy(world);
    cSurface::DeleteSurface(world->displaySurface);
    world->displaySurface = nullptr;
    world->displayImpl = nullptr;
    std::free(world->dirtyList);
    std::free(world->MaskBuffer);
    if (world->pen != nullptr) plat::DeleteObject(static_cast<plat::HGDIOBJ>(world->pen));
    if (world->windowDC != nullptr && world->previousPalette != nullptr)
        plat::SelectPalette(Dc(world->windowDC), Pal(world->previousPalette), 0);
    // The library's own DC goes back with its window; a caller's DC stays the caller's.
    if (world->windowDC != nullptr && !(world->windowFlags & (WORLD_CALLER_WINDOW | WORLD_GIVEN_WINDOW)))
        plat::ReleaseDC(Wnd(world->window), Dc(world->windowDC));
    if (BankSet* context = world->context) context->worlds.RemoveAt(context->worlds.Find(world));
    std::free(world);
}

}  // namespace detail

// --- creation and destruction ---

SpriteWorld* CreateWorld(BankSet* context, const WorldParams* params) {
    if (context == nullptr) return reinterpret_cast<SpriteWorld*>(1);
    if (params == nullptr || params->size < WORLD_PARAMS_SIZE) return nullptr;
    void* block = nullptr;
    if (!AllocZeroRetry(sizeof(SpriteWorld), &block)) return nullptr;
    auto* world = static_cast<SpriteWorld*>(block);
    world->context = context;
    world->depthCode = context->depthCode;
    world->ObstacleOffset = -1;
    world->PlatformOffset = -1;
    if (context->worlds.AddTail(world) == 0) {
        std::free(world);
        return nullptr;
    }
    const i32 kind = params->kind;
    world->parent = params->parent;
    world->windowFlags = static_cast<u16>(params->flags | WORLD_PERMANENT_DC);
    world->cursor = params->cursor == reinterpret_cast<void*>(1) ? plat::LoadCursorA(nullptr, plat::IDC_ARROW)
                                                                 : params->cursor;
    world->fillColour = 0xFFFFFF;
    world->fillIndex = 255;
    world->penThickness = 1;
    world->lineBackgroundMode = 2;
    world->lineRasterOp = 13;
    if (kind == 1) {
        world->background = detail::WorldColourValue(context, params->background);
    } else {
        world->background = params->background == 1
                                ? static_cast<u32>(reinterpret_cast<std::uintptr_t>(plat::GetStockObject(plat::WHITE_BRUSH)))
                                : params->background;
    }

    // A world without its dirty list or pool would pass for a whole one: it is undone instead.
    void* dirty = nullptr;
    bool made = kind != 1 || AllocZeroRetry(sizeof(DirtyList), &dirty);
    world->dirtyList = dirty;
    made = made && NewPool(world, kind == 1 ? detail::SpritePoolBytes(kFullPoolSlots) : kPoolHeader);
    if (!made) {
        std::free(world->dirtyList);
        context->worlds.RemoveAt(context->worlds.Find(world));
        std::free(world);
        return nullptr;
    }

    void* window = nullptr;
    // The window procedure finds the world in the creation record, laid out as the system's MDI
    // child creation record (the world in its last field) for every window, as MDI children get it.
    plat::MDICREATESTRUCTA create{params->className, params->title, params->instance, params->x, params->y,
                                  OuterGuess(params->width), OuterGuess(params->height), params->style,
                                  reinterpret_cast<plat::LPARAM>(world)};
    const bool mdiChild = kind != 3 && (world->windowFlags & WORLD_MDI_CHILD) &&
                          !(params->size >= WORLD_PARAMS_SIZE + 4 && params->existingWindow != nullptr);
    if (kind == 3) {
        // The window given is kept as the parent too, so the world goes with the world that owns
        // that window (DestroyWorld).
        window = params->parent;
        world->windowFlags |= WORLD_PERMANENT_DC | WORLD_CALLER_WINDOW;
    } else if (params->size >= WORLD_PARAMS_SIZE + 4 && params->existingWindow != nullptr) {
        window = params->existingWindow;
        world->windowFlags = static_cast<u16>((world->windowFlags | WORLD_GIVEN_WINDOW) & ~WORLD_PERMANENT_DC);
    } else if (mdiChild) {
        // The parent's world holds the MDI client the child lives in.
        const auto* frame = static_cast<const SpriteWorld*>(FindWorldByWindow(params->parent));
        void* client = frame != nullptr ? frame->mdiClient : nullptr;
        if (client != nullptr) {
            world->mdiClient = client;
            create.x = create.y = create.cx = create.cy = plat::CW_USEDEFAULT;
            window = reinterpret_cast<void*>(
                plat::SendMessageA(Wnd(client), plat::WM_MDICREATE, 0, reinterpret_cast<plat::LPARAM>(&create)));
        }
    } else {
        window = plat::CreateWindowExA(params->exStyle, params->className, params->title, params->style, params->x,
                                       params->y, OuterGuess(params->width), OuterGuess(params->height),
                                       Wnd(params->parent), static_cast<plat::HMENU>(params->menu),
                                       static_cast<plat::HINSTANCE>(params->instance), &create);
    }
    if (window == nullptr || !plat::IsWindow(Wnd(window))) {
        // A window that went while being made took the world with it when its procedure is ours.
        if (context->worlds.Find(world) == 0) return reinterpret_cast<SpriteWorld*>(2);
        if (window != nullptr && world->mdiClient != nullptr && mdiChild)
            plat::SendMessageA(Wnd(world->mdiClient), plat::WM_MDIDESTROY, reinterpret_cast<plat::WPARAM>(window), 0);
        std::free(world->dirtyList);
        std::free(world->spritePool);
        context->worlds.RemoveAt(context->worlds.Find(world));
        std::free(world);
        return reinterpret_cast<SpriteWorld*>(2);
    }
    world->window = window;
    const bool own = !(world->windowFlags & (WORLD_CALLER_WINDOW | WORLD_GIVEN_WINDOW));
    plat::RECT outer{}, client{};
    plat::GetWindowRect(Wnd(window), &outer);
    plat::GetClientRect(Wnd(window), &client);
    world->frameWidth = (outer.right - outer.left) - client.right;
    world->frameHeight = (outer.bottom - outer.top) - client.bottom;
    // The play area is known before the window is given its client size, so that the window
    // procedure's size limit measures against it.
    if (kind == 3) {
        world->playWidth = outer.right - outer.left;
        world->playHeight = outer.bottom - outer.top;
    } else {
        world->playWidth = params->playWidth < 0 ? -params->playWidth : params->playWidth - world->frameWidth;
        world->playHeight = params->playHeight < 0 ? -params->playHeight : params->playHeight - world->frameHeight;
    }
    if (own) {
        // A negative size asks for a client area of that size: the frame is known only now.
        if ((params->width < 0 && params->width != kDefaultSize) || (params->height < 0 && params->height != kDefaultSize)) {
            const i32 w = params->width < 0 && params->width != kDefaultSize ? world->frameWidth - params->width
                                                                             : outer.right - outer.left;
            const i32 h = params->height < 0 && params->height != kDefaultSize ? world->frameHeight - params->height
                                                                               : outer.bottom - outer.top;
            plat::SetWindowPos(Wnd(window), nullptr, 0, 0, w, h, plat::SWP_NOMOVE | plat::SWP_NOZORDER);
        }
        plat::SetWindowLongPtrA(Wnd(window), 0, reinterpret_cast<plat::LONG_PTR>(world));
        world->windowDC = plat::GetDC(Wnd(window));
    }
    detail::BindWorldPalette(world);
    return world;
}

SpriteWorld* CreateWorldOnWindow(BankSet* context, void* window) {
    if (context == nullptr) return nullptr;
    WorldParams params{};
    params.size = WORLD_PARAMS_SIZE;
    params.instance = context->instance;
    params.parent = window;
    params.kind = 3;
    params.cursor = reinterpret_cast<void*>(1);
    params.background = static_cast<u32>(reinterpret_cast<std::uintptr_t>(plat::GetStockObject(plat::BLACK_BRUSH)));
    return CreateWorld(context, &params);
}

void DestroyWorld(SpriteWorld* world) {
    if (world == nullptr || world->context == nullptr) return;
    cHandleList& worlds = world->context->worlds;
    void* window = world->window;
    const bool own = window != nullptr && !(world->windowFlags & (WORLD_CALLER_WINDOW | WORLD_GIVEN_WINDOW));
    if (window != nullptr) {
        for (bool found = true; found;) {
            found = false;
            for (i32 i = worlds.head; i != 0;) {
                auto* other = static_cast<SpriteWorld*>(worlds.GetNext(&i));
                // Worlds over a window of their caller (whose parent is that window) go with the
                // world whose window it is, which destroys it; two worlds that both merely use
                // one window leave each other alone, or each would destroy the other.
                if (other != nullptr && other != world && other->parent == window &&
                    (other->window != window || own)) {
                    DestroyWorld(other);
                    found = true;
                    break;
                }
            }
        }
    }
    if (!own) {
        detail::FreeWorld(world);
        return;
    }
    BankSet* context = world->context;
    void* client = (world->windowFlags & WORLD_MDI_CHILD) ? world->mdiClient : nullptr;
    // The library's window procedure frees the world when the window goes; a window of another
    // procedure is left its world's DC to release first.
    const plat::LONG_PTR procedure = plat::GetWindowLongPtrA(Wnd(window), plat::GWL_WNDPROC);
    if (!detail::IsWorldWindowProc(reinterpret_cast<const void*>(procedure))) {
        detail::FreeWorld(world);
        world = nullptr;
    }
    if (client != nullptr)
        plat::SendMessageA(Wnd(client), plat::WM_MDIDESTROY, reinterpret_cast<plat::WPARAM>(window), 0);
    else
        plat::DestroyWindow(Wnd(window));
    // A procedure that handed the destruction to another one may not have freed it.
    if (world != nullptr && context->worlds.Find(world) != 0) detail::FreeWorld(world);
}

// --- display surface ---

int AttachDisplaySurface(SpriteWorld* world, cSurface* surface, cSurface** previous) {
    if (world == nullptr || surface == nullptr || surface == world->displaySurface) return 0;
    world->playWidth = surface->GetWidth();
    world->playHeight = surface->GetHeight();
    world->windowFlags |= WORLD_DISPLAY_ATTACHED;
    world->extraDC = nullptr;
    world->displayAttached = -1;
    if (world->backgroundCopy != nullptr &&
        (world->backgroundCopy->GetWidth() != surface->GetWidth() ||
         world->backgroundCopy->GetHeight() != surface->GetHeight() ||
         world->backgroundCopy->GetDepth() != surface->GetDepth()))
        DeleteBackgroundCopy(world);
    if (previous != nullptr)
        *previous = world->displaySurface;
    else
        cSurface::DeleteSurface(world->displaySurface);  // nobody else could take it back
    world->displaySurface = surface;
    world->displayImpl = surface->GetImpl();
    surface->AttachWindow(world->window);
    return 1;
}

void DetachDisplaySurface(SpriteWorld* world) {
    if (world == nullptr) return;
    world->displaySurface = nullptr;
    world->displayImpl = nullptr;
    DeleteBackgroundCopy(world);
    FreePool(world);
    DeselectExtraPalette(world);
    world->windowFlags &= static_cast<u16>(~WORLD_DISPLAY_ATTACHED);
    world->extraDC = nullptr;
    world->displayAttached = 0;
}

cSurface* GetWorldSurface(SpriteWorld* world, i32 which) {
    if (world == nullptr) return nullptr;
    if (which == 0) return world->displaySurface;
    if (which == 1) return world->backgroundCopy;
    return nullptr;
}

// --- dirty rectangles ---

void ClearDirtyRects(SpriteWorld* world) {
    if (world != nullptr && world->dirtyList != nullptr) Dirty(world)->count = 0;
}

void AddDirtyRect(SpriteWorld* world, const DirtyRect* rect) {
    if (world == nullptr || world->dirtyList == nullptr) return;
    DirtyList* list = Dirty(world);
    if (rect == nullptr) {
        ResetDirty(world);
        return;
    }
    const DirtyRect in = *rect;
    DirtyRect r{std::min(in.left, in.right), std::min(in.top, in.bottom), std::max(in.left, in.right),
                std::max(in.top, in.bottom)};
    // Packed fields are read by value: std::clamp would bind a reference to them.
    const i32 stored = list->count;
    list->count = std::clamp(stored, 0, kDirtyCapacity);
    if (world->windowFlags & WORLD_DIRTY_CONTAIN) {
        for (i32 i = 0; i < list->count; ++i) {
            if (Inside(r, list->rects[i])) return;
            if (Inside(list->rects[i], r)) {
                list->rects[i] = r;
                return;
            }
        }
        Append(list, r);
        return;
    }
    for (i32 i = FirstOverlap(list, r); i >= 0; i = FirstOverlap(list, r)) {
        r = Union(r, list->rects[i]);
        list->rects[i] = list->rects[--list->count];
    }
    Append(list, r);
}

void AddDirtyRect(SpriteWorld* world, i32 left, i32 top, i32 right, i32 bottom) {
    const DirtyRect r{left, top, right, bottom};
    AddDirtyRect(world, &r);
}

DirtyList* GetDirtyRects(SpriteWorld* world) { return world != nullptr ? Dirty(world) : nullptr; }

// --- refresh ---

void RefreshWorld(SpriteWorld* world) {
    if (world == nullptr || world->displayImpl == nullptr || (world->displayFlags & WORLD_REFRESH_OFF)) return;
    // Drawing the system batched for this thread (through the display surface's DC) must be in
    // its pixels before they are copied.
    plat::GdiFlush();
    if ((world->displayFlags & WORLD_BEAM_SYNC) && detail::IsDirectDrawUsable()) WaitForBeam(world);
    i32 clientWidth = 0, clientHeight = 0;
    if (!ClientSize(world, &clientWidth, &clientHeight) || clientWidth <= 0 || clientHeight <= 0) return;
    cSurface* screen = WindowSurface(world);
    if (screen == nullptr) return;
    DirtyList* list = Dirty(world);
    if (list == nullptr) {
        CopyToWindow(world, screen, clientWidth, clientHeight, DirtyRect{0, 0, world->playWidth, world->playHeight});
    } else {
        bool stretched = false;
        const i32 stored = list->count;
        const i32 count = std::clamp(stored, 0, kDirtyCapacity);
        for (i32 i = 0; i < count && !stretched; ++i)
            stretched = CopyToWindow(world, screen, clientWidth, clientHeight, list->rects[i]);
        if (stretched)
            ResetDirty(world);
        else
            list->count = 0;
    }
    cSurface::DeleteSurface(screen);
    // The refresh's end: the system shows what was copied (live Linux windows present here).
    plat::GdiFlush();
}

void RefreshRect(SpriteWorld* world, i32 left, i32 top, i32 right, i32 bottom) {
    if (world == nullptr || world->displayImpl == nullptr) return;
    i32 clientWidth = 0, clientHeight = 0;
    if (!ClientSize(world, &clientWidth, &clientHeight) || clientWidth <= 0 || clientHeight <= 0) return;
    cSurface* screen = WindowSurface(world);
    if (screen == nullptr) return;
    CopyToWindow(world, screen, clientWidth, clientHeight, DirtyRect{left, top, right, bottom});
    cSurface::DeleteSurface(screen);
    plat::GdiFlush();
}

void EnableRefresh(SpriteWorld* world, int enable) {
    if (world == nullptr) return;
    if (enable)
        world->displayFlags &= static_cast<u16>(~WORLD_REFRESH_OFF);
    else
        world->displayFlags |= WORLD_REFRESH_OFF;
}

// --- drawing ---

int SaveWorldRect(SpriteWorld* world, SnapshotRecord* record, i32 left, i32 top, i32 right, i32 bottom) {
    if (world == nullptr || record == nullptr) return 0;
    cSurfaceImpl* display = world->displayImpl != nullptr ? world->displaySurface->GetImpl() : nullptr;
    i32 cx = 0, cy = 0, cw = 0, ch = 0;
    if (display != nullptr) display->GetClipRect(&cx, &cy, &cw, &ch);
    const i32 l = std::max(std::min(left, right), cx), t = std::max(std::min(top, bottom), cy);
    const i32 r = std::min(std::max(left, right) + 1, cx + cw), b = std::min(std::max(top, bottom) + 1, cy + ch);
    auto drop = [record] {
        if (record->impl != nullptr) cSurfaceImpl::Destroy(record->impl);
        record->impl = nullptr;
    };
    if (display == nullptr || l >= r || t >= b) {
        drop();
        return -1;
    }
    const i32 w = r - l, h = b - t;
    if (record->impl == nullptr || record->impl->desc.width < w || record->impl->desc.height < h) {
        drop();
        record->impl = display->CreateCompatible(w, h);
        if (record->impl == nullptr) {
            cSurface* model = nullptr;
            GetSurfacePrototype(&model, world->displaySurface->GetDepth(), world->displaySurface->GetSurfaceType(),
                                world->displaySurface->GetDriver());
            if (model != nullptr) record->impl = model->GetImpl()->CreateCompatible(w, h);
        }
        if (record->impl == nullptr) return -1;
    }
    detail::BorrowedSurface target(record->impl);
    detail::WorldPixels pixels(world->displaySurface);
    pixels.surface.Blit(&target.surface, 0, 0, l, t, w, h, 0, 0, 0, 0);
    record->left = l;
    record->top = t;
    record->right = r;
    record->bottom = b;
    return 0;
}

void RestoreWorldRect(SpriteWorld* world, SnapshotRecord* record) {
    if (world == nullptr || record == nullptr || record->impl == nullptr || world->displayImpl == nullptr) return;
    AddDirtyRect(world, record->left, record->top, record->right, record->bottom);
    detail::BorrowedSurface source(record->impl);
    detail::WorldPixels pixels(world->displaySurface);
    source.surface.Blit(&pixels.surface, record->left, record->top, 0, 0, record->right - record->left,
                        record->bottom - record->top, 0, 0, 0, 0);
}

void FillWorldRect(SpriteWorld* world, i32 left, i32 top, i32 right, i32 bottom, u32 colour) {
    if (world == nullptr || world->displaySurface == nullptr) return;
    detail::WorldPixels pixels(world->displaySurface);
    cSurface* display = &pixels.surface;
    const i32 l = std::min(left, right), t = std::min(top, bottom);
    const i32 w = std::max(left, right) - l + 1, h = std::max(top, bottom) - t + 1;
    if (display->GetDepth() > 8)
        display->FillRect(l, t, w, h, colour);
    else
        display->FillRectRaw(l, t, w, h, colour & 0xFF);
    AddDirtyRect(world, l, t, l + w, t + h);
}

void DrawImageInWorld(SpriteWorld* world, u32 image, i32 x, i32 y, u32 flags, u32 effect, u32 param) {
    if (world == nullptr || world->displaySurface == nullptr || world->context == nullptr) return;
    const ImageRecord* record = GetImage(world->context, image);
    if (record == nullptr) return;
    if (flags & 1) {
        x -= record->hotX;
        y -= record->hotY;
    }
    // The caller's position counts from the display surface's origin; the image is drawn and
    // marked dirty in the surface's own pixels.
    const SurfacePoint origin = world->displaySurface->GetOrigin();
    x -= origin.x;
    y -= origin.y;
    cSurface view;
    if (!ImageToSurface(world->context, image, &view, 0)) return;
    detail::WorldPixels pixels(world->displaySurface);
    const i32 w = static_cast<i32>(record->width), h = static_cast<i32>(record->height);
    view.Blit(&pixels.surface, x, y, 0, 0, w, h, (effect & kTransparentEffect) ? 1 : 0, effect & 0xFFFF, param,
              (effect & kSmoothEffect) ? 1 : 0);
    ReleaseSurfaceImage(&view);
    const i32 grow = (effect & kSmoothEffect) ? 1 : 0;
    AddDirtyRect(world, std::max(x - grow, 0), std::max(y - grow, 0), x + w + grow, y + h + grow);
}

void DrawImageInWorld(SpriteWorld* world, u32 image, i32 x, i32 y, u32 flags) {
    DrawImageInWorld(world, image, x, y, flags, (flags & 2) ? 0 : kTransparentEffect, 0);
}

// --- settings ---

u32 SetWorldOption(SpriteWorld* world, i32 type, u32 value, i32 count) {
    if (world == nullptr) return 0;
    switch (type) {
        case 1:
            // count slots hold count − 1 sprites.
            return NewPool(world, detail::SpritePoolBytes(count)) ? 1 : 0;
        case 2:
            if (world->context != nullptr) world->context->state = static_cast<u16>(value);
            return 1;
        case 4:
            return world->context != nullptr ? world->context->state : 0;
        case 9:
            return world->displayFlags;
        case 10:
            if (!detail::IsDirectDrawUsable()) value &= ~static_cast<u32>(WORLD_BEAM_SYNC);
            world->displayFlags = static_cast<u16>(value);
            return 1;
        default:
            return 1;
    }
}

u32 SetWorldFillColour(SpriteWorld* world, u32 colour) {
    if (world == nullptr) return 0;
    world->fillColour = colour;
    const i32 index = world->context != nullptr ? GetContextNearestIndex(world->context, world->depthCode & 0xF, colour) : -1;
    world->fillIndex = static_cast<u16>(index >= 0 ? index : 0);
    return colour;
}

void* GetWorldDC(SpriteWorld* world) {
    if (world == nullptr) return nullptr;
    if (world->windowFlags & WORLD_PERMANENT_DC) return world->windowDC;
    world->windowDC = plat::GetDC(Wnd(world->window));
    return world->windowDC;
}

void ReleaseWorldDC(SpriteWorld* world, void* dc) {
    if (world == nullptr || (world->windowFlags & WORLD_PERMANENT_DC)) return;
    if (dc != nullptr) plat::ReleaseDC(Wnd(world->window), Dc(dc));
    world->windowDC = nullptr;
}

void MoveWorldWindow(SpriteWorld* world, i32 left, i32 top) {
    if (world == nullptr || world->window == nullptr) return;
    plat::HWND window = Wnd(world->window);
    plat::RECT rect{};
    plat::GetWindowRect(window, &rect);
    // The present position in the coordinates SetWindowPos takes: the parent's client area.
    plat::POINT origin{0, 0};
    if (plat::HWND parent = plat::GetParent(window)) plat::ClientToScreen(parent, &origin);
    const i32 x = left == kKeep ? rect.left - origin.x : left;
    const i32 y = top == kKeep ? rect.top - origin.y : top;
    plat::SetWindowPos(window, nullptr, x, y, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER);
}

void SizeWorldWindow(SpriteWorld* world, i32 width, i32 height) {
    if (world == nullptr || world->window == nullptr) return;
    plat::HWND window = Wnd(world->window);
    plat::RECT rect{};
    plat::GetWindowRect(window, &rect);
    const i32 w = width == kKeep ? rect.right - rect.left : width <= 0 ? world->frameWidth - width : width;
    const i32 h = height == kKeep ? rect.bottom - rect.top : height <= 0 ? world->frameHeight - height : height;
    plat::SetWindowPos(window, nullptr, 0, 0, w, h, plat::SWP_NOMOVE | plat::SWP_NOZORDER);
}

int CopyWorldToScreen(SpriteWorld* world) {
    if (world == nullptr || world->displaySurface == nullptr || world->window == nullptr) return 0;
    plat::POINT origin{0, 0};
    if (!plat::ClientToScreen(Wnd(world->window), &origin)) return 0;
    cSurface* screen = cSurface::NewSurface();
    if (screen == nullptr) return 0;
    screen->CreateFromDC(nullptr);  // the screen's DC, released with the surface
    int done = 0;
    if (screen->IsValid()) {
        // The screen DC counts from the primary display's corner, the virtual screen may not.
        detail::WorldPixels pixels(world->displaySurface);
        done = pixels.surface.Blit(screen, origin.x, origin.y, 0, 0, pixels.surface.GetWidth(),
                                   pixels.surface.GetHeight(), 0, 0, 0, 0);
    }
    cSurface::DeleteSurface(screen);
    return done;
}

void SetWorldPen(SpriteWorld* world, u32 colour, i32 style, i32 width) {
    if (world == nullptr) return;
    plat::HPEN pen = plat::CreatePen(style, width, colour & 0xFFFFFF);
    if (pen == nullptr) return;  // the world keeps the pen it has
    if (world->pen != nullptr) plat::DeleteObject(static_cast<plat::HGDIOBJ>(world->pen));
    world->pen = pen;
    world->penColour = colour;
    const i32 index = world->context != nullptr ? GetContextNearestIndex(world->context, world->depthCode & 0xF, colour) : -1;
    world->penIndex = static_cast<u16>(index >= 0 ? index : 0);
    world->penThickness = width - 1;
}

void FillWorldRectWithBrush(SpriteWorld* world, i32 left, i32 top, i32 right, i32 bottom, void* brush) {
    if (world == nullptr || world->displaySurface == nullptr || brush == nullptr) return;
    cSurface* display = world->displaySurface;
    plat::HDC dc = Dc(display->GetDC());
    if (dc == nullptr) return;
    const plat::RECT rect{left, top, right, bottom};
    plat::FillRect(dc, &rect, static_cast<plat::HBRUSH>(brush));
    display->ReleaseDC(dc);
    AddDirtyRect(world, left, top, right, bottom);
}

// --- display modes ---

i32 SetWorldDisplayMode(SpriteWorld* world, i32 width, i32 height, i32 bits) {
    if (world == nullptr || gModeHolder != nullptr || world->window == nullptr || world->displaySurface == nullptr)
        return 0;
    if (!world->displaySurface->SetDisplayMode(world->window, width, height, bits)) return 0;
    gModeHolder = world;
    return bits;
}

int RestoreWorldDisplayMode() {
    SpriteWorld* holder = gModeHolder;
    if (holder == nullptr) return 0;
    gModeHolder = nullptr;
    if (holder->window == nullptr || holder->displaySurface == nullptr) return 0;
    holder->displaySurface->RestoreDisplayMode(holder->window);
    return 1;
}

SpriteWorld* GetDisplayModeWorld() { return gModeHolder; }

// --- the context palette and its worlds ---

void SetContextPaletteHandle(BankSet* context, void* gdiPalette) {
    if (context == nullptr) return;
    if (context->palette == nullptr || context->palette->gdiPalette != gdiPalette)
        detail::SetContextPaletteRecord(context, gdiPalette, nullptr);
    if ((context->depthCode & 0xF) != 3) return;
    for (i32 w = context->worlds.head; w != 0;)
        detail::BindWorldPalette(static_cast<SpriteWorld*>(context->worlds.GetNext(&w)));
}

void SetContextPalette(BankSet* context, void* gdiPalette, PaletteRecord* record) {
    if (context == nullptr) return;
    void* previous = context->palette != nullptr ? context->palette->gdiPalette : nullptr;
    if (record == nullptr || record != context->palette) detail::SetContextPaletteRecord(context, gdiPalette, record);
    if ((context->depthCode & 0xF) != 3) return;
    for (i32 w = context->worlds.head; w != 0;) {
        auto* world = static_cast<SpriteWorld*>(context->worlds.GetNext(&w));
        if (world != nullptr && world->selectedPalette == previous) detail::BindWorldPalette(world);
    }
}

}  // namespace korvel
