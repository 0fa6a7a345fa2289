// Text on surfaces (slots 44 and 45): GDI text through the surface's device context. Text with an
// ink effect or blit flags is drawn into a scratch surface keyed on a colour the text cannot have,
// then blitted with transparency and the effect. Surfaces without a device context draw no text.
//
// Coordinates and rectangles are those of the device context, which applies the surface's origin
// itself; only the blit of the scratch surface, in surface pixels, takes the origin off.
#include <climits>
#include <cstring>

#include "platform/plat_text.h"
#include "surface/surface_classes.h"

namespace korvel {
namespace {

// The DC text state the library changes, put back as it was found.
class TextState {
public:
    TextState(plat::HDC dc, void* font) : dc_(dc) {
        if (font != nullptr) oldFont_ = plat::SelectObject(dc, static_cast<plat::HFONT>(font));
    }
    ~TextState() {
        if (oldAlign_ != plat::GDI_ERROR) plat::SetTextAlign(dc_, oldAlign_);
        if (oldColour_ != plat::CLR_INVALID) plat::SetTextColor(dc_, oldColour_);
        if (oldMode_ != 0) plat::SetBkMode(dc_, oldMode_);
        if (oldFont_ != nullptr) plat::SelectObject(dc_, oldFont_);
    }
    TextState(const TextState&) = delete;
    TextState& operator=(const TextState&) = delete;

    void TransparentIn(u32 colour) {
        oldMode_ = plat::SetBkMode(dc_, plat::TRANSPARENT);
        oldColour_ = plat::SetTextColor(dc_, colour);
    }
    void Align(u32 align) {
        oldAlign_ = plat::GetTextAlign(dc_);
        plat::SetTextAlign(dc_, align);
    }

private:
    plat::HDC dc_;
    plat::HGDIOBJ oldFont_ = nullptr;
    int oldMode_ = 0;
    plat::COLORREF oldColour_ = plat::CLR_INVALID;
    plat::UINT oldAlign_ = plat::GDI_ERROR;
};

// The surface's DC for the length of a call.
class SurfaceDCScope {
public:
    explicit SurfaceDCScope(cSurfaceImpl& s) : s_(s), dc_(static_cast<plat::HDC>(s.GetDC())) {}
    ~SurfaceDCScope() {
        if (dc_ != nullptr) s_.ReleaseDC(dc_);
    }
    SurfaceDCScope(const SurfaceDCScope&) = delete;
    SurfaceDCScope& operator=(const SurfaceDCScope&) = delete;
    plat::HDC get() const { return dc_; }

private:
    cSurfaceImpl& s_;
    plat::HDC dc_;
};

// A scratch surface the size of a rectangle, filled with the key colour and keyed on it.
class Scratch {
public:
    Scratch(cSurfaceImpl& like, const plat::RECT& r, u32 key) {
        const i64 w = static_cast<i64>(r.right) - r.left, h = static_cast<i64>(r.bottom) - r.top;
        if (w < 1 || h < 1 || w > INT_MAX || h > INT_MAX) return;
        width_ = static_cast<i32>(w);
        height_ = static_cast<i32>(h);
        impl_ = like.CreateCompatible(width_, height_);
        if (impl_ == nullptr) return;
        impl_->FillRect(0, 0, width_, height_, key);
        impl_->SetTransparentColor(key);
    }
    ~Scratch() { cSurfaceImpl::Destroy(impl_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    cSurfaceImpl* get() const { return impl_; }
    plat::RECT Bounds() const { return plat::RECT{0, 0, width_, height_}; }

    // Onto `dest` with its rectangle's top left at r's (DC coordinates of dest): mode 1
    // (transparent) with the caller's effect.
    void BlitTo(cSurfaceImpl& dest, const plat::RECT& r, u32 effect, u32 param, u32 flags) const {
        const u32 origin = dest.GetDCOrigin();
        const i32 x = r.left - static_cast<i16>(origin & 0xFFFF), y = r.top - static_cast<i16>(origin >> 16);
        impl_->Blit(&dest, x, y, 0, 0, width_, height_, 1, effect, param, flags);
    }

private:
    cSurfaceImpl* impl_ = nullptr;
    i32 width_ = 0;
    i32 height_ = 0;
};

}  // namespace

int cSurfaceImpl::DrawTextLine(const char* text, i32 length, i32 x, i32 y, u32 align, void* clipRect, u32 colour,
                               void* font, u32, u32 effect, u32 param, u32 flags) {
    if (text == nullptr) return 0;
    // ExtTextOutA takes an unsigned count: a negative one would read far past the text. Such a
    // length means the text ends at its zero byte, as it does for DrawTextRect.
    if (length < 0) length = static_cast<i32>(std::strlen(text));
    auto* clip = static_cast<const plat::RECT*>(clipRect);

    if (effect == 0 && flags == 0) {
        SurfaceDCScope dc(*this);
        if (dc.get() == nullptr) return 0;
        TextState state(dc.get(), font);
        state.TransparentIn(colour);
        state.Align(align);
        return plat::ExtTextOutA(dc.get(), x, y, plat::ETO_CLIPPED, clip, text, static_cast<plat::UINT>(length),
                                 nullptr);
    }

    // The scratch surface covers the clip rectangle, so without one there is nothing to draw into.
    if (clip == nullptr || !HasDC()) return 0;
    // Black text is keyed on white, any other colour on its complement.
    const Scratch scratch(*this, *clip, (colour ^ 0xFFFFFFu) & 0xFFFFFFu);
    if (scratch.get() == nullptr) return 0;
    plat::RECT inner = scratch.Bounds();
    const int result = scratch.get()->DrawTextLine(text, length, x - clip->left, y - clip->top, align, &inner,
                                                   colour, font, 0, 0, 0, 0);
    scratch.BlitTo(*this, *clip, effect, param, flags);
    return result;
}

int cSurfaceImpl::DrawTextRect(const char* text, i32 length, void* rectangle, u32 format, u32 colour, void* font,
                               u32, u32 effect, u32 param, u32 flags, i32 leftMargin, i32 rightMargin,
                               i32 tabLength) {
    auto* rect = static_cast<plat::RECT*>(rectangle);
    if (text == nullptr || rect == nullptr) return 0;

    // Measuring never needs the scratch surface: nothing is drawn.
    if ((effect == 0 && flags == 0) || (format & plat::DT_CALCRECT)) {
        SurfaceDCScope dc(*this);
        if (dc.get() == nullptr) return 0;
        TextState state(dc.get(), font);
        plat::DRAWTEXTPARAMS params{sizeof(plat::DRAWTEXTPARAMS), tabLength, leftMargin, rightMargin, 0};
        if (!(format & plat::DT_CALCRECT)) state.TransparentIn(colour);
        // DT_MODIFYSTRING is the caller's to ask for, on text it can write to.
        return plat::DrawTextExA(dc.get(), const_cast<char*>(text), length, rect, format, &params);
    }

    if (!HasDC()) return 0;
    // Black text is keyed on the near-black 8, which palettes keep apart from black.
    const Scratch scratch(*this, *rect, colour != 0 ? (colour ^ 0xFFFFFFu) & 0xFFFFFFu : 8u);
    if (scratch.get() == nullptr) return 0;
    plat::RECT inner = scratch.Bounds();
    const int result = scratch.get()->DrawTextRect(text, length, &inner, format, colour, font, 0, 0, 0, 0,
                                                   leftMargin, rightMargin, tabLength);
    scratch.BlitTo(*this, *rect, effect, param, flags);
    return result;
}

}  // namespace korvel
