// Runs a fuzz target without libFuzzer:
//   target FILE...                 each file once
//   target --smoke N SEED [FILE...] each file once, each built-in seed once (every one must be
//                                  accepted: the target reaches the code it names), then N
//                                  deterministic mutations of the files and built-in seeds
//   target --write-seeds DIR       the built-in seeds as files (seed-N) in DIR, for a corpus
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_target.h"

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
    FuzzStartLibrary();
    if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0) {
        int n = 0;
        bool ok = true;
        FuzzBuiltInSeeds([](const std::uint8_t* d, std::size_t size) { g_seeds.emplace_back(d, d + size); });
        for (const Bytes& b : g_seeds) {
            const std::string name = std::string(argv[2]) + "/seed-" + std::to_string(n++);
            std::ofstream f(name, std::ios::binary);
            f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
            ok = ok && f.good();
        }
        std::printf("%s: %d seeds written to %s\n", argv[0], n, argv[2]);
        return ok ? 0 : 1;
    }
    int first = 1;
    long iterations = 0;
    std::uint64_t seed = 1;
    const bool smoke = argc >= 4 && std::strcmp(argv[1], "--smoke") == 0;
    if (smoke) {
        iterations = std::strtol(argv[2], nullptr, 10);
        seed = std::strtoull(argv[3], nullptr, 10);
        first = 4;
    }
    for (int i = first; i < argc; ++i) {
        Bytes b = ReadFile(argv[i]);
        LLVMFuzzerTestOneInput(b.data(), b.size());
        g_seeds.push_back(std::move(b));
    }
    const long fromFiles = FuzzAcceptedCount();
    if (smoke) {
        const std::size_t files = g_seeds.size();
        FuzzBuiltInSeeds([](const std::uint8_t* d, std::size_t n) { g_seeds.emplace_back(d, d + n); });
        int refused = 0;
        for (std::size_t i = files; i < g_seeds.size(); ++i) {
            const long before = FuzzAcceptedCount();
            LLVMFuzzerTestOneInput(g_seeds[i].data(), g_seeds[i].size());
            if (FuzzAcceptedCount() == before) {
                std::printf("%s: built-in seed %zu was not accepted\n", argv[0], i - files);
                ++refused;
            }
        }
        // A target without seeds of its own shows it reaches its code through the files given.
        if (g_seeds.empty()) {
            std::printf("%s: no seeds and no input files (test data absent?): skipped\n", argv[0]);
            return 77;
        }
        if (refused != 0 || (g_seeds.size() == files && fromFiles == 0)) {
            std::printf("%s: FAIL: the target does not reach the code it tests\n", argv[0]);
            return 1;
        }
    }
    if (iterations > 0) {
        if (g_seeds.empty()) g_seeds.emplace_back();
        Rng rng{seed};
        for (long i = 0; i < iterations; ++i) {
            const Bytes b = Mutate(g_seeds[rng.Below(static_cast<std::uint32_t>(g_seeds.size()))], rng);
            LLVMFuzzerTestOneInput(b.data(), b.size());
        }
    }
    std::printf("%s: %zu inputs (%ld of the files accepted), %ld mutations, %ld accepted in all, no crash\n", argv[0],
                g_seeds.size(), fromFiles, iterations, FuzzAcceptedCount());
    return 0;
}
