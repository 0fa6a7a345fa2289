// Makes the pictures of the user's guide (docs/guide.md) with the library itself, as PNG files in
// the folder given: every ink effect at each depth, stretching and rotation qualities, fill
// objects. `cmake --build <build> --target docs` runs it; the guide's copies in docs/images are
// its output.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korvel/korvel.h"

using namespace korvel;

namespace {

cSurface* Prototype(int bits) {
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, bits, 0, 0);
    return prototype;
}

// Writes the surface as an 8-bit RGB PNG; false when the file cannot be written.
bool WritePng(const cSurface& surface, const std::string& path) {
    const int width = surface.GetWidth(), height = surface.GetHeight();
    std::vector<png_byte> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            u32 c = 0;
            surface.GetPixel(x, y, &c);
            png_byte* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<png_byte>(c);
            p[1] = static_cast<png_byte>(c >> 8);
            p[2] = static_cast<png_byte>(c >> 16);
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr) != 0;
    if (!ok) std::fprintf(stderr, "pictures: cannot write %s: %s\n", path.c_str(), image.message);
    return ok;
}

void Checker(cSurface& s, int x0, int y0, int w, int h, int cell) {
    for (int y = 0; y < h; y += cell)
        for (int x = 0; x < w; x += cell)
            s.FillRect(x0 + x, y0 + y, cell, cell, ((x + y) / cell) % 2 ? Rgb(70, 80, 120) : Rgb(220, 220, 200));
}

// A disc with a colour ramp on black (the transparent colour).
void Disc(cSurface& s, int side) {
    s.Fill(0u);
    s.SetTransparentColor(0);
    const int r = side / 2 - 1;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int dx = x - side / 2, dy = y - side / 2;
            if (dx * dx + dy * dy < r * r)
                s.SetPixel(x, y, Rgb(60 + x * 190 / side, 220 - y * 180 / side, 90 + (x + y) * 100 / side));
        }
}

// One row per depth, one column per ink effect and a last one blended by an alpha plane.
constexpr int kCell = 44;
constexpr u32 kEffects[12] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12};

bool InkEffects(const std::string& folder) {
    const int depths[5] = {8, 15, 16, 24, 32};
    cSurface table;
    table.Create(13 * kCell, 5 * kCell, Prototype(32));
    for (int row = 0; row < 5; ++row) {
        cSurface* prototype = Prototype(depths[row]);
        cSurface strip, sprite;
        strip.Create(13 * kCell, kCell, prototype);
        sprite.Create(40, 40, prototype);
        if (!strip.IsValid() || !sprite.IsValid()) return false;
        if (depths[row] == 8) {
            LogPalette256 cube{};  // a 6 x 6 x 6 colour cube after the static colours
            cube.version = 0x300;
            cube.count = 256;
            for (int i = 0; i < 216; ++i)
                cube.entries[20 + i] = PaletteEntry{static_cast<u8>(i % 6 * 51), static_cast<u8>(i / 6 % 6 * 51),
                                                    static_cast<u8>(i / 36 * 51), 0};
            strip.SetPaletteFromTable(&cube, 0);
            sprite.SetPaletteFromTable(&cube, 0);
        }
        Disc(sprite, 40);
        for (int k = 0; k < 13; ++k) {
            Checker(strip, k * kCell, 0, kCell, kCell, 11);
            if (k == 12) break;
            u32 param = 0;
            if (kEffects[k] == 1) param = 64;                                 // half and half
            if (kEffects[k] == 6) param = (64u << 24) | Rgb(0, 0, 255);       // over blue
            if (kEffects[k] == 12) param = (64u << 24) | Rgb(220, 220, 200);  // light squares untouched
            sprite.Blit(&strip, k * kCell + 2, 2, 0, 0, 40, 40, 1, kEffects[k], param, 0);
        }
        u8 alpha[40 * 40];
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const int d2 = (x - 20) * (x - 20) + (y - 20) * (y - 20);
                alpha[y * 40 + x] = static_cast<u8>(d2 >= 19 * 19 ? 0 : 255 - d2 * 255 / (19 * 19));
            }
        sprite.SetAlpha(alpha, 40);
        sprite.Blit(&strip, 12 * kCell + 2, 2, 0, 0, 40, 40, 1, 0, 0, 0);
        strip.Blit(&table, 0, row * kCell, 0, 0, 13 * kCell, kCell, 0, 0, 0, 0);
    }
    return WritePng(table, folder + "/ink-effects.png");
}

