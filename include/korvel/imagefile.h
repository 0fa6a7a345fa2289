/// @file
/// Image files: read into surfaces and written from surfaces through the image filter objects that
/// image plug-ins (".ift", korvel/filter.h) create.
///
/// cImageFilter is the base class of every plug-in's filter object. It holds the decoded image's
/// description and converts the plug-in's native rows to the depth and palette the caller asked for
/// (ConvertPixels). A plug-in overrides the pure slots, the queries its format answers
/// differently, and the save slots it supports; it keeps its own memory (Delete destroys the
/// object). The base allocates only from the C run-time heap, so a plug-in may build this class's
/// code into itself and import nothing but the system.
///
/// Frames. frameIndex is the index of the frame most recently delivered: a plug-in sets it to -1 in
/// ReadHeader, in Rewind and in BeginSaveAnimation (nothing delivered or saved yet) and adds one
/// for each frame ReadImage delivers or SaveFrame writes.
///
/// cImageFile couples an image filter manager, a filter object and an input or an output stream
/// and runs the read and write protocols. Its operations return the IMAGE_ERR_* codes (0 for
/// success); the plain functions at the end give 1 for success and 0 for failure.
#pragma once

#include "korvel/abi.h"
#include "korvel/palette.h"

namespace korvel {

class cInputStream;
class cOutputStream;
class cImageFilterManager;
class cSurface;

/// The identifier of the format saved when none is named ("BMP " in memory order).
inline constexpr u32 IMAGE_FILTER_DEFAULT_ID = 0x20504D42u;

/// Error codes of cImageFile and SetOutputFormat.
inline constexpr u32 IMAGE_ERR_OUT_OF_MEMORY = 1;
inline constexpr u32 IMAGE_ERR_OPEN = 2;         ///< the file cannot be opened for reading
inline constexpr u32 IMAGE_ERR_CREATE = 3;       ///< the file cannot be created
inline constexpr u32 IMAGE_ERR_UNKNOWN = 5;      ///< no filter recognises the data
inline constexpr u32 IMAGE_ERR_NO_SOURCE = 7;    ///< neither a name nor a stream
inline constexpr u32 IMAGE_ERR_UNSUPPORTED = 8;  ///< the filter cannot do it
inline constexpr u32 IMAGE_ERR_NOT_OPEN = 9;     ///< no image is open for this operation
inline constexpr u32 IMAGE_ERR_DEPTH = 10;       ///< depth not saved, or not the one announced
inline constexpr u32 IMAGE_ERR_LOW_DEPTH = 12;   ///< images below 8 bits per pixel are not delivered
inline constexpr u32 IMAGE_ERR_SIZE = 13;        ///< width or height not the image's
inline constexpr u32 IMAGE_ERR_ARGUMENT = 14;    ///< null buffer, bad size, depth or palette
inline constexpr u32 IMAGE_ERR_NO_FILTER = 15;
inline constexpr u32 IMAGE_ERR_ALREADY_OPEN = 17;

/// GetSaveDepths bits.
inline constexpr u32 IMAGE_SAVE_8 = 1u << 2;
inline constexpr u32 IMAGE_SAVE_15 = 1u << 3;
inline constexpr u32 IMAGE_SAVE_16 = 1u << 4;
inline constexpr u32 IMAGE_SAVE_24 = 1u << 5;
inline constexpr u32 IMAGE_SAVE_32 = 1u << 6;

/// LoadImageFile and LoadImageStream flags.
inline constexpr u32 IMAGE_LOAD_KEEP_DEPTH = 1;
inline constexpr u32 IMAGE_LOAD_KEEP_PALETTE = 2;

/// Palette blocks have the logical-palette layout: version, count, then count entries (red, green,
/// blue, flags). Blocks the filter makes hold all 256 entries (1028 bytes); callers' blocks need
/// hold only count entries.
using ImagePalette = LogPalette256;

struct ImageRect {
    i32 left, top, right, bottom;
};

class KORVEL_API cImageFilter {
public:
    cImageFilter();
    cImageFilter(const cImageFilter&) = default;
    cImageFilter& operator=(const cImageFilter&) = default;
    /// Frees the palette and the conversion buffers.
    ~cImageFilter();

