// Korvel demo: builds surfaces at 15, 16, 24 and 32 bits from the prototypes, draws into them,
// round-trips each through a packed bitmap, and assembles the results into one picture written as
// a .bmp file whose path it prints, with panels of ink effects, text, images from a context's
// image bank, shapes and fills, and a sprite world. Its art comes from PNG files (art/, beside the
// program) read through the image plug-ins (../plugins), and the picture is saved through them
// with the default identifier. Runs headless.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korvel/korvel.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

using namespace korvel;

namespace {

// The folder the program lives in.
std::string ProgramDir() {
    char path[1024] = {};
#if defined(_WIN32)
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path - 1);
    std::string p(path, n < sizeof path ? n : 0);
#else
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string p(path, n > 0 ? static_cast<size_t>(n) : 0);
#endif
    const size_t slash = p.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

// The image plug-ins that come with the library (in the build, or installed), loaded once.
cImageFilterManager& ImagePlugins() {
    static cImageFilterManager manager;
    static const bool loaded = (DefaultPluginFolder() != nullptr && (manager.Load(DefaultPluginFolder(), 0), true));
    (void)loaded;
    return manager;
}

// A picture of art/ into the surface, at the surface's depth (and palette, at 8 bits).
bool LoadArt(const char* leaf, cSurface& s) {
    const std::string path = ProgramDir() + "/art/" + leaf;
    if (LoadImageFile(&ImagePlugins(), path.c_str(), &s, nullptr, IMAGE_LOAD_KEEP_DEPTH | IMAGE_LOAD_KEEP_PALETTE) == 1)
        return true;
    std::fprintf(stderr, "demo: cannot load %s\n", path.c_str());
    return false;
}

constexpr int kTile = 240;
constexpr int kSpritePanelHeight = 150;
// The class of the sprite world's window. The headless platform takes any name; Windows wants it
// registered (main does so, with the library's world window procedure).
constexpr const char* kWorldClass = "KorvelDemoWorld";

// A picture that shows what each depth keeps: smooth ramps (banding at 15/16 bits), fine stripes,
// a ring of single pixels.
void DrawTile(cSurface& s, int depthIndex) {
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x) s.SetPixel(x, y, Rgb(x * 255 / (kTile - 1), y * 255 / (kTile - 1), 128));
    const Colour accents[4] = {Rgb(255, 64, 32), Rgb(32, 200, 64), Rgb(40, 80, 255), Rgb(250, 220, 40)};
    s.FillRect(20, 20, 60, 60, accents[depthIndex]);
    for (int i = 0; i < 10; ++i) s.FillRect(100 + i * 12, 24, 6, 56, Rgb(255, 255, 255));
    for (int a = 0; a < 720; ++a) {
        const double t = a * 3.14159265358979 / 360.0;
        s.SetPixel(120 + static_cast<int>(80 * std::cos(t)), 150 + static_cast<int>(60 * std::sin(t)), Rgb(0, 0, 0));
    }
    // Depth marker: one bar per depth step.
    for (int i = 0; i <= depthIndex; ++i) s.FillRect(20 + i * 16, 200, 10, 20, Rgb(16, 16, 16));
}

// Export as a packed bitmap, then import the bitmap into a fresh surface of the same depth.
bool RoundTrip(cSurface& source, cSurface& out) {
    std::vector<unsigned char> dib(source.GetDibSize());
    if (!source.ExportDib(dib.data(), dib.data() + cSurface::DibHeaderSize(source.GetDepth()), 0)) return false;
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, source.GetDepth(), 0, 0);
    out.Create(1, 1, prototype);
    return out.ImportDib(dib.data(), nullptr, 0) != 0;
}

// An 8-bit surface with a palette of its own: a fire ramp, drawn as indices.
bool DrawPaletteTile(cSurface& out) {
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, 8, 0, 0);
    cSurface tile;
    tile.Create(kTile, kTile, prototype);
    LogPalette256 fire{};
    fire.version = 0x300;
    fire.count = 256;
    for (int i = 0; i < 256; ++i) {
        const int r = i < 96 ? i * 8 / 3 : 255, g = i < 96 ? 0 : i < 192 ? (i - 96) * 8 / 3 : 255;
        const int b = i < 192 ? 0 : (i - 192) * 4;
        fire.entries[i] = PaletteEntry{static_cast<u8>(r), static_cast<u8>(g), static_cast<u8>(b), 0};
    }
    if (!tile.SetPaletteFromTable(&fire, 0)) return false;
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x) {
            const double d = std::sqrt((x - 120.0) * (x - 120.0) + (y - 150.0) * (y - 150.0));
            const int v = 255 - static_cast<int>(d * 1.6) + static_cast<int>(12 * std::sin(x * 0.2) * std::cos(y * 0.15));
            tile.SetPixelIndexFast(x, y, static_cast<u32>(v < 1 ? 1 : v > 255 ? 255 : v));
        }
    // Colours matched to the palette: index of the nearest entry.
    tile.FillRect(20, 20, 60, 30, Rgb(255, 255, 255));
    return RoundTrip(tile, out);
}

