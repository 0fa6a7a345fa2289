// Compressed data from outside: decompression into a bounded block must fail cleanly on damaged
// data and never write past the block.
#include <vector>

#include "fuzz_target.h"
#include "korvel/korvel.h"
#include "zlib.h"

using namespace korvel;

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
    cMemoryInputStream in;
    if (in.Open(data, static_cast<i32>(size)) != 0) return 0;
    // A block with guard bytes on both sides: a write past the capacity shows up here even
    // without a sanitizer.
    std::vector<std::uint8_t> out(64 + 4096 + 64, 0xA5);
    i32 produced = 0;
    DecompressToBuffer(out.data() + 64, 4096, &in, static_cast<i32>(size), &produced);
    for (std::size_t i = 0; i < 64; ++i)
        if (out[i] != 0xA5 || out[64 + 4096 + i] != 0xA5) __builtin_trap();
    if (produced < 0 || produced > 4096) __builtin_trap();
    return 0;
}
