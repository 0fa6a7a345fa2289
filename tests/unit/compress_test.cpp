// Compression: round trips through the streams, levels, agreement with zlib itself, damaged and
// truncated input, bounded output, allocation failures and the handle variants.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "korvel/compress.h"
#include "korvel/stream.h"
#include "support/test_support.h"

using namespace korvel;

namespace {

std::string TempPath(const char* leaf) {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    return testing::TempDir() + "korvel_" + t->test_suite_name() + "_" + t->name() + "_" + leaf;
}

// Random bytes over a small alphabet with runs: compressible, but not trivially.
std::vector<u8> Sample(size_t n, u32 seed) {
    std::vector<u8> v(n);
    std::mt19937 rng(seed);
    size_t i = 0;
    while (i < n) {
        const u8 value = static_cast<u8>(rng() % 16);
        size_t run = 1 + rng() % 12;
        while (run-- > 0 && i < n) v[i++] = value;
    }
    return v;
}

std::vector<u8> Noise(size_t n, u32 seed) {
    std::vector<u8> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<u8>(rng());
    return v;
}

std::vector<u8> Compress(const std::vector<u8>& data, i32 level, u32* error = nullptr) {
    cMemoryInputStream in;
    in.Open(data.data(), static_cast<i32>(data.size()));
    cMemoryOutputStream out;
    const u32 e = CompressStream(&out, &in, static_cast<i32>(data.size()), level);
    if (error != nullptr) *error = e;
    EXPECT_EQ(e, 0u);
    return std::vector<u8>(out.start, out.start + out.GetSize());
}

u32 Decompress(const std::vector<u8>& packed, std::vector<u8>* result, i32 length = -2) {
    cMemoryInputStream in;
    in.Open(packed.data(), static_cast<i32>(packed.size()));
    cMemoryOutputStream out;
    const u32 e = DecompressStream(&out, &in, length == -2 ? static_cast<i32>(packed.size()) : length);
    result->assign(out.start, out.start + out.GetSize());
    return e;
}

std::vector<u8> ZlibInflate(const std::vector<u8>& packed, size_t expected) {
    std::vector<u8> out(expected + 1);
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
    out.resize(size);
    return out;
}

}  // namespace

TEST(Compression, RoundTripsAndZlibReadsTheOutput) {
    const size_t sizes[] = {0, 1, 8191, 8192, 8193, 30000, 200000};
    const i32 levels[] = {-1, 0, 1, 6, 9};
    for (size_t size : sizes) {
        for (i32 level : levels) {
            SCOPED_TRACE("size " + std::to_string(size) + " level " + std::to_string(level));
            const auto data = size % 2 ? Noise(size, static_cast<u32>(size)) : Sample(size, static_cast<u32>(size));
            const auto packed = Compress(data, level);
            ASSERT_GE(packed.size(), 6u);               // header and checksum at least
            EXPECT_EQ(packed[0] & 0x0F, 8);             // deflate
            EXPECT_EQ((packed[0] << 8 | packed[1]) % 31, 0);
            EXPECT_EQ(ZlibInflate(packed, size), data);
            std::vector<u8> back;
            ASSERT_EQ(Decompress(packed, &back), 0u);
            EXPECT_EQ(back, data);
        }
    }
}

TEST(Compression, LevelsOutsideTheRangeAreClamped) {
    const auto data = Sample(50000, 3);
    EXPECT_EQ(Compress(data, 12), Compress(data, 9));
    EXPECT_EQ(Compress(data, -5), Compress(data, 0));
    EXPECT_EQ(Compress(data, -1), Compress(data, 6));
    // Level 0 stores: the output is larger than the input.
    EXPECT_GT(Compress(data, -5).size(), data.size());
}

