// cImageFile's protocols over a filter of the test's own (detection, header checks, frames read on
// or rewound, frames saved with the previous one), then images loaded into and saved from surfaces
// through the Netpbm plug-in, on both builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "korvel/filter.h"
#include "korvel/imagefile.h"
#include "korvel/stream.h"
#include "korvel/surface.h"
#include "support/test_support.h"
#include "unit/plugin_test_support.h"

using namespace korvel;
using test::PluginFolder;
using test::Pixmap;

namespace {

// A 2 × 2 animation of `frames` frames whose data begin with "MEMF". Each delivered frame fills
// the rows with its number; what happened is logged: a digit per frame read, R for a rewind.
class MemFilter final : public cImageFilter {
public:
    explicit MemFilter(std::string* log, int frames = 1, int bits = 24) : log_(log), frames_(frames), bits_(bits) {}
    void Delete() override { delete this; }
    u32 GetID() override { return 0x464D454Du; }
    const char* GetName() override { return "memory"; }
    u32 GetSaveDepths() override { return saveDepths; }
    int CanRead(cInputStream* s) override {
        char code[4] = {};
        return s->Read(code, 4) == 0 && std::memcmp(code, "MEMF", 4) == 0;
    }
    int CanSave() override { return 1; }
    int CanSaveAnimation() override { return 1; }
    int IsAnimation() override { return frameCount > 1; }
    u32 ReadHeader(cInputStream*) override {
        width = height = 2;
        depth = bits_;
        ComputeRowBytes();
        pitch = rowBytes;
        frameCount = frames_;
        frameIndex = -1;
        return 0;
    }
    u32 ReadImage(cInputStream*, u8* pixels, int rowStep, u8*, int) override {
        ++frameIndex;
        *log_ += static_cast<char>('0' + frameIndex);
        for (int y = 0; y < height; ++y) std::memset(pixels + rowStep * y, frameIndex, 2 * targetBytesPerPixel);
        return 0;
    }
    void Rewind() override {
        frameIndex = -1;
        *log_ += 'R';
    }
    u32 SaveImage(cOutputStream* s, const u8*, int, int, int, int, const ImagePalette*, const u8*, int) override {
        if (saveFails) return IMAGE_ERR_UNSUPPORTED;
        return s->Write("MEMF", 4);
    }
    u32 BeginSaveAnimation(cOutputStream*, int w, int h, int d, int, int, int, int, int, int) override {
        width = w;
        height = h;
        depth = d;
        frameIndex = -1;
        return 0;
    }
    // Logs the first byte of the previous frame ('-' for none) and of this one.
    u32 SaveFrame(cOutputStream* s, const u8* previous, const u8* pixels, int, int, int, int, const ImagePalette*, int,
                  int, int, int, int) override {
        *log_ += previous != nullptr ? static_cast<char>('0' + previous[0]) : '-';
        *log_ += static_cast<char>('0' + pixels[0]);
        ++frameIndex;
        return s->Write(pixels, 1);
    }

    u32 saveDepths = 124;
    bool saveFails = false;

private:
    std::string* log_;
    int frames_;
    int bits_;
};

struct MemData {
    std::string bytes;
    cMemoryInputStream stream;
    explicit MemData(const std::string& data) : bytes(data) {
        stream.Open(bytes.data(), static_cast<i32>(bytes.size()));
    }
};

cSurface* Prototype(i32 bits) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, 0, 0);
    return p;
}

std::string ReadAll(const std::string& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<char>(c));
    std::fclose(f);
    return bytes;
}

// The names in a folder, sorted.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

// A manager holding the Netpbm plug-in (and its "BMP " twin when asked), unloaded at the end.
struct Netpbm {
    PluginFolder folder;
    cImageFilterManager manager;
    explicit Netpbm(bool withBmp = false)
        : folder(withBmp ? std::initializer_list<const char*>{"netpbm.ift", "netpbm_bmp.ift"}
                         : std::initializer_list<const char*>{"netpbm.ift"}) {
        manager.Load(folder.Path().c_str(), 0);
    }
    ~Netpbm() { manager.UnloadAll(); }
    std::string File(const char* leaf) const { return folder.Path() + "/" + leaf; }
};

}  // namespace

// --- the protocols, over the test's own filter ---