// A small picture enlarged four times point-sampled and resampled, and shrunk to 60 %.
bool Stretching(const std::string& folder) {
    cSurface* prototype = Prototype(32);
    cSurface source;
    source.Create(32, 32, prototype);
    Checker(source, 0, 0, 32, 32, 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int d2 = (x - 16) * (x - 16) + (y - 16) * (y - 16);
            if (d2 < 12 * 12) source.SetPixel(x, y, Rgb(240 - x * 6, 60 + y * 5, 80 + x * 4));
        }
    cSurface out;
    out.Create(3 * 128 + 4 * 8 + 77, 128 + 16, prototype);
    out.Fill(Rgb(36, 36, 44));
    bool ok = source.Stretch(&out, 8, 8, 128, 128, 0, 0, 32, 32, 0, 0, 0, 0) != 0;  // point-sampled
    ok = ok && source.Stretch(&out, 144, 8, 128, 128, 0, 0, 32, 32, 0, 0, 0, 1) != 0;  // resampled
    cSurface big;
    big.Create(128, 128, prototype);
    ok = ok && source.Stretch(&big, 0, 0, 128, 128, 0, 0, 32, 32, 0, 0, 0, 0) != 0;
    ok = ok && big.Stretch(&out, 280, 8, 77, 77, 0, 0, 128, 128, 0, 0, 0, 0) != 0;   // shrunk, point
    ok = ok && big.Stretch(&out, 365, 8, 77, 77, 0, 0, 128, 128, 0, 0, 0, 1) != 0;   // shrunk, resampled
    return ok && WritePng(out, folder + "/stretch.png");
}

// The same picture turned by 30 degrees without and with antialiasing, and a quarter turn.
bool Rotation(const std::string& folder) {
    cSurface* prototype = Prototype(32);
    cSurface source;
    source.Create(80, 50, prototype);
    source.Fill(Rgb(250, 200, 60));
    for (int i = 0; i < 8; ++i) source.FillRect(4 + i * 10, 6, 5, 38, Rgb(40, 60 + i * 20, 200));
    cSurface out;
    out.Create(3 * 110 + 20, 110, prototype);
    out.Fill(Rgb(36, 36, 44));
    bool ok = true;
    const struct {
        int angle, antialias;
    } turns[3] = {{30, 0}, {30, 1}, {90, 0}};
    for (int i = 0; i < 3 && ok; ++i) {
        cSurface turned;
        ok = source.CreateRotatedSurface(&turned, turns[i].angle, turns[i].antialias, 0, 0) != 0;
        ok = ok && turned.Blit(&out, 5 + i * 115 + (110 - turned.GetWidth()) / 2, (110 - turned.GetHeight()) / 2, 0, 0,
                               turned.GetWidth(), turned.GetHeight(), 1, 0, 0, 0) != 0;
    }
    return ok && WritePng(out, folder + "/rotation.png");
}

// Shapes painted by fill objects: a solid colour, horizontal and vertical gradients, a tiled
// pattern, an outline painted by a gradient.
bool Fills(const std::string& folder) {
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, 32, 2, 0);  // a DIB section: shapes go through its device context
    cSurface out;
    out.Create(5 * 110 + 10, 110, prototype);
    if (!out.IsValid()) return false;
    out.Fill(Rgb(30, 30, 40));
    cFillSolid solid(Rgb(240, 200, 60));
    cFillGradient across(Rgb(255, 60, 40), Rgb(40, 80, 255), 0, 0, 0);
    cFillGradient down(Rgb(40, 220, 120), Rgb(20, 30, 90), 1, 0, 0);
    cSurface tile;
    tile.Create(12, 12, Prototype(32));
    Checker(tile, 0, 0, 12, 12, 6);
    cFillPattern pattern(&tile, 0, 0);
    bool ok = out.EllipseFill(10, 10, 100, 100, &solid, 0, nullptr, 0, 0, 0, 0, 1) != 0;
    ok = ok && out.RectangleFill(120, 10, 210, 100, &across, 0, nullptr, 0, 0, 0, 0, 1) != 0;
    ok = ok && out.EllipseFill(230, 10, 320, 100, &down, 0, nullptr, 0, 0, 0, 0, 1) != 0;
    const SurfacePoint star[5] = {{385, 10}, {412, 100}, {340, 45}, {430, 45}, {358, 100}};
    ok = ok && out.PolygonFill(star, 5, &pattern, 0, nullptr, 0, 0, 0, 0, 1) != 0;
    ok = ok && out.RectangleOutlineFill(450, 10, 540, 100, 8, &down, 0, 0, 0, 0) != 0;
    return ok && WritePng(out, folder + "/fills.png");
}