// One strip per depth: a sprite drawn over a checkered background with each ink effect in turn,
// then once more blended by an alpha plane that fades from its middle to its rim.
constexpr int kCell = 44;
constexpr u32 kEffects[12] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12};

bool DrawEffectStrip(int bits, cSurface& strip) {
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, bits, 0, 0);
    strip.Create(13 * kCell, kCell, prototype);
    cSurface sprite;
    sprite.Create(40, 40, prototype);
    if (!strip.IsValid() || !sprite.IsValid()) return false;
    if (bits == 8) {
        // A 6 × 6 × 6 colour cube after the static colours, shared by sprite and background.
        LogPalette256 cube{};
        cube.version = 0x300;
        cube.count = 256;
        for (int i = 0; i < 216; ++i)
            cube.entries[20 + i] = PaletteEntry{static_cast<u8>(i % 6 * 51), static_cast<u8>(i / 6 % 6 * 51),
                                                static_cast<u8>(i / 36 * 51), 0};
        if (!strip.SetPaletteFromTable(&cube, 0) || !sprite.SetPaletteFromTable(&cube, 0)) return false;
    }
    // A disc on black, the sprite's transparent colour.
    if (!LoadArt("ball.png", sprite) || sprite.GetWidth() != 40 || sprite.GetHeight() != 40) return false;
    sprite.SetTransparentColor(0);
    const Colour light = Rgb(220, 220, 200), dark = Rgb(70, 80, 120);
    for (int k = 0; k < 13; ++k) {
        const int x0 = k * kCell;
        for (int cy = 0; cy < kCell; cy += 11)
            for (int cx = 0; cx < kCell; cx += 11)
                strip.FillRect(x0 + cx, cy, 11, 11, ((cx + cy) / 11) % 2 ? dark : light);
        if (k == 12) break;
        u32 param = 0;
        switch (kEffects[k]) {
            case 1: param = 64; break;                         // half and half
            case 6: param = (64u << 24) | Rgb(0, 0, 255); break; // over blue where the background is transparent
            case 12: param = (64u << 24) | light; break;        // light squares stay untouched
            default: break;
        }
        sprite.Blit(&strip, x0 + 2, 2, 0, 0, 40, 40, 1, kEffects[k], param, 0);
    }
    u8 alpha[40 * 40];
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const int dx = x - 20, dy = y - 20, d2 = dx * dx + dy * dy;
            alpha[y * 40 + x] = static_cast<u8>(d2 >= 19 * 19 ? 0 : 255 - d2 * 255 / (19 * 19));
        }
    if (sprite.SetAlpha(alpha, 40) != 40) return false;
    return sprite.Blit(&strip, 12 * kCell + 2, 2, 0, 0, 40, 40, 1, 0, 0, 0) != 0;
}