TEST(ImageFile, OpenReadRefusals) {
    cImageFile file(nullptr);
    EXPECT_EQ(file.OpenRead(static_cast<cInputStream*>(nullptr)), IMAGE_ERR_NO_SOURCE);
    EXPECT_EQ(file.OpenRead(static_cast<const char*>(nullptr)), IMAGE_ERR_NO_SOURCE);
    EXPECT_EQ(file.OpenRead("no such file.ppm"), IMAGE_ERR_OPEN);
    MemData data("MEMF");
    // No manager and no filter: nothing recognises the data, and the stream is let go.
    EXPECT_EQ(file.OpenRead(&data.stream), IMAGE_ERR_UNKNOWN);
    EXPECT_EQ(file.input, nullptr);

    std::string log;
    file.filter = new MemFilter(&log);
    ASSERT_EQ(file.OpenRead(&data.stream), 0u);
    EXPECT_EQ(data.stream.GetPosition(), 0);  // CanRead's look is undone
    EXPECT_EQ(file.OpenRead(&data.stream), IMAGE_ERR_ALREADY_OPEN);
    EXPECT_EQ(file.OpenRead("other.ppm"), IMAGE_ERR_ALREADY_OPEN);
    EXPECT_EQ(file.PrepareRead(3, 2, 0, nullptr), IMAGE_ERR_SIZE);
    EXPECT_EQ(file.PrepareRead(2, 2, 8, nullptr), IMAGE_ERR_ARGUMENT);  // no palette anywhere
    EXPECT_EQ(file.ReadFrame(nullptr, 0, 0), IMAGE_ERR_NO_FILTER);      // not prepared
    file.Close();
    EXPECT_EQ(file.PrepareRead(2, 2, 0, nullptr), IMAGE_ERR_NOT_OPEN);
    EXPECT_NE(file.filter, nullptr);  // the filter stays selected
}

TEST(ImageFile, ShortMemoryIsReportedAndLeavesNothingOpen) {
    PluginFolder folder;
    folder.Write("a.mem", "MEMF");
    const std::string name = folder.Path() + "/a.mem";
    std::string log;
    cImageFile file(nullptr);
    file.filter = new MemFilter(&log);
    {
        test::FailAllocations fail;
        EXPECT_EQ(file.OpenRead(name.c_str()), IMAGE_ERR_OUT_OF_MEMORY);
        EXPECT_EQ(file.WriteImageFile((folder.Path() + "/b.mem").c_str(), reinterpret_cast<const u8*>("abcd"), 1, 1, 24,
                                      3, nullptr, nullptr, 0),
                  IMAGE_ERR_OUT_OF_MEMORY);
    }
    EXPECT_EQ(file.input, nullptr);
    EXPECT_FALSE(Exists(folder.Path() + "/b.mem"));
    ASSERT_EQ(file.OpenRead(name.c_str()), 0u);
    EXPECT_EQ(file.ownsInput, 1);

    // A frame saved while its copy cannot be kept: reported, and the next frame gets none.
    cMemoryOutputStream out;
    out.Open(0);
    ASSERT_EQ(file.BeginSave(&out, 2, 2, 8, 0, 0, 0, 0, 0, 0), 0u);
    const u8 frame[4] = {5, 5, 5, 5};
    {
        // Only the copy's 4 bytes: the output stream still grows.
        test::FailAllocations fail([](size_t, size_t size) { return size == 4; });
        EXPECT_EQ(file.SaveFrame(frame, 2, 2, 2, 8, nullptr, 0, 0, 0, 0), IMAGE_ERR_OUT_OF_MEMORY);
    }
    ASSERT_EQ(file.SaveFrame(frame, 2, 2, 2, 8, nullptr, 0, 0, 0, 0), 0u);
    EXPECT_EQ(log, "-5-5");
}

TEST(ImageFile, SelectedFilterThatRejectsTheDataIsDestroyed) {
    std::string log;
    cImageFile file(nullptr);
    file.filter = new MemFilter(&log);
    MemData data("XXXX");
    EXPECT_EQ(file.OpenRead(&data.stream), IMAGE_ERR_UNKNOWN);
    EXPECT_EQ(file.filter, nullptr);
    EXPECT_EQ(data.stream.GetPosition(), 0);
}

