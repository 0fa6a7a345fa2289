// Files of the headless platform against real failures of the system: a full disk (/dev/full), a
// file size limit, a file this process may not write, and handles that were closed or never
// existed; plus the name rules (both separators, nothing else interpreted).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "korvel/compress.h"
#include "korvel/stream.h"
#include "korvel/surface.h"
#include "platform/plat_files.h"

using namespace korvel;

namespace {

std::string TempPath(const char* leaf) {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    return testing::TempDir() + "korvel_" + t->test_suite_name() + "_" + t->name() + "_" + leaf;
}

cSurface* Prototype(i32 bits) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, 0, 0);
    return p;
}

std::string ReadText(const std::string& path) {
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return text;
    int c;
    while ((c = std::fgetc(f)) != EOF) text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
}

// While alive, this thread opens files as an unprivileged user: root's permission override does
// not apply, so a file without write permission really cannot be written.
class AsOtherUser {
public:
    AsOtherUser() : saved_(static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)))) {
        if (saved_ == 0) setfsuid(65534);
    }
    ~AsOtherUser() {
        if (saved_ == 0) setfsuid(0);
    }

private:
    uid_t saved_;
};

}  // namespace

TEST(HeadlessFiles, AFullDiskIsReportedAsSuch) {
    FileHandle h = FileCreate("/dev/full");
    ASSERT_NE(h, InvalidFile()) << "/dev/full cannot be opened here";
    const std::vector<u8> data(10000, 7);
    EXPECT_EQ(FileWrite(h, data.data(), 100), ERR_DISK_FULL);
    {
        cFileOutputStream s;
        ASSERT_EQ(s.Open(h, 4096), 0u);
        EXPECT_EQ(s.Write(data.data(), 100), 0u);  // buffered
        EXPECT_EQ(s.Flush(), ERR_DISK_FULL);
        EXPECT_EQ(s.Write(data.data(), 5000), ERR_DISK_FULL);
    }
    // The small compressed output goes out only in the final flush.
    EXPECT_EQ(CompressMemory(h, data.data(), 1000, 6), ERR_DISK_FULL);
    FileClose(h);

    cSurface s;
    s.Create(8, 8, Prototype(24));
    EXPECT_EQ(s.SaveBmpFile("/dev/full", 0), 0);
    EXPECT_EQ(s.GetLastError(), ERR_DISK_FULL);
    struct stat st;
    EXPECT_EQ(::stat("/dev/full", &st), 0) << "the device must not be deleted after the failure";
    h = FileCreate("/dev/full");
    EXPECT_EQ(s.SaveDibHandle(h, 0), 0);
    EXPECT_EQ(s.GetLastError(), ERR_DISK_FULL);
    FileClose(h);
}

// A write that passes the process's file size limit stops short, then fails with EFBIG: both are
// a full disk to the caller, and a failed SaveBmpFile leaves no truncated bitmap behind.
TEST(HeadlessFiles, AFileSizeLimitStopsWritesShort) {
    const std::string path = TempPath("limit.bin");
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    FileHandle h = FileCreate(path.c_str());
    std::vector<u8> data(5000, 1);
    const u32 e = FileWrite(h, data.data(), 5000);
    const i32 size = FileGetSize(h);
    FileClose(h);
    cSurface s;
    s.Create(40, 40, Prototype(24));
    const std::string bmp = TempPath("limit.bmp");
    const int saved_ok = s.SaveBmpFile(bmp.c_str(), 0);
    const u32 bmpError = s.GetLastError();
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_EQ(e, ERR_DISK_FULL);
    EXPECT_EQ(size, 1000);
    EXPECT_EQ(saved_ok, 0);
    EXPECT_EQ(bmpError, ERR_DISK_FULL);
    EXPECT_EQ(FileExists(bmp.c_str()), 0);
    std::remove(path.c_str());
}

