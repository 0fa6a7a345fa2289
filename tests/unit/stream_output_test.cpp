// Output streams: the buffered file writer (buffer sizes, seeking back to write in place, write
// errors) and the memory writer (growth, a caller's fixed block, TakeBuffer), and the value writers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "korvel/memory.h"
#include "korvel/stream.h"
#include "support/test_support.h"

using namespace korvel;

namespace {

std::string TempPath(const char* leaf) {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    return testing::TempDir() + "korvel_" + t->test_suite_name() + "_" + t->name() + "_" + leaf;
}

std::vector<u8> ReadAll(const std::string& path) {
    std::vector<u8> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<u8>(c));
    std::fclose(f);
    return bytes;
}

std::vector<u8> Pattern(size_t n, u32 seed) {
    std::vector<u8> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<u8>(rng());
    return v;
}

struct Removed {
    std::string path;
    ~Removed() { std::remove(path.c_str()); }
};

}  // namespace

// Every buffer size, including the degenerate ones (0 and below write unbuffered; a 0-byte buffer
// used to make Write loop forever), writes the same bytes.
TEST(FileOutputStream, BufferSizesAllWriteTheSameBytes) {
    const auto data = Pattern(20000, 2);
    const i32 sizes[] = {1, 7, 4096, 16384, 100000, 0, -5};
    for (i32 bufferSize : sizes) {
        Removed file{TempPath(("buf" + std::to_string(bufferSize) + ".bin").c_str())};
        {
            cFileOutputStream s;
            ASSERT_EQ(s.Open(file.path.c_str(), bufferSize), 0u);
            EXPECT_EQ(s.buffered, bufferSize > 0 ? 1 : 0);
            std::mt19937 rng(bufferSize + 100);
            size_t done = 0;
            while (done < data.size()) {
                const size_t n = std::min<size_t>(rng() % 5000, data.size() - done);
                ASSERT_EQ(s.Write(data.data() + done, static_cast<u32>(n)), 0u);
                done += n;
                ASSERT_EQ(s.GetSize(), static_cast<i32>(done));
                ASSERT_EQ(s.GetPosition(), static_cast<i32>(done));
            }
            ASSERT_EQ(s.Flush(), 0u);
        }
        EXPECT_EQ(ReadAll(file.path), data) << "buffer size " << bufferSize;
    }
}