// Text in fonts of a context's font bank: faces, sizes, weights, italics, underline and
// strike-out, mono and smoothed quality, and text drawn through ink effects.
bool Text(const std::string& folder) {
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, 32, 2, 0);  // text goes through the section's device context
    cSurface out;
    out.Create(560, 150, prototype);
    if (!out.IsValid()) return false;
    for (int x = 0; x < 560; ++x) out.FillRect(x, 0, 1, 150, Rgb(30 + x * 60 / 560, 40, 90 - x * 50 / 560));
    BankSet* context = CreateBankSet(nullptr, nullptr);
    if (context == nullptr) return false;
    const struct {
        const char* face;
        i32 height, weight;
        u8 italic, underline, strikeOut, quality;
        const char* text;
        int x, y;
        u32 effect, param;
    } lines[] = {
        {"Arial", -16, 400, 0, 0, 0, 0, "Arial 16 px, a sans", 12, 10, 0, 0},
        {"Times New Roman", -20, 400, 0, 0, 0, 0, "Times New Roman 20 px, a serif", 200, 8, 0, 0},
        {"Courier New", -15, 400, 0, 0, 0, 0, "Courier New 15 px, mono", 12, 40, 0, 0},
        {"Arial", -26, 700, 0, 0, 0, 0, "Bold 26", 240, 36, 0, 0},
        {"Times New Roman", -28, 400, 1, 0, 0, 0, "Italic 28", 370, 34, 0, 0},
        {"Arial", -16, 400, 0, 1, 0, 0, "underlined", 12, 76, 0, 0},
        {"Arial", -16, 400, 0, 0, 1, 0, "struck out", 120, 76, 0, 0},
        {"Arial", -16, 400, 0, 0, 0, 3, "mono quality, no smoothing", 230, 76, 0, 0},
        {"Times New Roman", -22, 700, 0, 0, 0, 0, "half and half (effect 1)", 12, 110, 1, 64},
        {"Times New Roman", -22, 700, 0, 0, 0, 0, "inverted (effect 2)", 290, 110, 2, 0},
    };
    bool ok = true;
    for (const auto& l : lines) {
        FontInfo info{};
        info.logFont.height = l.height;
        info.logFont.weight = l.weight;
        info.logFont.italic = l.italic;
        info.logFont.underline = l.underline;
        info.logFont.strikeOut = l.strikeOut;
        info.logFont.quality = l.quality;
        std::strncpy(info.logFont.faceName, l.face, sizeof info.logFont.faceName - 1);
        void* font = CreateBankFont(context, AddFont(context, 0x100, &info, 0, 0));
        i32 clip[4] = {0, 0, 560, 150};
        ok = ok && font != nullptr &&
             out.DrawTextLine(l.text, -1, l.x, l.y, 0, clip, Rgb(255, 240, 200), font, 0, l.effect, l.param, 0) != 0;
    }
    DestroyBankSet(context);
    return ok && WritePng(out, folder + "/text.png");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    AttachLibraryThread();
    const std::string folder = argv[1];
    const struct {
        const char* name;
        bool (*make)(const std::string&);
    } pictures[] = {{"ink effects", InkEffects}, {"stretch", Stretching}, {"rotation", Rotation}, {"fills", Fills},
                    {"text", Text}};
    int failed = 0;
    for (const auto& p : pictures) {
        if (p.make(folder)) {
            std::printf("pictures: %s\n", p.name);
        } else {
            std::fprintf(stderr, "pictures: %s FAILED\n", p.name);
            ++failed;
        }
    }
    DetachLibraryThread();
    return failed == 0 ? 0 : 1;
}