TEST(ImageFile, ImagesBelowEightBitsAreRefused) {
    for (int bits : {1, 4}) {
        std::string log;
        cImageFile file(nullptr);
        file.filter = new MemFilter(&log, 1, bits);
        MemData data("MEMF");
        EXPECT_EQ(file.OpenRead(&data.stream), IMAGE_ERR_LOW_DEPTH) << bits;
        EXPECT_EQ(file.filter, nullptr);
        EXPECT_EQ(file.input, nullptr);
    }
}

TEST(ImageFile, ReadFrameReadsOnOrRewinds) {
    std::string log;
    cImageFile file(nullptr);
    file.filter = new MemFilter(&log, 8);
    MemData data("MEMF");
    ASSERT_EQ(file.OpenRead(&data.stream), 0u);
    ASSERT_EQ(file.PrepareRead(2, 2, 24, nullptr), 0u);
    u8 pixels[2 * 6] = {};
    const struct {
        int frame;
        const char* reads;
        int delivered;
    } steps[] = {
        {0, "0", 0},      {5, "12345", 5}, {5, "", 5},  // already there
        {2, "R012", 2},                                 // behind: from the start again
        {99, "34567", 7},                               // past the end: the last frame
        {-3, "R0", 0},
    };
    for (const auto& s : steps) {
        log.clear();
        ASSERT_EQ(file.ReadFrame(pixels, 6, s.frame), 0u) << s.frame;
        EXPECT_EQ(log, s.reads) << s.frame;
        EXPECT_EQ(file.GetFrameIndex(), s.delivered);
        EXPECT_EQ(pixels[6], s.delivered);
    }
    file.Close();
}

TEST(ImageFile, ReadFrameOfAStillImageIsUnsupported) {
    std::string log;
    cImageFile file(nullptr);
    file.filter = new MemFilter(&log, 1);
    MemData data("MEMF");
    ASSERT_EQ(file.OpenRead(&data.stream), 0u);
    ASSERT_EQ(file.PrepareRead(2, 2, 0, nullptr), 0u);
    u8 pixels[12];
    EXPECT_EQ(file.ReadFrame(pixels, 6, 0), IMAGE_ERR_UNSUPPORTED);
}

TEST(ImageFile, SavedFramesGetTheFrameBeforeThem) {
    std::string log;
    cImageFile file(nullptr);
    EXPECT_EQ(file.BeginSave(static_cast<cOutputStream*>(nullptr), 2, 2, 8, 0, 0, 0, 0, 0, 0), IMAGE_ERR_NO_FILTER);
    file.filter = new MemFilter(&log);
    u8 frame[4] = {};
    EXPECT_EQ(file.SaveFrame(frame, 2, 2, 2, 8, nullptr, 0, 0, 0, 0), IMAGE_ERR_NOT_OPEN);
    cMemoryOutputStream out;
    out.Open(0);
    ASSERT_EQ(file.BeginSave(&out, 2, 2, 8, 0, 0, 0, 0, 0, 0), 0u);
    EXPECT_EQ(file.SaveFrame(frame, 3, 2, 2, 8, nullptr, 0, 0, 0, 0), IMAGE_ERR_SIZE);
    EXPECT_EQ(file.SaveFrame(frame, 2, 2, 2, 24, nullptr, 0, 0, 0, 0), IMAGE_ERR_DEPTH);
    for (u8 v : {1, 2, 3}) {
        std::memset(frame, v, sizeof frame);
        ASSERT_EQ(file.SaveFrame(frame, 2, 2, 2, 8, nullptr, 0, 0, 0, 0), 0u);
    }
    EXPECT_EQ(log, "-11223");
    EXPECT_EQ(file.GetSavedSize(), 3);

    // A new animation starts without a previous frame. Rows stored bottom-up (row 0 last in
    // memory): the kept copy is handed on from its last row, so the filter sees row 0 first.
    log.clear();
    cMemoryOutputStream out2;
    out2.Open(0);
    ASSERT_EQ(file.BeginSave(&out2, 2, 3, 8, 0, 0, 0, 0, 0, 0), 0u);
    u8 taller[2 * 3] = {7, 7, 7, 7, 4, 4};
    ASSERT_EQ(file.SaveFrame(taller + 4, 2, 3, -2, 8, nullptr, 0, 0, 0, 0), 0u);
    ASSERT_EQ(file.SaveFrame(taller + 4, 2, 3, -2, 8, nullptr, 0, 0, 0, 0), 0u);
    EXPECT_EQ(log, "-444");
    // A frame of the caller's as the previous one; the kept copy goes.
    log.clear();
    const u8 mine[6] = {9, 9, 9, 9, 9, 9};
    ASSERT_EQ(file.SaveFrameWith(mine, taller, 2, 3, 2, 8, nullptr, 0, 0, 0, 0, 0, 0), 0u);
    EXPECT_EQ(file.previousFrame, nullptr);
    EXPECT_EQ(log, "97");
    file.Close();
    EXPECT_EQ(file.GetSavedSize(), 9);
}

