// What the image plug-in tests share: a manager over the build's plug-in folder, pictures loaded
// through the library's import (pixels, alpha plane or transparent colour), patterns to save, and
// the formats each build has.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "korvel/filter.h"
#include "korvel/imagefile.h"
#include "korvel/surface.h"
#include "platform/plat.h"
#include "platform/plat_modules.h"

namespace korvel::test {

inline cSurface* Prototype(i32 bits) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, 0, 0);
    return p;
}

// A four-character identifier from a string of four characters.
inline u32 Code(const char* c) {
    return static_cast<u32>(static_cast<u8>(c[0])) | static_cast<u32>(static_cast<u8>(c[1])) << 8 |
           static_cast<u32>(static_cast<u8>(c[2])) << 16 | static_cast<u32>(static_cast<u8>(c[3])) << 24;
}

inline std::string Sep(const std::string& dir) { return dir.find('\\') != std::string::npos ? "\\" : "/"; }

// The build's plug-in folder, from the test program's own path.
inline std::string ImagePluginDir() {
    char program[1024] = {};
    const plat::DWORD n = plat::GetModuleFileNameA(nullptr, program, sizeof program);
    const std::string path(program, n < sizeof program ? n : 0);
    const size_t slash = path.find_last_of("\\/");
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + KORVEL_IMAGE_PLUGIN_DIR;
}

inline bool Near(u32 a, u32 b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(d) > tolerance) return false;
    }
    return true;
}

// A picture as the import delivered it.
struct Loaded {
    bool ok = false;
    u32 id = 0;
    int width = 0, height = 0;
    std::vector<u32> pixels;
    std::vector<u8> alpha;  // empty without a plane
    bool keyed = false;
    u32 key = 0;
    u32 Pixel(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    int Alpha(int x, int y) const {
        if (!alpha.empty()) return alpha[static_cast<size_t>(y) * width + x];
        return keyed && Pixel(x, y) == key ? 0 : 255;
    }
};

inline Loaded FromSurface(cSurface& s) {
    Loaded out;
    out.width = s.GetWidth();
    out.height = s.GetHeight();
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) s.GetPixel(x, y, &out.pixels[static_cast<size_t>(y) * out.width + x]);
    if (s.HasAlpha()) {
        out.alpha.resize(out.pixels.size());
        const u8* plane = s.GetAlphaPointer();
        const i32 step = s.GetAlphaRowStep();
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                out.alpha[static_cast<size_t>(y) * out.width + x] = plane[static_cast<ptrdiff_t>(step) * y + x];
    }
    return out;
}

// A manager holding every image plug-in of the build, unloaded at the end.
struct Plugins {
    cImageFilterManager manager;
    Plugins() { manager.Load(ImagePluginDir().c_str(), 0); }
    ~Plugins() { manager.UnloadAll(); }
    bool Has(const char* code) { return manager.FindByID(Code(code)) >= 0; }

    // The file loaded into a surface of the depth (kept), as LoadImageFile gives it.
    Loaded Load(const std::string& path, int depth, bool quiet = false) {
        cSurface s;
        s.Create(1, 1, Prototype(depth));
        u32 id = 0;
        const int ok = LoadImageFile(&manager, path.c_str(), &s, &id, IMAGE_LOAD_KEEP_DEPTH);
        if (ok != 1) {
            if (!quiet) ADD_FAILURE() << path << " does not load";
            return Loaded();
        }
        Loaded out = FromSurface(s);
        out.ok = true;
        out.id = id;
        cImageFile file(&manager);
        if (file.OpenRead(path.c_str()) == 0) {
            Colour key = 0;
            out.keyed = file.GetTransparentColor(&key) != 0;
            out.key = key;
            file.Close();
        }
        return out;
    }
};

// The file is refused by the import, by the checks that open it, and by the image file itself.
inline void ExpectRefused(Plugins& plugins, const std::string& path) {
    cSurface s;
    s.Create(1, 1, Prototype(24));
    EXPECT_EQ(LoadImageFile(&plugins.manager, path.c_str(), &s, nullptr, 0), 0) << path << " loads";
    cImageFile file(&plugins.manager);
    const u32 opened = file.OpenRead(path.c_str());
    if (opened == 0) {
        // A header good enough to open: the pixels must fail.
        std::vector<u8> rows(static_cast<size_t>(file.GetWidth()) * 4 * file.GetHeight() + 4);
        EXPECT_NE(file.ReadImage(rows.data(), file.GetWidth(), file.GetHeight(), file.GetWidth() * 4, 32, nullptr,
                                 nullptr, 0),
                  0u)
            << path << " reads";
        file.Close();
    }
}

