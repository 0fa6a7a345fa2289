// Compression and decompression between streams with zlib, and the handle and memory variants.
#include <zlib.h>

#include <cstdlib>

#include "korvel/compress.h"
#include "korvel/memory.h"

namespace korvel {
namespace {

constexpr u32 kChunk = 8192;
// The compressed output of one input chunk fits here even when it does not compress at all.
constexpr u32 kCompressOutSize = kChunk + kChunk / 4 + 12;
constexpr i32 kHandleBufferSize = 4096;
// Input chunk of the direct decompression: zlib copies the output of every call into its window,
// so fewer, larger calls leave most of the output uncopied.
constexpr u32 kDirectChunk = 64 * 1024;
// The interface version callers of the library's zlib entry points ask for; zlib accepts any
// version with the same major number.
constexpr const char kZlibInterface[] = "1.1.3";

// zlib's state comes from the retrying allocators like every other block of the library.
voidpf ZAlloc(voidpf, uInt items, uInt size) {
    const u64 bytes = static_cast<u64>(items) * size;
    if (bytes > 0x7FFFFFFFu) return Z_NULL;
    void* block = nullptr;
    AllocRetry(static_cast<size_t>(bytes), &block);
    return block;
}

void ZFree(voidpf, voidpf block) { std::free(block); }

u32 InitError(int z) { return z == Z_MEM_ERROR ? ERR_OUT_OF_MEMORY : ERR_DATA; }

i32 ClampLevel(i32 level) {
    if (level < -1) return 0;
    if (level > 9) return 9;
    return level;
}

u32 InputLength(cInputStream* in, i32 length) {
    if (length == -1) length = in->GetSize();
    return length > 0 ? static_cast<u32>(length) : 0;
}

// The two work buffers and the zlib stream of one call, released on every way out.
struct Pump {
    z_stream zs{};
    u8* in = nullptr;
    u8* out = nullptr;
    bool inflating = false;
    bool started = false;