TEST(ImageFile, WriteImageFileChecksAndLeavesNothingHalfWritten) {
    PluginFolder folder;
    const std::string name = folder.Path() + "/out.mem";
    std::string log;
    cImageFile file(nullptr);
    const u8 pixels[12] = {};
    EXPECT_EQ(file.WriteImageFile(name.c_str(), pixels, 2, 2, 24, 6, nullptr, nullptr, 0), IMAGE_ERR_NO_FILTER);
    auto* filter = new MemFilter(&log);
    file.filter = filter;
    EXPECT_EQ(file.WriteImageFile(nullptr, pixels, 2, 2, 24, 6, nullptr, nullptr, 0), IMAGE_ERR_ARGUMENT);
    EXPECT_EQ(file.WriteImageFile(name.c_str(), pixels, 0, 2, 24, 6, nullptr, nullptr, 0), IMAGE_ERR_ARGUMENT);
    EXPECT_EQ(file.WriteImageFile(name.c_str(), pixels, 2, 2, 12, 6, nullptr, nullptr, 0), IMAGE_ERR_DEPTH);
    // 24 bits missing from the filter's depths.
    filter->saveDepths = 124 & ~IMAGE_SAVE_24;
    EXPECT_EQ(file.WriteImageFile(name.c_str(), pixels, 2, 2, 24, 6, nullptr, nullptr, 0), IMAGE_ERR_DEPTH);
    EXPECT_FALSE(Exists(name));
    filter->saveDepths = 124;
    EXPECT_EQ(
        file.WriteImageFile((folder.Path() + "/no/such/folder.mem").c_str(), pixels, 2, 2, 24, 6, nullptr, nullptr, 0),
        IMAGE_ERR_CREATE);
    filter->saveFails = true;
    EXPECT_EQ(file.WriteImageFile(name.c_str(), pixels, 2, 2, 24, 6, nullptr, nullptr, 0), IMAGE_ERR_UNSUPPORTED);
    EXPECT_FALSE(Exists(name));
    filter->saveFails = false;
    EXPECT_EQ(file.WriteImageFile(name.c_str(), pixels, 2, 2, 24, 6, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(ReadAll(name), "MEMF");
}

TEST(ImageFile, WriteImageFileReplacesAFileOnlyWithAWholeImage) {
    PluginFolder folder;
    const std::string name = folder.Path() + "/picture.mem";
    folder.Write("picture.mem", "the user's picture");
    std::string log;
    cImageFile file(nullptr);
    auto* filter = new MemFilter(&log);
    file.filter = filter;
    const u8 pixels[12] = {};
    // Refused by the filter: the old file stays, and nothing else is left in the folder.
    filter->saveFails = true;
    EXPECT_EQ(file.WriteImageFile(name.c_str(), pixels, 2, 2, 24, 6, nullptr, nullptr, 0), IMAGE_ERR_UNSUPPORTED);
    EXPECT_EQ(ReadAll(name), "the user's picture");
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"picture.mem"});
    // Saved: the new image takes the name, the same single file.
    filter->saveFails = false;
    EXPECT_EQ(file.WriteImageFile(name.c_str(), pixels, 2, 2, 24, 6, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(ReadAll(name), "MEMF");
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"picture.mem"});
    // A folder of that name is not replaced, and the attempt leaves nothing behind.
    folder.MakeFolder("taken.mem");
    EXPECT_EQ(file.WriteImageFile((folder.Path() + "/taken.mem").c_str(), pixels, 2, 2, 24, 6, nullptr, nullptr, 0),
              IMAGE_ERR_CREATE);
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{"picture.mem", "taken.mem"}));
    // Nor is a read-only file.
    namespace fs = std::filesystem;
    const fs::path locked = fs::path(folder.Path()) / "picture.mem";
    fs::permissions(locked, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    filter->saveFails = false;
    const u32 readOnly = file.WriteImageFile(name.c_str(), pixels, 2, 2, 24, 6, nullptr, nullptr, 0);
    fs::permissions(locked, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(readOnly, IMAGE_ERR_CREATE);
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{"picture.mem", "taken.mem"}));
}

