// The virtual screen: configuration, pixels, system palette, and the screen controls of
// headless_control.h.
#include "platform/headless/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/headless/gdi_objects.h"
#include "platform/headless/live.h"

namespace plat::headless {
namespace detail {
namespace {

ScreenConfig Sanitised(ScreenConfig c) {
    const ScreenConfig defaults;
    if (c.width <= 0) c.width = defaults.width;
    if (c.height <= 0) c.height = defaults.height;
    c.width = std::min(c.width, 16384);
    c.height = std::min(c.height, 16384);
    if (c.bits != 8 && c.bits != 15 && c.bits != 16 && c.bits != 24 && c.bits != 32) c.bits = 32;
    return c;
}

ScreenConfig ConfigFromEnvironment() {
    ScreenConfig c;
    if (const char* text = std::getenv("KORVEL_SCREEN")) {
        int w = 0, h = 0, b = 0;
        char tail = 0;
        if (std::sscanf(text, "%dx%dx%d%c", &w, &h, &b, &tail) == 3) {
            c.width = w;
            c.height = h;
            c.bits = b;
        }
    }
    return Sanitised(c);
}

void SetPaletteEntry(ScreenState& s, int index, PALETTEENTRY e) {
    s.systemPalette[static_cast<std::size_t>(index)] = e;
    s.paletteColours[static_cast<std::size_t>(index)] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
}

void ResetSystemPalette(ScreenState& s) {
    const auto& statics = StaticColours();
    const auto entry = [](COLORREF c) {
        return PALETTEENTRY{static_cast<BYTE>(RedOf(c)), static_cast<BYTE>(GreenOf(c)), static_cast<BYTE>(BlueOf(c)), 0};
    };
    for (int i = 0; i < 10; ++i) SetPaletteEntry(s, i, entry(statics[static_cast<std::size_t>(i)]));
    for (int i = 0; i < 216; ++i)
        SetPaletteEntry(s, 10 + i, entry(MakeColour(i / 36 * 51, i / 6 % 6 * 51, i % 6 * 51)));
    for (int i = 0; i < 20; ++i) {
        const unsigned v = static_cast<unsigned>((i + 1) * 255 / 21);
        SetPaletteEntry(s, 226 + i, entry(MakeColour(v, v, v)));
    }
    for (int i = 246; i < 256; ++i) SetPaletteEntry(s, i, entry(statics[static_cast<std::size_t>(i - 236)]));
    for (int i = 0; i < 256; ++i)
        s.entryUse[static_cast<std::size_t>(i)] = i < 10 || i >= 246 ? EntryStatic : EntryFree;
}

void Rebuild(ScreenState& s, const ScreenConfig& config) {
    s.config = Sanitised(config);
    const int storedBits = s.config.bits == 15 ? 16 : s.config.bits;
    s.stride = DibRowBytes(s.config.width, storedBits);
    s.pixels.assign(s.stride * static_cast<std::size_t>(s.config.height), 0);
    ResetSystemPalette(s);
    ++s.generation;
}

}  // namespace

ScreenState& Screen() {
    // Never destroyed: DCs may still be used while the process tears down.
    static ScreenState* state = [] {
        auto* s = new ScreenState;
        Rebuild(*s, ConfigFromEnvironment());
        s->desktop = s->config;
        return s;
    }();
    return *state;
}

PixelFormat ScreenFormat() {
    ScreenState& s = Screen();
    PixelFormat f;
    switch (s.config.bits) {
    case 8:
        f.bits = 8;
        f.colours = s.paletteColours.data();
        f.devicePalette = true;
        break;
    case 15:
        f.bits = 16;
        f.masks[0] = 0x7C00, f.masks[1] = 0x03E0, f.masks[2] = 0x001F;
        break;
    case 16:
        f.bits = 16;
        f.masks[0] = 0xF800, f.masks[1] = 0x07E0, f.masks[2] = 0x001F;
        break;
    default: f.bits = s.config.bits; break;
    }
    return f;
}

Surface ScreenSurface() {
    ScreenState& s = Screen();
    Surface surface;
    surface.row0 = s.pixels.data();
    surface.pitch = static_cast<std::ptrdiff_t>(s.stride);
    surface.width = s.config.width;
    surface.height = s.config.height;
    surface.format = ScreenFormat();
    surface.storage = s.pixels.data();
    return surface;
}

bool ScreenPalettised() { return Screen().config.bits == 8; }

int ScreenBitsPixel() {
    const int bits = Screen().config.bits;
    return bits == 15 ? 16 : bits;
}

void WriteSystemPaletteEntry(ScreenState& s, int index, PALETTEENTRY e) {
    SetPaletteEntry(s, index, e);
    if (s.config.bits == 8) NoteWholeScreenDrawn();
}

void SwitchScreenMode(const ScreenConfig& config) {
    GdiLock lock(GdiMutex());
    Rebuild(Screen(), config);
    NoteWholeScreenDrawn();
}

std::vector<PaletteChoice> StaticPaletteChoices() {
    const ScreenState& s = Screen();
    std::vector<PaletteChoice> choices;
    choices.reserve(20);
    for (int i = 0; i < 256; i = (i == 9 ? 246 : i + 1))
        choices.push_back(PaletteChoice{ColourOf(s.paletteColours[static_cast<std::size_t>(i)]), static_cast<DWORD>(i)});
    return choices;
}

}  // namespace detail

void ConfigureScreen(const ScreenConfig& config) {
    detail::GdiLock lock(detail::GdiMutex());
    detail::Rebuild(detail::Screen(), config);
    detail::Screen().desktop = detail::Screen().config;
    detail::NoteWholeScreenDrawn();
}

ScreenConfig CurrentScreen() {
    detail::GdiLock lock(detail::GdiMutex());
    return detail::Screen().config;
}

void SetSystemPaletteEntry(int index, PALETTEENTRY entry) {
    if (index < 0 || index > 255) return;
    detail::GdiLock lock(detail::GdiMutex());
    detail::WriteSystemPaletteEntry(detail::Screen(), index, entry);
}

COLORREF ScreenPixel(int x, int y) {
    detail::GdiLock lock(detail::GdiMutex());
    const detail::Surface s = detail::ScreenSurface();
    if (!s.Contains(x, y)) return CLR_INVALID;
    return detail::ColourOfValue(s.format, detail::ReadPixel(s, x, y));
}

bool SaveScreenBmp(const char* path) {
    if (path == nullptr) return false;
    std::vector<std::uint8_t> file;
    {
        detail::GdiLock lock(detail::GdiMutex());
        const detail::Surface screen = detail::ScreenSurface();
        const std::size_t stride = detail::DibRowBytes(screen.width, 24);
        const std::size_t headers = 14 + 40;
        file.assign(headers + stride * static_cast<std::size_t>(screen.height), 0);
        detail::Surface out;
        out.width = screen.width;
        out.height = screen.height;
        out.format.bits = 24;
        out.pitch = -static_cast<std::ptrdiff_t>(stride);  // bottom-up, as BMP files are
        out.row0 = file.data() + headers + stride * static_cast<std::size_t>(screen.height - 1);
        out.storage = file.data();
        detail::Quantiser to(out.format);
        detail::Converter convert(screen.format, to);
        detail::BlitBlock(out, 0, 0, screen.width, screen.height, screen, 0, 0, convert, detail::RopIndex(SRCCOPY));

        BITMAPFILEHEADER fh{};
        fh.bfType = 0x4D42;
        fh.bfSize = static_cast<DWORD>(file.size());
        fh.bfOffBits = static_cast<DWORD>(headers);
        BITMAPINFOHEADER ih{};
        ih.biSize = 40;
        ih.biWidth = screen.width;
        ih.biHeight = screen.height;
        ih.biPlanes = 1;
        ih.biBitCount = 24;
        ih.biCompression = BI_RGB;
        ih.biSizeImage = static_cast<DWORD>(stride * static_cast<std::size_t>(screen.height));
        std::memcpy(file.data(), &fh, 14);
        std::memcpy(file.data() + 14, &ih, 40);
    }
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && written;
}

}  // namespace plat::headless
