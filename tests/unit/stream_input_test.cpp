// Input streams: the buffered file reader (ranges, the 16 KB buffer and the reads that bypass it,
// seeks, shared handles), the memory reader, and the value and array readers of the base.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "korvel/stream.h"
#include "support/test_support.h"

using namespace korvel;

namespace {

std::string TempPath(const char* leaf) {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    return testing::TempDir() + "korvel_" + t->test_suite_name() + "_" + t->name() + "_" + leaf;
}

std::vector<u8> Pattern(size_t n, u32 seed = 1) {
    std::vector<u8> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<u8>(rng());
    return v;
}

// A file written with the C library, removed at the end of the test.
struct TempFile {
    std::string path;
    explicit TempFile(const char* leaf, const std::vector<u8>& bytes) : path(TempPath(leaf)) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    ~TempFile() { std::remove(path.c_str()); }
};

struct Handle {
    FileHandle h;
    explicit Handle(const std::string& path) : h(FileOpen(path.c_str(), 0)) {}
    ~Handle() {
        if (h != InvalidFile()) FileClose(h);
    }
};

}  // namespace

TEST(FileInputStream, RangeLimitsSizeAndReads) {
    const auto data = Pattern(3000);
    TempFile file("range.bin", data);
    cFileInputStream s;
    ASSERT_EQ(s.Open(file.path.c_str(), 1000, 50), 0u);
    EXPECT_EQ(s.GetSize(), 50);
    EXPECT_EQ(s.GetPosition(), 0);
    std::vector<u8> got(60, 0xEE);
    u32 n = 0;
    EXPECT_EQ(s.ReadCounted(got.data(), 60, &n), ERR_END_OF_DATA);
    EXPECT_EQ(n, 50u);
    EXPECT_EQ(s.GetPosition(), 50);
    EXPECT_EQ(0, std::memcmp(got.data(), data.data() + 1000, 50));
    EXPECT_EQ(got[50], 0xEE);  // nothing past the range was delivered
    u8 b;
    EXPECT_EQ(s.ReadByte(&b), ERR_END_OF_DATA);
    ASSERT_NE(s.GetFileName(), nullptr);
    EXPECT_EQ(std::string(s.GetFileName()), file.path);
}

TEST(FileInputStream, LargeReadsBypassTheBufferAndKeepTheBytesInOrder) {
    const auto data = Pattern(100000);
    TempFile file("large.bin", data);
    cFileInputStream s;
    ASSERT_EQ(s.Open(file.path.c_str()), 0u);
    std::vector<u8> got(data.size());
    const u32 first = cFileInputStream::kBufferSize - 100;
    ASSERT_EQ(s.Read(got.data(), first), 0u);
    EXPECT_EQ(s.bufCount, 100u);
    // The 100 buffered bytes, two chunks straight into the destination, then a refill.
    ASSERT_EQ(s.Read(got.data() + first, 40000), 0u);
    EXPECT_EQ(s.GetPosition(), static_cast<i32>(first + 40000));
    EXPECT_EQ(s.bufCount, cFileInputStream::kBufferSize - (40000 - 100 - 2 * cFileInputStream::kBufferSize));
    u32 n = 0;
    EXPECT_EQ(s.ReadCounted(got.data() + first + 40000, 70000, &n), ERR_END_OF_DATA);
    EXPECT_EQ(n, 100000u - first - 40000u);
    EXPECT_EQ(got, data);
}

