// Image files and surfaces: a file or a stream read into a surface (whole, or frame by frame), a
// surface saved to a file (whole, or as the frames of an animation), and the quick questions asked
// of a file (readable at all, its palette, still or animated).
#include <cstring>

#include "korvel/errors.h"
#include "korvel/filter.h"
#include "korvel/imagefile.h"
#include "korvel/stream.h"
#include "korvel/surface.h"
#include "stream/file_private.h"

namespace korvel {
namespace {

// The surface made anew at a size and depth, of the kind (storage and driver) it has; an empty
// surface becomes a memory surface.
bool Recreate(cSurface* surface, int width, int height, int depth) {
    cSurface* prototype = nullptr;
    if (!GetSurfacePrototype(&prototype, depth, surface->GetSurfaceType(), surface->GetDriver()) ||
        prototype == nullptr)
        return false;
    surface->Create(width, height, prototype);
    if (!surface->IsValid() || surface->GetWidth() != width || surface->GetHeight() != height) {
        surface->lastError = ERR_OUT_OF_MEMORY;
        return false;
    }
    return true;
}

// The surface palette as a palette block: a palette record begins with one.
const ImagePalette* PaletteOf(const cSurface* surface) {
    return reinterpret_cast<const ImagePalette*>(surface->GetPalette());
}

// The current frame of an open image file into the surface, which has the image's size: pixels and,
// when the image has it, the alpha plane; then the image's transparent colour.
u32 ReadInto(cImageFile& file, cSurface* surface, const ImagePalette* target) {
    u8* pixels = surface->GetPixelPointer();
    if (pixels == nullptr) {
        surface->ReleasePixelPointer(pixels);
        return IMAGE_ERR_ARGUMENT;
    }
    u8* alpha = nullptr;
    i32 alphaPitch = 0;
    if (file.HasAlpha()) {
        alpha = surface->HasAlpha() ? surface->GetAlphaPointer() : surface->CreateAlpha();
        alphaPitch = surface->GetAlphaRowStep();
    }
    const u32 result = file.ReadImage(pixels, surface->GetWidth(), surface->GetHeight(), surface->GetRowStep(),
                                      surface->GetDepth(), target, alpha, alphaPitch);
    surface->ReleasePixelPointer(pixels);
    Colour transparent = 0;
    if (result == 0 && file.GetTransparentColor(&transparent)) surface->SetTransparentColor(transparent);
    return result;
}

// Makes the surface ready for the open image: size, depth and palette as the flags ask. The target
// palette for the pixels comes back in *target (null: the image's own).
bool Fit(cImageFile& file, cSurface* surface, u32 flags, const ImagePalette** target) {
    const int w = file.GetWidth();
    const int h = file.GetHeight();
    const int d = file.GetDepth();
    if (w <= 0 || h <= 0) return false;
    *target = nullptr;
    const int surfaceDepth = surface->IsValid() ? surface->GetDepth() : 0;
    const bool keepDepth = surfaceDepth != 0 && (d == surfaceDepth || (flags & IMAGE_LOAD_KEEP_DEPTH));
    if (!keepDepth) {
        if (!Recreate(surface, w, h, d > 8 ? d : 8)) return false;
    } else if (surface->GetWidth() != w || surface->GetHeight() != h) {
        // A surface made anew has its prototype's palette: an 8-bit surface's own goes over to it.
        LogPalette256 kept;
        const ImagePalette* own = PaletteOf(surface);
        if (own != nullptr) std::memcpy(&kept, own, sizeof kept);
        if (!Recreate(surface, w, h, surfaceDepth)) return false;
        if (own != nullptr && surfaceDepth == 8) surface->SetPaletteFromTable(&kept, 0);
    }
    const ImagePalette* imagePalette = file.GetPalette();
    if (keepDepth && surfaceDepth == 8) {
        // An image without a palette goes onto the surface's own: it has none to bring.
        if ((flags & IMAGE_LOAD_KEEP_PALETTE) || (d != 8 && imagePalette == nullptr)) *target = PaletteOf(surface);
    }
    if (surface->GetDepth() <= 8 && !(flags & IMAGE_LOAD_KEEP_PALETTE) && imagePalette != nullptr)
        surface->SetPaletteFromTable(imagePalette, 0);
    return true;
}

bool Named(const char* name) { return name != nullptr && name[0] != '\0'; }

}  // namespace

int LoadImageStream(cImageFilterManager* manager, cInputStream* stream, cSurface* surface, u32* filterID, u32 flags) {
    if (stream == nullptr || surface == nullptr) return 0;
    cImageFile file(manager);
    if (file.OpenRead(stream) != 0) return 0;
    const ImagePalette* target = nullptr;
    const bool done = Fit(file, surface, flags, &target) && ReadInto(file, surface, target) == 0;
    if (filterID != nullptr) *filterID = file.GetFilterID();
    file.Close();
    return done ? 1 : 0;
}

int LoadImageFile(cImageFilterManager* manager, const char* name, cSurface* surface, u32* filterID, u32 flags) {
    if (!Named(name)) return 0;
    cFileInputStream* stream = cFileInputStream::Create();
    if (stream == nullptr) return 0;
    int result = 0;
    if (stream->Open(name) == 0) result = LoadImageStream(manager, stream, surface, filterID, flags);
    stream->Delete();
    return result;
}

int CheckImageFile(cImageFilterManager* manager, const char* name) {
    if (!Named(name)) return 0;
    cImageFile file(manager);
    const int result = file.OpenRead(name) == 0 ? 1 : 0;
    file.Close();
    return result;
}

int GetImageFilePalette(cImageFilterManager* manager, const char* name, ImagePalette* out) {
    if (!Named(name) || out == nullptr) return 0;
    cImageFile file(manager);
    int result = 0;
    if (file.OpenRead(name) == 0) {
        const ImagePalette* palette = file.GetPalette();
        if (file.GetDepth() <= 8 && palette != nullptr) {
            // out holds 256 entries: a longer count is cut there.
            const int count = palette->count < 256 ? palette->count : 256;
            std::memcpy(out, palette, 4 + static_cast<size_t>(count) * 4);
            out->count = static_cast<u16>(count);
            result = 1;
        }
    }
    file.Close();
    return result;
}

int SaveImageFile(cImageFilterManager* manager, const char* name, cSurface* surface, u32 filterID) {
    if (surface == nullptr || !surface->IsValid() || !Named(name)) return 0;
    cImageFile file(manager);
    if (!file.SelectFilterByID(filterID != 0 ? filterID : IMAGE_FILTER_DEFAULT_ID) || !file.CanSave()) return 0;
    const int width = surface->GetWidth();
    const int height = surface->GetHeight();
    const int saveDepth = surface->HasAlpha() ? 32 : surface->GetDepth() == 8 ? 8 : 24;
    cSurface converted;
    cSurface* source = surface;
    if (saveDepth != surface->GetDepth()) {
        cSurface* prototype = nullptr;
        if (!GetSurfacePrototype(&prototype, saveDepth, 0, 0) || prototype == nullptr) return 0;
        converted.Create(width, height, prototype);
        if (!converted.IsValid()) return 0;
        // The whole surface, from its own pixel (0, 0) whatever its origin; a copy that could not be
        // made would leave the file with the bytes the new surface happened to hold.
        if (!surface->GetImpl()->Blit(converted.GetImpl(), 0, 0, 0, 0, width, height, 0, 0, 0, 0)) return 0;
        source = &converted;
    }
    u8* pixels = source->GetPixelPointer();
    // The alpha plane is the caller's surface's: the copy has the same size and carries none.
    const u8* alpha = surface->HasAlpha() ? surface->GetAlphaPointer() : nullptr;
    const u32 result = pixels == nullptr
                           ? IMAGE_ERR_ARGUMENT
                           : file.WriteImageFile(name, pixels, width, height, saveDepth, source->GetRowStep(),
                                                 PaletteOf(source), alpha, surface->GetAlphaRowStep());
    source->ReleasePixelPointer(pixels);
    return result == 0 ? 1 : 0;
}

int GetImageFileKind(cImageFilterManager* manager, const char* name, int* still) {
    if (still != nullptr) *still = 0;
    if (!Named(name)) return 0;
    cImageFile file(manager);
    int result = 0;
    if (file.OpenRead(name) == 0) {
        if (still != nullptr) *still = file.IsAnimation() ? 0 : 1;
        result = 1;
    }
    file.Close();
    return result;
}

int OpenImageFile(void*, const char* name, cSurface* surface, cImageFile* file, u32 flags) {
    if (file == nullptr || surface == nullptr || !Named(name)) return 0;
    if (file->OpenRead(name) != 0) return 0;
    const ImagePalette* target = nullptr;
    if (!Fit(*file, surface, flags, &target) || ReadInto(*file, surface, target) != 0) {
        file->Close();
        return 0;
    }
    return 1;
}

int ReadNextImage(void*, cSurface* surface, cImageFile* file) {
    if (file == nullptr || surface == nullptr || !surface->IsValid()) return 0;
    return ReadInto(*file, surface, nullptr) == 0 ? 1 : 0;
}

int CloseImageFile(void*, cImageFile* file) { return file != nullptr ? file->Close() : 0; }

int BeginSaveImageFile(void*, const char* name, cSurface* surface, cImageFile* file, int a, int b, int c, int d) {
    if (file == nullptr || surface == nullptr || !surface->IsValid() || !Named(name)) return 0;
    const int width = surface->GetWidth();
    const int height = surface->GetHeight();
    const int depth = surface->GetDepth();
    // A file this call created and could not give its first frame is removed again.
    const bool creates = file->output == nullptr;
    u32 result = file->BeginSave(name, width, height, depth, a, b, c, d, 0, 0);
    if (result == 0) {
        u8* pixels = surface->GetPixelPointer();
        result = pixels == nullptr ? IMAGE_ERR_ARGUMENT
                                   : file->SaveFrame(pixels, width, height, surface->GetRowStep(), depth,
                                                     PaletteOf(surface), 0, 0, b, 1);
        surface->ReleasePixelPointer(pixels);
    }
    if (result != 0) {
        const bool created = creates && file->ownsOutput;
        file->Close();
        if (created) detail::RemoveFile(name);
        return 0;
    }
    return 1;
}

int SaveNextImage(void*, cSurface* surface, cImageFile* file, int option) {
    if (file == nullptr || surface == nullptr || !surface->IsValid()) return 0;
    u8* pixels = surface->GetPixelPointer();
    const u32 result = pixels == nullptr
                           ? IMAGE_ERR_ARGUMENT
                           : file->SaveFrame(pixels, surface->GetWidth(), surface->GetHeight(), surface->GetRowStep(),
                                             surface->GetDepth(), nullptr, 0, 0, option, 1);
    surface->ReleasePixelPointer(pixels);
    return result == 0 ? 1 : 0;
}

int EndSaveImageFile(void*, cImageFile* file) { return file != nullptr ? file->Close() : 0; }

}  // namespace korvel
