// The JPEG, GIF and WebP plug-ins over small files the formats' own tools made (tests/data/images:
// cjpeg, ImageMagick and gifsicle, cwebp and img2webp), each beside the pixels the same library's
// own decoder gives for it (djpeg, dwebp; ImageMagick's composition of the GIF frames), as
// Netpbm files. On the Windows build the system's codecs decode them: pixels within a small step
// of the reference there, exactly equal here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "korvel/imagefile.h"
#include "korvel/stream.h"
#include "korvel/surface.h"
#include "unit/image_plugins_support.h"
#include "unit/reference_images.h"

using namespace korvel;
using namespace korvel::test;

namespace {

std::string ImagesDir() {
    std::string dir = KORVEL_TEST_IMAGES_DIR;
#if defined(_WIN32)
    if (!dir.empty() && dir[0] == '/') {
        dir = "Z:" + dir;
        for (char& c : dir)
            if (c == '/') c = '\\';
    }
#endif
    return dir + Sep(dir);
}

// A Netpbm reference (P5, P6 or P7 with 1, 3 or 4 channels) as RGBA.
struct Reference {
    int width = 0, height = 0;
    std::vector<u8> rgba;
};

bool ReadNetpbm(const std::string& path, Reference* out) {
    const std::vector<u8> f = ReadFile(path);
    if (f.size() < 3 || f[0] != 'P') return false;
    size_t at = 2;
    auto word = [&]() {
        std::string w;
        while (at < f.size() && (f[at] == ' ' || f[at] == '\n' || f[at] == '\r' || f[at] == '\t')) ++at;
        while (at < f.size() && f[at] != ' ' && f[at] != '\n' && f[at] != '\r' && f[at] != '\t') w += static_cast<char>(f[at++]);
        return w;
    };
    int channels = 0;
    if (f[1] == '7') {
        for (std::string key = word(); !key.empty() && key != "ENDHDR"; key = word()) {
            const std::string value = word();
            if (key == "WIDTH") out->width = std::stoi(value);
            if (key == "HEIGHT") out->height = std::stoi(value);
            if (key == "DEPTH") channels = std::stoi(value);
        }
    } else {
        channels = f[1] == '5' ? 1 : 3;
        out->width = std::stoi(word());
        out->height = std::stoi(word());
        word();  // maxval
    }
    ++at;
    const size_t n = static_cast<size_t>(out->width) * out->height;
    if (f.size() < at + n * channels) return false;
    out->rgba.resize(n * 4);
    for (size_t i = 0; i < n; ++i) {
        const u8* s = &f[at + i * channels];
        out->rgba[i * 4] = s[0];
        out->rgba[i * 4 + 1] = channels >= 3 ? s[1] : s[0];
        out->rgba[i * 4 + 2] = channels >= 3 ? s[2] : s[0];
        out->rgba[i * 4 + 3] = channels == 4 ? s[3] : 255;
    }
    return true;
}

// Every pixel within tolerance a channel, and the mean difference within meanTolerance.
void ExpectPixels(const Loaded& got, const Reference& want, int tolerance, bool alpha, double meanTolerance = 0) {
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    double total = 0;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            for (int k = 0; k < 3; ++k)
                total += std::abs(static_cast<int>((got.Pixel(x, y) >> (8 * k)) & 0xFF) -
                                  want.rgba[(static_cast<size_t>(y) * want.width + x) * 4 + k]);
    EXPECT_LE(total / (3.0 * want.width * want.height), meanTolerance);
    int wrong = 0;
    for (int y = 0; y < want.height && wrong < 5; ++y)
        for (int x = 0; x < want.width && wrong < 5; ++x) {
            const u8* w = &want.rgba[(static_cast<size_t>(y) * want.width + x) * 4];
            if (alpha && got.Alpha(x, y) != w[3]) {
                ADD_FAILURE() << "alpha at " << x << "," << y << ": " << got.Alpha(x, y) << ", reference " << int{w[3]};
                ++wrong;
            }
            if (w[3] == 0) continue;
            if (!Near(got.Pixel(x, y), Rgb(w[0], w[1], w[2]), tolerance)) {
                ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " is 0x" << got.Pixel(x, y) << ", reference 0x"
                              << Rgb(w[0], w[1], w[2]);
                ++wrong;
            }
        }
}

#if defined(_WIN32)
// Another decoder of the same data: the system's JPEG codec widens the colour planes its own way,
// which moves pixels at sharp colour edges a long way, and the others a little.
constexpr int kCodecStep = 96;
constexpr double kCodecMean = 6;
#else
constexpr int kCodecStep = 0;
constexpr double kCodecMean = 0;
#endif

struct MadeFile {
    const char* code;
    const char* file;
    int tolerance;
    bool alpha;
};

TEST(ImagePluginsMade, StillFilesDecodeAsTheirLibrariesDo) {
    Plugins plugins;
    const MadeFile files[] = {
        {"JPEG", "rgb.jpg", kCodecStep, false},
        {"JPEG", "progressive.jpg", kCodecStep, false},
        {"JPEG", "grey.jpg", kCodecStep, false},
        {"GIF ", "still.gif", 0, false},
        {"WEBP", "lossless-alpha.webp", 0, true},
        {"WEBP", "lossy.webp", 0, false},
        {"WEBP", "lossy-alpha.webp", 0, true},
    };
    for (const MadeFile& f : files) {
        SCOPED_TRACE(f.file);
        if (!plugins.Has(f.code)) {
            std::printf("[ skipped  ] %s: no %s plug-in in this build\n", f.file, f.code);
            continue;
        }
        const std::string dir = ImagesDir();
        Reference want;
        ASSERT_TRUE(ReadNetpbm(dir + f.file + (f.code[0] == 'J' ? ".pnm" : ".pam"), &want));
        for (int depth : {32, 24}) {
            Loaded got = plugins.Load(dir + f.file, depth);
            ASSERT_TRUE(got.ok);
            EXPECT_EQ(got.id, Code(f.code));
            ExpectPixels(got, want, f.tolerance, f.alpha && depth == 32, f.tolerance != 0 ? kCodecMean : 0);
        }
    }
}

// The frames of an animation, composed, through ReadNextImage; their delays and the loop count
// through the frame queries.
struct Animation {
    const char* code;
    const char* file;
    const char* frame;  // printf pattern of the references
    std::vector<int> delays;
    int loops;
};

TEST(ImagePluginsMade, AnimationFramesComposeAsTheReferences) {
    Plugins plugins;
    const Animation animations[] = {
        {"GIF ", "animated.gif", "animated.gif.%d.pam", {100, 250, 250}, 3},
        {"WEBP", "animated.webp", "animated.webp.%d.ppm", {100, 250, 250}, 2},
    };
    for (const Animation& a : animations) {
        SCOPED_TRACE(a.file);
        if (!plugins.Has(a.code)) {
            std::printf("[ skipped  ] %s: no %s plug-in in this build\n", a.file, a.code);
            continue;
        }
        const std::string dir = ImagesDir();
        cImageFile file(&plugins.manager);
        cSurface s;
        s.Create(1, 1, Prototype(32));
        ASSERT_EQ(OpenImageFile(nullptr, (dir + a.file).c_str(), &s, &file, IMAGE_LOAD_KEEP_DEPTH), 1);
        EXPECT_EQ(file.IsAnimation(), 1);
        ASSERT_EQ(file.GetFrameCount(), static_cast<int>(a.delays.size()));
        for (size_t i = 0; i < a.delays.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            if (i > 0) ASSERT_EQ(ReadNextImage(nullptr, &s, &file), 1);
            EXPECT_EQ(file.GetFrameIndex(), static_cast<int>(i));
            EXPECT_EQ(file.FrameQuery31(), a.delays[i]);
            EXPECT_EQ(file.FrameQuery34(static_cast<int>(i)), a.delays[i]);
            char name[64];
            std::snprintf(name, sizeof name, a.frame, static_cast<int>(i));
            Reference want;
            ASSERT_TRUE(ReadNetpbm(dir + name, &want));
            ExpectPixels(FromSurface(s), want, 0, false);
        }
        EXPECT_EQ(file.FrameQuery33(), a.loops);
        EXPECT_EQ(ReadNextImage(nullptr, &s, &file), 0);  // no frame after the last
        CloseImageFile(nullptr, &file);
    }
}

// An animation saved frame by frame reads back frame for frame, with its delays.
TEST(ImagePluginsMade, AnimationsSaveFrameByFrame) {
    Plugins plugins;
    Scratch scratch;
    for (const char* code : {"GIF ", "WEBP"}) {
        SCOPED_TRACE(code);
        if (!plugins.Has(code)) {
            std::printf("[ skipped  ] no %s plug-in in this build\n", code);
            continue;
        }
        cImageFile file(&plugins.manager);
        ASSERT_EQ(file.SelectFilterByID(Code(code)), 1);
        if (file.CanSaveAnimation() == 0) {
#if defined(_WIN32)
            if (code[0] == 'G') {
                std::printf("[ skipped  ] the system's GIF encoder keeps no frame delays: the GIF plug-in saves no animation\n");
                continue;
            }
#endif
            std::printf("[ skipped  ] the %s plug-in of this build saves no animation\n", code);
            continue;
        }
        const std::string name = scratch.Path(code[0] == 'G' ? "saved.gif" : "saved.webp");
        cSurface frames[3];
        for (int i = 0; i < 3; ++i) {
            frames[i].Create(20, 12, Prototype(24));
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 20; ++x)
                    frames[i].SetPixel(x, y, (x / 4 + y / 4 + i) % 2 ? Rgb(200, 30 * i, 10) : Rgb(10, 90, 250 - 40 * i));
        }
        ASSERT_EQ(BeginSaveImageFile(nullptr, name.c_str(), &frames[0], &file, 0, 120, 0, 0), 1);
        ASSERT_EQ(SaveNextImage(nullptr, &frames[1], &file, 300), 1);
        ASSERT_EQ(SaveNextImage(nullptr, &frames[2], &file, 300), 1);
        EndSaveImageFile(nullptr, &file);

        cImageFile back(&plugins.manager);
        cSurface s;
        s.Create(1, 1, Prototype(32));
        ASSERT_EQ(OpenImageFile(nullptr, name.c_str(), &s, &back, IMAGE_LOAD_KEEP_DEPTH), 1);
        ASSERT_EQ(back.GetFrameCount(), 3);
        const int delays[3] = {120, 300, 300};
        for (int i = 0; i < 3; ++i) {
            if (i > 0) ASSERT_EQ(ReadNextImage(nullptr, &s, &back), 1);
            EXPECT_EQ(back.FrameQuery31(), delays[i]);
            const Loaded got = FromSurface(s);
            Loaded want = FromSurface(frames[i]);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 20; ++x) ASSERT_EQ(got.Pixel(x, y), want.Pixel(x, y)) << i << ": " << x << "," << y;
        }
        CloseImageFile(nullptr, &back);
    }
}

