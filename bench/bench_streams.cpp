// Stream and compression speed. Buffered file reads (byte, word, dword and blocks) against the C
// library's fread over the same file; compression and decompression through the library's
// streams against zlib called directly on the same data (the wrapper's cost is the difference).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "korvel/compress.h"
#include "korvel/stream.h"

using namespace korvel;

namespace {

// 4,194,304 bytes, a multiple of every unit size (1, 2, 4) and block size (64, 4096, 65536) used
// below, so each pass covers the file with no remainder.
constexpr size_t kFileBytes = 4 << 20;

// Bytes with runs and a skewed alphabet: compresses about 3:1, like game data.
std::vector<u8> Sample(size_t n) {
    std::vector<u8> v(n);
    // The fixed seed gives the same bytes on each run, so timings and compressed sizes can be
    // compared between runs.
    std::mt19937 rng(42);
    size_t i = 0;
    while (i < n) {
        // About one value in seven is drawn from all 256 byte values, the rest from 0 to 23; that
        // is the skew.
        const u8 value = static_cast<u8>(rng() % 7 == 0 ? rng() : rng() % 24);
        // Runs are 1 to 6 bytes long. The inner loop also checks i, so the last run is cut off at
        // n.
        size_t run = 1 + rng() % 6;
        while (run-- > 0 && i < n) v[i++] = value;
    }
    return v;
}

// The first call writes the file and later calls only return the path. The path comes back even
// when the file could not be created, so each benchmark checks its own open.
const std::string& DataFile() {
    static const std::string path = [] {
        std::string p = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/korvel_bench_streams.bin";
        const auto data = Sample(kFileBytes);
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (f != nullptr) {
            std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
        }
        return p;
    }();
    return path;
}

// Unit is named by the caller while ReadOne is deduced from the lambda, so the call to the
// stream's reader can be inlined instead of going through a pointer. The file is opened once,
// before the loop, which leaves only the seek and the reads in the timing.
template <class Unit, class ReadOne>
void StreamValues(benchmark::State& state, ReadOne readOne) {
    cFileInputStream s;
    if (s.Open(DataFile().c_str()) != 0) {
        state.SkipWithError("cannot open the data file");
        return;
    }
    u64 sum = 0;
    for (auto _ : state) {
        // Each pass has to rewind, or the second one would start at the end of the file.
        s.Seek(0, STREAM_SEEK_SET);
        Unit v{};
        // One pass makes 4,194,304 byte reads, 2,097,152 word reads or 1,048,576 dword reads: the
        // same 4 MB each time, which is what the byte count below relies on.
        for (size_t i = 0; i < kFileBytes / sizeof(Unit); ++i) {
            readOne(s, &v);
            sum += v;
        }
    }
    // Using the sum after the loop keeps the compiler from dropping the values read.
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
}

// The peer of StreamValues: the same seek, loop and sum, with one fread call per value.
template <class Unit>
void FreadValues(benchmark::State& state) {
    std::FILE* f = std::fopen(DataFile().c_str(), "rb");
    if (f == nullptr) {
        state.SkipWithError("cannot open the data file");
        return;
    }
    u64 sum = 0;
    for (auto _ : state) {
        std::fseek(f, 0, SEEK_SET);
        Unit v{};
        for (size_t i = 0; i < kFileBytes / sizeof(Unit); ++i) {
            if (std::fread(&v, sizeof v, 1, f) != 1) break;
            sum += v;
        }
    }
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
}

void BM_StreamReadByte(benchmark::State& state) {
    StreamValues<u8>(state, [](cFileInputStream& s, u8* v) { s.ReadByte(v); });
}
void BM_FreadByte(benchmark::State& state) { FreadValues<u8>(state); }
void BM_StreamReadWord(benchmark::State& state) {
    StreamValues<u16>(state, [](cFileInputStream& s, u16* v) { s.ReadWord(v); });
}
void BM_FreadWord(benchmark::State& state) { FreadValues<u16>(state); }
void BM_StreamReadDword(benchmark::State& state) {
    StreamValues<u32>(state, [](cFileInputStream& s, u32* v) { s.ReadDword(v); });
}
void BM_FreadDword(benchmark::State& state) { FreadValues<u32>(state); }

void BM_StreamReadBlock(benchmark::State& state) {
    const size_t block = static_cast<size_t>(state.range(0));
    std::vector<u8> buffer(block);
    cFileInputStream s;
    if (s.Open(DataFile().c_str()) != 0) {
        state.SkipWithError("cannot open the data file");
        return;
    }
    for (auto _ : state) {
        s.Seek(0, STREAM_SEEK_SET);
        // Only whole blocks are read: 65,536 calls a pass for 64-byte blocks, 64 calls for
        // 65,536-byte ones.
        for (size_t done = 0; done + block <= kFileBytes; done += block) s.Read(buffer.data(), static_cast<u32>(block));
        benchmark::ClobberMemory();
    }
    // Rounded down to whole blocks to match the loop. A block of 3000 would give 1398 reads and
    // 4,194,000 bytes, not the full file size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kFileBytes / block * block));
}

void BM_FreadBlock(benchmark::State& state) {
    const size_t block = static_cast<size_t>(state.range(0));
    std::vector<u8> buffer(block);
    std::FILE* f = std::fopen(DataFile().c_str(), "rb");
    if (f == nullptr) {
        state.SkipWithError("cannot open the data file");
        return;
    }
    for (auto _ : state) {
        std::fseek(f, 0, SEEK_SET);
        for (size_t done = 0; done + block <= kFileBytes; done += block) std::fread(buffer.data(), 1, block, f);
        benchmark::ClobberMemory();
    }
    std::fclose(f);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kFileBytes / block * block));
}

