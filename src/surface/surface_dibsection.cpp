// Surfaces over GDI DIB sections. Both classes keep their pixels addressable; the plain one makes
// a memory DC for each GetDC, the kept-DC one holds its DC selected for its whole life.
#include <cstring>

#include "surface/surface_classes.h"

namespace korvel {
namespace {

struct DibInfo256 {
    plat::BITMAPINFOHEADER header;
    plat::RGBQUAD colours[256];
};

void PaletteToQuads(const PaletteRecord* palette, plat::RGBQUAD* out) {
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry& e = palette->entries[i];
        out[i] = plat::RGBQUAD{e.blue, e.green, e.red, 0};
    }
}

}  // namespace

cDibSectionSurface::~cDibSectionSurface() {
    if (memDC_ != nullptr) {
        plat::SelectObject(memDC_, oldBitmap_);
        plat::DeleteDC(memDC_);
    }
    if (section_ != nullptr) plat::DeleteObject(section_);
    desc.pixelBlock = desc.firstRow = nullptr;
}

cSurfaceImpl* cDibSectionSurface::DeletingDestructor(u32 flags) { return DeleteThis(this, flags); }
cSurfaceImpl* cDibDCSurface::DeletingDestructor(u32 flags) { return DeleteThis(this, flags); }

int cDibSectionSurface::InitPrototype(i32 bits) {
    const int result = cSurfaceImpl::InitPrototype(bits);
    desc.bottomUp = 1;
    template_.biSize = sizeof template_;
    template_.biPlanes = 1;
    template_.biBitCount = static_cast<plat::WORD>(bits == 15 ? 16 : bits);
    return result;
}

int cDibSectionSurface::AttachWindow(SurfaceWindow window) {
    window_ = static_cast<plat::HWND>(window);
    return 1;
}

void cDibSectionSurface::WriteColourTable(plat::HDC dc) {
    if (desc.bits > 8 || desc.palette == nullptr || dc == nullptr) return;
    plat::RGBQUAD quads[256];
    PaletteToQuads(desc.palette, quads);
    plat::SetDIBColorTable(dc, 0, 256, quads);
}

cSurfaceImpl* cDibSectionSurface::CreateCompatible(i32 width, i32 height) {
    if (width < 1 || height < 1) return nullptr;
    const u64 rowSize = Dib::RowSize(width, desc.bits);
    if (rowSize * static_cast<u64>(height) > kMaxBlockBytes) return nullptr;
    cDibSectionSurface* s = keepDC_ ? static_cast<cDibSectionSurface*>(NewImpl<cDibDCSurface>())
                                    : NewImpl<cDibSectionSurface>(false);
    if (s == nullptr) return nullptr;
    s->SetDepth(desc.bits);
    s->desc.transparentColor = desc.transparentColor;
    s->desc.transparentRaw = desc.transparentRaw;
    s->desc.palette = desc.bits == 8 ? AddPaletteRef(desc.palette) : nullptr;
    s->desc.bottomUp = 1;
    s->window_ = window_;
    s->template_ = template_;
    s->template_.biWidth = width;
    s->template_.biHeight = height;
    s->template_.biSizeImage = static_cast<plat::DWORD>(rowSize * static_cast<u64>(height));

    DibInfo256 info{};
    info.header = s->template_;
    info.header.biCompression = plat::BI_RGB;
    plat::UINT usage = plat::DIB_RGB_COLORS;
    if (desc.bits == 16) {
        info.header.biCompression = plat::BI_BITFIELDS;
        const u32 masks[3] = {0xF800, 0x07E0, 0x001F};
        std::memcpy(info.colours, masks, sizeof masks);
    } else if (desc.bits <= 8 && desc.palette != nullptr) {
        PaletteToQuads(desc.palette, info.colours);
    } else if (desc.bits <= 8) {
        // No palette: the identity index table, in palette-index mode.
        auto* indices = reinterpret_cast<plat::WORD*>(info.colours);
        for (int i = 0; i < 256; ++i) indices[i] = static_cast<plat::WORD>(i);
        usage = plat::DIB_PAL_COLORS;
    }

    plat::HDC windowDC = plat::GetDC(window_);
    plat::HDC mem = windowDC != nullptr ? plat::CreateCompatibleDC(windowDC) : nullptr;
    void* bits = nullptr;
    plat::HBITMAP section = mem != nullptr
        ? plat::CreateDIBSection(mem, reinterpret_cast<const plat::BITMAPINFO*>(&info), usage, &bits, nullptr, 0)
        : nullptr;
    if (windowDC != nullptr) plat::ReleaseDC(window_, windowDC);
    if (section == nullptr || bits == nullptr) {
        if (section != nullptr) plat::DeleteObject(section);
        if (mem != nullptr) plat::DeleteDC(mem);
        Destroy(s);
        return nullptr;
    }
    s->section_ = section;
    s->desc.width = width;
    s->desc.height = height;
    s->desc.clipRight = width;
    s->desc.clipBottom = height;
    s->desc.rowSize = static_cast<u32>(rowSize);
    s->desc.rowStep = -static_cast<i32>(rowSize);
    s->desc.pixelBlock = static_cast<u8*>(bits);
    s->desc.firstRow = static_cast<u8*>(bits) + (static_cast<u64>(height) - 1) * rowSize;
    if (keepDC_) {
        s->memDC_ = mem;
        s->oldBitmap_ = plat::SelectObject(mem, section);
        s->WriteColourTable(mem);
    } else {
        plat::DeleteDC(mem);
    }
    return s;
}