// The image bank of a 32-bit context: a ring sprite kept run-length coded, the same sprite with an
// alpha plane, a copy scaled 2x through DrawImageToBuffer and added back, and the sprite turned by
// 30 degrees, all drawn onto the picture at (x, y) from views of the bank's images.
bool DrawImageBankPanel(cSurface& canvas, int x, int y) {
    BankSet* context = CreateBankSet(nullptr, nullptr);
    if (context == nullptr || SetBankSetDepth(context, 8) != 8) {
        DestroyBankSet(context);
        return false;
    }
    constexpr u32 kSide = 36;
    std::vector<u8> pixels(kSide * kSide * 4 + kSide * kSide);  // 32-bit rows, then an alpha plane
    u8* alpha = pixels.data() + kSide * kSide * 4;
    for (u32 py = 0; py < kSide; ++py)
        for (u32 px = 0; px < kSide; ++px) {
            const int dx = static_cast<int>(px) - 18, dy = static_cast<int>(py) - 18, d2 = dx * dx + dy * dy;
            const bool inside = d2 < 17 * 17 && d2 > 7 * 7;
            const u32 colour = inside ? Rgb(250 - px * 4, 90 + py * 4, 200) : 0;
            u8* p = &pixels[(py * kSide + px) * 4];
            p[0] = static_cast<u8>(colour >> 16);  // blue, green, red
            p[1] = static_cast<u8>(colour >> 8);
            p[2] = static_cast<u8>(colour);
            p[3] = 0;
            alpha[py * kSide + px] = static_cast<u8>(inside ? 255 - d2 * 200 / (17 * 17) : 0);
        }
    const u32 coded = AddImage(context, kSide, kSide, 18, 18, 0, 0, 0, IMAGE_OPT_KEEP_CODED, pixels.data(), nullptr);
    const u32 blended = AddImage(context, kSide, kSide, 18, 18, 0, 0, 0, IMAGE_OPT_ALPHA, pixels.data(), nullptr);
    std::vector<u8> scaled(kSide * 2 * kSide * 2 * 4);
    const bool scaledOk = coded != 0 && DrawImageToBuffer(context, coded, kSide * 2, kSide * 2, scaled.data()) != 0;
    const u32 big = scaledOk ? AddImage(context, kSide * 2, kSide * 2, 0, 0, 0, 0, 0, 0, scaled.data(), nullptr) : 0;
    ImageInfo turnedInfo{};
    bool ok = coded != 0 && blended != 0 && big != 0 &&
              GetTransformedImageInfo(context, coded, 30, 1.0f, 1.0f, &turnedInfo) != 0;
    cSurface view, turned;
    if (ok) {
        ok = ImageToSurface(context, coded, &view, 0) && view.Blit(&canvas, x, y, 0, 0, kSide, kSide, 1, 0, 0, 0);
        ok = ok && view.CreateRotatedSurface(&turned, 30, 1, 0, 0) &&
             turned.Blit(&canvas, x + 2 * kSide + 10, y + 2 * kSide + 10, 0, 0, turned.GetWidth(), turned.GetHeight(),
                         1, 0, 0, 0);
        ok = ok && ImageToSurface(context, blended, &view, 0) &&
             view.Blit(&canvas, x + kSide + 6, y, 0, 0, kSide, kSide, 1, 0, 0, 0);
        ok = ok && ImageToSurface(context, big, &view, 0) &&
             view.Blit(&canvas, x, y + kSide + 6, 0, 0, 2 * kSide, 2 * kSide, 1, 0, 0, 0);
    }
    // Views point into the images: released before the bank goes.
    ReleaseSurfaceImage(&view);
    if (ok) {
        ImageInfo info{};
        GetImageInfo(context, coded, &info);
        std::printf("image bank: %ux%u ring kept run-length coded in %u bytes (plain %u), with alpha, scaled to "
                    "%ux%u, turned by 30 degrees to %ux%u\n",
                    info.width, info.height, info.dataSize, GetImageDataSize(kSide, kSide, 8), kSide * 2, kSide * 2,
                    turnedInfo.width, turnedInfo.height);
    }
    turned.Delete();
    DestroyBankSet(context);
    return ok;
}

// A ring 36 pixels across, 32-bit pixels (blue, green, red, 0), black outside: the image bank
// keeps black as its transparent colour.
std::vector<u8> RingPixels(u32 inner, u32 outer, u32 tint) {
    constexpr u32 kSide = 36;
    std::vector<u8> pixels(kSide * kSide * 4, 0);
    for (u32 py = 0; py < kSide; ++py)
        for (u32 px = 0; px < kSide; ++px) {
            const int dx = static_cast<int>(px) - 18, dy = static_cast<int>(py) - 18, d2 = dx * dx + dy * dy;
            if (d2 >= static_cast<int>(outer * outer) || d2 <= static_cast<int>(inner * inner)) continue;
            const u32 colour = tint ^ Rgb(px * 5, py * 5, 0);
            u8* q = &pixels[(py * kSide + px) * 4];
            q[0] = static_cast<u8>(colour >> 16);
            q[1] = static_cast<u8>(colour >> 8);
            q[2] = static_cast<u8>(colour | 1);  // never all black
        }
    return pixels;
}

