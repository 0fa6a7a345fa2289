// Bitmap files: a surface loaded from and saved to a Windows bitmap file or a bare packed bitmap on
// an open handle, and the raw pixel rows of a memory surface to and from a file.
#include <cstdlib>
#include <cstring>

#include "korvel/memory.h"
#include "korvel/stream.h"
#include "stream/file_private.h"
#include "surface/surface_classes.h"

namespace korvel {
namespace {

constexpr u32 kFileHeaderSize = 14;
constexpr u32 kInfoHeaderSize = 40;
constexpr u32 kMaskBytes = 12;

u32 Le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }

void PutLe32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}

bool IsBitCount(u32 count) {
    return count == 1 || count == 2 || count == 4 || count == 8 || count == 16 || count == 24 || count == 32;
}

}  // namespace

// The bitmap is rebuilt in memory as a packed bitmap for ImportDib: the 40-byte header, then the
// masks or the colour table the file really holds, then the pixels. Every size comes from the
// header, so each is checked against the file before anything is allocated or read.
//
// Mended here, against the first version of this function:
// - the buffer was sized with the height's sign, so top-down bitmaps (negative height) got a
//   negative size: the height's magnitude is used;
// - 32-bit bit-field bitmaps got a 40-byte header in the buffer while their pixels are read 52
//   bytes in: the three masks are kept, as they are for 16 bits;
// - 2^bits colour entries were read whatever the file held, so valid 8-bit files with a short
//   table failed: the table the file declares is read;
// - lying or overflowing sizes and pixel offsets are refused with ERR_BAD_FORMAT.
int cSurface::LoadBmpHandle(void* file, u32, u32 flags) {
    const FileHandle f = file;
    const i32 origin = FileTell(f);
    u8 head[kFileHeaderSize];
    if (const u32 e = FileRead(f, head, sizeof head)) {
        lastError = e;
        return 0;
    }
    if (origin < 0) {  // nothing to measure the offsets from
        lastError = ERR_BAD_FORMAT;
        return 0;
    }
    plat::BITMAPINFOHEADER h;
    const bool hasFileHeader = head[0] == 'B' && head[1] == 'M';
    if (hasFileHeader) {
        if (const u32 e = FileRead(f, &h, kInfoHeaderSize)) {
            lastError = e;
            return 0;
        }
    } else {
        if (Le32(head) != kInfoHeaderSize) {
            lastError = ERR_BAD_FORMAT;
            return 0;
        }
        std::memcpy(&h, head, sizeof head);
        if (const u32 e = FileRead(f, reinterpret_cast<u8*>(&h) + sizeof head, kInfoHeaderSize - sizeof head)) {
            lastError = e;
            return 0;
        }
    }

    const u32 count = h.biBitCount;
    const bool bitfields = h.biCompression == plat::BI_BITFIELDS;
    if (h.biSize != kInfoHeaderSize || (h.biCompression != plat::BI_RGB && !bitfields) || !IsBitCount(count) ||
        (bitfields && count != 16 && count != 32) || h.biWidth < 1 || h.biHeight == 0 || h.biHeight == INT32_MIN ||
        (count <= 8 && h.biClrUsed > (1u << count))) {
        lastError = ERR_BAD_FORMAT;
        return 0;
    }
    const u32 entries = count > 8 ? 0 : h.biClrUsed != 0 ? h.biClrUsed : 1u << count;
    const u32 kept = (bitfields ? kMaskBytes : 0) + 4 * entries;
    const i32 bits = count == 16 && !bitfields ? 15 : static_cast<i32>(count);
    const u64 height = static_cast<u64>(h.biHeight < 0 ? -static_cast<i64>(h.biHeight) : h.biHeight);
    const u64 pixelBytes = Dib::RowSize(h.biWidth, bits) * height;
    const u64 total = kInfoHeaderSize + kept + pixelBytes;

    const i64 tableStart = static_cast<i64>(origin) + (hasFileHeader ? kFileHeaderSize : 0) + kInfoHeaderSize;
    // Deeper bitmaps may carry a colour table for display hints; it is skipped.
    i64 pixelStart = tableStart + kept + (count > 8 ? 4 * static_cast<i64>(h.biClrUsed) : 0);
    if (hasFileHeader) {
        // The declared offset may leave a gap after the table, never point into the headers or
        // the table the header declares.
        pixelStart = static_cast<i64>(origin) + Le32(head + 10);
        if (pixelStart < tableStart + kept) {
            lastError = ERR_BAD_FORMAT;
            return 0;
        }
    }
    const i32 fileSize = FileGetSize(f);
    if (total > kMaxBlockBytes || pixelStart > 0x7FFFFFFF ||
        (fileSize >= 0 && static_cast<u64>(pixelStart) + pixelBytes > static_cast<u64>(fileSize))) {
        lastError = ERR_BAD_FORMAT;
        return 0;
    }

    void* block = nullptr;
    if (!AllocRetry(static_cast<size_t>(total), &block)) {
        lastError = ERR_OUT_OF_MEMORY;
        return 0;
    }
    u8* dib = static_cast<u8*>(block);
    // The rebuilt bitmap holds exactly the pixels the header describes.
    h.biSizeImage = static_cast<plat::DWORD>(pixelBytes);
    std::memcpy(dib, &h, kInfoHeaderSize);
    // A short file is a damaged bitmap, whatever the read said.
    const bool read = (kept == 0 || FileRead(f, dib + kInfoHeaderSize, kept) == 0) &&
                      FileSeek(f, static_cast<i32>(pixelStart)) == pixelStart &&
                      FileRead(f, dib + kInfoHeaderSize + kept, static_cast<u32>(pixelBytes)) == 0;
    if (!read) {
        std::free(block);
        lastError = ERR_BAD_FORMAT;
        return 0;
    }
    const int result = ImportDib(dib, nullptr, flags);
    std::free(block);
    return result;
}