// Random reads, byte reads and seeks against a model of the stream: a byte vector, a position and
// the clamping rules. The case number is the seed; a failure names it.
TEST(FileInputStream, RandomOperationsMatchAModel) {
    const auto data = Pattern(70000, 7);
    TempFile file("model.bin", data);
    for (u32 seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        const bool ranged = seed % 2 == 0;
        const i32 start = ranged ? static_cast<i32>(rng() % 20000) : 0;
        const i32 length = ranged ? static_cast<i32>(rng() % 45000) + 1 : static_cast<i32>(data.size());
        cFileInputStream s;
        ASSERT_EQ(ranged ? s.Open(file.path.c_str(), start, length) : s.Open(file.path.c_str()), 0u);
        i64 pos = 0;
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
            const u32 op = rng() % 5;
            if (op == 4) {
                // A word or dword in either byte order, also across the end of the buffer.
                const u32 width = rng() % 2 ? 2 : 4;
                const bool bigEndian = rng() % 2 != 0;
                u32 expected = 0;
                for (u32 i = 0; pos + width <= length && i < width; ++i) {
                    const u32 byte = data[static_cast<size_t>(start + pos + (bigEndian ? i : width - 1 - i))];
                    expected = expected << 8 | byte;
                }
                u32 got = 0xFEEDu;
                u32 e;
                if (width == 2) {
                    u16 w = 0xFEED;
                    e = bigEndian ? s.ReadWordBE(&w) : s.ReadWord(&w);
                    got = w;
                } else {
                    e = bigEndian ? s.ReadDwordBE(&got) : s.ReadDword(&got);
                }
                if (pos + width <= length) {
                    ASSERT_EQ(e, 0u);
                    ASSERT_EQ(got, expected);
                    pos += width;
                } else {
                    // A value cut by the end: the bytes up to the end are consumed, none stored.
                    ASSERT_EQ(e, ERR_END_OF_DATA);
                    ASSERT_EQ(got, 0xFEEDu);
                    pos = length;
                }
            } else if (op == 0) {
                const u32 size = rng() % 3 == 0 ? static_cast<u32>(rng() % 40000) : static_cast<u32>(rng() % 300);
                std::vector<u8> got(size + 1, 0xA5);
                u32 n = 0;
                const u32 e = s.ReadCounted(got.data(), size, &n);
                const i64 avail = length - pos;
                const u32 want = static_cast<u32>(avail < size ? avail : size);
                ASSERT_EQ(n, want);
                ASSERT_EQ(e, want == size ? 0u : ERR_END_OF_DATA);
                ASSERT_EQ(0, std::memcmp(got.data(), data.data() + start + pos, want));
                pos += want;
            } else if (op == 1) {
                u8 b = 0;
                const u32 e = s.ReadByte(&b);
                if (pos < length) {
                    ASSERT_EQ(e, 0u);
                    ASSERT_EQ(b, data[static_cast<size_t>(start + pos)]);
                    ++pos;
                } else {
                    ASSERT_EQ(e, ERR_END_OF_DATA);
                }
            } else {
                const int origin = static_cast<int>(rng() % 3);
                const i32 offset = static_cast<i32>(rng() % 600) - 300 + (origin == 0 ? static_cast<i32>(rng() % 50000) : 0);
                i64 target = origin == 0 ? offset : origin == 1 ? pos + offset : length + offset;
                if (target < 0) target = 0;
                if (target > length) target = length;
                ASSERT_EQ(s.Seek(offset, origin), target);
                pos = target;
            }
            ASSERT_EQ(s.GetPosition(), pos);
        }
    }
}