    // An outSize of 0: the caller's block is the output, no buffer of the pump's own.
    Pump(u32 inSize, u32 outSize) {
        void* a = nullptr;
        void* b = nullptr;
        if (AllocRetry(inSize, &a) && (outSize == 0 || AllocRetry(outSize, &b))) {
            in = static_cast<u8*>(a);
            out = static_cast<u8*>(b);
        } else {
            std::free(a);
        }
        zs.zalloc = ZAlloc;
        zs.zfree = ZFree;
        zs.opaque = Z_NULL;
    }
    ~Pump() {
        if (started) inflating ? inflateEnd(&zs) : deflateEnd(&zs);
        std::free(in);
        std::free(out);
    }
    Pump(const Pump&) = delete;
    Pump& operator=(const Pump&) = delete;
};

}  // namespace

u32 DecompressStream(cOutputStream* out, cInputStream* in, i32 compressedLength) {
    if (out == nullptr || in == nullptr) return 0;
    Pump p(kChunk, kChunk);
    if (p.in == nullptr) return ERR_OUT_OF_MEMORY;
    p.inflating = true;
    const int init = inflateInit_(&p.zs, kZlibInterface, static_cast<int>(sizeof(z_stream)));
    if (init != Z_OK) return InitError(init);
    p.started = true;

    u32 remaining = InputLength(in, compressedLength);
    int z = Z_OK;
    for (;;) {
        if (p.zs.avail_in == 0) {
            if (remaining == 0) break;
            const u32 n = remaining < kChunk ? remaining : kChunk;
            if (const u32 e = in->Read(p.in, n)) return e;
            remaining -= n;
            p.zs.next_in = p.in;
            p.zs.avail_in = n;
        }
        p.zs.next_out = p.out;
        p.zs.avail_out = kChunk;
        z = inflate(&p.zs, Z_NO_FLUSH);
        if (z != Z_OK && z != Z_STREAM_END) return ERR_DATA;
        const u32 produced = kChunk - p.zs.avail_out;
        if (produced != 0)
            if (const u32 e = out->Write(p.out, produced)) return e;
        if (z == Z_STREAM_END) break;
    }
    // Input used up: drain what inflate still holds back. Data that ends before the stream's end
    // (cut short, or a length that lies) is damaged data, not a success.
    while (z != Z_STREAM_END) {
        p.zs.next_out = p.out;
        p.zs.avail_out = kChunk;
        z = inflate(&p.zs, Z_FINISH);
        const u32 produced = kChunk - p.zs.avail_out;
        if (produced != 0)
            if (const u32 e = out->Write(p.out, produced)) return e;
        if (z == Z_STREAM_END) break;
        if (produced == 0 || (z != Z_OK && z != Z_BUF_ERROR)) return ERR_DATA;
    }
    return 0;
}

u32 CompressStream(cOutputStream* out, cInputStream* in, i32 length, i32 level) {
    if (out == nullptr || in == nullptr) return 0;
    Pump p(kChunk, kCompressOutSize);
    if (p.in == nullptr) return ERR_OUT_OF_MEMORY;
    const int init = deflateInit_(&p.zs, ClampLevel(level), kZlibInterface, static_cast<int>(sizeof(z_stream)));
    if (init != Z_OK) return InitError(init);
    p.started = true;

    u32 remaining = InputLength(in, length);
    for (;;) {
        if (p.zs.avail_in == 0) {
            if (remaining == 0) break;
            const u32 n = remaining < kChunk ? remaining : kChunk;
            if (const u32 e = in->Read(p.in, n)) return e;
            remaining -= n;
            p.zs.next_in = p.in;
            p.zs.avail_in = n;
        }
        p.zs.next_out = p.out;
        p.zs.avail_out = kCompressOutSize;
        if (deflate(&p.zs, Z_NO_FLUSH) != Z_OK) return ERR_DATA;
        const u32 produced = kCompressOutSize - p.zs.avail_out;
        if (produced != 0)
            if (const u32 e = out->Write(p.out, produced)) return e;
    }
    // With room in the output, deflate always moves on until the stream's end; anything else is a
    // failure, never a stream reported complete without its checksum.
    for (;;) {
        p.zs.next_out = p.out;
        p.zs.avail_out = kCompressOutSize;
        const int z = deflate(&p.zs, Z_FINISH);
        if (z != Z_OK && z != Z_STREAM_END) return ERR_DATA;
        const u32 produced = kCompressOutSize - p.zs.avail_out;
        if (produced != 0)
            if (const u32 e = out->Write(p.out, produced)) return e;
        if (z == Z_STREAM_END) return 0;
        if (produced == 0) return ERR_DATA;
    }
}

namespace {

// The handle variants: the output flushed explicitly, because the destructor's flush has no one
// to report a full disk to; the input handed back at the position after the bytes consumed.
template <class Run>
u32 WithFileOutput(FileHandle outFile, Run run) {
    cFileOutputStream dst;
    dst.Open(outFile, kHandleBufferSize);
    const u32 e = run(&dst);
    const u32 f = dst.Flush();
    return e != 0 ? e : f;
}

// A length of -1 is the rest of the file from its current position on (an attached stream's
// size counts the whole file, whatever the position).
i32 RestOfFile(FileHandle in, i32 length) {
    if (length != -1) return length;
    const i32 size = FileGetSize(in);
    const i32 here = FileTell(in) > 0 ? FileTell(in) : 0;
    return size > here ? size - here : 0;
}

}  // namespace

u32 DecompressFile(FileHandle out, FileHandle in, i32 compressedLength) {
    compressedLength = RestOfFile(in, compressedLength);
    cFileInputStream src;
    if (const u32 e = src.Attach(in)) return e;
    const u32 e = WithFileOutput(out, [&](cOutputStream* dst) { return DecompressStream(dst, &src, compressedLength); });
    src.Detach();
    return e;
}

u32 DecompressMemory(FileHandle out, const void* data, i32 compressedLength) {
    cMemoryInputStream src;
    src.Open(data, compressedLength);
    return WithFileOutput(out, [&](cOutputStream* dst) { return DecompressStream(dst, &src, compressedLength); });
}

u32 CompressFile(FileHandle out, FileHandle in, i32 length, i32 level) {
    length = RestOfFile(in, length);
    cFileInputStream src;
    if (const u32 e = src.Attach(in)) return e;
    const u32 e = WithFileOutput(out, [&](cOutputStream* dst) { return CompressStream(dst, &src, length, level); });
    src.Detach();
    return e;
}

u32 CompressMemory(FileHandle out, const void* data, i32 length, i32 level) {
    cMemoryInputStream src;
    src.Open(data, length);
    return WithFileOutput(out, [&](cOutputStream* dst) { return CompressStream(dst, &src, length, level); });
}

u32 DecompressToMemory(void* destination, FileHandle in, i32 compressedLength) {
    compressedLength = RestOfFile(in, compressedLength);
    cFileInputStream src;
    if (const u32 e = src.Attach(in)) return e;
    cMemoryOutputStream dst;
    dst.Open(destination, 0x7FFFFFF);
    const u32 e = DecompressStream(&dst, &src, compressedLength);
    src.Detach();
    return e;
}

// Inflates straight into the caller's block, which zlib then also uses as its window: no output
// buffer and no copy, as fast as zlib's one-call form. When the block is full, one spare byte
// tells whether the data would have gone on.
u32 DecompressToBuffer(void* destination, i32 capacity, cInputStream* in, i32 compressedLength, i32* produced) {
    if (produced != nullptr) *produced = 0;
    if (in == nullptr) return 0;
    Pump p(kDirectChunk, 0);
    if (p.in == nullptr) return ERR_OUT_OF_MEMORY;
    p.inflating = true;
    const int init = inflateInit_(&p.zs, kZlibInterface, static_cast<int>(sizeof(z_stream)));
    if (init != Z_OK) return InitError(init);
    p.started = true;

    u8* const block = static_cast<u8*>(destination);
    const u32 room = capacity > 0 ? static_cast<u32>(capacity) : 0;
    auto report = [&](u32 e) {
        if (produced != nullptr) *produced = static_cast<i32>(p.zs.total_out < room ? p.zs.total_out : room);
        return e;
    };
    u32 remaining = InputLength(in, compressedLength);
    p.zs.next_out = block;
    p.zs.avail_out = room;
    u8 spare = 0;
    for (;;) {
        if (p.zs.avail_in == 0 && remaining != 0) {
            const u32 n = remaining < kDirectChunk ? remaining : kDirectChunk;
            if (const u32 e = in->Read(p.in, n)) return report(e);
            remaining -= n;
            p.zs.next_in = p.in;
            p.zs.avail_in = n;
        }
        const bool full = p.zs.avail_out == 0;
        if (full) {
            p.zs.next_out = &spare;
            p.zs.avail_out = 1;
        }
        const bool last = p.zs.avail_in == 0 && remaining == 0;
        const int z = inflate(&p.zs, last ? Z_FINISH : Z_NO_FLUSH);
        if (full) {
            if (p.zs.avail_out == 0) return report(ERR_BUFFER_FULL);
            p.zs.next_out = block + room;
            p.zs.avail_out = 0;
        }
        if (z == Z_STREAM_END) return report(0);
        // Out of input before the stream's end: cut short, or a length that lies.
        if (z != Z_OK && !(z == Z_BUF_ERROR && !last)) return report(ERR_DATA);
    }
}

}  // namespace korvel

extern "C" {

// Entry point 225: the interface version the library's zlib entry points stand for.
const char* kv_zlibVersion() { return "1.1.3"; }

}  // extern "C"
