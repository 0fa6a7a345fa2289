// The plain file functions: opening modes, reads and writes with their error codes, positions,
// length-prefixed blocks, existence tests with wildcards, and both path separators.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "korvel/stream.h"
#include "support/test_support.h"

using namespace korvel;

namespace {

std::string TempPath(const char* leaf) {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    return testing::TempDir() + "korvel_" + t->test_suite_name() + "_" + t->name() + "_" + leaf;
}

void WriteBytes(const std::string& path, const std::vector<u8>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

struct Removed {
    std::string path;
    ~Removed() { std::remove(path.c_str()); }
};

std::string WithSeparator(std::string path, char from, char to) {
    for (char& c : path)
        if (c == from) c = to;
    return path;
}

}  // namespace

TEST(FileFunctions, CreateWriteReadAndPosition) {
    Removed file{TempPath("rw.bin")};
    FileHandle h = FileCreate(file.path.c_str());
    ASSERT_NE(h, InvalidFile());
    ASSERT_EQ(FileWrite(h, "0123456789", 10), 0u);
    EXPECT_EQ(FileTell(h), 10);
    EXPECT_EQ(FileGetSize(h), 10);
    EXPECT_EQ(FileTell(h), 10);  // the size query leaves the offset alone
    EXPECT_EQ(FileSeek(h, 3), 3);
    char got[8] = {};
    ASSERT_EQ(FileRead(h, got, 4), 0u);
    EXPECT_EQ(std::string(got, 4), "3456");
    EXPECT_EQ(FileSeekCurrent(h, -2), 5);
    EXPECT_EQ(FileSeekEnd(h, -1), 9);
    EXPECT_EQ(FileRead(h, got, 4), ERR_END_OF_DATA);
    EXPECT_EQ(got[0], '9');
    EXPECT_EQ(FileReadCount(h, got, 4), 0);
    EXPECT_EQ(FileSeek(h, -1), -1);
    EXPECT_EQ(FileSeekCurrent(h, -100), -1);
    EXPECT_EQ(FileClose(h), 1);

    // Truncating an existing file.
    h = FileCreate(file.path.c_str());
    ASSERT_NE(h, InvalidFile());
    EXPECT_EQ(FileGetSize(h), 0);
    FileClose(h);
}

TEST(FileFunctions, OpenModesGiveTheirAccess) {
    Removed file{TempPath("modes.bin")};
    WriteBytes(file.path, {1, 2, 3, 4});
    EXPECT_EQ(FileOpen(TempPath("missing.bin").c_str(), 0), InvalidFile());
    u8 b[4];
    struct Case {
        int mode;
        bool reads;
        bool writes;
    } cases[] = {{0, true, false}, {1, false, true}, {2, true, true}, {0x40, true, false}, {0x42, true, false}};
    for (const Case& c : cases) {
        FileHandle h = FileOpen(file.path.c_str(), c.mode);
        ASSERT_NE(h, InvalidFile()) << c.mode;
        EXPECT_EQ(FileRead(h, b, 1), c.reads ? 0u : ERR_READ) << c.mode;
        EXPECT_EQ(FileReadCount(h, b, 1), c.reads ? 1 : -1) << c.mode;
        FileSeek(h, 0);
        EXPECT_EQ(FileWrite(h, b, 1), c.writes ? 0u : ERR_WRITE) << c.mode;
        FileClose(h);
    }
}

TEST(FileFunctions, ClosedHandlesFailCleanly) {
    Removed file{TempPath("closed.bin")};
    WriteBytes(file.path, {1, 2, 3});
    FileHandle h = FileOpen(file.path.c_str(), 2);
    ASSERT_NE(h, InvalidFile());
    ASSERT_EQ(FileClose(h), 1);
    u8 b[3];
    EXPECT_EQ(FileRead(h, b, 3), ERR_READ);
    EXPECT_EQ(FileWrite(h, b, 3), ERR_WRITE);
    EXPECT_EQ(FileTell(h), -1);
    EXPECT_EQ(FileGetSize(h), -1);
    EXPECT_EQ(FileRead(InvalidFile(), b, 3), ERR_READ);
    EXPECT_EQ(FileWrite(nullptr, b, 3), ERR_WRITE);
}

TEST(FileFunctions, LengthPrefixedBlocks) {
    Removed file{TempPath("blocks.bin")};
    const std::vector<u8> bytes = {5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o',  // 4-byte length
                                   3, 0, 'a', 'b', 'c',                  // 2-byte length
                                   3, 0, 'x', 'y', 'z',                  // string
                                   0, 0,                                 // empty string
                                   0xF0, 0xFF, 0xFF, 0x7F, 'q'};         // a length the file cannot hold
    WriteBytes(file.path, bytes);
    FileHandle h = FileOpen(file.path.c_str(), 0);
    ASSERT_NE(h, InvalidFile());
    void* block = nullptr;
    ASSERT_EQ(FileReadBlock(h, &block), 0u);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(0, std::memcmp(block, "hello", 5));
    std::free(block);
    ASSERT_EQ(FileReadBlock16(h, &block), 0u);
    EXPECT_EQ(0, std::memcmp(block, "abc", 3));
    std::free(block);
    char* text = nullptr;
    ASSERT_EQ(FileReadString(h, &text), 0u);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "xyz");
    std::free(text);
    ASSERT_EQ(FileReadString(h, &text), 0u);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    std::free(text);
    block = reinterpret_cast<void*>(1);
    EXPECT_EQ(FileReadBlock(h, &block), ERR_END_OF_DATA);
    EXPECT_EQ(block, nullptr);
    // The length itself cut short.
    EXPECT_EQ(FileReadBlock16(h, &block), ERR_END_OF_DATA);
    EXPECT_EQ(block, nullptr);
    FileClose(h);
}