// Two ranges of one data file read through one handle, interleaved: each stream must get its own
// bytes although the other one moved the handle in between.
TEST(FileInputStream, StreamsSharingAHandleReadTheirOwnRanges) {
    const auto data = Pattern(60000, 3);
    TempFile file("shared.bin", data);
    Handle h(file.path);
    ASSERT_NE(h.h, InvalidFile());
    cFileInputStream a, b;
    ASSERT_EQ(a.Open(h.h, 100, 40000), 0u);
    ASSERT_EQ(b.Open(h.h, 30000, 30000), 0u);
    std::vector<u8> ga(40000), gb(30000);
    size_t pa = 0, pb = 0;
    const u32 steps[] = {10, 17000, 1, 5000, 16384, 333, 20000};
    for (u32 step : steps) {
        const u32 na = static_cast<u32>(std::min<size_t>(step, ga.size() - pa));
        const u32 nb = static_cast<u32>(std::min<size_t>(step, gb.size() - pb));
        ASSERT_EQ(a.Read(ga.data() + pa, na), 0u);
        ASSERT_EQ(b.Read(gb.data() + pb, nb), 0u);
        pa += na;
        pb += nb;
    }
    ASSERT_EQ(pa, ga.size());
    ASSERT_EQ(pb, gb.size());
    EXPECT_EQ(0, std::memcmp(ga.data(), data.data() + 100, ga.size()));
    EXPECT_EQ(0, std::memcmp(gb.data(), data.data() + 30000, gb.size()));
    // The caller moving the handle does not disturb a stream either.
    cFileInputStream c;
    ASSERT_EQ(c.Open(h.h, 0, 0), 0u);
    u8 first[4];
    ASSERT_EQ(c.Read(first, 1), 0u);
    FileSeek(h.h, 50000);
    ASSERT_EQ(c.Read(first + 1, 3), 0u);
    EXPECT_EQ(0, std::memcmp(first, data.data(), 4));
}

TEST(FileInputStream, AttachStartsAtTheHandlesOffsetAndDetachUndoesTheReadAhead) {
    const auto data = Pattern(5000, 5);
    TempFile file("attach.bin", data);
    Handle h(file.path);
    ASSERT_EQ(FileSeek(h.h, 1000), 1000);
    cFileInputStream s;
    ASSERT_EQ(s.Attach(h.h), 0u);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(s.GetSize(), 5000);  // the file's whole size, not what is left after the offset
    EXPECT_EQ(s.GetFileName(), nullptr);
    u8 got[10];
    ASSERT_EQ(s.Read(got, 10), 0u);
    EXPECT_EQ(0, std::memcmp(got, data.data() + 1000, 10));
    EXPECT_EQ(s.Detach(), h.h);
    EXPECT_EQ(FileTell(h.h), 1010);
    EXPECT_EQ(s.Detach(), InvalidFile());
    EXPECT_EQ(s.Read(got, 1), ERR_END_OF_DATA);  // detached: nothing to read
}

TEST(FileInputStream, SeeksInsideTheBufferAndBeyondIt) {
    const auto data = Pattern(40000, 9);
    TempFile file("seek.bin", data);
    cFileInputStream s;
    ASSERT_EQ(s.Open(file.path.c_str()), 0u);
    u8 b = 0;
    ASSERT_EQ(s.Read(&b, 1), 0u);
    const u32 buffered = s.bufCount;
    EXPECT_EQ(s.Seek(0, STREAM_SEEK_CUR), 1);
    EXPECT_EQ(s.Seek(100, STREAM_SEEK_CUR), 101);
    EXPECT_EQ(s.bufCount, buffered - 100);  // served from the buffer
    EXPECT_EQ(s.Seek(-50, STREAM_SEEK_CUR), 51);
    EXPECT_EQ(s.bufCount, buffered - 50);
    ASSERT_EQ(s.ReadByte(&b), 0u);
    EXPECT_EQ(b, data[51]);
    EXPECT_EQ(s.Seek(-10, STREAM_SEEK_END), 39990);
    ASSERT_EQ(s.ReadByte(&b), 0u);
    EXPECT_EQ(b, data[39990]);
    EXPECT_EQ(s.Seek(-100000, STREAM_SEEK_CUR), 0);
    EXPECT_EQ(s.Seek(100000, STREAM_SEEK_SET), 40000);
    EXPECT_EQ(s.Seek(5, 7), 0);  // an unknown origin goes back to the start
    // A range without a length ends where the file does.
    cFileInputStream open;
    ASSERT_EQ(open.Open(file.path.c_str(), 10, 0), 0u);
    EXPECT_EQ(open.Seek(100, STREAM_SEEK_SET), 100);
    ASSERT_EQ(open.ReadByte(&b), 0u);
    EXPECT_EQ(b, data[110]);
    EXPECT_EQ(open.Seek(0, STREAM_SEEK_END), 40000 - 10);
}