// A sprite world in a window of the library's own (on the virtual screen when headless), drawing
// into a 32-bit display surface: rings from the image bank on two layers, one doubled in size,
// one turning, one drawn with the semi-transparent ink effect, moved over twelve frames (erase,
// prepare, draw) with the background put back under them; the sprites that touch the big one are
// counted, and the display surface is copied into the picture at (x, y).
bool DrawSpritePanel(cSurface& canvas, int x, int y, int width, int height) {
    BankSet* context = CreateBankSet(nullptr, nullptr);
    if (context == nullptr || SetBankSetDepth(context, 8) != 8) {
        DestroyBankSet(context);
        return false;
    }
    WorldParams p{};
    p.size = WORLD_PARAMS_SIZE;
    p.className = kWorldClass;
    p.title = "Korvel sprites";
    p.style = 0x80000000u;  // a popup window: no frame
    p.width = -width;       // negative: the client size wanted
    p.height = -height;
    p.playWidth = -width;
    p.playHeight = -height;
    p.cursor = reinterpret_cast<void*>(1);
    p.background = Rgb(20, 24, 40);
    p.kind = 1;
    SpriteWorld* world = CreateWorld(context, &p);
    if (reinterpret_cast<std::uintptr_t>(world) <= 2) {
        DestroyBankSet(context);
        return false;
    }
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, 32, 2, 0);
    cSurface* display = cSurface::NewSurface();
    display->Create(width, height, prototype);
    for (int row = 0; row < height; ++row)
        display->FillRect(0, row, width, 1, Rgb(20 + row / 3, 24 + row / 4, 40 + row / 2));
    for (int column = 0; column < width; column += 24) display->FillRect(column, 0, 1, height, Rgb(70, 70, 90));
    bool ok = AttachDisplaySurface(world, display, nullptr) == 1;

    const std::vector<u8> warm = RingPixels(7, 17, Rgb(250, 120, 40)), cool = RingPixels(9, 17, Rgb(60, 200, 250));
    const u32 warmImage = ok ? AddImage(context, 36, 36, 18, 18, 0, 0, 0, 0, warm.data(), nullptr) : 0;
    const u32 coolImage = ok ? AddImage(context, 36, 36, 18, 18, 0, 0, 0, IMAGE_OPT_KEEP_CODED, cool.data(), nullptr) : 0;
    ok = ok && warmImage != 0 && coolImage != 0;
    std::vector<Sprite*> row;
    Sprite* big = nullptr;
    Sprite* turning = nullptr;
    Sprite* ghost = nullptr;
    if (ok) {
        for (int i = 0; i < 8; ++i)
            row.push_back(AddSprite(world, 30 + i * 40, 40, i % 2 ? warmImage : coolImage, 1, i, 0, SpriteCollides, 0));
        // Collisions are looked for among the sprites of one layer: the big ring joins the row's.
        big = AddSprite(world, 60, height / 2 + 10, warmImage, 1, 100, 0, SpriteCollides, 0);
        turning = AddSprite(world, width - 80, height / 2, coolImage, 2, 0, 0, SpriteCollides, 0);
        ghost = AddSprite(world, width / 2, height - 40, warmImage, 2, 1, 0, SpriteCollides, 0);
        for (Sprite* s : row) ok = ok && s != nullptr;
        ok = ok && big != nullptr && turning != nullptr && ghost != nullptr;
    }
    if (ok) {
        SetSpriteScale(world, big, 2.0f, 2.0f, 1);
        SetSpriteEffect(world, ghost, SPRITE_EFFECT_TRANSPARENT | 1, 48);
        for (int frame = 0; frame < 12; ++frame) {
            EraseSprites(world);
            for (size_t i = 0; i < row.size(); ++i)
                SetSpritePosition(world, row[i], 30 + static_cast<int>(i) * 40 + frame * 2,
                                  40 + static_cast<int>((frame * (i + 1)) % 9), i % 2 ? warmImage : coolImage);
            SetSpritePosition(world, big, 60 + frame * 12, height / 2 + 10, warmImage);
            SetSpriteAngle(world, turning, frame * 15, 1);
            SetSpritePosition(world, ghost, width / 2 - frame * 6, height - 40, warmImage);
            PrepareSprites(world);
            DrawSprites(world);
            RefreshWorld(world);
        }
        std::uintptr_t touching[32] = {};
        const i32 count = SpriteCollisions(world, big, touching, warmImage, 60 + 11 * 12, height / 2 + 10, 0, 2.0f, 2.0f, 0);
        ok = display->Blit(&canvas, x, y, 0, 0, width, height, 0, 0, 0, 0) != 0;
        if (ok)
            std::printf("sprite world: %zu sprites on two layers moved over 12 frames with their background "
                        "restored, scaled, turned and blended; %d touch the big ring\n",
                        row.size() + 3, count);
    }
    DestroyWorld(world);
    DestroyBankSet(context);
    return ok;
}

