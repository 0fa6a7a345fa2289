// Image files: a 1920 × 1080 picture loaded from PNG, JPEG and GIF files into a 32-bit surface
// through the library's image import (the plug-ins of the build), beside SDL_image's IMG_Load
// converted to a 32-bit SDL surface, and beside the decoding library called directly into 32-bit
// rows; then saved as PNG and JPEG (quality 90) the same three ways; then the converting blit
// between depths alone beside SDL_BlitSurface. The loads' colours are compared before anything is
// timed. Each case's runs take turns over several rounds; printed are each run's median time and
// the median over the rounds of the library's speed as a ratio to each peer's (above 1: faster).
// The library's own headers first: the codecs' headers define TRUE and FALSE.
#include "runtime/lifetime_internal.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gif_lib.h>
#include <png.h>

#include <chrono>
#include <cstdio>
// jpeglib.h needs size_t and FILE before it.
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "korvel/filter.h"
#include "korvel/imagefile.h"
#include "korvel/surface.h"

using namespace korvel;

namespace {

constexpr int kW = 1920, kH = 1080;

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Rounds that run each of a set of runs once, in turn: every run's times, in milliseconds, by round.
std::vector<std::vector<double>> Interleaved(const std::vector<std::function<bool()>>& runs, int rounds) {
    std::vector<std::vector<double>> times(runs.size());
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < runs.size(); ++i) {
            const double t0 = Now();
            if (!runs[i]()) return {};
            times[i].push_back((Now() - t0) * 1000);
        }
    return times;
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median over the rounds of peer time / library time (above 1: the library is faster).
std::string Ratio(const std::vector<double>& korvel, const std::vector<double>& peer) {
    std::vector<double> r;
    for (size_t i = 0; i < korvel.size() && i < peer.size(); ++i)
        if (korvel[i] > 0) r.push_back(peer[i] / korvel[i]);
    if (r.empty()) return "  n/a";
    char b[32];
    std::snprintf(b, sizeof b, "%5.2fx", Median(r));
    return b;
}

std::vector<u8> ReadAll(const std::string& path) {
    std::vector<u8> b;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return b;
    std::fseek(f, 0, SEEK_END);
    b.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
    std::fclose(f);
    return b;
}

cSurface* Prototype(int bits) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, 0, 0);
    return p;
}

// A picture like a photograph: smooth shading, edges and a little noise.
void Paint(cSurface& s) {
    s.Create(kW, kH, Prototype(32));
    u32 noise = 1;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = static_cast<int>((noise >> 16) & 15);
            const double r = std::sqrt(double((x - 900) * (x - 900) + (y - 500) * (y - 500)));
            s.SetPixelFast(x, y, Rgb((x / 8 + n) & 255, static_cast<unsigned>(128 + 100 * std::sin(r / 40)) & 255,
                                     (y / 5 + (x / 240) * 30) & 255));
        }
}

// --- the decoding libraries called directly, into 32-bit BGRX rows ---

struct PngMemory {
    const u8* p;
    size_t left;
};

bool PngDirect(const std::vector<u8>& file, std::vector<u8>& out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngMemory m{file.data(), file.size()};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &m, [](png_structp p, png_bytep d, size_t n) {
        auto* mem = static_cast<PngMemory*>(png_get_io_ptr(p));
        if (n > mem->left) png_error(p, "short");
        std::memcpy(d, mem->p, n);
        mem->p += n;
        mem->left -= n;
    });
    png_read_info(png, info);
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    out.resize(static_cast<size_t>(kW) * kH * 4);
    std::vector<png_bytep> rows(kH);
    for (int y = 0; y < kH; ++y) rows[y] = &out[static_cast<size_t>(y) * kW * 4];
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool JpegDirect(const std::vector<u8>& file, std::vector<u8>& out) {
    jpeg_decompress_struct d;
    jpeg_error_mgr e;
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&d);
    out.resize(static_cast<size_t>(kW) * kH * 4);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &out[static_cast<size_t>(d.output_scanline) * kW * 4];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