TEST(FileInputStream, FailuresLeaveTheStreamDetached) {
    cFileInputStream s;
    u8 b;
    EXPECT_EQ(s.Read(&b, 1), ERR_END_OF_DATA);  // never attached
    EXPECT_EQ(s.Attach(InvalidFile()), 0u);
    EXPECT_EQ(s.Detach(), InvalidFile());
    EXPECT_EQ(s.Open(TempPath("missing.bin").c_str()), ERR_OPEN);

    TempFile file("oom.bin", Pattern(100));
    Handle h(file.path);
    {
        test::FailAllocations fail;
        EXPECT_EQ(s.Attach(h.h), ERR_OUT_OF_MEMORY);
    }
    EXPECT_EQ(s.file, InvalidFile());
    EXPECT_EQ(s.Read(&b, 1), ERR_END_OF_DATA);
    cFileInputStream named;
    ASSERT_EQ(named.Open(file.path.c_str()), 0u);
    ASSERT_NE(named.GetFileName(), nullptr);
    ASSERT_EQ(named.Open(h.h, 0, 10), 0u);  // a handle has no name
    EXPECT_EQ(named.GetFileName(), nullptr);
}

TEST(FileInputStream, FactoryObjectsAreReleasedThroughDelete) {
    cFileInputStream* s = cFileInputStream::Create();
    ASSERT_NE(s, nullptr);
    TempFile file("factory.bin", Pattern(10));
    ASSERT_EQ(s->Open(file.path.c_str()), 0u);
    s->Delete();  // closes the file it owns and frees the object (checked by the sanitizers)
    {
        test::FailAllocations fail;
        EXPECT_EQ(cFileInputStream::Create(), nullptr);
    }
}

TEST(MemoryInputStream, ReadsToTheEndAndSeeksClamped) {
    u8 data[100];
    for (int i = 0; i < 100; ++i) data[i] = static_cast<u8>(i);
    cMemoryInputStream s;
    ASSERT_EQ(s.Open(data, 10), 0u);
    u8 got[16] = {};
    u32 n = 0;
    EXPECT_EQ(s.ReadCounted(got, 16, &n), ERR_END_OF_DATA);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(s.GetPosition(), 10);
    EXPECT_EQ(s.Read(got, 1), ERR_END_OF_DATA);
    EXPECT_EQ(s.Read(got, 0), 0u);

    ASSERT_EQ(s.Open(data, 100), 0u);
    struct {
        i32 offset;
        int origin;
        i32 expected;
    } cases[] = {{-5, STREAM_SEEK_END, 95}, {500, STREAM_SEEK_SET, 100}, {-1, STREAM_SEEK_SET, 0},
                 {30, STREAM_SEEK_SET, 30}, {-40, STREAM_SEEK_CUR, 0},   {7, 9, 0}};
    for (const auto& c : cases) EXPECT_EQ(s.Seek(c.offset, c.origin), c.expected) << c.offset << "," << c.origin;
    s.Seek(42, STREAM_SEEK_SET);
    u8 b;
    ASSERT_EQ(s.ReadByte(&b), 0u);
    EXPECT_EQ(b, 42);
    EXPECT_EQ(s.GetSize(), 100);
}

TEST(MemoryInputStream, ReadAllocHandsOutTheDataInPlace) {
    u8 data[20] = {};
    cMemoryInputStream s;
    s.Open(data, 20);
    s.Seek(5, STREAM_SEEK_SET);
    void* block = s.ReadAlloc(10);
    EXPECT_EQ(block, data + 5);
    EXPECT_EQ(s.GetPosition(), 15);
    s.FreeAlloc(block);  // nothing to free: the caller's data is untouched
    EXPECT_EQ(s.ReadAlloc(6), nullptr);
    EXPECT_EQ(s.ReadAlloc(0), nullptr);
    EXPECT_EQ(s.GetPosition(), 15);
    EXPECT_EQ(s.Attach(nullptr), 0u);
    EXPECT_EQ(s.Detach(), InvalidFile());
    EXPECT_EQ(s.GetFileName(), nullptr);
}