inline void WriteBytes(const std::string& path, const std::vector<u8>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A fresh folder for the running test, removed at the end.
class Scratch {
public:
    Scratch() {
        const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::path(testing::TempDir()) /
               (std::string("korvel_") + t->test_suite_name() + "_" + t->name());
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        std::filesystem::create_directories(dir_);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string Path(const std::string& leaf) const { return (dir_ / leaf).string(); }

private:
    std::filesystem::path dir_;
};

// A surface of the size and depth holding colours that change along both axes; 8-bit ones get a
// palette of 256 distinct colours, 32-bit ones an alpha plane of varying values. With levels, the
// deeper ones hold only that many values a channel.
inline void Pattern(cSurface* s, int w, int h, int depth, int levels = 0) {
    s->Create(w, h, Prototype(depth));
    if (depth == 8) {
        LogPalette256 table{};
        table.version = 0x300;
        table.count = 256;
        for (int i = 0; i < 256; ++i)
            table.entries[i] = PaletteEntry{static_cast<u8>(i), static_cast<u8>(255 - i), static_cast<u8>((i * 37) & 255), 0};
        s->SetPaletteFromTable(&table, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) s->SetPixelIndex(x, y, static_cast<u32>((x * 7 + y * 13) & 255));
        return;
    }
    auto level = [levels](unsigned v) { return levels > 1 ? v * levels / 256 * 255 / (levels - 1) : v; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s->SetPixel(x, y, Rgb(level(static_cast<unsigned>(x * 255 / w)), level(static_cast<unsigned>(y * 255 / h)),
                                  level(static_cast<unsigned>((x * 3 + y * 5) & 255))));
    if (depth == 32) {
        u8* plane = s->CreateAlpha();
        const i32 step = s->GetAlphaRowStep();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) plane[static_cast<ptrdiff_t>(step) * y + x] = static_cast<u8>((x * 11 + y * 17) & 255);
    }
}

inline int SourceAlpha(cSurface& s, int x, int y) {
    if (!s.HasAlpha()) return 255;
    return s.GetAlphaPointer()[static_cast<ptrdiff_t>(s.GetAlphaRowStep()) * y + x];
}

// A format a plug-in saves: what round trips may differ by, whether alpha survives.
struct SaveCase {
    const char* code;
    const char* extension;
    int tolerance;
    bool alpha;
    bool greyOnly8;  // an 8-bit colour image is not saved as it is
    int levels;      // values a channel of the pattern holds (0: all)
};

inline std::vector<SaveCase> SaveCases() {
    return {
        {"BMP ", "bmp", 0, true, false, 0},
        {"PNG ", "png", 0, true, false, 0},
        // At the default quality of 90 the pattern's smooth ramps come back within this.
        {"JPEG", "jpg", 24, false, true, 0},
        // A picture of at most 256 colours keeps them (more are reduced, see the GIF tests).
        {"GIF ", "gif", 0, false, false, 4},
        // Lossless by default, transparent pixels' colours kept.
        {"WEBP", "webp", 0, true, false, 0},
    };
}

// Every format, and whether both builds have it.
struct FormatInfo {
    const char* code;
    const char* extension;
    bool animated;
    bool everywhere;
};

inline std::vector<FormatInfo> Formats() {
    return {
        {"BMP ", "bmp", false, true},
        {"PNG ", "png", false, true},
        {"JPEG", "jpg", false, true},
        {"GIF ", "gif", true, true},
        {"WEBP", "webp", true, false},
    };
}

inline u32 Crc(const u8* data, size_t size) {
    u32 c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Headers claiming pictures far beyond the plug-ins' limit, with a few bytes of data after them.
inline std::vector<std::pair<std::string, std::vector<u8>>> HostileFiles() {
    std::vector<std::pair<std::string, std::vector<u8>>> files;
    {  // a 65535 x 65535 RGB PNG
        std::vector<u8> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                               0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 8, 2, 0, 0, 0};
        const u32 crc = Crc(&png[12], 17);
        for (int i = 3; i >= 0; --i) png.push_back(static_cast<u8>(crc >> (8 * i)));
        png.insert(png.end(), 64, 0);
        files.emplace_back("huge.png", png);
    }
    {  // a GIF screen of 65535 x 65535 with a frame as large
        std::vector<u8> gif = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                               ',', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 2, 0x4C, 0x01, 0, ';'};
        files.emplace_back("huge.gif", gif);
    }
    {  // a 30000 x 30000 24-bit bitmap
        std::vector<u8> bmp(54 + 64, 0);
        bmp[0] = 'B';
        bmp[1] = 'M';
        bmp[10] = 54;
        bmp[14] = 40;
        bmp[18] = 0x30; bmp[19] = 0x75;  // 30000
        bmp[22] = 0x30; bmp[23] = 0x75;
        bmp[26] = 1;
        bmp[28] = 24;
        files.emplace_back("huge.bmp", bmp);
    }
    return files;
}

}  // namespace korvel::test
