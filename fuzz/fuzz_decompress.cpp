// Compressed data from outside, through every decompression entry: into a bounded block
// (DecompressToBuffer) it must fail cleanly on damaged data and never write past the block; from
// memory and from a file handle into a file (DecompressMemory, DecompressFile) it must give what
// zlib gives; into the caller's own block (DecompressToMemory, sized here to exactly what the data
// holds) it must not write past it.
//   input: the compressed bytes
#include <cstdio>
#include <vector>

#include "fuzz_target.h"
#include "korvel/korvel.h"
#include "zlib.h"

using namespace korvel;

namespace {

constexpr uLong kMaxPlain = 1u << 20;

enum class Plain { kWhole, kBroken, kTooLong };

// What zlib makes of the input: a complete stream (of at most kMaxPlain bytes), none, or one
// longer than that (not compared).
Plain Reference(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>* plain) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return Plain::kTooLong;
    plain->assign(kMaxPlain, 0);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = plain->data();
    z.avail_out = static_cast<uInt>(plain->size());
    const int r = inflate(&z, Z_FINISH);
    plain->resize(z.total_out);
    inflateEnd(&z);
    if (r == Z_STREAM_END) return Plain::kWhole;
    return z.avail_out == 0 ? Plain::kTooLong : Plain::kBroken;
}

std::vector<std::uint8_t> ReadBack(const std::string& name) {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
        std::uint8_t chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return bytes;
}

}  // namespace

void FuzzBuiltInSeeds(void (*take)(const std::uint8_t*, std::size_t)) {
    std::vector<std::uint8_t> plain(3000);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 5));
    for (int level : {1, 9}) {
        uLongf n = compressBound(static_cast<uLong>(plain.size()));
        std::vector<std::uint8_t> packed(n);
        compress2(packed.data(), &n, plain.data(), static_cast<uLong>(plain.size()), level);
        take(packed.data(), n);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 22)) return 0;
    const i32 length = static_cast<i32>(size);
    {
        cMemoryInputStream in;
        if (in.Open(data, length) != 0) return 0;
        // A block with guard bytes on both sides: a write past the capacity shows up here even
        // without a sanitizer.
        std::vector<std::uint8_t> out(64 + 4096 + 64, 0xA5);
        i32 produced = 0;
        const u32 e = DecompressToBuffer(out.data() + 64, 4096, &in, length, &produced);
        for (std::size_t i = 0; i < 64; ++i)
            if (out[i] != 0xA5 || out[64 + 4096 + i] != 0xA5) __builtin_trap();
        if (produced < 0 || produced > 4096) __builtin_trap();
        if (e == 0) FuzzAccepted();
    }

    std::vector<std::uint8_t> plain;
    const Plain kind = Reference(data, size, &plain);
    if (kind == Plain::kTooLong) return 0;
    const bool whole = kind == Plain::kWhole;
    static const std::string packedName = FuzzTempPath("packed.z");
    static const std::string outName = FuzzTempPath("plain.bin");
    // A few bytes before the data: the handle functions start at the handle's offset.
    std::vector<std::uint8_t> file(5, 0xEE);
    file.insert(file.end(), data, data + size);
    if (!FuzzWriteFile(packedName, file.data(), file.size())) return 0;

    for (int entry = 0; entry < 2; ++entry) {
        const FileHandle out = FileCreate(outName.c_str());
        if (out == InvalidFile()) return 0;
        u32 e = 0;
        if (entry == 0) {
            e = DecompressMemory(out, data, length);
        } else {
            const FileHandle in = FileOpen(packedName.c_str(), 0);
            if (in == InvalidFile()) {
                FileClose(out);
                return 0;
            }
            FileSeek(in, 5);
            e = DecompressFile(out, in, length);
            FileClose(in);
        }
        FileClose(out);
        // Whatever the input, a success is zlib's own answer.
        if (e == 0 && (!whole || ReadBack(outName) != plain)) __builtin_trap();
    }

    if (whole) {
        // The caller's block holds exactly what the data decompresses to.
        const FileHandle in = FileOpen(packedName.c_str(), 0);
        if (in != InvalidFile()) {
            FileSeek(in, 5);
            std::vector<std::uint8_t> exact(plain.size());
            if (DecompressToMemory(exact.data(), in, length) == 0 && exact != plain) __builtin_trap();
            FileClose(in);
        }
    }
    std::remove(packedName.c_str());
    std::remove(outName.c_str());
    return 0;
}