    /// Runs this class's destructor and, with bit 0 of flags, gives the memory back to operator
    /// delete: a plug-in overrides it so that its own destructor runs first.
    /* 0 */ virtual cImageFilter* DeletingDestructor(u32 flags);
    /* 1 */ virtual void Delete() = 0;
    /* 2 */ virtual void Reserved2(int, int);
    /* 3 */ virtual u32 GetID() = 0;
    /* 4 */ virtual const char* GetName() = 0;
    /// IMAGE_SAVE_* bits; all five by default.
    /* 5 */ virtual u32 GetSaveDepths();
    /* 6 */ virtual int Reserved6();
    /* 7 */ virtual void SetOption(int value);
    /// Non-zero when the data at the stream's position are in this format (it may read on).
    /* 8 */ virtual int CanRead(cInputStream* stream) = 0;
    /// The format holds still images / animations (what the file dialogs list it under).
    /* 9 */ virtual int HandlesImages();
    /* 10 */ virtual int HandlesAnimations();
    /// Whole images can be saved with SaveImage / frames with the three animation slots.
    /* 11 */ virtual int CanSave();
    /* 12 */ virtual int CanSaveAnimation();
    /// Reads the header: width, height, depth, pitch, palette, alpha, frame count.
    /* 13 */ virtual u32 ReadHeader(cInputStream* stream) = 0;
    /// Decodes the next frame into the caller's rows (row y at pixels + y × pitch) in the output
    /// format, through ConvertPixels; alphaPixels, when not null, gets the alpha plane.
    /* 14 */ virtual u32 ReadImage(cInputStream* stream, u8* pixels, int pitch, u8* alphaPixels, int alphaPitch) = 0;
    /* 15 */ virtual u32 SaveImage(cOutputStream* stream, const u8* pixels, int width, int height, int depth, int pitch,
                                   const ImagePalette* palette, const u8* alphaPixels, int alphaPitch);
    /* 16 */ virtual void EndRead(cInputStream* stream);
    /* 17 */ virtual void EndSave(cOutputStream* stream);
    /* 18 */ virtual int GetWidth();
    /* 19 */ virtual int GetHeight();
    /* 20 */ virtual int GetPitch();
    /* 21 */ virtual int GetDepth();
    /* 22 */ virtual int GetDataSize();
    /* 23 */ virtual ImagePalette* GetPalette();
    /// Non-zero, with the colour stored, when the image has a transparent colour.
    /* 24 */ virtual int GetTransparentColor(Colour* colour);
    /* 25 */ virtual int HasAlpha();
    /* 26 */ virtual u32 SetOutputFormat(int depth, const ImagePalette* palette);
    /* 27 */ virtual int IsAnimation();
    /* 28 */ virtual int GetFrameCount();
    /* 29 */ virtual int GetFrameIndex();
    /* 30 */ virtual void GetFrameRect(ImageRect* rect);
    /// Frame queries whose meaning the plug-ins set.
    /* 31 */ virtual int FrameQuery31();
    /* 32 */ virtual int FrameQuery32();
    /* 33 */ virtual int FrameQuery33();
    /* 34 */ virtual int FrameQuery34(int value);
    /* 35 */ virtual int FrameQuery35();
    /* 36 */ virtual int FrameQuery36();
    /// Starts reading again at frame 0.
    /* 37 */ virtual void Rewind();
    /* 38 */ virtual u32 BeginSaveAnimation(cOutputStream* stream, int width, int height, int depth, int a, int b,
                                            int c, int d, int e, int f);
    /// previousFrame is the frame saved before (null for the first), with the rows of pixels.
    /* 39 */ virtual u32 SaveFrame(cOutputStream* stream, const u8* previousFrame, const u8* pixels, int width,
                                   int height, int pitch, int depth, const ImagePalette* palette, int a, int b, int c,
                                   int d, int e);
    /* 40 */ virtual void EndSaveAnimation(cOutputStream* stream, int value);