TEST(MemoryInputStream, NegativeSizesReadNothing) {
    u8 data[4] = {1, 2, 3, 4};
    cMemoryInputStream s;
    s.Open(data, -8);
    u8 got[4] = {};
    EXPECT_EQ(s.Read(got, 4), ERR_END_OF_DATA);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.Allocate(-1), ERR_OUT_OF_MEMORY);
}

TEST(MemoryInputStream, AllocatedBlocksBelongToTheStream) {
    cMemoryInputStream* s = cMemoryInputStream::Create();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Allocate(8), 0u);
    std::memcpy(s->GetBuffer(), "abcdefgh", 8);
    char got[8];
    ASSERT_EQ(s->Read(got, 8), 0u);
    EXPECT_EQ(0, std::memcmp(got, "abcdefgh", 8));
    DeleteObject(s);  // frees the block and the object
    DeleteObject(nullptr);
    cMemoryInputStream t;
    test::FailAllocations fail;
    EXPECT_EQ(t.Allocate(8), ERR_OUT_OF_MEMORY);
}

TEST(InputStreamValues, ByteOrderOfTheSingleValueReaders) {
    const u8 bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
    cMemoryInputStream s;
    s.Open(bytes, sizeof bytes);
    u16 w;
    u32 d;
    i32 l;
    ASSERT_EQ(s.ReadWord(&w), 0u);
    EXPECT_EQ(w, 0x0201);
    ASSERT_EQ(s.ReadWordBE(&w), 0u);
    EXPECT_EQ(w, 0x0304);
    ASSERT_EQ(s.ReadDword(&d), 0u);
    EXPECT_EQ(d, 0x08070605u);
    ASSERT_EQ(s.ReadDwordBE(&d), 0u);
    EXPECT_EQ(d, 0x090A0B0Cu);
    s.Seek(0, STREAM_SEEK_SET);
    ASSERT_EQ(s.ReadLong(&l), 0u);
    EXPECT_EQ(l, 0x04030201);
    ASSERT_EQ(s.ReadLongBE(&l), 0u);
    EXPECT_EQ(l, 0x05060708);
    // Three bytes left: a dword read fails and stores nothing.
    s.Seek(9, STREAM_SEEK_SET);
    d = 0xDEADBEEF;
    EXPECT_EQ(s.ReadDword(&d), ERR_END_OF_DATA);
    EXPECT_EQ(d, 0xDEADBEEFu);
    s.Seek(11, STREAM_SEEK_SET);
    w = 0xBEEF;
    EXPECT_EQ(s.ReadWordBE(&w), ERR_END_OF_DATA);
    EXPECT_EQ(w, 0xBEEF);
}

TEST(InputStreamValues, ArrayReadersSwapOnlyAfterAReadThatSucceeded) {
    const u8 bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    cMemoryInputStream s;
    s.Open(bytes, sizeof bytes);
    u16 w[4];
    ASSERT_EQ(s.ReadWords(w, 2), 0u);
    EXPECT_EQ(w[0], 0x0201);
    EXPECT_EQ(w[1], 0x0403);
    ASSERT_EQ(s.ReadWordsBE(w, 2), 0u);
    EXPECT_EQ(w[0], 0x0506);
    EXPECT_EQ(w[1], 0x0708);
    s.Seek(0, STREAM_SEEK_SET);
    u32 d[2];
    ASSERT_EQ(s.ReadDwordsBE(d, 2), 0u);
    EXPECT_EQ(d[0], 0x01020304u);
    EXPECT_EQ(d[1], 0x05060708u);
    s.Seek(0, STREAM_SEEK_SET);
    i32 l[2];
    ASSERT_EQ(s.ReadLongs(l, 2), 0u);
    EXPECT_EQ(l[1], 0x08070605);
    // A short read delivers the bytes that were there, unswapped.
    s.Seek(4, STREAM_SEEK_SET);
    d[0] = d[1] = 0;
    EXPECT_EQ(s.ReadDwordsBE(d, 2), ERR_END_OF_DATA);
    EXPECT_EQ(d[0], 0x08070605u);
}