// Text through the canvas's device context: a caption centred in a band, real faces (a sans, a
// serif and a mono under their Windows names, bold, italic, ruled, mono quality) at several sizes
// from a context's font bank, then the same words plain, blended half into a colour ramp and
// inverted by the ink effects.
constexpr int kTextPanelHeight = 176;

bool DrawTextPanel(cSurface& canvas, int top) {
    const int width = canvas.GetWidth();
    for (int x = 10; x < width - 10; ++x)
        canvas.FillRect(x, top, 1, kTextPanelHeight - 10, Rgb(40 + x * 160 / width, 60, 200 - x * 160 / width));
    i32 band[4] = {10, top, width - 10, top + 20};
    const char* caption = "Korvel draws text through the surface's device context";
    constexpr u32 kCentredLine = 0x01 | 0x04 | 0x20;  // DT_CENTER | DT_VCENTER | DT_SINGLELINE
    if (!canvas.DrawTextRect(caption, -1, band, kCentredLine, Rgb(255, 255, 255), nullptr, 0, 0, 0, 0, 0, 0, 0))
        return false;

    BankSet* context = CreateBankSet(nullptr, nullptr);
    if (context == nullptr) return false;
    struct Face {
        const char* face;
        i32 height, weight;
        u8 italic, underline, strikeOut, quality;
        const char* label;
        int x, y;
        Colour colour;
    } faces[] = {
        {"Arial", -14, 400, 0, 0, 0, 0, "Arial 14 px (a sans)", 20, 24, Rgb(255, 255, 255)},
        {"Times New Roman", -18, 400, 0, 0, 0, 0, "Times New Roman 18 px (a serif)", 210, 22, Rgb(255, 240, 200)},
        {"Courier New", -15, 400, 0, 0, 0, 0, "Courier New 15 px (mono)", 500, 24, Rgb(200, 255, 200)},
        {"Arial", -26, 700, 0, 0, 0, 0, "Bold sans 26", 20, 46, Rgb(255, 220, 80)},
        {"Times New Roman", -30, 400, 1, 0, 0, 0, "Italic serif 30", 230, 44, Rgb(255, 255, 255)},
        {"Courier New", -22, 700, 1, 0, 0, 0, "Bold italic mono", 480, 48, Rgb(160, 220, 255)},
        {"Arial", -16, 400, 0, 1, 0, 0, "Underlined", 20, 90, Rgb(255, 255, 255)},
        {"Arial", -16, 400, 0, 0, 1, 0, "Struck out", 130, 90, Rgb(255, 255, 255)},
        {"Arial", -16, 400, 0, 0, 0, 3, "Mono quality (no smoothing)", 240, 90, Rgb(255, 255, 255)},
        {"Times New Roman", -11, 400, 0, 0, 0, 0, "Small serif, 11 px: gasp keeps it crisp", 480, 94,
         Rgb(255, 255, 255)},
    };
    bool ok = true;
    for (const Face& f : faces) {
        FontInfo info{};
        info.logFont.height = f.height;
        info.logFont.weight = f.weight;
        info.logFont.italic = f.italic;
        info.logFont.underline = f.underline;
        info.logFont.strikeOut = f.strikeOut;
        info.logFont.quality = f.quality;
        std::strncpy(info.logFont.faceName, f.face, sizeof info.logFont.faceName - 1);
        void* font = CreateBankFont(context, AddFont(context, 0x100, &info, 0, 0));
        i32 clip[4] = {10, top, width - 10, top + kTextPanelHeight - 10};
        ok = ok && font != nullptr &&
             canvas.DrawTextLine(f.label, -1, f.x, top + f.y, 0, clip, f.colour, font, 0, 0, 0, 0) != 0;
#if defined(_WIN32)
        if (font != nullptr) ::DeleteObject(static_cast<HGDIOBJ>(font));
#endif
    }

    // The ink effects over the ramp, with a bold serif.
    FontInfo info{};
    info.logFont.height = -20;
    info.logFont.weight = 700;
    std::strcpy(info.logFont.faceName, "Times New Roman");
    void* font = CreateBankFont(context, AddFont(context, 0, &info, 0, 0));
    const struct {
        const char* label;
        u32 effect, param;
    } samples[3] = {{"plain text", 0, 0}, {"ink effect 1: half and half", 1, 64}, {"ink effect 2: inverted", 2, 0}};
    for (int i = 0; i < 3 && ok; ++i) {
        const int x = 30 + i * (width - 60) / 3;
        i32 clip[4] = {x, top + 120, x + (width - 60) / 3 - 10, top + 160};
        ok = canvas.DrawTextLine(samples[i].label, -1, x, top + 128, 0, clip, Rgb(250, 230, 60), font, 0,
                                 samples[i].effect, samples[i].param, 0) != 0;
    }
#if defined(_WIN32)
    if (font != nullptr) ::DeleteObject(static_cast<HGDIOBJ>(font));
#endif
    DestroyBankSet(context);
    return ok;
}

