// cImageFile: one image filter from a manager, coupled with an input or an output stream, and the
// read and write protocols run over it.
#include <cstdlib>
#include <cstring>
#include <new>

#include "korvel/filter.h"
#include "korvel/imagefile.h"
#include "korvel/memory.h"
#include "korvel/stream.h"
#include "platform/plat_files.h"
#include "stream/file_private.h"

namespace korvel {
namespace {

template <class T>
T* NewStream() {
    void* block = nullptr;
    if (!AllocRetry(sizeof(T), &block)) return nullptr;
    return new (block) T();
}

u32 DepthBit(int depth) {
    switch (depth) {
        case 8: return IMAGE_SAVE_8;
        case 15: return IMAGE_SAVE_15;
        case 16: return IMAGE_SAVE_16;
        case 24: return IMAGE_SAVE_24;
        case 32: return IMAGE_SAVE_32;
        default: return 0;
    }
}

size_t Magnitude(int pitch) { return static_cast<size_t>(pitch < 0 ? -static_cast<i64>(pitch) : pitch); }

}  // namespace

cImageFile::cImageFile(cImageFilterManager* m) : manager(m) {}

cImageFile::~cImageFile() {
    std::free(previousFrame);
    previousFrame = nullptr;
    if (filter != nullptr) filter->Delete();
    filter = nullptr;
    if (ownsOutput && output != nullptr) output->DeletingDestructor(1);
    if (ownsInput && input != nullptr) input->DeletingDestructor(1);
}

int cImageFile::SelectFilterAt(int index) {
    if (manager == nullptr || index < 0 || index >= manager->GetCount()) return 0;
    auto* made = static_cast<cImageFilter*>(manager->CreateAt(index));
    if (made == nullptr) return 0;
    if (filter != nullptr) filter->Delete();
    filter = made;
    return 1;
}

int cImageFile::SelectFilterByID(u32 id) {
    if (manager == nullptr) return 0;
    auto* made = static_cast<cImageFilter*>(manager->CreateByID(id));
    if (made == nullptr) return 0;
    if (filter != nullptr) filter->Delete();
    filter = made;
    return 1;
}

void cImageFile::DropInput() {
    if (ownsInput && input != nullptr) input->DeletingDestructor(1);
    input = nullptr;
    ownsInput = 0;
}

// A name while a stream is open would read another file than the one the filter was found for:
// refused like a second stream.
u32 cImageFile::OpenRead(const char* name) { return OpenFile(name, false); }

u32 cImageFile::OpenReadAnyDepth(const char* name) { return OpenFile(name, true); }

u32 cImageFile::OpenFile(const char* name, bool lowDepths) {
    if (input != nullptr) return name != nullptr ? IMAGE_ERR_ALREADY_OPEN : BeginReadAt(lowDepths);
    if (name == nullptr) return IMAGE_ERR_NO_SOURCE;
    cFileInputStream* stream = cFileInputStream::Create();
    if (stream == nullptr) return IMAGE_ERR_OUT_OF_MEMORY;
    if (stream->Open(name) != 0) {
        stream->DeletingDestructor(1);
        return IMAGE_ERR_OPEN;
    }
    input = stream;
    ownsInput = 1;
    return BeginReadAt(lowDepths);
}

u32 cImageFile::OpenRead(cInputStream* stream) {
    if (input != nullptr) return IMAGE_ERR_ALREADY_OPEN;
    if (stream == nullptr) return IMAGE_ERR_NO_SOURCE;
    input = stream;
    ownsInput = 0;
    return BeginRead();
}

u32 cImageFile::BeginRead() { return BeginReadAt(false); }

u32 cImageFile::BeginReadAt(bool lowDepths) {
    prepared = 0;
    if (input == nullptr) return IMAGE_ERR_NOT_OPEN;
    if (filter != nullptr) {
        const i32 position = input->GetPosition();
        if (!filter->CanRead(input)) {
            filter->Delete();
            filter = nullptr;
        }
        if (input->GetPosition() != position) input->Seek(position, STREAM_SEEK_SET);
    }
    if (filter == nullptr && manager != nullptr) filter = static_cast<cImageFilter*>(manager->CreateForStream(input));
    u32 result = IMAGE_ERR_UNKNOWN;
    if (filter != nullptr) {
        result = filter->ReadHeader(input);
        if (result == 0 && filter->GetDepth() < 8 && !lowDepths) result = IMAGE_ERR_LOW_DEPTH;
        if (result != 0) {
            filter->Delete();
            filter = nullptr;
        }
    }
    if (result != 0) DropInput();
    return result;
}

u32 cImageFile::PrepareRead(int width, int height, int depth, const ImagePalette* palette) {
    if (filter == nullptr || input == nullptr) return IMAGE_ERR_NOT_OPEN;
    if (width != filter->GetWidth() || height != filter->GetHeight()) return IMAGE_ERR_SIZE;
    if (depth == 0) depth = filter->GetDepth();
    if (depth == 8 && palette == nullptr) palette = filter->GetPalette();
    const u32 result = filter->SetOutputFormat(depth, palette);
    if (result == 0) prepared = 1;
    return result;
}

u32 cImageFile::ReadImage(u8* pixels, int width, int height, int pitch, int depth, const ImagePalette* palette,
                          u8* alphaPixels, int alphaPitch) {
    if (filter == nullptr || input == nullptr) return IMAGE_ERR_NOT_OPEN;
    if (pixels == nullptr) return IMAGE_ERR_ARGUMENT;
    if (!prepared) {
        if (const u32 e = PrepareRead(width, height, depth, palette)) return e;
    }
    return filter->ReadImage(input, pixels, pitch, alphaPixels, alphaPitch);
}

u32 cImageFile::ReadFrame(u8* pixels, int pitch, int frame) {
    if (!prepared || filter == nullptr || input == nullptr) return IMAGE_ERR_NO_FILTER;
    if (!filter->IsAnimation()) return IMAGE_ERR_UNSUPPORTED;
    if (pixels == nullptr) return IMAGE_ERR_ARGUMENT;
    const int count = filter->GetFrameCount();
    if (frame >= count) frame = count - 1;
    if (frame < 0) frame = 0;
    int i = filter->GetFrameIndex();
    if (i > frame) {
        filter->Rewind();
        i = filter->GetFrameIndex();
        if (i > frame) i = -1;  // a plug-in that leaves the index as it was after rewinding
    }
    for (; i < frame; ++i)
        if (const u32 e = filter->ReadImage(input, pixels, pitch, nullptr, 0)) return e;
    return 0;
}

void cImageFile::Rewind() {
    if (filter != nullptr && filter->IsAnimation()) filter->Rewind();
}

int cImageFile::Close() {
    prepared = 0;
    std::free(previousFrame);
    previousFrame = nullptr;
    if (filter != nullptr) {
        if (output != nullptr) filter->EndSave(output);
        if (input != nullptr) filter->EndRead(input);
    }
    int result = 1;
    if (ownsOutput && output != nullptr) {
        // The stream's destructor would flush too, but loses the error: a file that did not get
        // its last bytes is not saved.
        if (output->Flush() != 0) result = 0;
        output->DeletingDestructor(1);
    }
    output = nullptr;
    ownsOutput = 0;
    DropInput();
    return result;
}

void cImageFile::SetOption(int value) {
    if (filter != nullptr) filter->SetOption(value);
}

u32 cImageFile::WriteImageFile(const char* name, const u8* pixels, int width, int height, int depth, int pitch,
                               const ImagePalette* palette, const u8* alphaPixels, int alphaPitch) {
    if (filter == nullptr) return IMAGE_ERR_NO_FILTER;
    if (name == nullptr || pixels == nullptr || width <= 0 || height <= 0) return IMAGE_ERR_ARGUMENT;
    const u32 bit = DepthBit(depth);
    if (bit == 0 || (filter->GetSaveDepths() & bit) == 0) return IMAGE_ERR_DEPTH;
    // A read-only file could not be written in place, so it is not replaced either (whether
    // renaming over one succeeds differs between systems).
    const plat::DWORD attributes = plat::GetFileAttributesA(name);
    if (attributes != plat::INVALID_FILE_ATTRIBUTES && (attributes & plat::FILE_ATTRIBUTE_READONLY))
        return IMAGE_ERR_CREATE;
    cFileOutputStream* stream = NewStream<cFileOutputStream>();
    if (stream == nullptr) return IMAGE_ERR_OUT_OF_MEMORY;
    // The image goes to a new file beside the named one, which it replaces once it is complete: a
    // save the filter refuses, or that fills the disk, leaves a file of that name as it was.
    char* temp = nullptr;
    const FileHandle f = detail::CreateFileBeside(name, &temp);
    if (f == InvalidFile()) {
        stream->DeletingDestructor(1);
        return IMAGE_ERR_CREATE;
    }
    stream->Open(f, 4096);
    u32 result = filter->SaveImage(stream, pixels, width, height, depth, pitch, palette, alphaPixels, alphaPitch);
    // The last buffered bytes may still fail to reach the disk: that is the result then.
    if (result == 0) result = stream->Flush();
    stream->DeletingDestructor(1);
    // Some systems report a delayed write failure only when the file is closed.
    if (!FileClose(f) && result == 0) result = ERR_WRITE;
    if (result == 0 && !detail::ReplaceFileWith(temp, name)) result = IMAGE_ERR_CREATE;
    if (result != 0) detail::RemoveFile(temp);
    std::free(temp);
    return result;
}

u32 cImageFile::BeginSave(const char* name, int width, int height, int depth, int a, int b, int c, int d, int e,
                          int f) {
    if (filter == nullptr) return IMAGE_ERR_NO_FILTER;
    if (!filter->CanSaveAnimation()) return IMAGE_ERR_UNSUPPORTED;
    if (output == nullptr) {
        if (name == nullptr) return IMAGE_ERR_NO_SOURCE;
        cFileOutputStream* stream = NewStream<cFileOutputStream>();
        if (stream == nullptr) return IMAGE_ERR_OUT_OF_MEMORY;
        if (stream->Open(name, 4096) != 0) {
            stream->DeletingDestructor(1);
            return IMAGE_ERR_CREATE;
        }
        output = stream;
        ownsOutput = 1;
    }
    return filter->BeginSaveAnimation(output, width, height, depth, a, b, c, d, e, f);
}

u32 cImageFile::BeginSave(cOutputStream* stream, int width, int height, int depth, int a, int b, int c, int d, int e,
                          int f) {
    if (filter == nullptr) return IMAGE_ERR_NO_FILTER;
    if (!filter->CanSaveAnimation()) return IMAGE_ERR_UNSUPPORTED;
    if (stream == nullptr) return IMAGE_ERR_NO_SOURCE;
    if (output != nullptr) Close();
    output = stream;
    ownsOutput = 0;
    return filter->BeginSaveAnimation(output, width, height, depth, a, b, c, d, e, f);
}

u32 cImageFile::SaveFrameFrom(const u8* previous, bool keepCopy, const u8* pixels, int width, int height, int pitch,
                              int depth, const ImagePalette* palette, int a, int b, int c, int d, int e) {
    if (filter == nullptr || output == nullptr) return IMAGE_ERR_NOT_OPEN;
    if (!filter->CanSaveAnimation()) return IMAGE_ERR_UNSUPPORTED;
    if (width != filter->GetWidth() || height != filter->GetHeight()) return IMAGE_ERR_SIZE;
    if (depth != filter->GetDepth()) return IMAGE_ERR_DEPTH;
    if (pixels == nullptr || width <= 0 || height <= 0) return IMAGE_ERR_ARGUMENT;
    const size_t rowStep = Magnitude(pitch);
    // The rows as they lie in memory: from the lowest address on, whatever the sign of the pitch.
    const size_t bytes = rowStep * static_cast<size_t>(height);
    const u8* lowest = pitch < 0 ? pixels + static_cast<ptrdiff_t>(pitch) * (height - 1) : pixels;
    const u32 result = filter->SaveFrame(output, previous, pixels, width, height, pitch, depth, palette, a, b, c, d, e);
    if (result != 0 || !keepCopy) return result;
    // The kept copy grows when a frame's rows take more room than the one before.
    if (previousFrame != nullptr && BlockSize(previousFrame) < bytes) {
        std::free(previousFrame);
        previousFrame = nullptr;
    }
    if (previousFrame == nullptr) {
        void* block = nullptr;
        if (!AllocRetry(bytes, &block)) return IMAGE_ERR_OUT_OF_MEMORY;
        previousFrame = static_cast<u8*>(block);
    }
    std::memcpy(previousFrame, lowest, bytes);
    return 0;
}

u32 cImageFile::SaveFrame(const u8* pixels, int width, int height, int pitch, int depth, const ImagePalette* palette,
                          int a, int b, int c, int d) {
    if (filter != nullptr && filter->GetFrameIndex() == -1) {
        std::free(previousFrame);
        previousFrame = nullptr;
    }
    // The copy is kept from its lowest row; a negative pitch walks up from the last. A copy of
    // smaller frames than this one is not handed on: the filter would read past it.
    const u8* previous = previousFrame;
    const size_t bytes = Magnitude(pitch) * static_cast<size_t>(height > 0 ? height : 0);
    if (previous != nullptr && BlockSize(previousFrame) < bytes) previous = nullptr;
    if (previous != nullptr && pitch < 0) previous += Magnitude(pitch) * static_cast<size_t>(height - 1);
    return SaveFrameFrom(previous, true, pixels, width, height, pitch, depth, palette, 0, a, b, c, d);
}

u32 cImageFile::SaveFrameWith(const u8* previous, const u8* pixels, int width, int height, int pitch, int depth,
                              const ImagePalette* palette, int a, int b, int c, int d, int e, int f) {
    std::free(previousFrame);
    previousFrame = nullptr;
    (void)f;
    return SaveFrameFrom(previous, false, pixels, width, height, pitch, depth, palette, a, b, c, d, e);
}

void cImageFile::EndSave(int value) {
    if (filter != nullptr && output != nullptr) filter->EndSaveAnimation(output, value);
}

int cImageFile::GetSavedSize() { return filter != nullptr && output != nullptr ? output->GetSize() : 9; }

int cImageFile::GetWidth() { return filter != nullptr ? filter->GetWidth() : 0; }
int cImageFile::GetHeight() { return filter != nullptr ? filter->GetHeight() : 0; }
int cImageFile::GetPitch() { return filter != nullptr ? filter->GetPitch() : 0; }
int cImageFile::GetDepth() { return filter != nullptr ? filter->GetDepth() : 0; }
int cImageFile::GetDataSize() { return filter != nullptr ? filter->GetDataSize() : 0; }
ImagePalette* cImageFile::GetPalette() { return filter != nullptr ? filter->GetPalette() : nullptr; }
int cImageFile::GetTransparentColor(Colour* colour) {
    return filter != nullptr ? filter->GetTransparentColor(colour) : 0;
}
int cImageFile::HasAlpha() { return filter != nullptr ? filter->HasAlpha() : 0; }
u32 cImageFile::GetFilterID() { return filter != nullptr ? filter->GetID() : 0; }
const char* cImageFile::GetFilterName() { return filter != nullptr ? filter->GetName() : nullptr; }
u32 cImageFile::GetSaveDepths() { return filter != nullptr ? filter->GetSaveDepths() : 0; }
int cImageFile::CanSave() { return filter != nullptr ? filter->CanSave() : 0; }
int cImageFile::CanSaveAnimation() { return filter != nullptr ? filter->CanSaveAnimation() : 0; }
int cImageFile::IsAnimation() { return filter != nullptr ? filter->IsAnimation() : 0; }
int cImageFile::GetFrameCount() { return filter != nullptr ? filter->GetFrameCount() : 0; }
int cImageFile::GetFrameIndex() { return filter != nullptr ? filter->GetFrameIndex() : 0; }
void cImageFile::GetFrameRect(ImageRect* rect) {
    if (filter != nullptr) filter->GetFrameRect(rect);
}
int cImageFile::FrameQuery31() { return filter != nullptr ? filter->FrameQuery31() : 0; }
int cImageFile::FrameQuery32() { return filter != nullptr ? filter->FrameQuery32() : 0; }
int cImageFile::FrameQuery33() { return filter != nullptr ? filter->FrameQuery33() : 0; }
int cImageFile::FrameQuery34(int value) { return filter != nullptr ? filter->FrameQuery34(value) : 0; }
int cImageFile::FrameQuery35() { return filter != nullptr ? filter->FrameQuery35() : 0; }
int cImageFile::FrameQuery36() { return filter != nullptr ? filter->FrameQuery36() : 0; }
int cImageFile::GetFilterIndex() {
    return filter != nullptr && manager != nullptr ? manager->FindByID(filter->GetID()) : -1;
}

}  // namespace korvel