bool GifDirect(const std::vector<u8>& file, std::vector<u8>& out) {
    PngMemory m{file.data(), file.size()};
    int error = 0;
    GifFileType* gif = DGifOpen(&m, [](GifFileType* g, GifByteType* d, int n) {
        auto* mem = static_cast<PngMemory*>(g->UserData);
        const size_t k = std::min(static_cast<size_t>(n), mem->left);
        std::memcpy(d, mem->p, k);
        mem->p += k;
        mem->left -= k;
        return static_cast<int>(k);
    }, &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) return false;
    const SavedImage& image = gif->SavedImages[0];
    const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
    out.resize(static_cast<size_t>(kW) * kH * 4);
    for (size_t i = 0; i < static_cast<size_t>(kW) * kH; ++i) {
        const GifColorType& c = map->Colors[image.RasterBits[i]];
        out[i * 4] = c.Blue;
        out[i * 4 + 1] = c.Green;
        out[i * 4 + 2] = c.Red;
        out[i * 4 + 3] = 0;
    }
    DGifCloseFile(gif, nullptr);
    return true;
}

bool PngWriteDirect(const std::vector<u8>& rgb, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kH; ++y) png_write_row(png, &rgb[static_cast<size_t>(y) * kW * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

bool JpegWriteDirect(const std::vector<u8>& rgb, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = kW;
    c.image_height = kH;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < kH; ++y) {
        JSAMPROW row = const_cast<u8*>(&rgb[static_cast<size_t>(y) * kW * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return true;
}

}  // namespace

int main() {
    detail::ProcessAttach(nullptr);
    const std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/korvel_bench_imagefile_";
    cImageFilterManager manager;
    manager.Load(KORVEL_BENCH_PLUGIN_DIR, 0);
    SDL_Init(0);
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);

    cSurface picture;
    Paint(picture);
    cSurface picture8;  // the GIF source: 8 bits through a colour cube
    {
        picture8.Create(kW, kH, Prototype(8));
        LogPalette256 cube{};
        cube.version = 0x300;
        cube.count = 256;
        for (int i = 0; i < 216; ++i)
            cube.entries[i] = PaletteEntry{static_cast<u8>(i % 6 * 51), static_cast<u8>(i / 6 % 6 * 51), static_cast<u8>(i / 36 * 51), 0};
        picture8.SetPaletteFromTable(&cube, 0);
        picture.Blit(&picture8, 0, 0, 0, 0, kW, kH, 0, 0, 0, 0);
    }
    const std::string png = dir + "in.png", jpg = dir + "in.jpg", gif = dir + "in.gif";
    if (!SaveImageFile(&manager, png.c_str(), &picture, FourCharCode("PNG ")) ||
        !SaveImageFile(&manager, jpg.c_str(), &picture, FourCharCode("JPEG")) ||
        !SaveImageFile(&manager, gif.c_str(), &picture8, FourCharCode("GIF "))) {
        std::fprintf(stderr, "bench_imagefile: the plug-ins cannot save the inputs (plug-ins in %s)\n", KORVEL_BENCH_PLUGIN_DIR);
        return 1;
    }

    std::printf("%-12s %12s %12s %12s %10s %10s\n", "1920x1080", "korvel ms", "SDL_image", "library", "vs SDL", "vs lib");
    struct Load {
        const char* name;
        const std::string* path;
        bool (*direct)(const std::vector<u8>&, std::vector<u8>&);
    };
    const Load loads[] = {{"load PNG", &png, PngDirect}, {"load JPEG", &jpg, JpegDirect}, {"load GIF", &gif, GifDirect}};
    for (const Load& l : loads) {
        const auto korvel = [&](cSurface& s) {
            s.Create(1, 1, Prototype(32));
            return LoadImageFile(&manager, l.path->c_str(), &s, nullptr, IMAGE_LOAD_KEEP_DEPTH) == 1;
        };
        const auto sdl = [&](SDL_Surface** kept) {
            SDL_Surface* loaded = IMG_Load(l.path->c_str());
            if (loaded == nullptr) return false;
            SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_XRGB8888, 0);
            SDL_FreeSurface(loaded);
            if (kept != nullptr) *kept = converted;
            else SDL_FreeSurface(converted);
            return converted != nullptr;
        };
        // The three decodes give the same colours before any is timed.
        cSurface mine;
        SDL_Surface* theirs = nullptr;
        std::vector<u8> direct;
        if (!korvel(mine) || !sdl(&theirs) || !l.direct(ReadAll(*l.path), direct) || mine.GetWidth() != kW ||
            mine.GetHeight() != kH) {
            std::printf("%-12s FAIL: a decoder refused the file\n", l.name);
            return 1;
        }
        long differ[2] = {0, 0};  // pixels whose colour differs from SDL's, from the library's
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const u32 c = mine.GetPixelFast(x, y) & 0xFFFFFF;
                const u32 t = static_cast<const u32*>(theirs->pixels)[y * (theirs->pitch / 4) + x];
                const u8* d = &direct[(static_cast<size_t>(y) * kW + x) * 4];
                differ[0] += c != Rgb((t >> 16) & 255, (t >> 8) & 255, t & 255);
                differ[1] += c != Rgb(d[2], d[1], d[0]);
            }
        SDL_FreeSurface(theirs);
        if (differ[0] != 0 || differ[1] != 0) {
            std::printf("%-12s FAIL: %ld pixels differ from SDL_image's, %ld from the library's\n", l.name, differ[0],
                        differ[1]);
            return 1;
        }
        const auto t = Interleaved({[&] {
                                        cSurface s;
                                        return korvel(s);
                                    },
                                    [&] { return sdl(nullptr); },
                                    [&] {
                                        std::vector<u8> out;
                                        return l.direct(ReadAll(*l.path), out);
                                    }},
                                   15);
        if (t.empty()) return 1;
        std::printf("%-12s %12.2f %12.2f %12.2f %10s %10s\n", l.name, Median(t[0]), Median(t[1]), Median(t[2]),
                    Ratio(t[0], t[1]).c_str(), Ratio(t[0], t[2]).c_str());
    }

    // Saving: the surface's rows, as SDL and the libraries get them.
    std::vector<u8> rgb(static_cast<size_t>(kW) * kH * 3);
    SDL_Surface* sdlPicture = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_XRGB8888);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const u32 c = picture.GetPixelFast(x, y);
            u8* o = &rgb[(static_cast<size_t>(y) * kW + x) * 3];
            o[0] = static_cast<u8>(c);
            o[1] = static_cast<u8>(c >> 8);
            o[2] = static_cast<u8>(c >> 16);
            static_cast<u32*>(sdlPicture->pixels)[y * (sdlPicture->pitch / 4) + x] = (o[0] << 16) | (o[1] << 8) | o[2];
        }
    cSurface picture24;
    picture24.Create(kW, kH, Prototype(24));
    picture.Blit(&picture24, 0, 0, 0, 0, kW, kH, 0, 0, 0, 0);
    struct Save {
        const char* name;
        u32 code;
        std::function<bool(const std::string&)> sdl;
        bool (*direct)(const std::vector<u8>&, const std::string&);
    };
    const Save saves[] = {
        {"save PNG", FourCharCode("PNG "), [&](const std::string& p) { return IMG_SavePNG(sdlPicture, p.c_str()) == 0; }, PngWriteDirect},
        {"save JPEG", FourCharCode("JPEG"), [&](const std::string& p) { return IMG_SaveJPG(sdlPicture, p.c_str(), 90) == 0; },
         JpegWriteDirect},
    };
    for (const Save& s : saves) {
        const std::string out = dir + "out";
        // The plug-in alone, given 24-bit rows (SaveImageFile first copies a 32-bit surface
        // without alpha into a 24-bit one), is the second run.
        const auto t = Interleaved({[&] { return SaveImageFile(&manager, out.c_str(), &picture, s.code) == 1; },
                                    [&] {
                                        cImageFile file(&manager);
                                        return file.SelectFilterByID(s.code) &&
                                               file.WriteImageFile(out.c_str(), picture24.GetPixelPointer(), kW, kH, 24,
                                                                   picture24.GetRowStep(), nullptr, nullptr, 0) == 0;
                                    },
                                    [&] { return s.sdl(out); }, [&] { return s.direct(rgb, out); }},
                                   5);
        if (t.empty()) return 1;
        std::printf("%-12s %12.2f %12.2f %12.2f %10s %10s\n", s.name, Median(t[0]), Median(t[2]), Median(t[3]),
                    Ratio(t[0], t[2]).c_str(), Ratio(t[0], t[3]).c_str());
        std::printf("%-12s %12.2f %12.2f %12.2f %10s %10s\n", " 24-bit rows", Median(t[1]), Median(t[2]), Median(t[3]),
                    Ratio(t[1], t[2]).c_str(), Ratio(t[1], t[3]).c_str());
        std::remove(out.c_str());
    }
    // The converting blit alone (what SaveImageFile's copy into 24 bits is), whole picture, beside
    // SDL_BlitSurface between the same formats; keyed rows skip a colour that is nowhere in it.
    std::printf("%-12s %12s %12s %12s %10s\n", "blit", "korvel ms", "SDL", "", "vs SDL");
    struct Convert {
        const char* name;
        int fromBits, toBits;
        u32 fromFormat, toFormat;
        bool keyed;
    };
    const Convert converts[] = {
        {"32 > 24", 32, 24, SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_BGR24, false},
        {"24 > 32", 24, 32, SDL_PIXELFORMAT_BGR24, SDL_PIXELFORMAT_XRGB8888, false},
        {"32 > 16", 32, 16, SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_RGB565, false},
        {"16 > 32", 16, 32, SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_XRGB8888, false},
        {"32 > 24 key", 32, 24, SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_BGR24, true},
    };
    for (const Convert& c : converts) {
        cSurface from, to;
        from.Create(kW, kH, Prototype(c.fromBits));
        to.Create(kW, kH, Prototype(c.toBits));
        picture.Blit(&from, 0, 0, 0, 0, kW, kH, 0, 0, 0, 0);
        if (c.keyed) from.SetTransparentColor(Rgb(1, 2, 3));
        SDL_Surface* sf = SDL_ConvertSurfaceFormat(sdlPicture, c.fromFormat, 0);
        SDL_Surface* st = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 0, c.toFormat);
        SDL_SetSurfaceBlendMode(sf, SDL_BLENDMODE_NONE);
        if (c.keyed) SDL_SetColorKey(sf, SDL_TRUE, SDL_MapRGB(sf->format, 1, 2, 3));
        const auto t = Interleaved({[&] { return from.Blit(&to, 0, 0, 0, 0, kW, kH, c.keyed ? 1 : 0, 0, 0, 0) == 1; },
                                    [&] { return SDL_BlitSurface(sf, nullptr, st, nullptr) == 0; }},
                                   15);
        SDL_FreeSurface(sf);
        SDL_FreeSurface(st);
        if (t.empty()) return 1;
        std::printf("%-12s %12.2f %12.2f %12s %10s\n", c.name, Median(t[0]), Median(t[1]), "", Ratio(t[0], t[1]).c_str());
    }

    SDL_FreeSurface(sdlPicture);
    for (const std::string* p : {&png, &jpg, &gif}) std::remove(p->c_str());
    manager.UnloadAll();
    IMG_Quit();
    SDL_Quit();
    detail::ProcessDetach();
    return 0;
}