TEST(ImageFile, NoFilterAnswersNothing) {
    cImageFile file(nullptr);
    EXPECT_EQ(file.GetWidth(), 0);
    EXPECT_EQ(file.GetPalette(), nullptr);
    EXPECT_EQ(file.GetFilterName(), nullptr);
    EXPECT_EQ(file.GetFilterIndex(), -1);
    EXPECT_EQ(file.SelectFilterAt(0), 0);
    EXPECT_EQ(file.SelectFilterByID(1), 0);
    EXPECT_EQ(file.GetSavedSize(), 9);
    Colour c = 0;
    EXPECT_EQ(file.GetTransparentColor(&c), 0);
}

// --- through the Netpbm plug-in ---

TEST(ImageFilePlugin, PixmapLoadsAtItsOwnDepthAndSize) {
    Netpbm n;
    const std::string name = n.File("a.ppm");
    n.folder.Write(
        "a.ppm",
        Pixmap(3, 2, std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x10\x20\x30\x40\x50\x60\x70\x80\x90", 18)));
    cSurface s;
    s.Create(1, 1, Prototype(16));
    u32 id = 0;
    ASSERT_EQ(LoadImageFile(&n.manager, name.c_str(), &s, &id, 0), 1);
    EXPECT_EQ(id, 0x204D4E50u);
    EXPECT_EQ(s.GetWidth(), 3);
    EXPECT_EQ(s.GetHeight(), 2);
    EXPECT_EQ(s.GetDepth(), 24);
    u32 c = 0;
    ASSERT_EQ(s.GetPixel(0, 0, &c), 1);
    EXPECT_EQ(c, Rgb(255, 0, 0));
    ASSERT_EQ(s.GetPixel(2, 1, &c), 1);
    EXPECT_EQ(c, Rgb(0x70, 0x80, 0x90));

    // Kept at 16 bits: converted on the way.
    s.Create(1, 1, Prototype(16));
    ASSERT_EQ(LoadImageFile(&n.manager, name.c_str(), &s, nullptr, IMAGE_LOAD_KEEP_DEPTH), 1);
    EXPECT_EQ(s.GetDepth(), 16);
    ASSERT_EQ(s.GetPixel(1, 0, &c), 1);
    EXPECT_EQ(c, Rgb(0, 0xFC, 0));

    // Kept at 8 bits: the pixmap brings no palette, so it goes onto the surface's own.
    cSurface indexed;
    indexed.Create(1, 1, Prototype(8));
    LogPalette256 two{};
    two.version = 0x300;
    two.count = 3;
    two.entries[1] = {250, 0, 0, 0};
    two.entries[2] = {0, 0, 250, 0};
    ASSERT_EQ(indexed.SetPaletteFromTable(&two, 0), 1);
    ASSERT_EQ(LoadImageFile(&n.manager, name.c_str(), &indexed, nullptr, IMAGE_LOAD_KEEP_DEPTH), 1);
    EXPECT_EQ(indexed.GetDepth(), 8);
    u8* row = indexed.GetPixelPointer();
    EXPECT_EQ(row[0], 1);  // red
    EXPECT_EQ(row[2], 2);  // blue
    indexed.ReleasePixelPointer(row);

    EXPECT_EQ(CheckImageFile(&n.manager, name.c_str()), 1);
    int still = 7;
    EXPECT_EQ(GetImageFileKind(&n.manager, name.c_str(), &still), 1);
    EXPECT_EQ(still, 1);
    ImagePalette palette{};
    EXPECT_EQ(GetImageFilePalette(&n.manager, name.c_str(), &palette), 0);  // 24 bits: none
}

TEST(ImageFilePlugin, BadFilesLoadNothing) {
    Netpbm n;
    const struct {
        const char* leaf;
        std::string bytes;
    } files[] = {
        {"empty.ppm", ""},
        {"text.ppm", "hello world"},
        {"short.ppm", Pixmap(4, 4, "abc")},
        {"zero.ppm", Pixmap(0, 4, "")},
        {"huge.ppm", Pixmap(100000, 100000, "abc")},
        {"deep.ppm", "P6\n1 1\n65535\n\x01\x02\x03\x04\x05\x06"},
        {"pam.pam", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\nabc"},
        // Numbers past the int range must not wrap into small sizes (2 and 1 here, whose pixels
        // follow), nor a number end in letters.
        {"wide.pam", "P7\nWIDTH 4294967298\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nabcdef"},
        {"tall.pam", "P7\nWIDTH 2\nHEIGHT 4294967297\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nabcdef"},
        {"deep.pam", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4294967299\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nabcdef"},
        {"letters.pam", "P7\nWIDTH 2px\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nabcdef"},
        {"long.pam", "P7\nWIDTH 00000000000000000000000000000000002\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n"
                     "ENDHDR\nabcdef"},
    };
    for (const auto& f : files) {
        n.folder.Write(f.leaf, f.bytes);
        const std::string name = n.File(f.leaf);
        cSurface s;
        s.Create(2, 2, Prototype(24));
        EXPECT_EQ(LoadImageFile(&n.manager, name.c_str(), &s, nullptr, 0), 0) << f.leaf;
        EXPECT_EQ(CheckImageFile(&n.manager, name.c_str()), 0) << f.leaf;
    }
    n.folder.Write("good.pam", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nabcdef");
    cSurface good;
    good.Create(2, 2, Prototype(24));
    EXPECT_EQ(LoadImageFile(&n.manager, n.File("good.pam").c_str(), &good, nullptr, 0), 1);
    EXPECT_EQ(good.GetWidth(), 2);
    EXPECT_EQ(good.GetHeight(), 1);
    cSurface s;
    EXPECT_EQ(LoadImageFile(&n.manager, "", &s, nullptr, 0), 0);
    EXPECT_EQ(LoadImageFile(&n.manager, n.File("missing.ppm").c_str(), &s, nullptr, 0), 0);
    EXPECT_EQ(LoadImageStream(&n.manager, nullptr, &s, nullptr, 0), 0);
}

TEST(ImageFilePlugin, GreymapsBringTheirPaletteUnlessTheSurfaceKeepsItsOwn) {
    Netpbm n;
    const std::string name = n.File("g.pgm");
    // maxval 15: samples scaled to 0..255.
    n.folder.Write("g.pgm", std::string("P5\n# a comment\n2 1\n15\n") + std::string("\x00\x0F", 2));
    ImagePalette palette{};
    ASSERT_EQ(GetImageFilePalette(&n.manager, name.c_str(), &palette), 1);
    EXPECT_EQ(palette.count, 256);
    EXPECT_EQ(palette.entries[200].green, 200);

    cSurface s;
    ASSERT_EQ(LoadImageFile(&n.manager, name.c_str(), &s, nullptr, 0), 1);
    EXPECT_EQ(s.GetDepth(), 8);
    u32 c = 0;
    ASSERT_EQ(s.GetPixel(1, 0, &c), 1);
    EXPECT_EQ(c, Rgb(255, 255, 255));

    // An 8-bit surface with four colours of its own: the grey levels go to the nearest of them.
    cSurface mine;
    mine.Create(2, 1, Prototype(8));
    LogPalette256 four{};
    four.version = 0x300;
    four.count = 4;
    four.entries[0] = {0, 0, 0, 0};
    four.entries[1] = {255, 0, 0, 0};
    four.entries[2] = {250, 250, 250, 0};
    four.entries[3] = {0, 0, 255, 0};
    ASSERT_EQ(mine.SetPaletteFromTable(&four, 0), 1);
    ASSERT_EQ(LoadImageFile(&n.manager, name.c_str(), &mine, nullptr, IMAGE_LOAD_KEEP_PALETTE), 1);
    u8* row = mine.GetPixelPointer();
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[1], 2);
    mine.ReleasePixelPointer(row);
    EXPECT_EQ(mine.GetPaletteColor(1), Rgb(255, 0, 0));
}

TEST(ImageFilePlugin, SurfacesSaveAndLoadBack) {
    Netpbm n;
    test::Rng rng{42};
    for (int bits : {8, 16, 24, 32}) {
        cSurface s;
        s.Create(5, 3, Prototype(bits));
        if (bits == 8) {
            LogPalette256 grey{};
            grey.version = 0x300;
            grey.count = 256;
            for (int i = 0; i < 256; ++i)
                grey.entries[i] = {static_cast<u8>(i), static_cast<u8>(i), static_cast<u8>(i), 0};
            ASSERT_EQ(s.SetPaletteFromTable(&grey, 0), 1);
        }
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const u32 v = static_cast<u32>(rng.Next());
                if (bits == 8)
                    s.SetPixelIndex(x, y, v & 0xFF);
                else
                    s.SetPixel(x, y, v & 0xFFFFFF);
            }
        const std::string name = n.File(("s" + std::to_string(bits) + ".ppm").c_str());
        ASSERT_EQ(SaveImageFile(&n.manager, name.c_str(), &s, 0x204D4E50u), 1) << bits;
        cSurface back;
        ASSERT_EQ(LoadImageFile(&n.manager, name.c_str(), &back, nullptr, 0), 1) << bits;
        // 8 bits with a grey palette stay 8 bits; the rest come back at 24.
        EXPECT_EQ(back.GetDepth(), bits == 8 ? 8 : 24);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                u32 a = 0, b = 0;
                s.GetPixel(x, y, &a);
                back.GetPixel(x, y, &b);
                // 16-bit surfaces hold the top bits only.
                const u32 mask = bits == 16 ? 0xF8FCF8u : 0xFFFFFFu;
                EXPECT_EQ(a & mask, b & mask) << bits << " at " << x << "," << y;
            }
    }
}

// A surface that is converted for saving is saved whole, from its own first pixel, whatever
// origin its caller set on it.
TEST(ImageFilePlugin, SurfacesWithAnOriginAreSavedWhole) {
    Netpbm n;
    for (i32 bits : {16, 32, 24}) {
        cSurface s;
        s.Create(5, 3, Prototype(bits));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) s.SetPixel(x, y, Rgb(static_cast<u8>(40 * x + 8), static_cast<u8>(80 * y + 8), 200));
        if (bits == 24) ASSERT_NE(s.CreateAlpha(), nullptr);  // saved at 32 bits
        s.SetOrigin(2, 1);
        const std::string name = n.File(("origin" + std::to_string(bits) + (bits == 24 ? ".pam" : ".ppm")).c_str());
        ASSERT_EQ(SaveImageFile(&n.manager, name.c_str(), &s, 0x204D4E50u), 1) << bits;
        cSurface back;
        ASSERT_EQ(LoadImageFile(&n.manager, name.c_str(), &back, nullptr, 0), 1) << bits;
        s.SetOrigin(0, 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                u32 a = 0, b = 0;
                s.GetPixel(x, y, &a);
                back.GetPixel(x, y, &b);
                EXPECT_EQ(a & 0xF8F8F8u, b & 0xF8F8F8u) << bits << " at " << x << "," << y;
            }
    }
}

TEST(ImageFilePlugin, AlphaPlanesTravelWithThePixels) {
    Netpbm n;
    cSurface s;
    s.Create(3, 2, Prototype(24));
    s.Fill(Rgb(10, 20, 30));
    u8* alpha = s.CreateAlpha();
    ASSERT_NE(alpha, nullptr);
    const i32 step = s.GetAlphaRowStep();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) alpha[y * step + x] = static_cast<u8>(40 * (y * 3 + x) + 5);
    const std::string name = n.File("alpha.pam");
    ASSERT_EQ(SaveImageFile(&n.manager, name.c_str(), &s, 0x204D4E50u), 1);
    EXPECT_EQ(ReadAll(name).substr(0, 3), "P7\n");

    cSurface back;
    ASSERT_EQ(LoadImageFile(&n.manager, name.c_str(), &back, nullptr, 0), 1);
    EXPECT_EQ(back.GetDepth(), 32);
    ASSERT_TRUE(back.HasAlpha());
    const u8* got = back.GetAlphaPointer();
    const i32 backStep = back.GetAlphaRowStep();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(got[y * backStep + x], 40 * (y * 3 + x) + 5) << x << "," << y;
    u32 c = 0;
    back.GetPixel(2, 1, &c);
    EXPECT_EQ(c & 0xFFFFFF, Rgb(10, 20, 30));
}