TEST(FileFunctions, BlockReadersReportAFailedAllocation) {
    Removed file{TempPath("oom.bin")};
    WriteBytes(file.path, {2, 0, 'o', 'k'});
    FileHandle h = FileOpen(file.path.c_str(), 0);
    ASSERT_NE(h, InvalidFile());
    char* text = reinterpret_cast<char*>(1);
    {
        test::FailAllocations fail;
        EXPECT_EQ(FileReadString(h, &text), ERR_OUT_OF_MEMORY);
    }
    EXPECT_EQ(text, nullptr);
    FileClose(h);
}

TEST(FileFunctions, ExistenceWithWildcards) {
    Removed a{TempPath("abc.dat")};
    WriteBytes(a.path, {1});
    const std::string prefix = TempPath("");
    EXPECT_EQ(FileExists(a.path.c_str()), 1);
    EXPECT_EQ(FileExists(TempPath("abd.dat").c_str()), 0);
    EXPECT_EQ(FileExists((prefix + "*.dat").c_str()), 1);
    EXPECT_EQ(FileExists((prefix + "a?c.*").c_str()), 1);
    EXPECT_EQ(FileExists((prefix + "*.xyz").c_str()), 0);
    EXPECT_EQ(FileExists((prefix + "a?.dat").c_str()), 0);
    EXPECT_EQ(FileExists(nullptr), 0);
    EXPECT_EQ(FileExists(""), 0);
}

// Callers' data spell paths the Windows way; both separators name the same file everywhere.
TEST(FileFunctions, BothSeparatorsNameTheSameFile) {
    Removed file{TempPath("sep.bin")};
    WriteBytes(file.path, {7, 8, 9});
    const std::string back = WithSeparator(file.path, '/', '\\');
    const std::string forward = WithSeparator(file.path, '\\', '/');
    for (const std::string& name : {back, forward}) {
        FileHandle h = FileOpen(name.c_str(), 0);
        ASSERT_NE(h, InvalidFile()) << name;
        u8 b[3];
        EXPECT_EQ(FileRead(h, b, 3), 0u);
        EXPECT_EQ(b[2], 9);
        FileClose(h);
        EXPECT_EQ(FileExists(name.c_str()), 1) << name;
    }
    cFileInputStream s;
    EXPECT_EQ(s.Open(back.c_str()), 0u);
}

// Two streams over one handle on two threads (as the sound timer refills from a file while the
// caller reads another piece of it): each system read is a seek and a read, and another thread's
// seek between the two would hand one stream the other's bytes.
TEST(FileFunctions, StreamsOverOneHandleReadTheirOwnBytesOnTwoThreads) {
    Removed file{TempPath("shared.bin")};
    constexpr u32 kHalf = 1u << 15;
    std::vector<u8> bytes(2 * kHalf);
    for (u32 i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(i < kHalf ? (i * 7) : ~(i * 13));
    WriteBytes(file.path, bytes);
    const FileHandle handle = FileOpen(file.path.c_str(), 0);
    ASSERT_NE(handle, InvalidFile());
    auto reader = [&](i32 start, int* wrong) {
        cFileInputStream* in = cFileInputStream::Create();
        if (in == nullptr || in->Attach(handle, start, static_cast<i32>(kHalf)) != 0) {
            ++*wrong;
            return;
        }
        for (int i = 0; i < 3000; ++i) {
            // Near the end of the range: every read is a short system read of its own.
            const i32 at = static_cast<i32>(kHalf) - 8 - 8 * (i % 50);
            u8 got[8] = {};
            in->Seek(at, STREAM_SEEK_SET);
            if (in->Read(got, 8) != 0 || std::memcmp(got, &bytes[static_cast<u32>(start + at)], 8) != 0) ++*wrong;
        }
        in->Detach();
        in->Delete();
    };
    int wrongA = 0, wrongB = 0;
    std::thread a(reader, 0, &wrongA);
    std::thread b(reader, static_cast<i32>(kHalf), &wrongB);
    a.join();
    b.join();
    EXPECT_EQ(wrongA, 0);
    EXPECT_EQ(wrongB, 0);
    FileClose(handle);
}