// Negative counts, or counts whose byte size passes 32 bits, would otherwise become a huge read
// length and run over the caller's array. A count of 0 is an empty read that succeeds.
TEST(InputStreamValues, ArrayReadersRefuseDegenerateCounts) {
    std::vector<u8> bytes(64, 0x11);
    {
        cMemoryInputStream s;
        s.Open(bytes.data(), static_cast<i32>(bytes.size()));
        s.Seek(64, STREAM_SEEK_SET);  // even at the end: nothing is asked for
        u32 guard[2] = {7, 7};
        EXPECT_EQ(s.ReadWords(reinterpret_cast<u16*>(guard), 0), 0u);
        EXPECT_EQ(s.ReadWordsBE(reinterpret_cast<u16*>(guard), 0), 0u);
        EXPECT_EQ(s.ReadDwords(guard, 0), 0u);
        EXPECT_EQ(s.ReadDwordsBE(guard, 0), 0u);
        EXPECT_EQ(s.ReadLongs(reinterpret_cast<i32*>(guard), 0), 0u);
        EXPECT_EQ(s.ReadLongsBE(reinterpret_cast<i32*>(guard), 0), 0u);
        EXPECT_EQ(s.GetPosition(), 64);
        EXPECT_EQ(guard[0], 7u);
    }
    const int counts[] = {-1, -2, INT_MIN, 0x40000000, 0x7FFFFFFF};
    for (int count : counts) {
        cMemoryInputStream s;
        s.Open(bytes.data(), static_cast<i32>(bytes.size()));
        u32 guard[4] = {7, 7, 7, 7};
        EXPECT_EQ(s.ReadDwords(guard, count), ERR_READ) << count;
        EXPECT_EQ(s.ReadDwordsBE(guard, count), ERR_READ) << count;
        EXPECT_EQ(s.ReadLongs(reinterpret_cast<i32*>(guard), count), ERR_READ) << count;
        EXPECT_EQ(s.ReadLongsBE(reinterpret_cast<i32*>(guard), count), ERR_READ) << count;
        if (count < 0) {
            EXPECT_EQ(s.ReadWords(reinterpret_cast<u16*>(guard), count), ERR_READ) << count;
            EXPECT_EQ(s.ReadWordsBE(reinterpret_cast<u16*>(guard), count), ERR_READ) << count;
        }
        EXPECT_EQ(s.GetPosition(), 0) << count;
        EXPECT_EQ(guard[0], 7u) << count;
    }
    // The largest word count whose size still fits: a real (short) read, not a refusal.
    cMemoryInputStream s;
    s.Open(bytes.data(), 4);
    u16 words[2];
    EXPECT_EQ(s.ReadWords(words, 0x7FFFFFFF), ERR_END_OF_DATA);
}

TEST(InputStreamValues, ReadAllocOfTheBaseCopiesAndFreesOnFailure) {
    const auto data = Pattern(30000, 11);
    TempFile file("alloc.bin", data);
    cFileInputStream s;
    ASSERT_EQ(s.Open(file.path.c_str()), 0u);
    void* block = s.ReadAlloc(20000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(0, std::memcmp(block, data.data(), 20000));
    s.FreeAlloc(block);
    EXPECT_EQ(s.ReadAlloc(20000), nullptr);  // only 10000 left: the block is freed again
    EXPECT_EQ(s.ReadAlloc(0), nullptr);
}