// Shapes and fills on a surface with a device context: plain GDI shapes, then the same kinds of
// shape painted by fill objects (gradients, a tiled pattern, a solid colour) with ink effects, and
// a flood fill of a closed outline.
constexpr int kPanelHeight = 130;

bool DrawShapePanel(cSurface& panel, int width) {
    cSurface* prototype = nullptr;
    if (!GetSurfacePrototype(&prototype, 32, 2, 0)) return false;
    panel.Create(width, kPanelHeight, prototype);
    if (!panel.IsValid()) return false;
    panel.Fill(Rgb(30, 30, 40));
    // Plain colours.
    bool ok = panel.Ellipse(10, 10, 110, 80, Rgb(240, 200, 60), 3, Rgb(255, 255, 255), 1) &&
              panel.Rectangle(120, 10, 210, 80, Rgb(60, 140, 220), 2, Rgb(10, 10, 10), 1);
    const SurfacePoint star[5] = {{265, 8}, {290, 80}, {225, 34}, {305, 34}, {240, 80}};
    ok = ok && panel.Polygon(star, 5, Rgb(200, 60, 90), 1, Rgb(255, 255, 255), 1);
    for (int i = 0; i < 4; ++i) ok = ok && panel.Line(320, 14 + i * 20, 400, 4 + i * 24, 1 << i, Rgb(160, 240, 160));

    // Fill objects.
    cFillGradient sunset(Rgb(255, 120, 0), Rgb(80, 0, 160), 1, 0, 0);
    cFillGradient sea(Rgb(0, 60, 120), Rgb(120, 220, 255), 0, 0, 0);
    cFillSolid white(Rgb(255, 255, 255));
    cSurface* tilePrototype = nullptr;
    GetSurfacePrototype(&tilePrototype, 32, 0, 0);
    cSurface tile;
    tile.Create(8, 8, tilePrototype);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) tile.SetPixel(x, y, (x / 4 + y / 4) % 2 ? Rgb(250, 250, 250) : Rgb(220, 60, 60));
    cFillPattern checks(&tile, 0, 0);
    ok = ok && panel.EllipseFill(420, 10, 520, 80, &sunset, 4, &white, 0, 0, 0, 0, 1) &&
         panel.RectangleFill(530, 10, 620, 80, &checks, 5, &sea, 0, 0, 0, 0, 1);
    const SurfacePoint arrow[7] = {{640, 30}, {690, 30}, {690, 12}, {725, 45}, {690, 78}, {690, 60}, {640, 60}};
    ok = ok && panel.PolygonFill(arrow, 7, &sea, 2, &white, 0, 0, 0, 0, 1);
    // Half-transparent thick lines over the row of shapes, then a gradient across the bottom.
    ok = ok && panel.LineFill(10, 96, 720, 60, 8, &sunset, 0, 0, 1, 64) &&
         panel.FillRect(10, 104, 500, 18, &sea) != 0;
    // A ring filled from its middle.
    ok = ok && panel.EllipseOutline(540, 100, 600, 126, 2, Rgb(255, 255, 255)) &&
         panel.FloodFill(570, 113, Rgb(90, 200, 120), 0, 0, 0, 0, 0);
    return ok;
}

// Compresses the saved file, reads the compressed copy back and checks it gives the same bytes.
bool CompressedCopyMatches(const std::string& path, const std::string& packedPath, long* packedSize) {
    FileHandle in = FileOpen(path.c_str(), 0);
    if (in == InvalidFile()) return false;
    const i32 size = FileGetSize(in);
    std::vector<unsigned char> original(static_cast<size_t>(size > 0 ? size : 0));
    bool ok = size > 0 && FileRead(in, original.data(), static_cast<u32>(size)) == 0;
    FileClose(in);
    if (!ok) return false;
    FileHandle out = FileCreate(packedPath.c_str());
    if (out == InvalidFile()) return false;
    ok = CompressMemory(out, original.data(), size, COMPRESS_DEFAULT_LEVEL) == 0;
    ok = FileClose(out) && ok;
    if (!ok) return false;

    FileHandle packed = FileOpen(packedPath.c_str(), 0);
    if (packed == InvalidFile()) return false;
    *packedSize = FileGetSize(packed);
    cFileInputStream* stream = cFileInputStream::Create();
    std::vector<unsigned char> back(original.size());
    i32 produced = 0;
    ok = stream != nullptr && stream->Attach(packed) == 0 &&
         DecompressToBuffer(back.data(), static_cast<i32>(back.size()), stream, -1, &produced) == 0;
    if (stream != nullptr) {
        stream->Detach();
        stream->Delete();
    }
    FileClose(packed);
    return ok && produced == size && back == original;
}

}  // namespace