int cSurface::LoadBmpFile(const char* name, u32 flags) {
    lastError = 0;
    const FileHandle f = FileOpen(name, 0);
    if (f == InvalidFile()) {
        lastError = ERR_OPEN;
        return 0;
    }
    const i32 size = FileGetSize(f);
    const int result = LoadBmpHandle(f, static_cast<u32>(size), flags);
    FileClose(f);
    return result;
}

namespace {

// The surface exported into a zeroed block of prefix + GetDibSize() bytes, the packed bitmap at
// prefix. Null with lastError set when the block or the export fails.
u8* ExportToBlock(cSurface& s, u32 prefix, u32 flags, u32* dibSize) {
    *dibSize = s.GetDibSize();
    void* block = nullptr;
    if (!AllocZeroRetry(static_cast<size_t>(prefix) + *dibSize, &block)) {
        s.lastError = ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    u8* dib = static_cast<u8*>(block) + prefix;
    s.lastError = 0;
    if (!s.ExportDib(dib, dib + cSurface::DibHeaderSize(s.GetDepth()), flags)) {
        if (s.lastError == 0) s.lastError = ERR_UNSUPPORTED;
        std::free(block);
        return nullptr;
    }
    return static_cast<u8*>(block);
}

}  // namespace

// Mended here: the buffer was written even when ExportDib had failed, putting uninitialised bytes
// on disk and reporting success. The export is checked first.
int cSurface::SaveDibHandle(void* file, u32 flags) {
    if (!IsValid()) return 0;
    u32 dibSize = 0;
    u8* block = ExportToBlock(*this, 0, flags, &dibSize);
    if (block == nullptr) return 0;
    lastError = FileWrite(file, block, dibSize);
    std::free(block);
    return lastError == 0 ? 1 : 0;
}

// Mended here: the file was created (truncating an existing one) before the export, and the
// export's result was not checked. Now the whole file is built in memory first, so a failed export
// leaves an existing file untouched; a failed write or close deletes the partial file so that no
// truncated bitmap is left behind, and the failure is reported.
int cSurface::SaveBmpFile(const char* name, u32 flags) {
    if (!IsValid()) return 0;
    // The packed bitmap starts 16 bytes in, aligned for ExportDib's header; the file header takes
    // the 14 bytes before it, so one write sends both.
    constexpr u32 kPrefix = 16;
    u32 dibSize = 0;
    u8* block = ExportToBlock(*this, kPrefix, flags, &dibSize);
    if (block == nullptr) return 0;
    u8* file = block + kPrefix - kFileHeaderSize;
    file[0] = 'B';
    file[1] = 'M';
    PutLe32(file + 2, dibSize + kFileHeaderSize);
    PutLe32(file + 10, DibHeaderSize(GetDepth()) + kFileHeaderSize);

    const FileHandle f = FileCreate(name);
    if (f == InvalidFile()) {
        std::free(block);
        lastError = ERR_CREATE;
        return 0;
    }
    lastError = FileWrite(f, file, dibSize + kFileHeaderSize);
    std::free(block);
    // Some systems report a delayed write failure only when the file is closed.
    if (!FileClose(f) && lastError == 0) lastError = ERR_WRITE;
    if (lastError != 0) {
        detail::RemoveFile(name);
        return 0;
    }
    return 1;
}

// --- cMemSurface ---

int cMemSurface::ReadPixels(void* file) {
    const BitmapDesc& d = desc;
    if (d.pixelBlock == nullptr || d.firstRow == nullptr || d.height < 1) return 0;
    if (d.rowStep == static_cast<i32>(d.rowSize))
        return FileRead(file, d.firstRow, d.rowSize * static_cast<u32>(d.height)) == 0 ? 1 : 0;
    // A view with its own row order (a grey surface over a bottom-up plane): row by row.
    for (i32 y = 0; y < d.height; ++y)
        if (FileRead(file, d.Row(y), d.rowSize) != 0) return 0;
    return 1;
}

int cMemSurface::WritePixels(void* file) {
    const BitmapDesc& d = desc;
    if (d.pixelBlock == nullptr || d.firstRow == nullptr || d.height < 1) return 0;
    if (d.rowStep == static_cast<i32>(d.rowSize))
        return FileWrite(file, d.firstRow, d.rowSize * static_cast<u32>(d.height)) == 0 ? 1 : 0;
    for (i32 y = 0; y < d.height; ++y)
        if (FileWrite(file, d.Row(y), d.rowSize) != 0) return 0;
    return 1;
}

}  // namespace korvel

using korvel::cSurface;
using korvel::u32;

extern "C" {

KORVEL_THISCALL int kv_cSurface_LoadBmpHandle(cSurface* s, void* file, u32 size, u32 flags) {
    return s->LoadBmpHandle(file, size, flags);
}
KORVEL_THISCALL int kv_cSurface_LoadBmpFile(cSurface* s, const char* name, u32 flags) {
    return s->LoadBmpFile(name, flags);
}
KORVEL_THISCALL int kv_cSurface_SaveDibHandle(cSurface* s, void* file, u32 flags) {
    return s->SaveDibHandle(file, flags);
}
KORVEL_THISCALL int kv_cSurface_SaveBmpFile(cSurface* s, const char* name, u32 flags) {
    return s->SaveBmpFile(name, flags);
}

}  // extern "C"
