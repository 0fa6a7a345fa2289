// Helpers of the platform conformance tests: DIB sections selected into memory DCs, through
// plat.h only, so the same tests run against the headless GDI and against Windows (Wine).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/plat.h"
#include "platform/plat_display.h"

namespace platform_test {

struct DibSpec {
    int bits = 32;
    int width = 4;
    int height = 4;  // negative: top-down
    plat::DWORD compression = plat::BI_RGB;
    plat::DWORD masks[3] = {0, 0, 0};     // with BI_BITFIELDS
    std::vector<plat::RGBQUAD> colours;  // at 8 bits or less (empty: all black)
};

inline plat::RGBQUAD Quad(plat::COLORREF c) {
    return plat::RGBQUAD{static_cast<plat::BYTE>(c >> 16), static_cast<plat::BYTE>(c >> 8), static_cast<plat::BYTE>(c), 0};
}

inline int Stride(int width, int bits) { return (width * bits + 31) / 32 * 4; }

// A BITMAPINFO with room for 256 colours (or the three masks).
struct Info {
    plat::BITMAPINFOHEADER header;
    plat::RGBQUAD colours[256];

    plat::BITMAPINFO* get() { return reinterpret_cast<plat::BITMAPINFO*>(this); }
};

inline Info InfoFor(const DibSpec& spec) {
    Info info{};
    info.header.biSize = sizeof(plat::BITMAPINFOHEADER);
    info.header.biWidth = spec.width;
    info.header.biHeight = spec.height;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<plat::WORD>(spec.bits);
    info.header.biCompression = spec.compression;
    if (spec.compression == plat::BI_BITFIELDS) std::memcpy(info.colours, spec.masks, sizeof spec.masks);
    if (!spec.colours.empty()) {
        std::memcpy(info.colours, spec.colours.data(), spec.colours.size() * sizeof(plat::RGBQUAD));
        info.header.biClrUsed = static_cast<plat::DWORD>(spec.colours.size());
    }
    return info;
}

// A DIB section selected into its own memory DC; everything released at the end.
class Dib {
public:
    explicit Dib(const DibSpec& spec) : spec_(spec) {
        Info info = InfoFor(spec);
        bitmap_ = plat::CreateDIBSection(nullptr, info.get(), plat::DIB_RGB_COLORS, &bits_, nullptr, 0);
        dc_ = plat::CreateCompatibleDC(nullptr);
        if (bitmap_ != nullptr && dc_ != nullptr) old_ = plat::SelectObject(dc_, bitmap_);
    }
    ~Dib() {
        if (old_ != nullptr) plat::SelectObject(dc_, old_);
        if (bitmap_ != nullptr) plat::DeleteObject(bitmap_);
        if (dc_ != nullptr) plat::DeleteDC(dc_);
    }
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;

    bool ok() const { return bitmap_ != nullptr && bits_ != nullptr && dc_ != nullptr && old_ != nullptr; }
    plat::HDC dc() const { return dc_; }
    plat::HBITMAP bitmap() const { return bitmap_; }
    int width() const { return spec_.width; }
    int height() const { return spec_.height < 0 ? -spec_.height : spec_.height; }
    int stride() const { return Stride(spec_.width, spec_.bits); }
    std::uint8_t* bytes() const { return static_cast<std::uint8_t*>(bits_); }
    // Row y of the picture (0 = top) in memory.
    std::uint8_t* row(int y) const {
        return bytes() + static_cast<std::ptrdiff_t>(spec_.height < 0 ? y : height() - 1 - y) * stride();
    }
    std::uint32_t pixel32(int x, int y) const {
        std::uint32_t v;
        std::memcpy(&v, row(y) + 4 * x, 4);
        return v;
    }
    void setPixel32(int x, int y, std::uint32_t v) const { std::memcpy(row(y) + 4 * x, &v, 4); }
    std::uint16_t pixel16(int x, int y) const {
        std::uint16_t v;
        std::memcpy(&v, row(y) + 2 * x, 2);
        return v;
    }
    void setPixel16(int x, int y, std::uint16_t v) const { std::memcpy(row(y) + 2 * x, &v, 2); }
    std::uint8_t pixel8(int x, int y) const { return row(y)[x]; }
    void setPixel8(int x, int y, std::uint8_t v) const { row(y)[x] = v; }

private:
    DibSpec spec_;
    plat::HBITMAP bitmap_ = nullptr;
    void* bits_ = nullptr;
    plat::HDC dc_ = nullptr;
    plat::HGDIOBJ old_ = nullptr;
};

inline DibSpec Spec(int bits, int width, int height) {
    DibSpec s;
    s.bits = bits;
    s.width = width;
    s.height = height;
    return s;
}

inline DibSpec Spec565(int width, int height) {
    DibSpec s = Spec(16, width, height);
    s.compression = plat::BI_BITFIELDS;
    s.masks[0] = 0xF800, s.masks[1] = 0x07E0, s.masks[2] = 0x001F;
    return s;
}

inline DibSpec Spec8(int width, int height, std::vector<plat::COLORREF> colours) {
    DibSpec s = Spec(8, width, height);
    for (plat::COLORREF c : colours) s.colours.push_back(Quad(c));
    return s;
}

constexpr plat::COLORREF Rgb(unsigned r, unsigned g, unsigned b) { return r | g << 8 | b << 16; }

// A window of the predefined "STATIC" class, destroyed at the end; by default a visible popup
// without a frame, whose client area is its whole rectangle.
class Window {
public:
    Window(int x, int y, int width, int height, plat::DWORD style = plat::WS_POPUP | plat::WS_VISIBLE,
           plat::HWND parent = nullptr) {
        handle_ = plat::CreateWindowExA(0, "STATIC", "", style, x, y, width, height, parent, nullptr, nullptr, nullptr);
    }
    ~Window() {
        if (handle_ != nullptr) plat::DestroyWindow(handle_);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    plat::HWND get() const { return handle_; }

private:
    plat::HWND handle_ = nullptr;
};

// FNV-1a over the four bytes of each value: the hash of the seeded tests' pinned checksums.
struct Hasher {
    std::uint32_t h = 2166136261u;
    void add(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 16777619u;
        }
    }
};

// The stored value of a pixel of a DIB of the given bit count (0 = top row).
inline std::uint32_t RawPixel(const Dib& d, int bits, int x, int y) {
    const std::uint8_t* row = d.row(y);
    switch (bits) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
    case 8: return row[x];
    case 16: return d.pixel16(x, y);
    case 24: return static_cast<std::uint32_t>(row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16);
    default: return d.pixel32(x, y);
    }
}

}  // namespace platform_test