TEST(Compression, ReadsWhatZlibWrote) {
    const auto data = Sample(100000, 5);
    std::vector<u8> packed(compressBound(static_cast<uLong>(data.size())));
    uLongf size = static_cast<uLongf>(packed.size());
    ASSERT_EQ(compress(packed.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
    packed.resize(size);
    std::vector<u8> back;
    ASSERT_EQ(Decompress(packed, &back), 0u);
    EXPECT_EQ(back, data);
    // -1 stands for the whole input stream; bytes after the zlib stream are left alone.
    packed.insert(packed.end(), {1, 2, 3});
    ASSERT_EQ(Decompress(packed, &back, -1), 0u);
    EXPECT_EQ(back, data);
}

TEST(Compression, EmptyInputIsAValidEmptyStream) {
    const auto packed = Compress({}, -1);
    EXPECT_TRUE(ZlibInflate(packed, 0).empty());
    std::vector<u8> back(1);
    ASSERT_EQ(Decompress(packed, &back), 0u);
    EXPECT_TRUE(back.empty());
}

// Damaged data of every kind fails with ERR_DATA; cut-short data too, instead of the success the
// final drain used to report when the stream simply stopped.
TEST(Compression, DamagedAndTruncatedDataFail) {
    const auto data = Sample(40000, 7);
    const auto packed = Compress(data, 6);
    struct Case {
        const char* what;
        std::vector<u8> bytes;
    };
    std::vector<Case> cases;
    auto flipped = packed;
    flipped[flipped.size() / 2] ^= 0x5A;
    cases.push_back({"byte changed in the middle", flipped});
    auto checksum = packed;
    checksum.back() ^= 1;
    cases.push_back({"checksum changed", checksum});
    auto header = packed;
    header[0] = 0x79;
    cases.push_back({"bad header", header});
    cases.push_back({"header only", std::vector<u8>(packed.begin(), packed.begin() + 2)});
    cases.push_back({"cut in half", std::vector<u8>(packed.begin(), packed.begin() + packed.size() / 2)});
    cases.push_back({"checksum missing", std::vector<u8>(packed.begin(), packed.end() - 4)});
    cases.push_back({"last byte missing", std::vector<u8>(packed.begin(), packed.end() - 1)});
    cases.push_back({"empty", {}});
    cases.push_back({"not zlib", Noise(5000, 9)});
    for (const Case& c : cases) {
        std::vector<u8> back;
        EXPECT_EQ(Decompress(c.bytes, &back), ERR_DATA) << c.what;
    }
    // A length beyond the data: the stream layer's end-of-data code.
    std::vector<u8> back;
    auto half = std::vector<u8>(packed.begin(), packed.begin() + packed.size() / 2);
    EXPECT_EQ(Decompress(half, &back, static_cast<i32>(packed.size())), ERR_END_OF_DATA);
}

TEST(Compression, BoundedOutputNeverOverflows) {
    const auto data = Sample(30000, 11);
    const auto packed = Compress(data, 6);
    std::vector<u8> block(data.size() + 64, 0xCD);
    const i32 capacities[] = {0, 1, 8191, 8192, 29999};
    for (i32 capacity : capacities) {
        std::fill(block.begin(), block.end(), 0xCD);
        cMemoryInputStream in;
        in.Open(packed.data(), static_cast<i32>(packed.size()));
        i32 produced = -1;
        EXPECT_EQ(DecompressToBuffer(block.data(), capacity, &in, -1, &produced), ERR_BUFFER_FULL) << capacity;
        EXPECT_LE(produced, capacity);
        EXPECT_EQ(0, std::memcmp(block.data(), data.data(), static_cast<size_t>(produced)));
        for (size_t i = static_cast<size_t>(capacity); i < block.size(); ++i) ASSERT_EQ(block[i], 0xCD) << capacity;
    }
    cMemoryInputStream in;
    in.Open(packed.data(), static_cast<i32>(packed.size()));
    i32 produced = 0;
    ASSERT_EQ(DecompressToBuffer(block.data(), static_cast<i32>(data.size()), &in, -1, &produced), 0u);
    EXPECT_EQ(produced, static_cast<i32>(data.size()));
    EXPECT_EQ(0, std::memcmp(block.data(), data.data(), data.size()));
    EXPECT_EQ(block[data.size()], 0xCD);
}

// Seeded mutations of a valid stream: each decompression into a bounded block either succeeds or
// fails with a code, never writes outside the block (the sanitizers watch), never reports success
// with other data than a checksum-valid stream can give.
TEST(Compression, MutatedStreamsFailCleanly) {
    const auto data = Sample(20000, 13);
    const auto packed = Compress(data, 9);
    std::vector<u8> block(data.size());
    for (u32 seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        auto bytes = packed;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < edits; ++i) bytes[rng() % bytes.size()] = static_cast<u8>(rng());
        if (rng() % 3 == 0) bytes.resize(rng() % bytes.size());
        cMemoryInputStream in;
        in.Open(bytes.data(), static_cast<i32>(bytes.size()));
        i32 produced = 0;
        const u32 e = DecompressToBuffer(block.data(), static_cast<i32>(block.size()), &in, -1, &produced);
        ASSERT_TRUE(e == 0 || e == ERR_DATA || e == ERR_BUFFER_FULL) << "seed " << seed << " code " << e;
        ASSERT_LE(produced, static_cast<i32>(block.size())) << "seed " << seed;
        if (e == 0 && bytes == packed) ASSERT_EQ(block, data);
    }
}

TEST(Compression, AllocationFailuresAreOutOfMemory) {
    const auto data = Sample(10000, 15);
    const auto packed = Compress(data, 6);
    {
        test::FailAllocations fail;
        cMemoryInputStream in;
        in.Open(data.data(), static_cast<i32>(data.size()));
        u8 sink[16];
        cMemoryOutputStream out;
        out.Open(sink, sizeof sink);
        EXPECT_EQ(CompressStream(&out, &in, -1, 6), ERR_OUT_OF_MEMORY);
        in.Open(packed.data(), static_cast<i32>(packed.size()));
        EXPECT_EQ(DecompressStream(&out, &in, -1), ERR_OUT_OF_MEMORY);
    }
    {
        // The work buffers come through, zlib's own state does not.
        test::FailAllocations fail([](size_t, size_t size) { return size != 8192 && size != 8192 + 2048 + 12; });
        cMemoryInputStream in;
        in.Open(data.data(), static_cast<i32>(data.size()));
        u8 sink[16];
        cMemoryOutputStream out;
        out.Open(sink, sizeof sink);
        EXPECT_EQ(CompressStream(&out, &in, -1, 6), ERR_OUT_OF_MEMORY);
        in.Open(packed.data(), static_cast<i32>(packed.size()));
        EXPECT_EQ(DecompressStream(&out, &in, -1), ERR_OUT_OF_MEMORY);
    }
}

TEST(Compression, NullStreamsDoNothing) {
    cMemoryOutputStream out;
    EXPECT_EQ(CompressStream(nullptr, nullptr, 0, 0), 0u);
    EXPECT_EQ(DecompressStream(&out, nullptr, 10), 0u);
    EXPECT_EQ(out.GetSize(), 0);
}

TEST(Compression, HandleVariantsRoundTripAndLeaveTheInputAfterTheData) {
    const auto data = Sample(70000, 17);
    const std::string raw = TempPath("raw.bin");
    const std::string packedPath = TempPath("packed.bin");
    const std::string back = TempPath("back.bin");
    {
        std::FILE* f = std::fopen(raw.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite("HEAD", 1, 4, f);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    FileHandle in = FileOpen(raw.c_str(), 0);
    FileHandle out = FileCreate(packedPath.c_str());
    ASSERT_NE(in, InvalidFile());
    ASSERT_NE(out, InvalidFile());
    FileWrite(out, "PK", 2);  // output goes on from the handle's offset
    FileSeek(in, 4);
    ASSERT_EQ(CompressFile(out, in, static_cast<i32>(data.size()), 9), 0u);
    EXPECT_EQ(FileTell(in), static_cast<i32>(4 + data.size()));
    const i32 packedSize = FileGetSize(out) - 2;
    FileClose(in);
    FileClose(out);

    in = FileOpen(packedPath.c_str(), 0);
    out = FileCreate(back.c_str());
    FileSeek(in, 2);
    ASSERT_EQ(DecompressFile(out, in, packedSize), 0u);
    EXPECT_EQ(FileTell(in), 2 + packedSize);
    EXPECT_EQ(FileGetSize(out), static_cast<i32>(data.size()));
    FileClose(out);

    // The same through memory, and the old unbounded form for a block the caller sized.
    FileSeek(in, 2);
    std::vector<u8> packed(static_cast<size_t>(packedSize));
    ASSERT_EQ(FileRead(in, packed.data(), static_cast<u32>(packedSize)), 0u);
    FileSeek(in, 2);
    std::vector<u8> block(data.size());
    ASSERT_EQ(DecompressToMemory(block.data(), in, packedSize), 0u);
    EXPECT_EQ(block, data);
    FileClose(in);
    out = FileCreate(back.c_str());
    ASSERT_EQ(DecompressMemory(out, packed.data(), packedSize), 0u);
    FileClose(out);
    out = FileCreate(packedPath.c_str());
    ASSERT_EQ(CompressMemory(out, data.data(), static_cast<i32>(data.size()), 9), 0u);
    EXPECT_EQ(FileGetSize(out), packedSize);
    FileClose(out);
    std::remove(raw.c_str());
    std::remove(packedPath.c_str());
    std::remove(back.c_str());
}

// A length of -1 from a handle is what is left of the file from its offset: the stream over the
// handle counts the whole file.
TEST(Compression, HandleVariantsTakeMinusOneAsTheRestOfTheFile) {
    const auto data = Sample(30000, 23);
    const std::string raw = TempPath("raw.bin");
    const std::string packedPath = TempPath("packed.bin");
    const std::string back = TempPath("back.bin");
    {
        std::FILE* f = std::fopen(raw.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite("HEAD", 1, 4, f);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    FileHandle in = FileOpen(raw.c_str(), 0);
    FileHandle out = FileCreate(packedPath.c_str());
    ASSERT_NE(in, InvalidFile());
    ASSERT_NE(out, InvalidFile());
    FileWrite(out, "PK", 2);
    FileSeek(in, 4);
    EXPECT_EQ(CompressFile(out, in, -1, 9), 0u);
    EXPECT_EQ(FileTell(in), static_cast<i32>(4 + data.size()));
    FileClose(in);
    FileClose(out);

    in = FileOpen(packedPath.c_str(), 0);
    out = FileCreate(back.c_str());
    FileSeek(in, 2);
    EXPECT_EQ(DecompressFile(out, in, -1), 0u);
    FileClose(out);
    std::vector<u8> result(data.size() + 1);
    std::FILE* f = std::fopen(back.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    result.resize(std::fread(result.data(), 1, result.size(), f));
    std::fclose(f);
    EXPECT_EQ(result, data);

    FileSeek(in, 2);
    std::vector<u8> block(data.size());
    EXPECT_EQ(DecompressToMemory(block.data(), in, -1), 0u);
    EXPECT_EQ(block, data);
    FileClose(in);
    std::remove(raw.c_str());
    std::remove(packedPath.c_str());
    std::remove(back.c_str());
}

// Small outputs are written only by the final flush; a failure there used to be dropped by the
// stream's destructor and the call reported success.
TEST(Compression, AFailedFinalFlushIsTheResult) {
    const std::string path = TempPath("ro.bin");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    FileHandle readOnly = FileOpen(path.c_str(), 0);
    ASSERT_NE(readOnly, InvalidFile());
    const auto data = Sample(1000, 19);
    EXPECT_EQ(CompressMemory(readOnly, data.data(), static_cast<i32>(data.size()), 6), ERR_WRITE);
    const auto packed = Compress(data, 6);
    EXPECT_EQ(DecompressMemory(readOnly, packed.data(), static_cast<i32>(packed.size())), ERR_WRITE);
    FileClose(readOnly);
    std::remove(path.c_str());
}