    // --- services for plug-ins ---
    /// rowBytes and bytesPerPixel from width and depth.
    void ComputeRowBytes();
    /// A cleared palette of count entries (version 0x300); 0 when memory is short.
    int CreatePalette(int count);
    /// The entry nearest by the sum of absolute differences; ties keep the lower index; 0 for an
    /// empty or null palette.
    static int FindNearestColor(const ImagePalette* palette, int red, int green, int blue);
    /// The 8-bit to 8-bit index table from the image palette to the target palette.
    int BuildRemap();
    /// Brings conversionNeeded and the tables up to date with the target; 0 when memory is short.
    int UpdateConversion();
    /// count pixels of the image depth from src into dst at the target depth. Indices outside the
    /// image palette come out black.
    void ConvertPixels(u8* dst, const u8* src, int count);
    void SetHasAlpha(int value) { hasAlpha = value; }

    i32 width = 0;
    i32 height = 0;
    i32 depth = 0;  ///< native rows: 1, 4, 8, 15, 16, 24 or 32
    i32 rowBytes = 0;
    i32 pitch = 0;
    i32 bytesPerPixel = 0;
    i32 hasAlpha = 0;
    i32 reserved[3] = {};
    i32 frameCount = 1;
    i32 frameIndex = 0;
    i32 frameWord34 = 0;  ///< what FrameQuery34 gives
    i32 frameWord33 = 0;  ///< what FrameQuery33 gives
    ImagePalette* palette = nullptr;
    i32 conversionNeeded = 0;
    i32 targetPaletteChanged = 0;
    i32 targetDepth = 0;
    i32 targetBytesPerPixel = 0;
    ImagePalette* targetPalette = nullptr;
    ImagePalette* remapSource = nullptr;
    u8* remapTable = nullptr;
    u8* colorCache = nullptr;
};

class KORVEL_API cImageFile {
public:
    explicit cImageFile(cImageFilterManager* manager);
    cImageFile(const cImageFile&) = delete;
    cImageFile& operator=(const cImageFile&) = delete;
    /// Frees the kept frame, destroys the filter and deletes the streams it owns.
    ~cImageFile();

    /// 0 for a position outside the manager or a plug-in that makes no filter; the current filter
    /// is destroyed only when a new one came.
    int SelectFilterAt(int index);
    int SelectFilterByID(u32 id);

    /// Opens the file (the image file owns the stream), or reads the caller's stream from its
    /// position, then BeginRead.
    u32 OpenRead(const char* name);
    u32 OpenRead(cInputStream* stream);
    /// Checks the selected filter against the data, or finds one, and reads the header.
    u32 BeginRead();
    /// As OpenRead (name), but an image below 8 bits per pixel stays open as well, to be read at
    /// 8 bits (the image dialog's information and preview). Not exported.
    u32 OpenReadAnyDepth(const char* name);
    /// The output format for the current read: the image's size, depth 0 for the image's depth, an
    /// 8-bit target palette (null: the image's).
    u32 PrepareRead(int width, int height, int depth, const ImagePalette* palette);
    u32 ReadImage(u8* pixels, int width, int height, int pitch, int depth, const ImagePalette* palette, u8* alphaPixels,
                  int alphaPitch);
    /// Frame `frame` of an animation into the rows (after PrepareRead), reading on or rewinding.
    u32 ReadFrame(u8* pixels, int pitch, int frame);
    void Rewind();
    /// Ends a read or a save; the filter stays selected.
    int Close();
    void SetOption(int value);

    u32 WriteImageFile(const char* name, const u8* pixels, int width, int height, int depth, int pitch,
                       const ImagePalette* palette, const u8* alphaPixels, int alphaPitch);
    u32 BeginSave(const char* name, int width, int height, int depth, int a, int b, int c, int d, int e, int f);
    u32 BeginSave(cOutputStream* stream, int width, int height, int depth, int a, int b, int c, int d, int e, int f);
    u32 SaveFrame(const u8* pixels, int width, int height, int pitch, int depth, const ImagePalette* palette, int a,
                  int b, int c, int d);
    u32 SaveFrameWith(const u8* previous, const u8* pixels, int width, int height, int pitch, int depth,
                      const ImagePalette* palette, int a, int b, int c, int d, int e, int f);
    void EndSave(int value);
    /// The output's size so far; 9 without a filter or an output.
    int GetSavedSize();

