// The sound filter base class: the output format a sound asks for, and the conversion of the
// plug-in's native data into it block by block.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "korvel/errors.h"
#include "korvel/memory.h"
#include "runtime/export_vtable.h"
#include "sound/sample_convert.h"
#include "sound/sound_internal.h"

KORVEL_EXPORT_VTABLE(kv_vt_cSoundFilter, "N6korvel12cSoundFilterE");

namespace korvel {
namespace {

SampleFormat Sample(const WaveFormat& f) { return SampleFormat{f.channels, static_cast<i32>(f.samplesPerSec), f.bitsPerSample}; }

u32 FrameBytes(const WaveFormat& f) { return static_cast<u32>(f.channels) * (f.bitsPerSample / 8u); }

}  // namespace

namespace detail {

void SetFilterOutputFormat(cSoundFilterSlots& f, const WaveFormat* format) {
    std::free(f.convertBuffer);
    f.convertBuffer = nullptr;
    f.converting = 0;
    f.converter = nullptr;
    f.ratio = 1.0f;
    f.upFactor = f.downFactor = 1;
    if (format == nullptr) return;
    f.outputFormat = *format;
    const WaveFormat& n = f.nativeFormat;
    const WaveFormat& o = f.outputFormat;
    if (n.channels == o.channels && n.samplesPerSec == o.samplesPerSec && n.bitsPerSample == o.bitsPerSample) return;
    // Formats no converter reads or writes pass their data through unchanged.
    const int index = ChooseConverter(Sample(n), Sample(o));
    const u32 nativeSize = StreamingBufferSize(n);
    const u32 outputSize = StreamingBufferSize(o);
    if (index < 0 || nativeSize == 0 || outputSize == 0) return;
    f.converter = kSampleConverters[index];
    f.ratio = static_cast<float>(outputSize) / static_cast<float>(nativeSize);
    RateFactors(Sample(n), Sample(o), &f.downFactor, &f.upFactor);
    f.converting = 1;
    void* block = nullptr;
    if (AllocRetry(nativeSize, &block)) f.convertBuffer = static_cast<u8*>(block);
}

// Reads as many native frames as fit the destination once converted, at most one block of them
// per read, until the destination is full or the data ends. A frame count is kept a multiple of
// the step, so that every block starts on a frame the converter keeps.
u32 ReadFilterConverted(cSoundFilterSlots& f, void* destination, u32 bytes, u32* done) {
    u32 got = 0;
    if (!f.converting) {
        const u32 result = f.Read(destination, bytes, &got);
        if (done != nullptr) *done = std::min(got, bytes);
        return result;
    }
    if (done != nullptr) *done = 0;
    if (f.convertBuffer == nullptr || f.converter == nullptr) return ERR_OUT_OF_MEMORY;
    const SampleFormat out = Sample(f.outputFormat);
    const u32 nativeFrame = FrameBytes(f.nativeFormat);
    const u32 outputFrame = FrameBytes(f.outputFormat);
    const i32 step = std::max(1, f.downFactor);
    const i32 repeat = std::max(1, f.upFactor);
    const u32 blockFrames = StreamingBufferSize(f.nativeFormat) / nativeFrame;
    u8* dst = static_cast<u8*>(destination);
    u32 written = 0;
    u32 result = 0;
    while (written < bytes) {
        const u32 room = bytes - written;
        // What the ratio asks for, then no more than fits the room and the block.
        u32 frames = static_cast<u32>(static_cast<double>(room) / f.ratio) / nativeFrame;
        const u32 fitting = room / (outputFrame * static_cast<u32>(repeat)) * static_cast<u32>(step);
        frames = std::min({frames, fitting, blockFrames});
        if (frames >= static_cast<u32>(step)) frames -= frames % static_cast<u32>(step);
        if (frames == 0) break;
        u32 read = 0;
        result = f.Read(f.convertBuffer, frames * nativeFrame, &read);
        const u32 readFrames = std::min(read, frames * nativeFrame) / nativeFrame;
        f.converter(f.convertBuffer, dst + written, static_cast<i32>(readFrames), step, repeat);
        written += static_cast<u32>(ConvertedSize(static_cast<i32>(readFrames), step, repeat, out));
        if (result != 0 || readFrames < frames) break;
    }
    if (done != nullptr) *done = written;
    return result;
}

void CloseFilter(cSoundFilterSlots* filter) {
    if (filter == nullptr) return;
    filter->Close();
    std::free(filter->convertBuffer);
    filter->convertBuffer = nullptr;
    filter->converting = 0;
    filter->Delete();
}

}  // namespace detail

cSoundFilterSlots* cSoundFilter::DeletingDestructor(u32 flags) {
    this->~cSoundFilter();
    if (flags & 1u) std::free(this);
    return this;
}

void cSoundFilter::Delete() { DeletingDestructor(1); }

u32 cSoundFilter::Open(cInputStream*) { return SOUND_ERR_FORMAT; }

void cSoundFilter::Close() {}

u32 cSoundFilter::GetLength() { return 0; }

int cSoundFilter::Reserved5() { return 0; }

void cSoundFilter::Seek(u32) {}

u32 cSoundFilter::Read(void*, u32, u32* bytesRead) {
    if (bytesRead != nullptr) *bytesRead = 0;
    return ERR_END_OF_DATA;
}

void cSoundFilter::SetOutputFormat(const WaveFormat* format) { detail::SetFilterOutputFormat(*this, format); }

u32 cSoundFilter::ReadConverted(void* destination, u32 bytes, u32* done) {
    return detail::ReadFilterConverted(*this, destination, bytes, done);
}

}  // namespace korvel