#if defined(_WIN32)
// While it lives, the GIF plug-in offers animation saves without first asking the system's
// encoder whether it keeps frame delays.
class UnprobedGifSaves {
public:
    UnprobedGifSaves() { _putenv("KORVEL_GIF_UNPROBED=1"); }
    ~UnprobedGifSaves() { _putenv("KORVEL_GIF_UNPROBED="); }
    UnprobedGifSaves(const UnprobedGifSaves&) = delete;
    UnprobedGifSaves& operator=(const UnprobedGifSaves&) = delete;
};

// The system's codecs save a GIF animation only with its delays: where the plug-in offers no
// animation save a save is refused before any file is made. Made to try anyway, a save succeeds,
// keeping its delays, exactly where the plug-in offers animation saves (the encoders met so far
// keep the tags or refuse them, Wine's refuses them), and one that fails leaves no file and writes
// nothing.
TEST(ImagePluginsMade, GifAnimationsSaveOnlyWithTheirDelays) {
    Plugins plugins;
    if (!plugins.Has("GIF ")) GTEST_SKIP() << "no GIF plug-in in this build";
    Scratch scratch;
    cSurface frames[2];
    for (int i = 0; i < 2; ++i) {
        frames[i].Create(8, 6, Prototype(24));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) frames[i].SetPixel(x, y, (x + y + i) % 2 ? Rgb(220, 40, 10) : Rgb(10, 60, 200));
    }
    std::vector<u8> rows(8 * 3 * 6, 0x50);  // 8 x 6 grey pixels at 24 bits
    cImageFile file(&plugins.manager);
    ASSERT_EQ(file.SelectFilterByID(Code("GIF ")), 1);
    const bool offered = file.CanSaveAnimation() != 0;
    std::printf("[   info   ] the system's GIF encoder %s frame delays\n", offered ? "keeps" : "keeps no");
    if (!offered) {
        const std::string name = scratch.Path("refused.gif");
        EXPECT_EQ(BeginSaveImageFile(nullptr, name.c_str(), &frames[0], &file, 0, 120, 0, 0), 0);
        EXPECT_FALSE(std::filesystem::exists(name));
        // The plug-in refuses on its own too, for callers that do not ask first.
        cMemoryOutputStream memory;
        memory.Open(0);
        EXPECT_EQ(file.filter->BeginSaveAnimation(&memory, 8, 6, 24, 0, 0, 0, 0, 0, 0), IMAGE_ERR_UNSUPPORTED);
        EXPECT_EQ(file.filter->SaveFrame(&memory, nullptr, rows.data(), 8, 6, 24, 24, nullptr, 0, 0, 0, 120, 1),
                  IMAGE_ERR_NOT_OPEN);
        file.filter->EndSaveAnimation(&memory, 0);
        EXPECT_EQ(memory.GetSize(), 0);
    }

    UnprobedGifSaves unprobed;
    ASSERT_EQ(file.CanSaveAnimation(), 1);
    // With a loop count (the encoder's own metadata) and without one (the frames' only).
    for (int loops : {3, -1}) {
        SCOPED_TRACE("loop count " + std::to_string(loops));
        const std::string name = scratch.Path(loops < 0 ? "unprobed-once.gif" : "unprobed-loops.gif");
        bool saved = false, kept = false;
        if (BeginSaveImageFile(nullptr, name.c_str(), &frames[0], &file, loops, 120, 0, 0) == 0) {
            EXPECT_FALSE(std::filesystem::exists(name));
            EXPECT_EQ(file.output, nullptr);
        } else if (const int next = SaveNextImage(nullptr, &frames[1], &file, 300);
                   EndSaveImageFile(nullptr, &file) != 1 || next != 1) {
            EXPECT_TRUE(ReadFile(name).empty());
        } else {
            saved = true;
            cImageFile back(&plugins.manager);
            cSurface s;
            s.Create(1, 1, Prototype(32));
            ASSERT_EQ(OpenImageFile(nullptr, name.c_str(), &s, &back, IMAGE_LOAD_KEEP_DEPTH), 1);
            kept = back.GetFrameCount() == 2 && back.FrameQuery34(0) == 120 && back.FrameQuery34(1) == 300 &&
                   back.FrameQuery33() == (loops < 0 ? 0 : loops);
            CloseImageFile(nullptr, &back);
        }
        EXPECT_EQ(saved, offered);
        EXPECT_EQ(kept, saved);
    }
    // Straight at the plug-in: the stream gets the whole file at the end, or nothing; a failed
    // frame ends the animation.
    cMemoryOutputStream memory;
    memory.Open(0);
    ASSERT_EQ(file.filter->BeginSaveAnimation(&memory, 8, 6, 24, -1, 0, 0, 0, 0, 0), 0u);
    const u32 first = file.filter->SaveFrame(&memory, nullptr, rows.data(), 8, 6, 24, 24, nullptr, 0, 0, 0, 120, 1);
    const u32 second = file.filter->SaveFrame(&memory, nullptr, rows.data(), 8, 6, 24, 24, nullptr, 0, 0, 0, 300, 1);
    EXPECT_EQ(memory.GetSize(), 0);
    file.filter->EndSaveAnimation(&memory, 0);
    if (first != 0) EXPECT_EQ(second, IMAGE_ERR_NOT_OPEN);
    const bool saved = first == 0 && second == 0;
    EXPECT_EQ(saved, offered);
    if (saved) {
        ASSERT_GT(memory.GetSize(), 6);
        EXPECT_EQ(std::memcmp(memory.start, "GIF89a", 6), 0);
    } else {
        EXPECT_EQ(memory.GetSize(), 0);
    }
}
#endif

}  // namespace