SurfaceDC cDibSectionSurface::GetDC() {
    if (keepDC_) return memDC_;
    if (section_ == nullptr || memDC_ != nullptr) return nullptr;
    plat::HDC windowDC = plat::GetDC(window_);
    if (windowDC == nullptr) return nullptr;
    plat::HDC mem = plat::CreateCompatibleDC(windowDC);
    plat::ReleaseDC(window_, windowDC);
    if (mem == nullptr) return nullptr;
    oldBitmap_ = plat::SelectObject(mem, section_);
    WriteColourTable(mem);
    plat::SetWindowOrgEx(mem, dcOriginX_, dcOriginY_, nullptr);
    memDC_ = mem;
    return mem;
}

void cDibSectionSurface::ReleaseDC(SurfaceDC dc) {
    if (keepDC_ || dc == nullptr || dc != memDC_) return;
    plat::SelectObject(memDC_, oldBitmap_);
    plat::DeleteDC(memDC_);
    memDC_ = nullptr;
    oldBitmap_ = nullptr;
}

void cDibSectionSurface::SetDCOrigin(i32 x, i32 y) {
    dcOriginX_ = x;
    dcOriginY_ = y;
    if (keepDC_ && memDC_ != nullptr) plat::SetWindowOrgEx(memDC_, x, y, nullptr);
}

u32 cDibSectionSurface::GetDCOrigin() {
    return (static_cast<u32>(dcOriginY_) << 16) | (static_cast<u32>(dcOriginX_) & 0xFFFFu);
}

int cDibSectionSurface::BlitFromDC(i32 x, i32 y, SurfaceDC src, i32 srcX, i32 srcY, i32 width, i32 height, u32,
                                   u32, u32) {
    plat::HDC dc = static_cast<plat::HDC>(GetDC());
    if (dc == nullptr) return 0;
    const int r = plat::BitBlt(dc, x, y, width, height, static_cast<plat::HDC>(src), srcX, srcY, plat::SRCCOPY);
    ReleaseDC(dc);
    return r;
}

int cDibSectionSurface::StretchFromDC(i32 x, i32 y, i32 width, i32 height, SurfaceDC src, i32 srcX, i32 srcY,
                                      i32 srcWidth, i32 srcHeight, u32, u32, u32) {
    plat::HDC dc = static_cast<plat::HDC>(GetDC());
    if (dc == nullptr) return 0;
    const int r = plat::StretchBlt(dc, x, y, width, height, static_cast<plat::HDC>(src), srcX, srcY, srcWidth,
                                   srcHeight, plat::SRCCOPY);
    ReleaseDC(dc);
    return r;
}

namespace {

// A GDI copy from a section's DC onto a destination that is only a DC, the destination position
// moved by its DC origin (the source position comes moved by the section's): copy(to, x, y,
// from, srcX, srcY) does the transfer.
template <class Copy>
int CopyToDC(cDibSectionSurface* self, cSurfaceImpl* dest, i32 destX, i32 destY, i32 srcX, i32 srcY, Copy copy) {
    if (dest->HasDC()) {
        const u32 o = dest->GetDCOrigin();
        destX += static_cast<korvel::i16>(o & 0xFFFF);
        destY += static_cast<korvel::i16>(o >> 16);
    }
    plat::HDC to = static_cast<plat::HDC>(dest->GetDC());
    if (to == nullptr) return 0;
    plat::HDC from = static_cast<plat::HDC>(self->GetDC());
    int r = 0;
    if (from != nullptr) {
        r = copy(to, destX, destY, from, srcX, srcY);
        self->ReleaseDC(from);
    }
    dest->ReleaseDC(to);
    return r;
}

}  // namespace

int cDibSectionSurface::Blit(cSurfaceImpl* dest, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height,
                             u32 mode, u32 effect, u32 param, u32 flags) {
    if (dest == nullptr || !dest->IsDCOnly())
        return cSurfaceImpl::Blit(dest, destX, destY, srcX, srcY, width, height, mode, effect, param, flags);
    return CopyToDC(this, dest, destX, destY, srcX + dcOriginX_, srcY + dcOriginY_,
                    [&](plat::HDC to, i32 x, i32 y, plat::HDC from, i32 sx, i32 sy) {
                        return plat::BitBlt(to, x, y, width, height, from, sx, sy, plat::SRCCOPY);
                    });
}

int cDibSectionSurface::Stretch(cSurfaceImpl* dest, i32 destX, i32 destY, i32 destWidth, i32 destHeight, i32 srcX,
                                i32 srcY, i32 srcWidth, i32 srcHeight, u32 mode, u32 effect, u32 param, u32 flags) {
    if (dest == nullptr || !dest->IsDCOnly())
        return cSurfaceImpl::Stretch(dest, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight, mode,
                                     effect, param, flags);
    // Mode, effect and flags have no GDI form: the stretch is a plain copy.
    return CopyToDC(this, dest, destX, destY, srcX + dcOriginX_, srcY + dcOriginY_,
                    [&](plat::HDC to, i32 x, i32 y, plat::HDC from, i32 sx, i32 sy) {
                        return plat::StretchBlt(to, x, y, destWidth, destHeight, from, sx, sy, srcWidth, srcHeight,
                                                plat::SRCCOPY);
                    });
}

int cDibSectionSurface::SetPalette(PaletteRecord* palette, u32 mode) {
    const int r = cSurfaceImpl::SetPalette(palette, mode);
    if (r && memDC_ != nullptr) WriteColourTable(memDC_);
    return r;
}

}  // namespace korvel