TEST(ImageFilePlugin, DefaultIdentifierIsBmp) {
    cSurface s;
    s.Create(2, 2, Prototype(24));
    {
        Netpbm plain;
        EXPECT_EQ(SaveImageFile(&plain.manager, plain.File("x.ppm").c_str(), &s, 0), 0);
    }
    Netpbm n(true);
    const std::string name = n.File("x.ppm");
    ASSERT_EQ(SaveImageFile(&n.manager, name.c_str(), &s, 0), 1);
    u32 id = 0;
    cSurface back;
    ASSERT_EQ(LoadImageFile(&n.manager, name.c_str(), &back, &id, 0), 1);
    EXPECT_TRUE(id == IMAGE_FILTER_DEFAULT_ID || id == 0x204D4E50u);
    EXPECT_EQ(SaveImageFile(&n.manager, "", &s, 0), 0);
    cSurface empty;
    EXPECT_EQ(SaveImageFile(&n.manager, name.c_str(), &empty, 0), 0);
}

TEST(ImageFilePlugin, AnimationsFrameByFrame) {
    Netpbm n;
    const std::string name = n.File("anim.ppm");
    cImageFile writer(&n.manager);
    ASSERT_EQ(writer.SelectFilterByID(0x204D4E50u), 1);
    cSurface frame;
    frame.Create(2, 2, Prototype(24));
    frame.Fill(Rgb(1, 1, 1));
    ASSERT_EQ(BeginSaveImageFile(nullptr, name.c_str(), &frame, &writer, 0, 0, 0, 0), 1);
    for (u8 v : {2, 3}) {
        frame.Fill(Rgb(v, v, v));
        ASSERT_EQ(SaveNextImage(nullptr, &frame, &writer, 0), 1);
    }
    cSurface wrongSize;
    wrongSize.Create(3, 2, Prototype(24));
    EXPECT_EQ(SaveNextImage(nullptr, &wrongSize, &writer, 0), 0);
    ASSERT_EQ(EndSaveImageFile(nullptr, &writer), 1);

    // A first frame the filter refuses (a depth it does not save) leaves no file behind.
    cSurface odd;
    odd.Create(2, 2, Prototype(16));
    const std::string refused = n.File("refused.ppm");
    EXPECT_EQ(BeginSaveImageFile(nullptr, refused.c_str(), &odd, &writer, 0, 0, 0, 0), 0);
    EXPECT_FALSE(Exists(refused));

    int still = 1;
    ASSERT_EQ(GetImageFileKind(&n.manager, name.c_str(), &still), 1);
    EXPECT_EQ(still, 0);

    cImageFile reader(&n.manager);
    cSurface s;
    ASSERT_EQ(OpenImageFile(nullptr, name.c_str(), &s, &reader, 0), 1);
    EXPECT_EQ(reader.GetFrameCount(), 3);
    u32 c = 0;
    s.GetPixel(1, 1, &c);
    EXPECT_EQ(c, Rgb(1, 1, 1));
    ASSERT_EQ(ReadNextImage(nullptr, &s, &reader), 1);
    s.GetPixel(0, 0, &c);
    EXPECT_EQ(c, Rgb(2, 2, 2));
    // Back to frame 0, then on to the last, through ReadFrame.
    u8* pixels = s.GetPixelPointer();
    const i32 pitch = s.GetRowStep();
    ASSERT_EQ(reader.ReadFrame(pixels, pitch, 0), 0u);
    EXPECT_EQ(pixels[0], 1);
    ASSERT_EQ(reader.ReadFrame(pixels, pitch, 2), 0u);
    EXPECT_EQ(pixels[pitch + 5], 3);
    s.ReleasePixelPointer(pixels);
    EXPECT_EQ(ReadNextImage(nullptr, &s, &reader), 0);  // nothing after the last
    EXPECT_EQ(CloseImageFile(nullptr, &reader), 1);
    EXPECT_EQ(reader.input, nullptr);
}

TEST(ImageFilePlugin, StreamsAreReadFromWhereTheyStand) {
    Netpbm n;
    MemData data("junk" + Pixmap(1, 1, "\x01\x02\x03"));
    data.stream.Seek(4, STREAM_SEEK_SET);
    cSurface s;
    ASSERT_EQ(LoadImageStream(&n.manager, &data.stream, &s, nullptr, 0), 1);
    u32 c = 0;
    s.GetPixel(0, 0, &c);
    EXPECT_EQ(c, Rgb(1, 2, 3));
}