TEST(FileOutputStream, SeekingBackWritesInPlaceUntilTheEnd) {
    Removed file{TempPath("inplace.bin")};
    const auto data = Pattern(100, 4);
    {
        std::FILE* f = std::fopen(file.path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    FileHandle h = FileOpen(file.path.c_str(), 2);
    ASSERT_NE(h, InvalidFile());
    FileSeekEnd(h, 0);
    cFileOutputStream s;
    ASSERT_EQ(s.Open(h, 4096), 0u);
    const u8 patch[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(s.Seek(0, STREAM_SEEK_SET), 0);
    ASSERT_EQ(s.Write(patch, 10), 0u);
    // Written at once, not held in the buffer.
    auto now = ReadAll(file.path);
    ASSERT_EQ(now.size(), 100u);
    EXPECT_EQ(0, std::memcmp(now.data(), patch, 10));
    EXPECT_EQ(0, std::memcmp(now.data() + 10, data.data() + 10, 90));
    EXPECT_EQ(s.GetSize(), 100);
    EXPECT_EQ(s.GetPosition(), 10);
    // At the end buffering resumes: appended bytes wait for Flush.
    EXPECT_EQ(s.Seek(0, STREAM_SEEK_END), 100);
    ASSERT_EQ(s.Write(patch, 5), 0u);
    EXPECT_EQ(ReadAll(file.path).size(), 100u);
    EXPECT_EQ(s.GetSize(), 105);
    // Seeking back with bytes in the buffer flushes them first.
    EXPECT_EQ(s.Seek(-200, STREAM_SEEK_CUR), 0);
    EXPECT_EQ(ReadAll(file.path).size(), 105u);
    EXPECT_EQ(s.Seek(500, STREAM_SEEK_SET), 105);
    ASSERT_EQ(s.Flush(), 0u);
    FileClose(h);
}

// A handle without write access: every write path reports ERR_WRITE, the bytes that did not go out
// stay buffered, and nothing reports success.
TEST(FileOutputStream, WriteErrorsAreReported) {
    Removed file{TempPath("readonly.bin")};
    {
        std::FILE* f = std::fopen(file.path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    FileHandle h = FileOpen(file.path.c_str(), 0);
    ASSERT_NE(h, InvalidFile());
    const auto data = Pattern(50, 6);
    {
        cFileOutputStream s;
        ASSERT_EQ(s.Open(h, 16), 0u);
        EXPECT_EQ(s.Write(data.data(), 10), 0u);  // fits the buffer
        EXPECT_EQ(s.Write(data.data(), 10), ERR_WRITE);
        EXPECT_EQ(s.bufCount, 16u);
        EXPECT_EQ(s.Flush(), ERR_WRITE);
        EXPECT_EQ(s.bufCount, 16u);
        // A seek back must not drop the unwritten bytes.
        EXPECT_EQ(s.Seek(0, STREAM_SEEK_SET), s.GetPosition());
        EXPECT_EQ(s.buffered, 1);
    }
    cFileOutputStream direct;
    ASSERT_EQ(direct.Open(h, 0), 0u);
    EXPECT_EQ(direct.Write(data.data(), 5), ERR_WRITE);
    FileClose(h);
    EXPECT_TRUE(ReadAll(file.path).empty());

    cFileOutputStream none;  // never opened
    EXPECT_EQ(none.Write(data.data(), 5), ERR_WRITE);
    EXPECT_EQ(none.Flush(), 0u);
}

TEST(FileOutputStream, OpenFailuresAndAMissingBuffer) {
    cFileOutputStream s;
    const std::string bad = TempPath("no_such_dir") + "/x.bin";
    EXPECT_EQ(s.Open(bad.c_str(), 4096), ERR_CREATE);
    EXPECT_EQ(s.file, InvalidFile());

    Removed file{TempPath("nobuf.bin")};
    const auto data = Pattern(300, 8);
    {
        cFileOutputStream t;
        {
            test::FailAllocations fail([](size_t, size_t size) { return size == 4096; });
            ASSERT_EQ(t.Open(file.path.c_str(), 4096), 0u);
        }
        EXPECT_EQ(t.buffered, 0);
        ASSERT_NE(t.GetFileName(), nullptr);
        EXPECT_EQ(std::string(t.GetFileName()), file.path);
        ASSERT_EQ(t.Write(data.data(), 300), 0u);
        EXPECT_EQ(FileGetSize(t.file), 300);  // unbuffered: in the file at once
        EXPECT_EQ(t.Seek(10, STREAM_SEEK_SET), 10);
        EXPECT_EQ(t.Seek(0, STREAM_SEEK_END), 300);
        EXPECT_EQ(t.buffered, 0);  // no buffer to switch back to
    }
    EXPECT_EQ(ReadAll(file.path), data);
}

TEST(OutputStreamValues, WritersPutTheirBytesInOrder) {
    cMemoryOutputStream s;
    const u16 w = 0x0102;
    const u32 d = 0x03040506;
    const i32 l = -2;
    ASSERT_EQ(s.WriteWord(&w), 0u);
    ASSERT_EQ(s.WriteWordBE(&w), 0u);
    ASSERT_EQ(s.WriteDword(&d), 0u);
    ASSERT_EQ(s.WriteDwordBE(&d), 0u);
    ASSERT_EQ(s.WriteLong(&l), 0u);
    const u8 expected[] = {0x02, 0x01, 0x01, 0x02, 0x06, 0x05, 0x04, 0x03, 0x03, 0x04, 0x05, 0x06, 0xFE, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(s.GetSize(), static_cast<i32>(sizeof expected));
    EXPECT_EQ(0, std::memcmp(s.start, expected, sizeof expected));
}

TEST(MemoryOutputStream, GrowsInWholeStepsAndTrimsWhenTaken) {
    cMemoryOutputStream s;
    const auto data = Pattern(513, 10);
    ASSERT_EQ(s.Write(data.data(), 1), 0u);
    EXPECT_EQ(s.capacity, 512);
    ASSERT_EQ(s.Write(data.data() + 1, 512), 0u);
    EXPECT_EQ(s.capacity, 1024);
    EXPECT_EQ(s.GetSize(), 513);
    void* block = s.TakeBuffer();
    ASSERT_NE(block, nullptr);
    EXPECT_GE(BlockSize(block), 513u);
    EXPECT_EQ(0, std::memcmp(block, data.data(), 513));
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(s.capacity, 0);
    cMemoryOutputStream::FreeBuffer(block);
    cMemoryOutputStream::FreeBuffer(nullptr);
    // The stream is usable again after TakeBuffer.
    ASSERT_EQ(s.Write(data.data(), 3), 0u);
    EXPECT_EQ(s.GetSize(), 3);
}

// A growth step of 0 or less used to divide by zero on the first write: it means 512.
TEST(MemoryOutputStream, DegenerateGrowthStepsMeanTheDefault) {
    const i32 steps[] = {0, -1, -4096};
    for (i32 step : steps) {
        cMemoryOutputStream s;
        ASSERT_EQ(s.Open(step), 0u);
        EXPECT_EQ(s.growth, 512) << step;
        const u8 byte = 1;
        ASSERT_EQ(s.Write(&byte, 1), 0u) << step;
        EXPECT_EQ(s.capacity, 512) << step;
    }
    cMemoryOutputStream s;
    ASSERT_EQ(s.Open(100), 0u);
    std::vector<u8> bytes(250, 3);
    ASSERT_EQ(s.Write(bytes.data(), 250), 0u);
    EXPECT_EQ(s.capacity, 300);
}

TEST(MemoryOutputStream, FixedBlockNeverGrowsOrOverflows) {
    u8 block[24];
    std::memset(block, 0xCC, sizeof block);
    cMemoryOutputStream s;
    ASSERT_EQ(s.Open(block + 4, 16), 0u);
    const auto data = Pattern(17, 12);
    ASSERT_EQ(s.Write(data.data(), 10), 0u);
    EXPECT_EQ(s.Write(data.data(), 7), ERR_BUFFER_FULL);  // would end at byte 17
    EXPECT_EQ(s.GetSize(), 10);
    EXPECT_EQ(s.GetPosition(), 10);
    ASSERT_EQ(s.Write(data.data(), 6), 0u);
    EXPECT_EQ(s.Write(data.data(), 1), ERR_BUFFER_FULL);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(block[i], 0xCC);
        EXPECT_EQ(block[20 + i], 0xCC);
    }
    // Seeking rewrites in place but never extends.
    EXPECT_EQ(s.Seek(2, STREAM_SEEK_SET), 2);
    ASSERT_EQ(s.Write(data.data(), 3), 0u);
    EXPECT_EQ(s.GetSize(), 16);
    EXPECT_EQ(s.Seek(100, STREAM_SEEK_SET), 16);
    EXPECT_EQ(s.Seek(-4, STREAM_SEEK_END), 12);
    EXPECT_EQ(s.Seek(-20, STREAM_SEEK_CUR), 0);
    EXPECT_EQ(s.Seek(3, 5), 0);
    // The caller's block stays the caller's.
    void* memory = nullptr;
    ASSERT_TRUE(AllocRetry(sizeof(cMemoryOutputStream), &memory));
    auto* owned = new (memory) cMemoryOutputStream;
    owned->Open(block, 8);
    DeleteObject(owned);  // must not free block (the sanitizers would see it)
    EXPECT_EQ(block[4], data[0]);
}

TEST(MemoryOutputStream, FailedGrowthKeepsTheData) {
    cMemoryOutputStream s;
    const auto data = Pattern(600, 14);
    ASSERT_EQ(s.Write(data.data(), 100), 0u);
    {
        test::FailAllocations fail;
        EXPECT_EQ(s.Write(data.data(), 600), ERR_OUT_OF_MEMORY);
    }
    EXPECT_EQ(s.GetSize(), 100);
    EXPECT_EQ(0, std::memcmp(s.start, data.data(), 100));
    cMemoryOutputStream t;
    test::FailAllocations fail;
    EXPECT_EQ(t.Open(64), ERR_OUT_OF_MEMORY);
    const u8 b = 0;
    EXPECT_EQ(t.Write(&b, 1), ERR_OUT_OF_MEMORY);  // no block was stored: nothing is written to null
}

// Reopening gives back the stream's own block (the leak checker sees one that is dropped) and
// never the caller's.
TEST(MemoryOutputStream, ReopeningFreesOnlyTheStreamsOwnBlock) {
    const auto data = Pattern(700, 15);
    u8 fixed[16] = {};
    cMemoryOutputStream s;
    ASSERT_EQ(s.Write(data.data(), 700), 0u);  // a block of the stream's own
    ASSERT_EQ(s.Open(64), 0u);
    EXPECT_EQ(s.GetSize(), 0);
    ASSERT_EQ(s.Write(data.data(), 100), 0u);
    ASSERT_EQ(s.Open(fixed, sizeof fixed), 0u);
    ASSERT_EQ(s.Write(data.data(), 16), 0u);
    EXPECT_EQ(0, std::memcmp(fixed, data.data(), 16));
    ASSERT_EQ(s.Open(32), 0u);  // the caller's block is left alone
    ASSERT_EQ(s.Write(data.data(), 40), 0u);
    EXPECT_EQ(s.capacity, 64);
    EXPECT_EQ(0, std::memcmp(s.start, data.data(), 40));
    EXPECT_EQ(0, std::memcmp(fixed, data.data(), 16));
}