// A flush that stops short keeps only the bytes that did not reach the file: the next flush, once
// there is room, writes those and the file holds every byte once, in order.
TEST(HeadlessFiles, AFlushThatStopsShortKeepsOnlyTheRest) {
    const std::string path = TempPath("short.bin");
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    std::string data;
    for (int i = 0; i < 3000; ++i) data.push_back(static_cast<char>('a' + i % 26));
    u32 first = 0, second = 0, third = 0, fourth = 0;
    {
        cFileOutputStream s;
        ASSERT_EQ(s.Open(path.c_str(), 4096), 0u);
        EXPECT_EQ(s.Write(data.data(), 2000), 0u);  // buffered
        rlimit small = saved;
        small.rlim_cur = 1000;
        setrlimit(RLIMIT_FSIZE, &small);
        first = s.Flush();
        second = s.Write(data.data() + 2000, 1000);  // after the 1000 bytes left over
        small.rlim_cur = 1500;
        setrlimit(RLIMIT_FSIZE, &small);
        third = s.Flush();
        setrlimit(RLIMIT_FSIZE, &saved);
        fourth = s.Flush();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(first, ERR_DISK_FULL);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(third, ERR_DISK_FULL);
    EXPECT_EQ(fourth, 0u);
    EXPECT_EQ(ReadText(path), data);
    std::remove(path.c_str());
}

TEST(HeadlessFiles, AFileThisProcessMayNotWrite) {
    const std::string path = TempPath("readonly.bmp");
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("keep me, I am the old file", f);
        std::fclose(f);
    }
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    cSurface s;
    s.Create(4, 4, Prototype(24));
    {
        AsOtherUser other;
        if (FileOpen(path.c_str(), 1) != InvalidFile()) {
            std::remove(path.c_str());
            GTEST_SKIP() << "this process may write any file (privileges could not be dropped)";
        }
        EXPECT_EQ(FileCreate(path.c_str()), InvalidFile());
        EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
        EXPECT_EQ(s.SaveBmpFile(path.c_str(), 0), 0);
        EXPECT_EQ(s.GetLastError(), ERR_CREATE);
        cFileOutputStream out;
        EXPECT_EQ(out.Open(path.c_str(), 4096), ERR_CREATE);
        // Readable still.
        cSurface t;
        t.Create(1, 1, Prototype(24));
        EXPECT_EQ(t.LoadBmpFile(path.c_str(), 0), 0);
        EXPECT_EQ(t.GetLastError(), ERR_BAD_FORMAT);
    }
    EXPECT_EQ(ReadText(path), "keep me, I am the old file");
    std::remove(path.c_str());
}

TEST(HeadlessFiles, HandlesAreChecked) {
    const std::string path = TempPath("handles.bin");
    FileHandle h = FileCreate(path.c_str());
    ASSERT_NE(h, InvalidFile());
    ASSERT_EQ(FileClose(h), 1);
    EXPECT_EQ(FileClose(h), 0);  // a second close is refused, not passed to some other file
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
    u8 b[4];
    EXPECT_EQ(FileWrite(h, b, 4), ERR_WRITE);
    EXPECT_EQ(FileRead(h, b, 4), ERR_READ);
    // Handles are never descriptors: descriptor 0 (standard input) is not reachable as a handle.
    for (std::uintptr_t made_up : {std::uintptr_t{0}, std::uintptr_t{1}, std::uintptr_t{4}, std::uintptr_t{0x1234567}}) {
        FileHandle fake = reinterpret_cast<FileHandle>(made_up);
        EXPECT_EQ(FileRead(fake, b, 1), ERR_READ);
        EXPECT_EQ(FileTell(fake), -1);
    }
    cFileInputStream s;
    EXPECT_EQ(s.Attach(h), 0u);
    EXPECT_EQ(s.Read(b, 1), ERR_END_OF_DATA);
    // A directory is no file.
    EXPECT_EQ(FileOpen(testing::TempDir().c_str(), 0), InvalidFile());
    std::remove(path.c_str());
}

// Both separators, and nothing else: no environment, no home directory, no shell patterns.
TEST(HeadlessFiles, NamesAreTakenLiterally) {
    const std::string dir = TempPath("dir");
    ::mkdir(dir.c_str(), 0755);
    std::string windowsStyle = dir + "\\sub";
    ::mkdir((dir + "/sub").c_str(), 0755);
    windowsStyle += "\\file.bin";
    FileHandle h = FileCreate(windowsStyle.c_str());
    ASSERT_NE(h, InvalidFile());
    FileWrite(h, "x", 1);
    FileClose(h);
    EXPECT_EQ(ReadText(dir + "/sub/file.bin"), "x");
    EXPECT_EQ(FileExists((dir + "\\sub\\*.bin").c_str()), 1);
    EXPECT_EQ(FileExists((dir + "\\sub\\[f]ile.bin").c_str()), 0);  // brackets are no pattern

    for (const char* leaf : {"$HOME", "~", "a*b", "`id`", "x;y"}) {
        const std::string name = dir + "/" + leaf;
        h = FileCreate(name.c_str());
        ASSERT_NE(h, InvalidFile()) << leaf;
        FileClose(h);
        struct stat st;
        EXPECT_EQ(::stat(name.c_str(), &st), 0) << leaf << " was not created under its own name";
        std::remove(name.c_str());
    }
    std::remove((dir + "/sub/file.bin").c_str());
    ::rmdir((dir + "/sub").c_str());
    ::rmdir(dir.c_str());
}