namespace {

// Inks (ImageMagick's CMYK file of the picture, Adobe's inverted inks) come out as the colours
// ImageMagick's own reading of the file gives, within a rounding step.
TEST(ImagePluginsMade, CmykJpegShowsItsColours) {
    Plugins plugins;
    if (!plugins.Has("JPEG")) GTEST_SKIP() << "no JPEG plug-in in this build";
    const std::string dir = ImagesDir();
    Reference want;
    ASSERT_TRUE(ReadNetpbm(dir + "cmyk.jpg.ppm", &want));
    Loaded got = plugins.Load(dir + "cmyk.jpg", 32);
    ASSERT_TRUE(got.ok);
    ExpectPixels(got, want, kCodecStep != 0 ? kCodecStep : 2, false, kCodecStep != 0 ? kCodecMean : 1);
}

// rgb.jpg claiming 32768 x 32768 pixels (2^30) in its frame header.
TEST(ImagePluginsMade, HugeJpegIsRefusedFromItsHeader) {
    Plugins plugins;
    if (!plugins.Has("JPEG")) GTEST_SKIP() << "no JPEG plug-in in this build";
    std::vector<u8> bytes = ReadFile(ImagesDir() + "rgb.jpg");
    size_t at = 2;
    while (at + 9 < bytes.size() && !(bytes[at] == 0xFF && (bytes[at + 1] == 0xC0 || bytes[at + 1] == 0xC2))) ++at;
    ASSERT_LT(at + 9, bytes.size());
    bytes[at + 5] = 0x80;  // height
    bytes[at + 6] = 0;
    bytes[at + 7] = 0x80;  // width
    bytes[at + 8] = 0;
    Scratch scratch;
    const std::string name = scratch.Path("huge.jpg");
    WriteBytes(name, bytes);
    ExpectRefused(plugins, name);
}

#if !defined(_WIN32)
// rgb.jpg with an EXIF block saying the picture is to be turned a quarter clockwise.
std::vector<u8> TurnedJpeg(const std::string& dir) {
    const std::vector<u8> plain = ReadFile(dir + "rgb.jpg");
    const u8 exif[] = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                       1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    std::vector<u8> turned(plain.begin(), plain.begin() + 2);
    turned.insert(turned.end(), exif, exif + sizeof exif);
    turned.insert(turned.end(), plain.begin() + 2, plain.end());
    return turned;
}

// The EXIF orientation is left alone, unless the option asks for it.
TEST(ImagePluginsMade, JpegOrientationOnlyWhenAsked) {
    Plugins plugins;
    if (!plugins.Has("JPEG")) GTEST_SKIP() << "no JPEG plug-in in this build";
    Scratch scratch;
    const std::string name = scratch.Path("turned.jpg");
    WriteBytes(name, TurnedJpeg(ImagesDir()));
    const Loaded plain = plugins.Load(name, 32);
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.width, 48);
    EXPECT_EQ(plain.height, 32);

    cImageFile file(&plugins.manager);
    ASSERT_EQ(file.SelectFilterByID(Code("JPEG")), 1);
    file.SetOption(0x100);
    ASSERT_EQ(file.OpenRead(name.c_str()), 0u);
    ASSERT_EQ(file.GetWidth(), 32);
    ASSERT_EQ(file.GetHeight(), 48);
    std::vector<u8> rows(32 * 4 * 48);
    ASSERT_EQ(file.ReadImage(rows.data(), 32, 48, 32 * 4, 32, nullptr, nullptr, 0), 0u);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 32; ++x) {
            const u8* p = &rows[(static_cast<size_t>(y) * 32 + x) * 4];
            // A quarter turn clockwise: the top row is the left column, read upwards.
            ASSERT_EQ(Rgb(p[2], p[1], p[0]), plain.Pixel(y, 31 - x)) << x << "," << y;
        }
    file.Close();
}
#endif

}  // namespace