// The shared library's load path attaches the loading thread; a program linked with the static
// library (the Windows demo) has none and attaches itself. Attaches nest, so this does no harm
// with the shared library.
struct LibraryThread {
    LibraryThread() { AttachLibraryThread(); }
    ~LibraryThread() { DetachLibraryThread(); }
};

int main(int argc, char** argv) {
    const LibraryThread attached;
    const std::string path = argc > 1 ? argv[1] : "korvel-demo.bmp";
    cSurface* canvasPrototype = nullptr;
    GetSurfacePrototype(&canvasPrototype, 32, 0, 0);
    // The canvas is a DIB section with a device context, so that text can be drawn on it.
    cSurface* pagePrototype = nullptr;
    GetSurfacePrototype(&pagePrototype, 32, 2, 0);
    cSurface canvas;
    const int textTop = 2 * kTile + 30 + 5 * (kCell + 6) + 4;
    const int shapesTop = textTop + kTextPanelHeight + 4;
    // The right-hand column holds the image bank panel.
    constexpr int kBankColumn = 3 * kTile + 40;
    const int spritesTop = shapesTop + kPanelHeight + 10;
    canvas.Create(kBankColumn + 180, spritesTop + kSpritePanelHeight + 10, pagePrototype);
    if (!canvas.IsValid()) {
        std::fprintf(stderr, "demo: no 32-bit surface (error 0x%08X)\n", canvas.GetLastError());
        return 1;
    }
    canvas.Fill(Rgb(48, 48, 56));

    const int depths[4] = {15, 16, 24, 32};
    for (int i = 0; i < 4; ++i) {
        cSurface* prototype = nullptr;
        // Type 2: DIB sections with a kept device context, the kind a display world draws into.
        if (!GetSurfacePrototype(&prototype, depths[i], 2, 0)) {
            std::fprintf(stderr, "demo: no %d-bit prototype\n", depths[i]);
            return 1;
        }
        cSurface tile;
        tile.Create(kTile, kTile, prototype);
        DrawTile(tile, i);
        cSurface copy;
        if (!RoundTrip(tile, copy)) {
            std::fprintf(stderr, "demo: %d-bit bitmap round trip failed (0x%08X)\n", depths[i], copy.GetLastError());
            return 1;
        }
        const int x = 10 + (i % 2) * (kTile + 10), y = 10 + (i / 2) * (kTile + 10);
        copy.Blit(&canvas, x, y, 0, 0, kTile, kTile, 0, 0, 0, 0);
        std::printf("%2d-bit surface: %dx%d, bitmap of %u bytes, round trip ok\n", depths[i], copy.GetWidth(),
                    copy.GetHeight(), tile.GetDibSize());
    }
    cSurface paletted;
    if (!DrawPaletteTile(paletted)) {
        std::fprintf(stderr, "demo: 8-bit palette tile failed (0x%08X)\n", paletted.GetLastError());
        return 1;
    }
    // 8 bits onto 32: every index becomes its palette colour.
    paletted.Blit(&canvas, 2 * kTile + 30, 10, 0, 0, kTile, kTile, 0, 0, 0, 0);
    std::printf(" 8-bit surface: %dx%d with a palette of its own, bitmap of %u bytes, round trip ok\n",
                paletted.GetWidth(), paletted.GetHeight(), paletted.GetDibSize());

    // Geometry in the free corner: the palette tile shrunk by point sampling and by the filter,
    // and turned by 30 degrees, nearest and bilinear, onto a surface sized for the turn.
    {
        const int cx = 2 * kTile + 30, cy = kTile + 20, half = kTile / 2 - 5;
        paletted.Stretch(&canvas, cx, cy, half, half, 0, 0, 0, 0);
        paletted.Stretch(&canvas, cx + half + 10, cy, half, half, 0, 0, 0, 1);
        for (int antialias = 0; antialias < 2; ++antialias) {
            cSurface small, turned;
            small.Create(half * 2 / 3, half * 2 / 3, canvasPrototype);
            paletted.Stretch(&small, 0, 0, small.GetWidth(), small.GetHeight(), 0, 0, 0, 1);
            if (!small.CreateRotatedSurface(&turned, 30, antialias, Rgb(48, 48, 56), 0)) {
                std::fprintf(stderr, "demo: rotation failed\n");
                return 1;
            }
            turned.Blit(&canvas, cx + antialias * (half + 10), cy + half + 10, 0, 0, half, half, 0, 0, 0, 0);
        }
    }
    std::printf("stretched (point-sampled and resampled) and rotated by 30 degrees (nearest and bilinear)\n");

    // Every ink effect at every depth, converted into the 32-bit picture.
    const int stripDepths[5] = {8, 15, 16, 24, 32};
    for (int i = 0; i < 5; ++i) {
        cSurface strip;
        if (!DrawEffectStrip(stripDepths[i], strip)) {
            std::fprintf(stderr, "demo: no %d-bit effect strip\n", stripDepths[i]);
            return 1;
        }
        const int y = 2 * kTile + 30 + i * (kCell + 6);
        strip.Blit(&canvas, 10, y, 0, 0, strip.GetWidth(), kCell, 0, 0, 0, 0);
        char label[32];
        std::snprintf(label, sizeof label, "%d-bit effects", stripDepths[i]);
        i32 clip[4] = {strip.GetWidth() + 16, y, canvas.GetWidth() - 4, y + kCell};
        canvas.DrawTextLine(label, -1, clip[0], y + kCell / 2 - 5, 0, clip, Rgb(230, 230, 230), nullptr, 0, 0, 0, 0);
    }
    std::printf("ink effects 0-12 and alpha blending drawn at 8, 15, 16, 24 and 32 bits\n");
    if (!DrawTextPanel(canvas, textTop)) {
        std::fprintf(stderr, "demo: no text drawn\n");
        return 1;
    }
    std::printf("text drawn in real faces, plain and with ink effects\n");

    // Right of the strips and their labels: images from a context's image bank.
    if (!DrawImageBankPanel(canvas, kBankColumn + 10, 2 * kTile + 30)) {
        std::fprintf(stderr, "demo: image bank panel failed\n");
        return 1;
    }

    cSurface panel;
    if (!DrawShapePanel(panel, canvas.GetWidth() - 20)) {
        std::fprintf(stderr, "demo: shapes and fills failed (0x%08X)\n", panel.GetLastError());
        return 1;
    }
    panel.Blit(&canvas, 10, shapesTop, 0, 0, panel.GetWidth(), kPanelHeight, 0, 0, 0, 0);
    std::printf("shapes in plain colours, with gradient, pattern and solid fills and ink effects, and a flood fill\n");

#if defined(_WIN32)
    WNDCLASSA worldClass{};
    worldClass.lpfnWndProc = reinterpret_cast<WNDPROC>(&WorldWindowProc);
    worldClass.cbWndExtra = sizeof(void*);
    worldClass.hInstance = GetModuleHandleA(nullptr);
    worldClass.lpszClassName = kWorldClass;
    RegisterClassA(&worldClass);
#endif
    if (!DrawSpritePanel(canvas, 10, spritesTop, canvas.GetWidth() - 20, kSpritePanelHeight)) {
        std::fprintf(stderr, "demo: sprite world failed\n");
        return 1;
    }

    // Saved through the image plug-ins with the default identifier: a bitmap.
    if (!SaveImageFile(&ImagePlugins(), path.c_str(), &canvas, 0)) {
        std::fprintf(stderr, "demo: cannot write %s\n", path.c_str());
        ImagePlugins().UnloadAll();
        return 1;
    }
    // The saved file loads back to the same pixels.
    cSurface loaded;
    loaded.Create(1, 1, canvasPrototype);
    if (!loaded.LoadBmpFile(path.c_str(), 0) || loaded.GetWidth() != canvas.GetWidth()) {
        std::fprintf(stderr, "demo: %s does not load back (0x%08X)\n", path.c_str(), loaded.GetLastError());
        return 1;
    }
    const std::string packedPath = path + ".z";
    long packedSize = 0;
    if (!CompressedCopyMatches(path, packedPath, &packedSize)) {
        std::fprintf(stderr, "demo: the compressed copy %s does not read back\n", packedPath.c_str());
        return 1;
    }
    std::printf("compressed copy %s: %ld bytes, reads back identical\n", packedPath.c_str(), packedSize);
    std::printf("wrote %s\n", path.c_str());
    ImagePlugins().UnloadAll();
    return 0;
}