    /// The selected filter's answers; 0 or null without one.
    int GetWidth();
    int GetHeight();
    int GetPitch();
    int GetDepth();
    int GetDataSize();
    ImagePalette* GetPalette();
    int GetTransparentColor(Colour* colour);
    int HasAlpha();
    u32 GetFilterID();
    const char* GetFilterName();
    u32 GetSaveDepths();
    int CanSave();
    int CanSaveAnimation();
    int IsAnimation();
    int GetFrameCount();
    int GetFrameIndex();
    void GetFrameRect(ImageRect* rect);
    int FrameQuery31();
    int FrameQuery32();
    int FrameQuery33();
    int FrameQuery34(int value);
    int FrameQuery35();
    int FrameQuery36();
    /// The manager's position of the filter's identifier, or -1.
    int GetFilterIndex();

    cImageFilterManager* manager;
    cInputStream* input = nullptr;
    i32 ownsInput = 0;
    i32 prepared = 0;  ///< the output format is set for the current read
    cOutputStream* output = nullptr;
    i32 ownsOutput = 0;
    u8* previousFrame = nullptr;  ///< copy of the frame saved last
    cImageFilter* filter = nullptr;

private:
    u32 SaveFrameFrom(const u8* previous, bool keepCopy, const u8* pixels, int width, int height, int pitch, int depth,
                      const ImagePalette* palette, int a, int b, int c, int d, int e);
    void DropInput();
    u32 OpenFile(const char* name, bool lowDepths);
    u32 BeginReadAt(bool lowDepths);
};

#if KORVEL_ABI32
static_assert(sizeof(cImageFilter) == 96, "image filters are shared with plug-ins");
static_assert(sizeof(cImageFile) == 32, "image files are shared with callers");
static_assert(sizeof(ImageRect) == 16);
#endif

// --- loading and saving surfaces (1 for success, 0 for failure) ---

/// The image into the surface, recreated at the image's size and, unless IMAGE_LOAD_KEEP_DEPTH,
/// its depth (at least 8). IMAGE_LOAD_KEEP_PALETTE keeps an 8-bit surface's palette and maps the
/// image onto it. *filterID (may be null) gets the identifier of the filter that read it.
KORVEL_API int LoadImageFile(cImageFilterManager* manager, const char* name, cSurface* surface, u32* filterID,
                             u32 flags);
KORVEL_API int LoadImageStream(cImageFilterManager* manager, cInputStream* stream, cSurface* surface, u32* filterID,
                               u32 flags);
/// 1 when some filter reads the file.
KORVEL_API int CheckImageFile(cImageFilterManager* manager, const char* name);
/// The palette of an image of at most 8 bits into out (1028 bytes).
KORVEL_API int GetImageFilePalette(cImageFilterManager* manager, const char* name, ImagePalette* out);
/// Saved at 32 bits with an alpha plane, 8 bits from an 8-bit surface, else 24; filterID 0 means
/// IMAGE_FILTER_DEFAULT_ID.
KORVEL_API int SaveImageFile(cImageFilterManager* manager, const char* name, cSurface* surface, u32 filterID);
/// *still (may not be null) is 1 when the file holds a still image.
KORVEL_API int GetImageFileKind(cImageFilterManager* manager, const char* name, int* still);
/// Frame by frame through the caller's cImageFile (made on a manager).
KORVEL_API int OpenImageFile(void* ignored, const char* name, cSurface* surface, cImageFile* file, u32 flags);
KORVEL_API int ReadNextImage(void* ignored, cSurface* surface, cImageFile* file);
KORVEL_API int CloseImageFile(void* ignored, cImageFile* file);
KORVEL_API int BeginSaveImageFile(void* ignored, const char* name, cSurface* surface, cImageFile* file, int a, int b,
                                  int c, int d);
KORVEL_API int SaveNextImage(void* ignored, cSurface* surface, cImageFile* file, int option);
KORVEL_API int EndSaveImageFile(void* ignored, cImageFile* file);

}  // namespace korvel
