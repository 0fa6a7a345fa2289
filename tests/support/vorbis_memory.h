// libvorbisfile reading a file held in memory (ov_open_callbacks): for the tests and the benchmark
// that decode with the library directly beside the plug-in.
#pragma once

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace korvel::test {

struct VorbisMemory {
    const std::string* bytes;
    std::size_t at;
};

// Callbacks whose data pointer is a VorbisMemory.
inline ov_callbacks VorbisMemoryCallbacks() {
    ov_callbacks callbacks{};
    callbacks.read_func = [](void* p, std::size_t size, std::size_t n, void* m) -> std::size_t {
        auto* mem = static_cast<VorbisMemory*>(m);
        const std::size_t k = std::min(size * n, mem->bytes->size() - mem->at) / size;
        std::memcpy(p, mem->bytes->data() + mem->at, k * size);
        mem->at += k * size;
        return k;
    };
    callbacks.seek_func = [](void* m, ogg_int64_t off, int whence) -> int {
        auto* mem = static_cast<VorbisMemory*>(m);
        const ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? mem->at : mem->bytes->size();
        if (base + off < 0 || base + off > static_cast<ogg_int64_t>(mem->bytes->size())) return -1;
        mem->at = static_cast<std::size_t>(base + off);
        return 0;
    };
    callbacks.tell_func = [](void* m) -> long { return static_cast<long>(static_cast<VorbisMemory*>(m)->at); };
    return callbacks;
}

}  // namespace korvel::test
