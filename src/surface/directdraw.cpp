// DirectDraw surfaces and the per-thread DirectDraw objects behind them. Each thread that uses
// DirectDraw has one IDirectDraw2 and one primary surface, kept in a registry under the library
// lock and released when the thread detaches. Surfaces present themselves by a blit to the
// primary surface through a clipper on their window; they can switch the display to a
// full-screen mode and back.
#include <cstring>
#include <new>
#include <vector>

#include "platform/plat_display.h"
#include "runtime/lifetime_internal.h"
#include "runtime/thread_hooks.h"
#include "surface/surface_directdraw.h"

namespace korvel {
namespace {

using plat::DD_OK;

// Each entry holds the references that ReleaseThreadDirectDraw gives back. primary can be null
// while directDraw is set: a mode change registers that state between releasing the old primary
// and making the new one.
struct DDThreadEntry {
    plat::DWORD thread;
    plat::IDirectDraw2* directDraw;
    plat::IDirectDrawSurface* primary;
};

struct ProcessState {
    std::vector<DDThreadEntry> threads;  // under the library lock
    // Also the sign that DirectDraw has worked once: TakePixelFormat stores only non-zero depths
    // here, and IsDirectDrawUsable answers true at once when it finds one.
    i32 depth = 0;                       // the display depth the last creation or mode change found
    i32 fullWidth = 0;
    i32 fullHeight = 0;
    bool fullScreen = false;
    // Borrowed from the clipper_ of some surface, used only for comparison and never released
    // through this pointer.
    plat::IDirectDrawClipper* primaryClipper = nullptr;  // the clipper attached to the primary
};

// Never destroyed: threads may detach while the process tears down.
ProcessState& Process() {
    static ProcessState* state = new ProcessState;
    return *state;
}

// Plain pointers copied without AddRef. Code that releases one of them must also update or remove
// the thread's registry entry, or later calls would pick up a dead pointer.
struct ThreadObjects {
    plat::IDirectDraw2* directDraw = nullptr;
    plat::IDirectDrawSurface* primary = nullptr;
};

// Returns a snapshot, so the lock is not held while the caller talks to DirectDraw. Both pointers
// are null when the thread has no entry.
ThreadObjects CurrentThreadObjects() {
    detail::LibraryLockGuard guard;
    const plat::DWORD id = plat::GetCurrentThreadId();
    for (const DDThreadEntry& e : Process().threads)
        if (e.thread == id) return ThreadObjects{e.directDraw, e.primary};
    return ThreadObjects{};
}

// Stores the calling thread's objects, updating its entry or appending one.
bool RegisterThreadObjects(const ThreadObjects& objects) {
    detail::LibraryLockGuard guard;
    const plat::DWORD id = plat::GetCurrentThreadId();
    for (DDThreadEntry& e : Process().threads)
        if (e.thread == id) {
            e.directDraw = objects.directDraw;
            e.primary = objects.primary;
            return true;
        }
    // A failed append becomes false instead of an exception, so the caller still holds both
    // references and can release them.
    try {
        Process().threads.push_back(DDThreadEntry{id, objects.directDraw, objects.primary});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Drops the entry without releasing what it points to; the caller has done that already. Without
// an entry it does nothing, which lets MakeInstance's failure path call it whether or not the
// registration took place.
void RemoveThreadEntry() {
    detail::LibraryLockGuard guard;
    const plat::DWORD id = plat::GetCurrentThreadId();
    auto& threads = Process().threads;
    for (auto it = threads.begin(); it != threads.end(); ++it)
        if (it->thread == id) {
            threads.erase(it);
            return;
        }
}

// Nulls the caller's variable, so a second call on it does nothing. Other copies of the pointer,
// such as the one in the registry, are not touched.
template <class T>
void ReleaseInterface(T*& p) {
    if (p != nullptr) p->Release();
    p = nullptr;
}

// An HRESULT reports failure through its sign bit, so success codes other than DD_OK count as
// success too.
bool Succeeded(plat::HRESULT hr) { return hr >= 0; }

// DirectDrawCreate, the normal cooperative level on that first interface, then IDirectDraw2.
plat::IDirectDraw2* NewDirectDraw() {
    plat::IDirectDraw* first = nullptr;
    if (!Succeeded(plat::DirectDrawCreate(nullptr, &first, nullptr)) || first == nullptr) return nullptr;
    void* second = nullptr;
    // The cooperative level has to be set before surfaces can be created. If that fails,
    // QueryInterface is not tried and the null result tells the caller.
    if (!Succeeded(first->SetCooperativeLevel(nullptr, plat::DDSCL_NORMAL)) ||
        !Succeeded(first->QueryInterface(plat::IID_IDirectDraw2, &second)))
        second = nullptr;
    // A successful QueryInterface took its own reference, so the object outlives this release;
    // after a failure the release destroys it.
    first->Release();
    return static_cast<plat::IDirectDraw2*>(second);
}

plat::IDirectDrawSurface* NewPrimary(plat::IDirectDraw2* dd) {
    plat::DDSURFACEDESC d{};
    // DirectDraw recognises its structures by dwSize and rejects a call where it is not filled in.
    d.dwSize = sizeof d;
    // Only the caps are given: the size and pixel format of a primary surface are those of the
    // display mode.
    d.dwFlags = plat::DDSD_CAPS;
    d.ddsCaps.dwCaps = plat::DDSCAPS_PRIMARYSURFACE;
    plat::IDirectDrawSurface* primary = nullptr;
    if (!Succeeded(dd->CreateSurface(&d, &primary, nullptr))) return nullptr;
    return primary;
}

// Climbs to the outermost window, because the exclusive cooperative level is refused for a child
// window. Null comes back as null.
plat::HWND TopLevel(plat::HWND window) {
    for (plat::HWND parent; window != nullptr && (parent = plat::GetParent(window)) != nullptr;) window = parent;
    return window;
}

// A copy of (sx, sy, w, h) to (dx, dy), cut to what lies inside both the source bounds and the
// destination bounds; each cut moves the other rectangle with it. False when nothing is left.
struct CopyRect {
    // 64 bits wide, so that sums such as x + width of 32-bit arguments cannot overflow.
    i64 dx, dy, sx, sy, w, h;

    bool Clip(i64 srcLeft, i64 srcTop, i64 srcRight, i64 srcBottom, i64 dstLeft, i64 dstTop, i64 dstRight,
              i64 dstBottom) {
        // Bounds a to lo..hi while b, the matching coordinate of the other rectangle, moves along.
        // With a = -10, b = 5, len = 100 and bounds 0..50, the low cut gives a = 0, b = 15, len =
        // 90, and the high cut then makes len 50.
        const auto cut = [](i64& a, i64& b, i64& len, i64 lo, i64 hi) {
            if (a < lo) {
                b += lo - a;
                len -= lo - a;
                a = lo;
            }
            // When a lies beyond hi, len turns negative. No later cut can make it larger again, so
            // the one test at the end of Clip is enough.
            if (a + len > hi) len = hi - a;
        };
        // The source is cut first. The destination cuts that follow can only move the source start
        // inwards and shorten the length, so they never push the source out of its bounds again.
        cut(sx, dx, w, srcLeft, srcRight);
        cut(sy, dy, h, srcTop, srcBottom);
        cut(dx, sx, w, dstLeft, dstRight);
        cut(dy, sy, h, dstTop, dstBottom);
        return w > 0 && h > 0;
    }
};

// Right and bottom are exclusive, as Blt and BltFast read them.
plat::RECT Rect(i64 left, i64 top, i64 right, i64 bottom) {
    return plat::RECT{static_cast<plat::LONG>(left), static_cast<plat::LONG>(top), static_cast<plat::LONG>(right),
                      static_cast<plat::LONG>(bottom)};
}

// The depth of a DirectDraw pixel format, 0 when the library has no routines for it. lenient:
// a 16-bit format of other masks keeps `current` (15 or 16), and 24- and 32-bit masks are not
// looked at (a mode switch takes whatever the display gives).
i32 DepthOfFormat(const plat::DDPIXELFORMAT& pf, i32 current, bool lenient) {
    const plat::DWORD r = pf.dwRBitMask, g = pf.dwGBitMask, b = pf.dwBBitMask;
    switch (pf.dwRGBBitCount) {
        case 8: return 8;
        // A 15-bit display also reports 16 bits per pixel, so only the masks tell 5-5-5 (red
        // 0x7C00) from 5-6-5 (red 0xF800).
        case 16:
            if (r == 0x7C00 && g == 0x03E0 && b == 0x1F) return 15;
            if (r == 0xF800 && g == 0x07E0 && b == 0x1F) return 16;
            // For example, a surface that was at 15 bits stays there, while one coming from 8 or
            // 32 bits is taken as 16.
            if (lenient) return current == 15 ? 15 : 16;
            return 0;
        case 24:
        case 32:
            // In strict mode red must be the high component and blue the low one; a format in
            // another order gives 0 and the surface is not made.
            if (lenient || (r == 0xFF0000 && g == 0xFF00 && b == 0xFF)) return static_cast<i32>(pf.dwRGBBitCount);
            return 0;
        default: return 0;
    }
}

}  // namespace

namespace detail {

void ReleaseThreadDirectDraw() {
    LibraryLockGuard guard;
    const plat::DWORD id = plat::GetCurrentThreadId();
    auto& threads = Process().threads;
    for (auto it = threads.begin(); it != threads.end(); ++it)
        if (it->thread == id) {
            // The primary goes before the IDirectDraw2 that created it.
            ReleaseInterface(it->primary);
            ReleaseInterface(it->directDraw);
            threads.erase(it);
            // The clipper was attached to the primary just released. Forgetting it makes
            // AttachClipperToPrimary call SetClipper again on the next primary.
            Process().primaryClipper = nullptr;
            return;
        }
}

// Decides by trial: a 32 x 32 surface must be created and locked. Creation ends in
// TakePixelFormat, which records the depth, so later calls skip the trial; a failed creation
// leaves the depth at 0 and the next call tries again.
bool IsDirectDrawUsable() {
    // Held over the whole trial. Creating the surface takes the same lock again on this thread
    // through CurrentThreadObjects, so the lock has to be re-entrant.
    LibraryLockGuard guard;
    if (Process().depth != 0) return true;
    cSurfaceImpl* made = DirectDrawPrototype(false)->GetImpl()->CreateCompatible(32, 32);
    const bool usable = made != nullptr && made->Lock();
    if (usable) made->Unlock();
    cSurfaceImpl::Destroy(made);
    return usable;
}

// True from a successful SetDisplayMode until RestoreDisplayMode is entered, whichever surface
// made the call; fullScreen_ is the separate flag of one surface.
bool DirectDrawFullScreen() { return Process().fullScreen; }

}  // namespace detail

// --- construction and destruction ---

cDDSurface::~cDDSurface() {
    ReleaseEverything();
    // Released only here: ReleaseEverything also runs during a mode change, where the object lives
    // on and keeps it.
    ReleaseInterface(reserved_);
}

cSurfaceImpl* cDDSurface::DeletingDestructor(u32 flags) { return DeleteThis(this, flags); }
cSurfaceImpl* cDDSystemSurface::DeletingDestructor(u32 flags) { return DeleteThis(this, flags); }

int cDDSurface::InitPrototype(i32 bits) {
    // The palette of 8-bit objects comes from here, as for the other prototypes.
    cSurfaceImpl::InitPrototype(bits);
    return 1;
}

// The pixel address and pitch hold only while the surface is locked. The rowSize that MakeInstance
// computed goes too, so between locks it is 0 until Lock takes it from the pitch again.
void cDDSurface::ClearPixelPointers() {
    desc.pixelBlock = desc.firstRow = nullptr;
    desc.rowSize = 0;
    desc.rowStep = 0;
}

// Gives back the DirectDraw side and keeps size, depth and palette, so SetDisplayMode can build a
// new surface in the same object. An open DC or lock is ended first, while surface_ still exists.
void cDDSurface::ReleaseEverything() {
    if (surface_ != nullptr) {
        if (state_ == kHoldingDC && dc_ != nullptr) surface_->ReleaseDC(dc_);
        if (state_ == kLocked) surface_->Unlock(nullptr);
    }
    state_ = kIdle;
    dc_ = nullptr;
    dcCount_ = lockCount_ = 0;
    ClearPixelPointers();
    // Has to precede the release. Otherwise a new clipper allocated at the same address would look
    // attached already, and AttachClipperToPrimary would leave it out.
    if (clipper_ != nullptr && clipper_ == Process().primaryClipper) Process().primaryClipper = nullptr;
    ReleaseInterface(clipper_);
    if (isBackBuffer_) surface_ = nullptr;  // the primary's: not ours to release
    else ReleaseInterface(surface_);
}

// Makes the description follow the format the DirectDraw surface really has. On a false return
// nothing has been changed; on success the depth also becomes that of the process and of the
// DirectDraw prototype.
bool cDDSurface::TakePixelFormat(bool lenient16) {
    plat::DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    if (surface_ == nullptr || !Succeeded(surface_->GetPixelFormat(&pf))) return false;
    const i32 bits = DepthOfFormat(pf, desc.bits, lenient16);
    if (bits == 0) return false;
    SetDepth(bits);
    // A palette belongs to 8 bits only: it is released when the format is deeper, and the default
    // one is fetched when an 8-bit surface has none.
    if (bits > 8 && desc.palette != nullptr) {
        ReleasePalette(desc.palette);
        desc.palette = nullptr;
    } else if (bits == 8 && desc.palette == nullptr) {
        desc.palette = FindOrCreatePalette(DefaultPalette());
    }
    // The same key colour is set once more, after depth and palette are settled, because its raw
    // pixel value depends on both.
    SetTransparentColor(desc.transparentColor);
    Process().depth = bits;
    detail::SetDirectDrawPrototypeDepth(bits);
    return true;
}

// Asks the primary for its attached back buffer again, before pixels or a DC are taken and after a
// flip. If that fails, surface_ keeps its value; MakeInstance starts from null and so can tell.
void cDDSurface::RefreshBackBuffer() {
    if (!isBackBuffer_) return;
    plat::IDirectDrawSurface* primary = CurrentThreadObjects().primary;
    if (primary == nullptr) return;
    plat::DDSCAPS caps{plat::DDSCAPS_BACKBUFFER};
    plat::IDirectDrawSurface* back = nullptr;
    if (Succeeded(primary->GetAttachedSurface(&caps, &back)) && back != nullptr) {
        // Kept without a reference of our own: the back buffer lives as long as the primary.
        back->Release();
        surface_ = back;
    }
}

// Uses this object as a pattern: depth, key colour, palette, memory kind and the back-buffer flag
// come from it. The thread's DirectDraw objects are found or made on the way, and the real pixel
// format is read last.
cDDSurface* cDDSurface::MakeInstance(i32 width, i32 height) {
    cDDSurface* s = systemMemory_ ? NewImpl<cDDSystemSurface>() : NewImpl<cDDSurface>(false);
    bool created = false;
    ThreadObjects t;
    // Destroys the new surface before the objects it was made from. Those go only if this call
    // created the IDirectDraw2; objects found in the registry stay there for the thread's other
    // surfaces.
    const auto fail = [&]() -> cDDSurface* {
        plat::OutputDebugStringA(">> cDDSurface::MakeInstance failed!\n");
        cSurfaceImpl::Destroy(s);
        if (created) {
            ReleaseInterface(t.primary);
            ReleaseInterface(t.directDraw);
            RemoveThreadEntry();
        }
        return nullptr;
    };
    if (s == nullptr || width < 1 || height < 1) return fail();
    // Provisional in either case: TakePixelFormat replaces it with the depth of the surface
    // DirectDraw delivers.
    const i32 bits = desc.bits != 0 ? desc.bits : 8;
    s->SetDepth(bits);
    s->desc.transparentColor = desc.transparentColor;
    s->desc.transparentRaw = desc.transparentRaw;
    // The new surface needs a reference of its own, since its TakePixelFormat may release the
    // palette.
    s->desc.palette = bits == 8 ? AddPaletteRef(desc.palette) : nullptr;
    s->desc.width = width;
    s->desc.height = height;
    s->desc.clipRight = width;
    s->desc.clipBottom = height;
    // Rows are rounded up to 4 bytes. A width of 5 at 24 bits is 120 bits; (120 + 31) / 32 gives 4
    // units, so 16 bytes for 15 bytes of pixels.
    s->desc.rowSize = static_cast<u32>((static_cast<u64>(width) * static_cast<u64>(bits) + 31) / 32 * 4);
    s->isBackBuffer_ = isBackBuffer_;

    t = CurrentThreadObjects();
    if (t.directDraw == nullptr) {
        t.directDraw = NewDirectDraw();
        if (t.directDraw == nullptr) return fail();
        created = true;
    }
    if (t.primary == nullptr) {
        t.primary = NewPrimary(t.directDraw);
        if (t.primary == nullptr) return fail();
    }
    // A primary made here for an existing IDirectDraw2 is the thread's from now on. Only an
    // append can fail, and then both objects are this call's own.
    if (!RegisterThreadObjects(t)) return fail();

    // A back buffer is not created but fetched from the primary's flip chain.
    if (s->isBackBuffer_) {
        s->RefreshBackBuffer();
        if (s->surface_ == nullptr) return fail();
    } else {
        plat::DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        // No pixel format is asked for, so DirectDraw uses that of the display.
        d.dwFlags = plat::DDSD_CAPS | plat::DDSD_HEIGHT | plat::DDSD_WIDTH;
        d.dwWidth = static_cast<plat::DWORD>(width);
        d.dwHeight = static_cast<plat::DWORD>(height);
        d.ddsCaps.dwCaps = plat::DDSCAPS_OFFSCREENPLAIN | (systemMemory_ ? plat::DDSCAPS_SYSTEMMEMORY : 0);
        if (!Succeeded(t.directDraw->CreateSurface(&d, &s->surface_, nullptr))) {
            s->surface_ = nullptr;
            return fail();
        }
    }
    if (!s->TakePixelFormat(false)) return fail();
    return s;
}

cSurfaceImpl* cDDSurface::CreateCompatible(i32 width, i32 height) { return MakeInstance(width, height); }

cSurfaceImpl* cDDSurface::CreateBackBuffer() {
    // A back buffer needs the full-screen mode and an IDirectDraw2 of the calling thread; the size
    // comes from the mode, not from this surface.
    if (!Process().fullScreen || CurrentThreadObjects().directDraw == nullptr) return nullptr;
    const bool was = isBackBuffer_;
    // Raised only for the call, because MakeInstance copies the flag from this object. Putting it
    // back keeps this surface the owner of its own surface_.
    isBackBuffer_ = true;
    cSurfaceImpl* made = CreateCompatible(Process().fullWidth, Process().fullHeight);
    isBackBuffer_ = was;
    return made;
}

// With a null record it only returns the size, so a caller can ask how much room the record takes.
int cDDSurface::GetDriverInfo(void* record) {
    if (record != nullptr) {
        const ThreadObjects t = CurrentThreadObjects();
        DriverInfo info{};
        info.size = sizeof(DriverInfo);
        info.directDraw = t.directDraw;
        info.primary = t.primary;
        info.surface = surface_;
        info.clipper = clipper_;
        info.reserved = reserved_;
        info.systemMemory = systemMemory_ ? 1 : 0;
        // The interface pointers are lent without AddRef, so the receiver must not release them.
        // The record must have room for a whole DriverInfo.
        std::memcpy(record, &info, sizeof info);
    }
    return static_cast<int>(sizeof(DriverInfo));
}

// --- pixels and DC ---

int cDDSurface::Lock() {
    // Locks nest: an inner Lock only raises the count, and the pixel pointers stay as the outer
    // one set them.
    if (state_ == kLocked) {
        if (lockCount_ > 0 && desc.firstRow != nullptr) {
            ++lockCount_;
            return 1;
        }
        ClearPixelPointers();
        state_ = kIdle;
        return 0;
    }
    // Pixels and DC exclude each other: Lock fails while a DC is out, just as GetDC fails while
    // the surface is locked.
    if (state_ != kIdle || surface_ == nullptr) return 0;
    RefreshBackBuffer();
    plat::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    // Null locks the whole surface, and DDLOCK_WAIT keeps trying while a blit is still drawing.
    if (!Succeeded(surface_->Lock(nullptr, &d, plat::DDLOCK_WAIT, nullptr))) return 0;
    // Success without an address is undone at once, so state_ stays idle and no pointer is
    // published.
    if (d.lpSurface == nullptr) {
        surface_->Unlock(nullptr);
        return 0;
    }
    desc.rowSize = static_cast<u32>(d.lPitch);
    // The pitch can be larger than the bytes of a row's pixels, so code that walks rows must step
    // by rowStep and not by the width.
    desc.rowStep = d.lPitch;
    desc.pixelBlock = desc.firstRow = static_cast<u8*>(d.lpSurface);
    state_ = kLocked;
    lockCount_ = 1;
    return 1;
}

void cDDSurface::Unlock() {
    if (state_ == kLocked) {
        if (--lockCount_ > 0) return;  // an outer Lock still holds the pixels
        RefreshBackBuffer();
        if (surface_ != nullptr) surface_->Unlock(nullptr);
    }
    // Also reached when nothing was locked. state_ is then left alone, so a stray Unlock does not
    // end a DC that is being held.
    lockCount_ = 0;
    ClearPixelPointers();
    if (state_ == kLocked) state_ = kIdle;
}

SurfaceDC cDDSurface::GetDC() {
    // Nested calls share one handle, and each needs its own ReleaseDC.
    if (state_ == kHoldingDC) {
        ++dcCount_;
        return dc_;
    }
    if (state_ != kIdle || surface_ == nullptr) return nullptr;
    RefreshBackBuffer();
    plat::HDC dc = nullptr;
    if (!Succeeded(surface_->GetDC(&dc)) || dc == nullptr) return nullptr;
    dc_ = dc;
    state_ = kHoldingDC;
    dcCount_ = 1;
    // The origin is applied each time the DC is taken from DirectDraw, so one set by SetDCOrigin
    // while no DC was held takes effect here.
    plat::SetWindowOrgEx(dc_, dcOriginX_, dcOriginY_, nullptr);
    return dc_;
}

// The argument is not used: there is only one DC, and it goes back when the count reaches 0.
void cDDSurface::ReleaseDC(SurfaceDC) {
    if (state_ != kHoldingDC) return;
    if (--dcCount_ > 0) return;
    if (surface_ != nullptr && dc_ != nullptr) surface_->ReleaseDC(dc_);
    dc_ = nullptr;
    dcCount_ = 0;
    state_ = kIdle;
}

void cDDSurface::SetDCOrigin(i32 x, i32 y) {
    dcOriginX_ = x;
    dcOriginY_ = y;
    if (state_ == kHoldingDC && dc_ != nullptr) plat::SetWindowOrgEx(dc_, x, y, nullptr);
}

u32 cDDSurface::GetDCOrigin() {
    // y in the high half, x in the low one. x = -1 and y = 2 give 0x0002FFFF, which Stretch reads
    // back as signed 16-bit halves, so only -32768..32767 survives.
    return (static_cast<u32>(dcOriginY_) << 16) | (static_cast<u32>(dcOriginX_) & 0xFFFFu);
}

// --- copies ---

bool cDDSurface::RestoreLost(plat::IDirectDrawSurface* primary) {
    // Restore gives a lost surface its memory back, not its contents. Its result is not looked at
    // here; the copy that follows reports its own.
    if (primary != nullptr && primary->IsLost() == plat::DDERR_SURFACELOST) primary->Restore();
    if (surface_ != nullptr && surface_->IsLost() == plat::DDERR_SURFACELOST) surface_->Restore();
    return true;
}

void cDDSurface::AttachClipperToPrimary(plat::IDirectDrawSurface* primary) {
    // The primary has one clipper at a time, shared by all surfaces that present through it, so it
    // is switched only when another surface's is attached. A surface without a clipper sets null
    // and so draws unclipped.
    if (primary == nullptr || clipper_ == Process().primaryClipper) return;
    // Recorded only on success, so a refused clipper is tried again at the next copy.
    if (Succeeded(primary->SetClipper(clipper_))) Process().primaryClipper = clipper_;
}

int cDDSurface::Blit(cSurfaceImpl* dest, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height, u32 mode,
                     u32 effect, u32 param, u32 flags) {
    if (dest == nullptr) return 0;
    // A destination that is only a DC stands for the screen; its own DC is not used, and mode,
    // effect, param and flags have no influence on this route.
    if (dest->IsDCOnly()) {
        // Presenting: a blit to the screen where the attached window's client area lies.
        plat::IDirectDrawSurface* primary = CurrentThreadObjects().primary;
        if (primary == nullptr || surface_ == nullptr) return 0;
        RestoreLost(primary);
        AttachClipperToPrimary(primary);
        plat::POINT corner{0, 0};
        // Turns the client area's corner into screen coordinates. Without a window, destX and
        // destY already count as screen coordinates.
        if (window_ != nullptr) plat::ClientToScreen(window_, &corner);
        CopyRect c{static_cast<i64>(destX) + corner.x, static_cast<i64>(destY) + corner.y, srcX, srcY, width, height};
        // Only the source has real bounds here; cutting to the window is left to the clipper.
        // Nothing left to show counts as success, unlike in the other copies.
        if (!c.Clip(0, 0, desc.width, desc.height, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX)) return 1;
        plat::RECT to = Rect(c.dx, c.dy, c.dx + c.w, c.dy + c.h);
        plat::RECT from = Rect(c.sx, c.sy, c.sx + c.w, c.sy + c.h);
        // Tried without waiting first; if that fails, for instance because the blitter is busy,
        // the same copy is repeated with DDBLT_WAIT.
        if (Succeeded(primary->Blt(&to, surface_, &from, 0, nullptr))) return 1;
        return Succeeded(primary->Blt(&to, surface_, &from, plat::DDBLT_WAIT, nullptr)) ? 1 : 0;
    }
    const int kind = dest->GetKind();
    // DirectDraw can do the copy itself only if it is a plain one between idle surfaces. Kinds 5
    // and 6 are the ones the cast to cDDSurface relies on. Everything else falls through to the
    // base class at the end.
    if (state_ == kIdle && mode == 0 && effect == 0 && flags == 0 && (kind == 5 || kind == 6)) {
        auto* d = static_cast<cDDSurface*>(dest);
        if (d->state_ == kIdle && surface_ != nullptr && d->surface_ != nullptr) {
            RestoreLost(CurrentThreadObjects().primary);
            if (d->surface_->IsLost() == plat::DDERR_SURFACELOST) d->surface_->Restore();
            i32 cx = 0, cy = 0, cw = 0, ch = 0;
            d->GetClipRect(&cx, &cy, &cw, &ch);
            CopyRect c{destX, destY, srcX, srcY, width, height};
            // BltFast does no clipping of its own, so the rectangle must already fit both the
            // source and the destination's clip rectangle.
            if (!c.Clip(0, 0, desc.width, desc.height, cx, cy, static_cast<i64>(cx) + cw, static_cast<i64>(cy) + ch))
                return 0;
            plat::RECT from = Rect(c.sx, c.sy, c.sx + c.w, c.sy + c.h);
            return Succeeded(d->surface_->BltFast(static_cast<plat::DWORD>(c.dx), static_cast<plat::DWORD>(c.dy),
                                                  surface_, &from, plat::DDBLTFAST_WAIT))
                       ? 1
                       : 0;
        }
    }
    return cSurfaceImpl::Blit(dest, destX, destY, srcX, srcY, width, height, mode, effect, param, flags);
}

int cDDSurface::BlitFromDC(i32 x, i32 y, SurfaceDC, i32 srcX, i32 srcY, i32 width, i32 height, u32, u32, u32) {
    // The DC passed in is ignored: the source is the primary surface, so srcX and srcY are screen
    // coordinates.
    plat::IDirectDrawSurface* primary = CurrentThreadObjects().primary;
    if (primary == nullptr || surface_ == nullptr) return 0;
    RestoreLost(primary);
    CopyRect c{x, y, srcX, srcY, width, height};
    // The source is left unbounded; the destination is cut to the whole surface, not to its clip
    // rectangle.
    if (!c.Clip(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0, desc.width, desc.height)) return 0;
    plat::RECT from = Rect(c.sx, c.sy, c.sx + c.w, c.sy + c.h);
    return Succeeded(surface_->BltFast(static_cast<plat::DWORD>(c.dx), static_cast<plat::DWORD>(c.dy), primary, &from,
                                       plat::DDBLTFAST_WAIT))
               ? 1
               : 0;
}

int cDDSurface::MoveRect(i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height) {
    if (surface_ == nullptr) return 0;
    // The clip rectangle cut to the surface. Source and destination are both held inside it: with
    // a clip of 0..100, moving 100 columns from 0 to 20 copies only 80.
    const i64 left = desc.clipLeft > 0 ? desc.clipLeft : 0, top = desc.clipTop > 0 ? desc.clipTop : 0;
    const i64 right = desc.clipRight < desc.width ? desc.clipRight : desc.width;
    const i64 bottom = desc.clipBottom < desc.height ? desc.clipBottom : desc.height;
    CopyRect c{destX, destY, srcX, srcY, width, height};
    if (!c.Clip(left, top, right, bottom, left, top, right, bottom)) return 0;
    plat::RECT to = Rect(c.dx, c.dy, c.dx + c.w, c.dy + c.h);
    plat::RECT from = Rect(c.sx, c.sy, c.sx + c.w, c.sy + c.h);
    return Succeeded(surface_->Blt(&to, surface_, &from, plat::DDBLT_WAIT, nullptr)) ? 1 : 0;
}

int cDDSurface::Stretch(cSurfaceImpl* dest, i32 destX, i32 destY, i32 destWidth, i32 destHeight, i32 srcX, i32 srcY,
                        i32 srcWidth, i32 srcHeight, u32 mode, u32 effect, u32 param, u32 flags) {
    if (dest == nullptr) return 0;
    if (!dest->IsDCOnly())
        return cSurfaceImpl::Stretch(dest, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight, mode,
                                     effect, param, flags);
    if (dest->HasDC()) {
        // The DC's window origin is the logical point that maps to pixel 0, so adding it turns a
        // pixel position into a logical one: with an origin of 10, pixel 5 is addressed as 15. The
        // source coordinates below get the same correction.
        const u32 o = dest->GetDCOrigin();
        destX += static_cast<i16>(o & 0xFFFF);
        destY += static_cast<i16>(o >> 16);
    }
    // Fails while this surface is locked, and then nothing is drawn.
    plat::HDC from = static_cast<plat::HDC>(GetDC());
    if (from == nullptr) return 0;
    int r = 0;
    if (plat::HDC to = static_cast<plat::HDC>(dest->GetDC())) {
        r = plat::StretchBlt(to, destX, destY, destWidth, destHeight, from, srcX + dcOriginX_, srcY + dcOriginY_,
                             srcWidth, srcHeight, plat::SRCCOPY);
        dest->ReleaseDC(to);
    }
    ReleaseDC(from);
    return r;
}

int cDDSurface::StretchFromDC(i32 x, i32 y, i32 width, i32 height, SurfaceDC src, i32 srcX, i32 srcY, i32 srcWidth,
                              i32 srcHeight, u32, u32, u32) {
    if (src == nullptr) return 0;
    AttachClipperToPrimary(CurrentThreadObjects().primary);
    plat::HDC own = static_cast<plat::HDC>(GetDC());
    if (own == nullptr) return 0;
    const int r = plat::StretchBlt(own, x, y, width, height, static_cast<plat::HDC>(src), srcX, srcY, srcWidth,
                                   srcHeight, plat::SRCCOPY);
    ReleaseDC(own);
    return r;
}

// --- fills ---

int cDDSurface::BlitFill(const plat::RECT& rect, u32 value) {
    if (surface_ == nullptr) return 0;
    plat::DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    // A raw pixel value in the surface's own format, or a palette index at 8 bits.
    fx.dwFillColor = value;
    plat::RECT r = rect;
    return Succeeded(surface_->Blt(&r, nullptr, nullptr, plat::DDBLT_COLORFILL | plat::DDBLT_WAIT, &fx)) ? 1 : 0;
}

int cDDSurface::FillRect(i32 x, i32 y, i32 width, i32 height, u32 colour) {
    // A blit cannot draw on a surface that is locked or has its DC out, so the base class takes
    // over then.
    if (state_ != kIdle) return cSurfaceImpl::FillRect(x, y, width, height, colour);
    const i64 left = x > desc.clipLeft ? x : desc.clipLeft, top = y > desc.clipTop ? y : desc.clipTop;
    // Added in 64 bits, so a very large width is cut by the clip rectangle instead of wrapping
    // round.
    const i64 right = static_cast<i64>(x) + width < desc.clipRight ? static_cast<i64>(x) + width : desc.clipRight;
    const i64 bottom = static_cast<i64>(y) + height < desc.clipBottom ? static_cast<i64>(y) + height : desc.clipBottom;
    if (right - left < 1 || bottom - top < 1) return 0;
    colour &= 0xFFFFFF;
    u32 value = 0;
    // Black is raw 0 at every depth; at 8 bits that means index 0, without a palette search.
    if (colour != 0)
        value = desc.bits == 8 ? static_cast<u32>(PaletteNearestIndex(desc.palette, colour)) : ColourToRaw(desc.bits, colour);
    return BlitFill(Rect(left, top, right, bottom), value);
}

int cDDSurface::FillRectRaw(i32 x, i32 y, i32 width, i32 height, u32 value) {
    if (state_ != kIdle) return cSurfaceImpl::FillRectRaw(x, y, width, height, value);
    return BlitFill(Rect(x, y, static_cast<i64>(x) + width, static_cast<i64>(y) + height), value);
}

// --- window, flip, vertical blank ---

int cDDSurface::AttachWindow(SurfaceWindow window) {
    cSurfaceImpl::AttachWindow(window);
    // A back buffer reaches the screen by Flip, not by a blit to the window, so it needs no
    // clipper.
    if (isBackBuffer_) return 1;
    if (window != nullptr) {
        if (clipper_ != nullptr && clipper_ == Process().primaryClipper) Process().primaryClipper = nullptr;
        ReleaseInterface(clipper_);
        plat::IDirectDraw2* dd = CurrentThreadObjects().directDraw;
        if (dd != nullptr && Succeeded(dd->CreateClipper(0, &clipper_, nullptr)) && clipper_ != nullptr &&
            Succeeded(clipper_->SetHWnd(0, static_cast<plat::HWND>(window)))) {
            window_ = static_cast<plat::HWND>(window);
            return 1;
        }
    }
    // A null window comes here as well as a failure; both leave the surface without a clipper and
    // return 1.
    plat::OutputDebugStringA(">> cDDSurface::AttachWindow didn't succeed!\n");
    if (clipper_ != nullptr && clipper_ == Process().primaryClipper) Process().primaryClipper = nullptr;
    ReleaseInterface(clipper_);
    return 1;
}

void cDDSurface::Flip() {
    if (!isBackBuffer_) return;
    plat::IDirectDrawSurface* primary = CurrentThreadObjects().primary;
    if (primary == nullptr) return;
    // The flip is asked of the primary, and null takes the next buffer of its chain. The back
    // buffer is then fetched again, so that drawing goes to the one now hidden.
    if (Succeeded(primary->Flip(nullptr, plat::DDFLIP_WAIT))) RefreshBackBuffer();
}

int cDDSurface::WaitVerticalBlank() {
    plat::IDirectDraw2* dd = CurrentThreadObjects().directDraw;
    if (dd == nullptr) return 0;
    return Succeeded(dd->WaitForVerticalBlank(plat::DDWAITVB_BLOCKBEGIN, nullptr)) ? 1 : 0;
}

int cDDSurface::GetScanLine() {
    plat::IDirectDraw2* dd = CurrentThreadObjects().directDraw;
    if (dd == nullptr) return -1;
    plat::DWORD line = 0;
    const plat::HRESULT hr = dd->GetScanLine(&line);
    // During the vertical blank there is no line to report; 32000 keeps that case apart from the
    // -1 of a failure.
    if (hr == plat::DDERR_VERTICALBLANKINPROGRESS) return 32000;
    return Succeeded(hr) ? static_cast<int>(line) : -1;
}

// --- display modes ---

namespace {

// Carries the callback and its argument through DirectDraw's single context pointer. It lives on
// the stack of EnumDisplayModes, which is enough because the enumeration ends before that returns.
struct ModeReport {
    DisplayModeCallback callback;
    void* user;
};

plat::HRESULT PLAT_STDMETHOD ReportMode(plat::DDSURFACEDESC* d, void* context) {
    const auto* report = static_cast<const ModeReport*>(context);
    const DisplayModeInfo info{static_cast<i32>(d->dwWidth), static_cast<i32>(d->dwHeight),
                               static_cast<i32>(d->ddpfPixelFormat.dwRGBBitCount)};
    // info exists only during this call, so a callback that wants to keep it must copy it. A false
    // result stops the enumeration.
    return report->callback(&info, report->user) ? plat::DDENUMRET_OK : plat::DDENUMRET_CANCEL;
}

}  // namespace

void cDDSurface::EnumDisplayModes(void* callback, void* user) {
    if (callback == nullptr || !detail::IsDirectDrawUsable()) return;
    plat::IDirectDraw2* dd = CurrentThreadObjects().directDraw;
    plat::IDirectDraw2* temporary = nullptr;
    // A thread without an IDirectDraw2 gets one just for this call. It is never registered, and
    // temporary stays null when the thread's own is used, so the release at the end cannot touch
    // that one.
    if (dd == nullptr && (dd = temporary = NewDirectDraw()) == nullptr) return;
    ModeReport report{reinterpret_cast<DisplayModeCallback>(callback), user};
    dd->EnumDisplayModes(plat::DDEDM_REFRESHRATES | plat::DDEDM_STANDARDVGAMODES, nullptr, &report, ReportMode);
    ReleaseInterface(temporary);
}

int cDDSurface::SetDisplayMode(SurfaceWindow window, i32 width, i32 height, i32 bits) {
    if (!detail::IsDirectDrawUsable() || width < 1 || height < 1) return 0;
    auto* w = static_cast<plat::HWND>(window);
    // Taken only while this surface is not full-screen, so going from one mode to another keeps
    // the rectangle of the windowed state.
    if (!fullScreen_ && w != nullptr) plat::GetWindowRect(w, &savedRect_);
    ThreadObjects t = CurrentThreadObjects();
    bool created = false;
    if (t.directDraw == nullptr) {
        if ((t.directDraw = NewDirectDraw()) == nullptr) return 0;
        created = true;
    }
    // Only for failures before the display has changed: nothing is registered yet, so an
    // IDirectDraw2 made here can simply be released.
    const auto giveUp = [&]() {
        if (created) ReleaseInterface(t.directDraw);
        return 0;
    };
    plat::HWND top = TopLevel(w);
    // The exclusive level must be in force before the mode can be set. DDSCL_ALLOWREBOOT keeps
    // Ctrl+Alt+Del working meanwhile.
    if (!Succeeded(t.directDraw->SetCooperativeLevel(
            top, plat::DDSCL_EXCLUSIVE | plat::DDSCL_FULLSCREEN | plat::DDSCL_ALLOWREBOOT)))
        return giveUp();
    if (t.primary != nullptr && Succeeded(t.primary->SetClipper(nullptr))) Process().primaryClipper = nullptr;
    if (!Succeeded(t.directDraw->SetDisplayMode(static_cast<plat::DWORD>(width), static_cast<plat::DWORD>(height),
                                                static_cast<plat::DWORD>(bits), 0, 0))) {
        t.directDraw->SetCooperativeLevel(top, plat::DDSCL_NORMAL);
        return giveUp();
    }

    // The display changed: everything made for the old mode goes.
    ReleaseEverything();
    // Cleared only after ReleaseEverything, which needs the old value to know whether surface_ is
    // its own to release.
    isBackBuffer_ = false;
    ReleaseInterface(t.primary);
    Process().primaryClipper = nullptr;
    // From here the thread keeps the IDirectDraw2, whatever follows: the display is in its mode.
    RegisterThreadObjects(ThreadObjects{t.directDraw, nullptr});
    t.primary = NewPrimary(t.directDraw);
    plat::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = plat::DDSD_CAPS | plat::DDSD_HEIGHT | plat::DDSD_WIDTH;
    d.dwWidth = static_cast<plat::DWORD>(width);
    d.dwHeight = static_cast<plat::DWORD>(height);
    // This object becomes a system-memory surface of the full mode size; the screen itself is the
    // new primary.
    d.ddsCaps.dwCaps = plat::DDSCAPS_OFFSCREENPLAIN | plat::DDSCAPS_SYSTEMMEMORY;
    // The mode is already set at this point, so a failure goes back through RestoreDisplayMode.
    // The registry holds a null primary by then, so that call cannot release this one a second
    // time.
    if (t.primary == nullptr || !Succeeded(t.directDraw->CreateSurface(&d, &surface_, nullptr))) {
        surface_ = nullptr;
        ReleaseInterface(t.primary);
        RestoreDisplayMode(window);
        return 0;
    }
    RegisterThreadObjects(t);
    desc.width = width;
    desc.height = height;
    ResetClipRect();
    // Lenient, because the mode is already in force and its format has to be accepted.
    TakePixelFormat(true);

    if (w != nullptr) {
        savedStyle_ = plat::GetWindowLongA(w, plat::GWL_STYLE);
        plat::SetWindowLongA(w, plat::GWL_STYLE, kFullScreenWindowStyle);
        plat::SetWindowPos(w, nullptr, 0, 0, width, height, plat::SWP_SHOWWINDOW | plat::SWP_NOZORDER);
    }
    plat::DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0;
    plat::RECT all{0, 0, width, height};
    t.primary->Blt(&all, nullptr, nullptr, plat::DDBLT_COLORFILL, &fx);
    // Set last, when nothing can fail any more; it marks this surface as the one that holds the
    // window's saved placement.
    fullScreen_ = true;
    Process().fullWidth = width;
    Process().fullHeight = height;
    Process().fullScreen = true;
    return 1;
}

void cDDSurface::RestoreDisplayMode(SurfaceWindow window) {
    // Cleared before anything can fail, so CreateBackBuffer refuses from here on.
    Process().fullScreen = false;
    ThreadObjects t = CurrentThreadObjects();
    if (t.directDraw == nullptr) return;
    if (t.primary != nullptr && Succeeded(t.primary->SetClipper(nullptr))) Process().primaryClipper = nullptr;
    if (!Succeeded(t.directDraw->RestoreDisplayMode())) return;
    // The primary belongs to the mode just left. The registry gets null before the next steps, so
    // their early returns leave no released pointer behind.
    ReleaseInterface(t.primary);
    RegisterThreadObjects(ThreadObjects{t.directDraw, nullptr});
    auto* w = static_cast<plat::HWND>(window);
    if (!Succeeded(t.directDraw->SetCooperativeLevel(TopLevel(w), plat::DDSCL_NORMAL))) return;
    if ((t.primary = NewPrimary(t.directDraw)) == nullptr) return;
    // Only a surface that completed SetDisplayMode, or took its state over by CopyDisplayState,
    // has a placement to put back.
    if (fullScreen_ && w != nullptr) {
        plat::SetWindowLongA(w, plat::GWL_STYLE, savedStyle_);
        plat::SetWindowPos(w, nullptr, savedRect_.left, savedRect_.top, savedRect_.right - savedRect_.left,
                           savedRect_.bottom - savedRect_.top, plat::SWP_NOZORDER);
    }
    fullScreen_ = false;
    RegisterThreadObjects(t);
}

void cDDSurface::CopyDisplayState(cSurfaceImpl* other) {
    if (other == nullptr || other == this) return;
    const int kind = other->GetKind();
    // The cast below is valid only for these two DirectDraw kinds; a surface of another kind
    // leaves everything as it was.
    if (kind != 5 && kind != 6) return;
    const auto* from = static_cast<const cDDSurface*>(other);
    // With these three values this surface can later put the window back in place of the one that
    // switched the mode.
    fullScreen_ = from->fullScreen_;
    savedRect_ = from->savedRect_;
    savedStyle_ = from->savedStyle_;
}

}  // namespace korvel