// Built on first use and then shared. The benchmarks call it ahead of their timed loops, so
// generating the 8 MB is not measured.
const std::vector<u8>& Plain() {
    static const std::vector<u8> data = Sample(8 << 20);
    return data;
}

// Packed once by zlib itself at level 6, so all the decompression benchmarks read identical input
// and do not depend on the library's own compressor.
const std::vector<u8>& Packed() {
    static const std::vector<u8> packed = [] {
        const auto& data = Plain();
        std::vector<u8> out(compressBound(static_cast<uLong>(data.size())));
        // compress2 takes the buffer's capacity in size and replaces it with the compressed
        // length, to which the vector is then cut.
        uLongf size = static_cast<uLongf>(out.size());
        compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
        out.resize(size);
        return out;
    }();
    return packed;
}

void BM_CompressStream(benchmark::State& state) {
    const auto& data = Plain();
    const i32 level = static_cast<i32>(state.range(0));
    // compressBound gives zlib's worst case for this input length. The buffer is allocated once,
    // outside the timing.
    std::vector<u8> out(compressBound(static_cast<uLong>(data.size())));
    for (auto _ : state) {
        // Both streams are opened afresh in each iteration, so reading and writing start again
        // from the beginning.
        cMemoryInputStream in;
        in.Open(data.data(), static_cast<i32>(data.size()));
        cMemoryOutputStream sink;
        sink.Open(out.data(), static_cast<i32>(out.size()));
        if (CompressStream(&sink, &in, -1, level) != 0) state.SkipWithError("compression failed");
        benchmark::DoNotOptimize(sink.GetSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_ZlibCompress2(benchmark::State& state) {
    const auto& data = Plain();
    const int level = static_cast<int>(state.range(0));
    std::vector<u8> out(compressBound(static_cast<uLong>(data.size())));
    for (auto _ : state) {
        // Reset each time, because compress2 overwrites it with the compressed length; carried
        // over, it would understate the capacity on the next call.
        uLongf size = static_cast<uLongf>(out.size());
        if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
            state.SkipWithError("compression failed");
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

// Throughput counted in decompressed bytes for all the decompressions.
// The stream form: 8 KB chunks through the output stream's Write (a memory stream sized for the
// result, as a caller who knows the size opens one). Its peer is BM_ZlibInflateChunked.
void BM_DecompressStream(benchmark::State& state) {
    const auto& packed = Packed();
    const i32 size = static_cast<i32>(Plain().size());
    for (auto _ : state) {
        cMemoryInputStream in;
        in.Open(packed.data(), static_cast<i32>(packed.size()));
        cMemoryOutputStream out;
        // Opened inside the loop, so the cost of setting up the output stream counts towards the
        // result.
        out.Open(size);
        if (DecompressStream(&out, &in, -1) != 0) state.SkipWithError("decompression failed");
        benchmark::DoNotOptimize(out.GetSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

// The bounded form the library uses itself: straight into the block. Its peer is BM_ZlibUncompress.
void BM_DecompressToBuffer(benchmark::State& state) {
    const auto& packed = Packed();
    // Allocated once and reused by each iteration, as in BM_ZlibUncompress, so neither side is
    // timed allocating its result.
    std::vector<u8> out(Plain().size());
    for (auto _ : state) {
        cMemoryInputStream in;
        in.Open(packed.data(), static_cast<i32>(packed.size()));
        i32 produced = 0;
        if (DecompressToBuffer(out.data(), static_cast<i32>(out.size()), &in, -1, &produced) != 0)
            state.SkipWithError("decompression failed");
        benchmark::DoNotOptimize(produced);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

void BM_ZlibUncompress(benchmark::State& state) {
    const auto& packed = Packed();
    std::vector<u8> out(Plain().size());
    for (auto _ : state) {
        // In: the room in out. Out: the bytes produced. It therefore has to be set again before
        // each call.
        uLongf size = static_cast<uLongf>(out.size());
        if (uncompress(out.data(), &size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK)
            state.SkipWithError("decompression failed");
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

// zlib driven by hand with the wrapper's chunk sizes (8192 bytes in, 8192 out) straight into the
// destination: what a caller of zlib would write for the same streaming, with no stream layer.
void BM_ZlibInflateChunked(benchmark::State& state) {
    const auto& packed = Packed();
    std::vector<u8> out(Plain().size());
    for (auto _ : state) {
        // Zeroed fields select zlib's default allocators and mark the input as empty, so the first
        // pass of the loop loads a chunk.
        z_stream zs{};
        inflateInit(&zs);
        size_t in = 0, done = 0;
        int z = Z_OK;
        // Z_OK means there is more to do. Z_STREAM_END is the successful way out; any other code
        // also ends the loop and is reported after it.
        while (z == Z_OK) {
            // Refilled only once the last chunk is used up, since inflate can stop on a full
            // output window with input left over. With no input left n is 0, and inflate ends the
            // loop with an error when it can make no progress.
            if (zs.avail_in == 0) {
                const size_t n = std::min<size_t>(8192, packed.size() - in);
                // zlib declares next_in without const by default, but inflate does not write to
                // its input.
                zs.next_in = const_cast<Bytef*>(packed.data() + in);
                zs.avail_in = static_cast<uInt>(n);
                in += n;
            }
            zs.next_out = out.data() + done;
            // Limited to the space left, so inflate cannot write past out. When out is full this
            // is 0, and inflate can still read the stream's end and checksum.
            zs.avail_out = static_cast<uInt>(std::min<size_t>(8192, out.size() - done));
            z = inflate(&zs, Z_NO_FLUSH);
            // Taken from how far next_out moved, because a call may produce fewer than 8192 bytes.
            done = static_cast<size_t>(zs.next_out - out.data());
        }
        // Frees the state made by inflateInit; both are needed in each iteration and are part of
        // the time.
        inflateEnd(&zs);
        if (z != Z_STREAM_END) state.SkipWithError("decompression failed");
        benchmark::DoNotOptimize(done);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

}  // namespace

BENCHMARK(BM_StreamReadByte);
BENCHMARK(BM_FreadByte);
BENCHMARK(BM_StreamReadWord);
BENCHMARK(BM_FreadWord);
BENCHMARK(BM_StreamReadDword);
BENCHMARK(BM_FreadDword);
// The argument is the block size in bytes, read back through state.range(0).
BENCHMARK(BM_StreamReadBlock)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(BM_FreadBlock)->Arg(64)->Arg(4096)->Arg(65536);
// Here the argument is the compression level, the same two for the stream and for zlib.
BENCHMARK(BM_CompressStream)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress2)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressToBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateChunked)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after all the benchmarks, which share the file. If a filter left out the ones that read
    // it, this call creates the file and then removes it.
    std::remove(DataFile().c_str());
    return 0;
}
