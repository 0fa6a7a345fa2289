/// @file
/// The application context (`BankSet`) and its handle banks: reference-counted memory blocks named
/// by small integer handles, in which images, collision masks, fonts and music are stored.
#pragma once

#include "korvel/abi.h"
#include "korvel/handle_list.h"
#include "korvel/palette.h"

namespace korvel {

class cSurface;

inline constexpr i32 kBankCount = 6;
inline constexpr i32 BANK_IMAGES = 0;
inline constexpr i32 BANK_MUSIC = 1;
inline constexpr i32 BANK_MASKS = 2;       ///< full masks; handle = the image's
inline constexpr i32 BANK_EDGE_MASKS = 3;  ///< top-edge masks; handle = the image's
inline constexpr i32 BANK_FONTS = 5;

/// Allocation flag: the entry block is zero-filled.
inline constexpr u32 BANK_ZERO_FILL = 0x40;
/// Flag bit of a table: an update is in progress (the caller's meaning; set and cleared only).
inline constexpr u32 BANK_UPDATING = 1;
/// Flag bit of the context's state word.
inline constexpr u16 BANKSET_DESTROYING = 1;
/// Request bit of SetBankSetDepth: take the device surface type's own depth when it is available.
inline constexpr u32 BANKSET_DEVICE_DEPTH = 0x20;

#pragma pack(push, 1)
/// The first 16 bytes of every entry.
struct BankEntryHeader {
    u32 headerSize;  ///< bytes of the fixed record, these 16 included
    u32 dataSize;    ///< bytes of variable data after the fixed record
    i32 refCount;
    u32 checksum;    ///< EntryChecksum of bytes 16 .. end of data, kept by the bank's owner
};

struct BankTable {
    u32 count;     ///< highest handle ever placed (never lowered while the table lives)
    u32 capacity;  ///< slots
    u32 flags;
    u32 reserved;
    BankEntryHeader* entries[1];  ///< entries[h − 1] for handle h, `capacity` of them
};

class cSound;

/// A game sound channel.
struct BankSoundChannel {
    u32 handle;     ///< bank-1 handle of the piece; 0 when idle or played by file name
    char* name;     ///< heap copy of the file name when played by name, else null
    u32 flags;      ///< the play flags
    cSound* sound;  ///< null when idle
    i32 volume;     ///< 0..100, 100 at creation
    i32 pan;        ///< -100..100, 0 at creation
    u32 extra;
};

/// The MIDI music being played.
struct BankMusicState {
    const char* piece;  ///< bank handle (below 0x10000) or the caller's name pointer; null when none
    u32 flags;          ///< the play flags
    void* window;       ///< receives the MCI completion notification
    i32 loopsLeft;
    i32 paused;
    u32 pausedPosition;  ///< MCI position, 0 when the query failed
    char* name;          ///< heap copy of the file name, or null
};

struct BankSet {
    void* instance;
    u16 depthCode;  ///< low 4 bits: the depth code; higher bits: caller flags
    u16 state;
    i32 darkestIndex;
    PaletteRecord* palette;
    BankTable* banks[kBankCount];
    u32 reserved[2];
    cSurface* prototype;
    i32 masterVolume;
    i32 masterPan;
    i32 channelCount;
    BankSoundChannel channels[32];
    i32 musicDevice;
    BankMusicState music;
    cHandleList worlds;
};
#pragma pack(pop)

#if KORVEL_ABI32
static_assert(sizeof(BankEntryHeader) == 16, "bank entries are shared with callers");
static_assert(sizeof(BankSoundChannel) == 28, "sound channel records are shared with callers");
static_assert(sizeof(BankMusicState) == 28, "the music state is shared with callers");
static_assert(sizeof(BankSet) == 1024, "BankSet is shared with callers");
static_assert(offsetof(BankSet, depthCode) == 4 && offsetof(BankSet, state) == 6 &&
                  offsetof(BankSet, darkestIndex) == 8 && offsetof(BankSet, palette) == 12 &&
                  offsetof(BankSet, banks) == 16 && offsetof(BankSet, reserved) == 40 &&
                  offsetof(BankSet, prototype) == 48 && offsetof(BankSet, masterVolume) == 52 &&
                  offsetof(BankSet, masterPan) == 56 && offsetof(BankSet, channelCount) == 60 &&
                  offsetof(BankSet, channels) == 64 && offsetof(BankSet, musicDevice) == 960 &&
                  offsetof(BankSet, music) == 964 && offsetof(BankSet, worlds) == 992,
              "BankSet field offsets");
static_assert(offsetof(BankTable, entries) == 16, "bank table header is four words");
#endif

// --- entries ---

/// A new entry of headerSize + dataSize bytes in the first empty slot → its handle, 0 on failure
/// (the bank is then unchanged). Without a source the fixed part is zeroed and the entry starts
/// with one reference; with one, headerSize + dataSize bytes are copied from it (header included,
/// its sizes set to the block's own). headerSize is at least 16.
KORVEL_API u32 AddBankEntry(BankSet* context, i32 bank, u32 headerSize, u32 dataSize, u32 flags, const void* source);
/// A new entry at handle h ≥ 1, replacing (after the new block was had) any entry there and
/// taking over its reference count (0 for an empty slot) → h, 0 on failure.
KORVEL_API u32 PutBankEntry(BankSet* context, i32 bank, u32 handle, u32 headerSize, u32 dataSize, u32 flags,
                            const void* source);
/// The references left; 0 when the slot was empty or the entry was freed; −1 for a null context,
/// a bank outside 0..5, handle 0, a bank without table or a handle above the count.
KORVEL_API i32 ReleaseBankEntry(BankSet* context, i32 bank, u32 handle);
/// The new reference count, 0 for anything invalid or an empty slot.
KORVEL_API i32 AddBankRef(BankSet* context, i32 bank, u32 handle);
KORVEL_API BankEntryHeader* GetBankEntry(BankSet* context, i32 bank, u32 handle);
KORVEL_API u32 GetBankCount(BankSet* context, i32 bank);
/// Handle of another entry with the same checksum, sizes and bytes, 0 when none.
KORVEL_API u32 FindSameBankEntry(BankSet* context, i32 bank, const BankEntryHeader* entry);
/// Frees every entry and the table; always compacts the heap.
KORVEL_API void FreeBank(BankSet* context, i32 bank);
KORVEL_API int BeginBankUpdate(BankSet* context, i32 bank);
KORVEL_API int EndBankUpdate(BankSet* context, i32 bank);
/// Rotating 16-bit byte sum.
KORVEL_API u32 EntryChecksum(const void* data, u32 length);

// --- contexts ---

/// A new context at depth code 3 with the palette read from a GDI palette handle (the default
/// system palette when null) → the context, null on failure.
KORVEL_API BankSet* CreateBankSet(void* instance, void* gdiPalette);
/// The depth code now in force, 0 without context.
KORVEL_API u32 SetBankSetDepth(BankSet* context, u32 request);
KORVEL_API void DestroyBankSet(BankSet* context);
/// The display world whose window it is, searching every context, or null.
KORVEL_API void* FindWorldByWindow(void* window);

/// The depth code of a context (the low 4 bits of its depth field).
inline int BankSetDepthCode(const BankSet* context) { return context->depthCode & 0xF; }

}  // namespace korvel
