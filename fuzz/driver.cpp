// Runs a fuzz target without libFuzzer:
//   target FILE...                 each file once
//   target --smoke N SEED [FILE...] N deterministic mutations of the files and built-in seeds
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "runtime/lifetime_internal.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> g_seeds;

struct Rng {
    std::uint64_t s;
    std::uint32_t Next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(s >> 33);
    }
    std::uint32_t Below(std::uint32_t n) { return n ? Next() % n : 0; }
};

Bytes ReadFile(const char* name) {
    std::ifstream f(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Bit flips, byte overwrites with boundary values, truncation, insertion and splicing of another
// seed: the kinds of damage that make sizes and offsets lie.
Bytes Mutate(const Bytes& in, Rng& rng) {
    Bytes b = in;
    const int edits = 1 + static_cast<int>(rng.Below(4));
    for (int e = 0; e < edits; ++e) {
        switch (rng.Below(6)) {
            case 0:
                if (!b.empty()) b[rng.Below(static_cast<std::uint32_t>(b.size()))] ^= static_cast<std::uint8_t>(1u << rng.Below(8));
                break;
            case 1: {
                static const std::uint8_t special[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFE, 40, 16};
                if (!b.empty()) b[rng.Below(static_cast<std::uint32_t>(b.size()))] = special[rng.Below(8)];
                break;
            }
            case 2:
                if (!b.empty()) b.resize(rng.Below(static_cast<std::uint32_t>(b.size())));
                break;
            case 3:
                b.insert(b.begin() + rng.Below(static_cast<std::uint32_t>(b.size() + 1)), 1 + rng.Below(16),
                         static_cast<std::uint8_t>(rng.Next()));
                break;
            case 4: {
                // A 32-bit field set to an extreme value.
                if (b.size() >= 4) {
                    static const std::uint32_t values[] = {0, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x10000u, 40, 52};
                    const std::uint32_t v = values[rng.Below(7)];
                    std::memcpy(&b[rng.Below(static_cast<std::uint32_t>(b.size() - 3))], &v, 4);
                }
                break;
            }
            default: {
                const Bytes& other = g_seeds[rng.Below(static_cast<std::uint32_t>(g_seeds.size()))];
                if (!other.empty() && !b.empty()) {
                    const std::size_t at = rng.Below(static_cast<std::uint32_t>(b.size()));
                    const std::size_t from = rng.Below(static_cast<std::uint32_t>(other.size()));
                    const std::size_t n = std::min(b.size() - at, other.size() - from);
                    std::memcpy(&b[at], &other[from], n);
                }
                break;
            }
        }
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    korvel::detail::ProcessAttach(nullptr);
    int first = 1;
    long iterations = 0;
    std::uint64_t seed = 1;
    if (argc >= 4 && std::strcmp(argv[1], "--smoke") == 0) {
        iterations = std::strtol(argv[2], nullptr, 10);
        seed = std::strtoull(argv[3], nullptr, 10);
        first = 4;
    }
    for (int i = first; i < argc; ++i) {
        Bytes b = ReadFile(argv[i]);
        LLVMFuzzerTestOneInput(b.data(), b.size());
        g_seeds.push_back(std::move(b));
    }
    if (iterations > 0) {
        FuzzBuiltInSeeds([](const std::uint8_t* d, std::size_t n) { g_seeds.emplace_back(d, d + n); });
        if (g_seeds.empty()) g_seeds.emplace_back();
        Rng rng{seed};
        for (long i = 0; i < iterations; ++i) {
            const Bytes b = Mutate(g_seeds[rng.Below(static_cast<std::uint32_t>(g_seeds.size()))], rng);
            LLVMFuzzerTestOneInput(b.data(), b.size());
        }
    }
    std::printf("%s: %zu inputs, %ld mutations, no crash\n", argv[0], g_seeds.size(), iterations);
    korvel::detail::ProcessDetach();
    return 0;
}
