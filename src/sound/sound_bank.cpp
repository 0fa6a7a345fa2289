// The sound bank (bank 1 of a context), the game sound channels and the MIDI music.
#include "korvel/sound_bank.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "korvel/compress.h"
#include "korvel/memory.h"
#include "korvel/sound.h"
#include "korvel/stream.h"
#include "platform/plat_mci.h"
#include "stream/file_private.h"

namespace korvel {
namespace {

constexpr std::uintptr_t kHandleLimit = 0x10000;
constexpr i32 kMaxChannels = 32;
// The piece StopSound gets on the music's completion notification.
const char* const kMusicDone = reinterpret_cast<const char*>(static_cast<std::intptr_t>(-1));

bool IsHandle(const char* piece) { return reinterpret_cast<std::uintptr_t>(piece) < kHandleLimit; }
u32 HandleOf(const char* piece) { return static_cast<u32>(reinterpret_cast<std::uintptr_t>(piece)); }

bool SameName(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

char* CopyName(const char* name) {
    const std::size_t length = std::strlen(name);
    void* block = nullptr;
    if (!AllocRetry(length + 1, &block)) return nullptr;
    std::memcpy(block, name, length + 1);
    return static_cast<char*>(block);
}

SoundEntry* Entry(BankSet* ctx, u32 handle) {
    return reinterpret_cast<SoundEntry*>(GetBankEntry(ctx, BANK_MUSIC, handle));
}
u8* DataOf(SoundEntry* e) { return reinterpret_cast<u8*>(e) + e->header.headerSize; }

void UpdateChecksum(SoundEntry* e) {
    e->header.checksum = EntryChecksum(reinterpret_cast<u8*>(e) + 16, e->header.headerSize + e->header.dataSize - 16);
}

u32 NameSizeOf(u32 length) { return (length + 4) & ~3u; }

// Fills a new entry (fixed part zeroed, sizes set) with flags, name and data.
void FillEntry(SoundEntry* e, u32 flags, const char* name, u32 length, const void* data, u32 size) {
    e->flags = flags & 0xFFFF;
    e->reserved = 0;
    e->nameSize = NameSizeOf(length);
    std::memset(e->name, 0, e->nameSize);
    if (length != 0) std::memcpy(e->name, name, length);
    if (data != nullptr && size != 0) std::memcpy(DataOf(e), data, size);
    UpdateChecksum(e);
}

u32 NameLength(const char* name) { return name != nullptr ? static_cast<u32>(std::strlen(name)) : 0; }

bool ValidChannel(BankSet* ctx, i32 channel) { return ctx != nullptr && channel >= 1 && channel <= ctx->channelCount; }

BankSoundChannel* ChannelOf(BankSet* ctx, i32 channel) {
    return ValidChannel(ctx, channel) ? &ctx->channels[channel - 1] : nullptr;
}

bool Holds(const BankSoundChannel& ch, const char* piece) {
    if (IsHandle(piece)) return ch.handle != 0 && ch.handle == HandleOf(piece);
    return SameName(ch.name, piece);
}

bool IsActive(cSound* s) { return s != nullptr && (s->IsPlaying() || s->IsPaused()); }

// The first of the 32 channels holding the piece, or null.
BankSoundChannel* FirstHolding(BankSet* ctx, const char* piece) {
    if (ctx == nullptr || piece == nullptr) return nullptr;
    for (BankSoundChannel& ch : ctx->channels)
        if (Holds(ch, piece)) return &ch;
    return nullptr;
}

// Channel word +24: bit 0 set while the channel's sound reads its bank entry's data in place (a
// sample held in memory), for which the channel holds a reference of the entry.
constexpr u32 kChannelHoldsEntry = 1;

// The sound goes first: it may still read the entry whose reference goes after it.
void ReleaseChannel(BankSet* ctx, BankSoundChannel& ch) {
    if (ch.sound != nullptr) {
        ch.sound->Stop(1, 1);
        ch.sound->Delete();
        ch.sound = nullptr;
    }
    if ((ch.extra & kChannelHoldsEntry) && ch.handle != 0) ReleaseBankEntry(ctx, BANK_MUSIC, ch.handle);
    ch.extra &= ~kChannelHoldsEntry;
    std::free(ch.name);
    ch.name = nullptr;
    ch.handle = 0;
    ch.flags = 0;
}

void ApplyMix(BankSet* ctx, BankSoundChannel& ch) {
    if (ch.sound == nullptr) return;
    ch.sound->SetVolume(ch.volume * ctx->masterVolume / 10);
    ch.sound->SetPan(std::clamp(ch.pan + ctx->masterPan, -100, 100) * 10);
}

// --- MCI ---

plat::MCIERROR McPlay(plat::MCIDEVICEID device, void* window, bool from, u32 position) {
    plat::MCI_PLAY_PARMS p{};
    p.dwCallback = reinterpret_cast<plat::DWORD_PTR>(window);
    p.dwFrom = position;
    return plat::mciSendCommandA(device, plat::MCI_PLAY, plat::MCI_NOTIFY | (from ? plat::MCI_FROM : 0),
                                 reinterpret_cast<plat::DWORD_PTR>(&p));
}

void CloseMusic(BankSet* ctx) {
    if (ctx->musicDevice != -1) {
        plat::MCI_GENERIC_PARMS p{};
        plat::mciSendCommandA(static_cast<plat::MCIDEVICEID>(ctx->musicDevice), plat::MCI_CLOSE, 0,
                              reinterpret_cast<plat::DWORD_PTR>(&p));
    }
    std::free(ctx->music.name);
    ctx->musicDevice = -1;
    ctx->music = BankMusicState{};
}

bool IsMusic(BankSet* ctx, const char* piece) {
    const char* current = ctx->music.piece;
    if (current == nullptr || piece == nullptr) return false;
    if (IsHandle(piece)) return IsHandle(current) && HandleOf(piece) == HandleOf(current);
    return SameName(ctx->music.name, piece);
}

int PlayMusic(BankSet* ctx, const char* piece, const char* element, void* window, u32 flags, i32 loops) {
    const bool open = ctx->musicDevice != -1;
    if (open && !(flags & SOUND_PLAY_PRIORITY) && (ctx->music.flags & (SOUND_PLAY_KEEP | SOUND_PLAY_PRIORITY)))
        return SOUND_PLAY_FAILED;
    // The element may be the current music's own name copy, which closing frees.
    char* elementCopy = CopyName(element);
    if (elementCopy == nullptr) return SOUND_PLAY_FAILED;
    CloseMusic(ctx);
    plat::MCI_OPEN_PARMSA o{};
    o.lpstrDeviceType = "sequencer";
    o.lpstrElementName = elementCopy;
    plat::MCIERROR error = plat::mciSendCommandA(0, plat::MCI_OPEN, plat::MCI_OPEN_TYPE | plat::MCI_OPEN_ELEMENT,
                                                 reinterpret_cast<plat::DWORD_PTR>(&o));
    if (error != 0) {
        std::free(elementCopy);
        return static_cast<int>(error);
    }
    ctx->musicDevice = static_cast<i32>(o.wDeviceID);
    error = McPlay(o.wDeviceID, window, false, 0);
    if (error != 0) {
        std::free(elementCopy);
        CloseMusic(ctx);
        return static_cast<int>(error);
    }
    ctx->music.window = window;
    ctx->music.loopsLeft = loops;
    ctx->music.flags = flags;
    if (IsHandle(piece)) {
        ctx->music.piece = piece;
        std::free(elementCopy);
    } else {
        // The caller's pointer need not outlive the call: the piece is named by the copy.
        ctx->music.name = elementCopy;
        ctx->music.piece = elementCopy;
    }
    return SOUND_PLAY_STARTED;
}

// Loads an entry whose data is a file reference into memory, in place → false on failure.
bool LoadOnPlay(BankSet* ctx, u32 handle, SoundEntry* e) {
    if (e->header.dataSize < sizeof(SoundFileReference)) return false;
    SoundFileReference ref;
    std::memcpy(&ref, DataOf(e), sizeof ref);
    if (ref.namePrefix > ref.size || ref.size > 0x7FFFFFFEu) return false;
    void* block = nullptr;
    if (!AllocRetry(static_cast<std::size_t>(ref.size) + 1, &block)) return false;
    u8* bytes = static_cast<u8*>(block);
    // Read at the piece's offset, not from wherever the handle stands: the sound timer may be
    // streaming another piece of the same file meanwhile.
    const i32 offset = static_cast<i32>(ref.offset);
    bool ok = offset >= 0;
    u32 size = ref.size;
    if (ok && ref.compressed) {
        u32 packed = 0;
        ok = offset <= 0x7FFFFFFB && detail::FileReadAt(ref.file, offset, &packed, 4) == 4 && packed <= 0x7FFFFFFBu;
        cFileInputStream* in = ok ? cFileInputStream::Create() : nullptr;
        ok = in != nullptr && in->Attach(ref.file, offset + 4, static_cast<i32>(packed)) == 0;
        i32 produced = 0;
        ok = ok && DecompressToBuffer(bytes, static_cast<i32>(ref.size), in, static_cast<i32>(packed), &produced) == 0;
        if (in != nullptr) {
            in->Detach();
            in->Delete();
        }
        size = static_cast<u32>(produced);
        ok = ok && size >= ref.namePrefix;
    } else if (ok) {
        ok = detail::FileReadAt(ref.file, offset, bytes, ref.size) == static_cast<i32>(ref.size);
    }
    u32 result = 0;
    if (ok) {
        char nameCopy[256];
        const u32 nameLength = static_cast<u32>(strnlen(reinterpret_cast<const char*>(bytes),
                                                        std::min<u32>(ref.namePrefix, sizeof nameCopy - 1)));
        std::memcpy(nameCopy, bytes, nameLength);
        nameCopy[nameLength] = 0;
        result = ReplaceSound(ctx, SOUND_KIND_SAMPLE, handle, nameCopy, bytes + ref.namePrefix, size - ref.namePrefix);
    }
    std::free(block);
    return result != 0;
}

cInputStream* OpenPieceStream(SoundEntry* e, const char* name) {
    if (e == nullptr) {
        cFileInputStream* s = cFileInputStream::Create();
        if (s != nullptr && s->Open(name) != 0) {
            s->Delete();
            return nullptr;
        }
        return s;
    }
    if (e->flags & SOUND_ENTRY_STREAM_FILE) {
        SoundFileReference ref;
        if (e->header.dataSize < sizeof ref) return nullptr;
        std::memcpy(&ref, DataOf(e), sizeof ref);
        if (ref.namePrefix > ref.size) return nullptr;
        cFileInputStream* s = cFileInputStream::Create();
        if (s != nullptr && s->Attach(ref.file, static_cast<i32>(ref.offset + ref.namePrefix),
                                      static_cast<i32>(ref.size - ref.namePrefix)) != 0) {
            s->Delete();
            return nullptr;
        }
        return s;
    }
    cMemoryInputStream* s = cMemoryInputStream::Create();
    if (s != nullptr && s->Open(DataOf(e), static_cast<i32>(e->header.dataSize)) != 0) {
        s->Delete();
        return nullptr;
    }
    return s;
}

BankSoundChannel* ChooseChannel(BankSet* ctx, u32 flags, i32 channel, int* result) {
    if (channel >= 1 && channel <= ctx->channelCount) {
        BankSoundChannel& ch = ctx->channels[channel - 1];
        if (ch.handle != 0 && !(flags & SOUND_PLAY_PRIORITY) && (ch.flags & (SOUND_PLAY_KEEP | SOUND_PLAY_PRIORITY))) {
            *result = SOUND_PLAY_FAILED;
            return nullptr;
        }
        return &ch;
    }
    BankSoundChannel* chosen = nullptr;
    BankSoundChannel* unmarked = nullptr;
    for (i32 i = 0; i < ctx->channelCount && chosen == nullptr; ++i) {
        BankSoundChannel& ch = ctx->channels[i];
        if (ch.handle == 0) {
            chosen = &ch;
        } else if (!IsActive(ch.sound)) {
            ReleaseChannel(ctx, ch);
            chosen = &ch;
        } else if (unmarked == nullptr && !(ch.flags & (SOUND_PLAY_KEEP | SOUND_PLAY_PRIORITY))) {
            unmarked = &ch;
        }
    }
    if (chosen == nullptr) chosen = unmarked;
    if (chosen == nullptr) {
        if (!(flags & SOUND_PLAY_PRIORITY)) {
            *result = SOUND_PLAY_NO_CHANNEL;
            return nullptr;
        }
        chosen = &ctx->channels[ctx->channelCount - 1];
    }
    chosen->volume = 100;
    chosen->pan = 0;
    return chosen;
}

int PlaySample(cSoundGroup* group, BankSet* ctx, const char* piece, u32 handle, u32 flags, i32 loops, i32 channel) {
    SoundEntry* e = handle != 0 ? Entry(ctx, handle) : nullptr;
    if (e != nullptr && (e->flags & SOUND_ENTRY_LOAD_ON_PLAY)) {
        if (!LoadOnPlay(ctx, handle, e)) return SOUND_PLAY_FAILED;
        e = Entry(ctx, handle);
    }
    if (group == nullptr) return SOUND_PLAY_STARTED;
    int result = SOUND_PLAY_FAILED;
    BankSoundChannel* ch = ChooseChannel(ctx, flags, channel, &result);
    if (ch == nullptr) return result;
    ReleaseChannel(ctx, *ch);
    char* name = nullptr;
    if (e == nullptr && (name = CopyName(piece)) == nullptr) return SOUND_PLAY_FAILED;
    cInputStream* stream = OpenPieceStream(e, piece);
    cSound* sound = stream != nullptr ? group->LoadSound(stream, 1, (flags & SOUND_PLAY_GLOBAL_FOCUS) ? 3 : 1) : nullptr;
    if (sound == nullptr) {
        if (stream != nullptr) stream->Delete();
        std::free(name);
        return SOUND_PLAY_FAILED;
    }
    ch->handle = handle;
    ch->name = name;
    ch->flags = flags;
    ch->sound = sound;
    // A memory stream reads the entry in place while the sound plays (from the timer's thread
    // too): the entry must outlive a ReleaseSound of its owner meanwhile.
    if (e != nullptr && !(e->flags & SOUND_ENTRY_STREAM_FILE) && AddBankRef(ctx, BANK_MUSIC, handle) > 0)
        ch->extra |= kChannelHoldsEntry;
    if (loops == 0 || loops > 1) sound->SetLoop(1, loops);
    ApplyMix(ctx, *ch);
    sound->Play();
    return SOUND_PLAY_STARTED;
}

}  // namespace

// --- the bank ---

u32 AddSound(BankSet* ctx, u32 flags, const char* name, const void* data, u32 size) {
    if (ctx == nullptr) return 0;
    const u32 length = NameLength(name);
    const u32 nameSize = NameSizeOf(length);
    const u32 handle = AddBankEntry(ctx, BANK_MUSIC, 28 + nameSize, size, BANK_ZERO_FILL, nullptr);
    if (handle == 0) return 0;
    SoundEntry* e = Entry(ctx, handle);
    FillEntry(e, flags, name, length, data, size);
    if (flags & SOUND_ADD_SHARE) {
        const u32 same = FindSameBankEntry(ctx, BANK_MUSIC, &e->header);
        if (same != 0) {
            ReleaseBankEntry(ctx, BANK_MUSIC, handle);
            AddBankRef(ctx, BANK_MUSIC, same);
            return same;
        }
    }
    return handle;
}

u32 ReplaceSound(BankSet* ctx, u32 flags, u32 handle, const char* name, const void* data, u32 size) {
    if (ctx == nullptr || handle == 0) return 0;
    const u32 length = NameLength(name);
    if (PutBankEntry(ctx, BANK_MUSIC, handle, 28 + NameSizeOf(length), size, BANK_ZERO_FILL, nullptr) == 0) return 0;
    SoundEntry* e = Entry(ctx, handle);
    FillEntry(e, flags, name, length, data, size);
    // A new entry in an empty slot has the one reference of its maker.
    if (e->header.refCount == 0) e->header.refCount = 1;
    return handle;
}

int SetSoundKind(BankSet* ctx, u32 handle, u32 kind) {
    SoundEntry* e = Entry(ctx, handle);
    if (e == nullptr) return 0;
    e->flags = (e->flags & ~SOUND_ENTRY_KIND_MASK) | (kind & SOUND_ENTRY_KIND_MASK);
    UpdateChecksum(e);
    return 1;
}

i32 AddSoundRef(BankSet* ctx, u32 handle) { return AddBankRef(ctx, BANK_MUSIC, handle); }
i32 ReleaseSound(BankSet* ctx, u32 handle) { return ReleaseBankEntry(ctx, BANK_MUSIC, handle); }

int GetSoundInfo(BankSet* ctx, u32 handle, u32* out) {
    SoundEntry* e = Entry(ctx, handle);
    if (e == nullptr || out == nullptr) return 0;
    out[0] = e->header.checksum;
    out[1] = static_cast<u32>(e->header.refCount);
    out[2] = e->header.dataSize + e->nameSize;
    out[3] = e->flags;
    out[4] = 0;
    out[5] = e->nameSize;
    return 1;
}

int GetSoundName(BankSet* ctx, u32 handle, char* buffer, u32 size) {
    SoundEntry* e = Entry(ctx, handle);
    if (e == nullptr || buffer == nullptr) return 0;
    std::strncpy(buffer, e->name, size);
    return 1;
}

u32 GetSoundData(BankSet* ctx, u32 handle, void* buffer) {
    SoundEntry* e = Entry(ctx, handle);
    if (e == nullptr) return 0;
    if (buffer != nullptr) std::memcpy(buffer, DataOf(e), e->header.dataSize);
    return e->header.dataSize;
}

void* GetSoundDataPtr(BankSet* ctx, u32 handle) {
    SoundEntry* e = Entry(ctx, handle);
    return e != nullptr ? DataOf(e) : nullptr;
}

u32 FindSound(BankSet* ctx, u32 kind, const char* name) {
    if (ctx == nullptr || name == nullptr) return 0;
    const u32 count = GetBankCount(ctx, BANK_MUSIC);
    for (u32 h = 1; h <= count; ++h) {
        SoundEntry* e = Entry(ctx, h);
        if (e != nullptr && (e->flags & SOUND_ENTRY_KIND_MASK) == kind && SameName(e->name, name)) return h;
    }
    return 0;
}

// --- playback ---

int PlaySound(cSoundGroup* group, BankSet* ctx, const char* piece, void* window, u32 flags, i32 loops, i32 channel) {
    if (ctx == nullptr || piece == nullptr) return SOUND_PLAY_FAILED;
    u32 handle = 0;
    u32 kind = 0;
    SoundEntry* e = nullptr;
    if (IsHandle(piece)) {
        handle = HandleOf(piece);
        e = Entry(ctx, handle);
        if (e == nullptr) return SOUND_PLAY_FAILED;
        kind = e->flags & SOUND_ENTRY_KIND_MASK;
    } else {
        kind = (flags >> SOUND_PLAY_KIND_SHIFT) & 0xF;
    }
    if (!(flags & SOUND_PLAY_LOOPS)) loops = 1;
    if (kind == SOUND_KIND_SAMPLE) return PlaySample(group, ctx, piece, handle, flags, loops, channel);
    if (kind != SOUND_KIND_MIDI) return SOUND_PLAY_FAILED;
    const char* element = piece;
    if (e != nullptr) {
        // The entry's data is the file path; it must end inside the entry.
        const char* path = reinterpret_cast<const char*>(DataOf(e));
        if (e->header.dataSize == 0 || memchr(path, 0, e->header.dataSize) == nullptr) return SOUND_PLAY_FAILED;
        element = path;
    }
    return PlayMusic(ctx, piece, element, window, flags, loops);
}

int StopSound(BankSet* ctx, u32 kind, const char* piece) {
    if (ctx == nullptr) return 0;
    if (kind == SOUND_KIND_MIDI) {
        BankMusicState& m = ctx->music;
        if (piece == kMusicDone && m.piece != nullptr && (m.flags & SOUND_PLAY_LOOPS)) {
            bool again = m.loopsLeft == 0;
            if (!again) again = --m.loopsLeft > 0;
            if (again) {
                if (ctx->musicDevice == -1) {
                    const char* element = m.name;
                    SoundEntry* e = IsHandle(m.piece) ? Entry(ctx, HandleOf(m.piece)) : nullptr;
                    if (e != nullptr) element = reinterpret_cast<const char*>(DataOf(e));
                    if (element != nullptr &&
                        PlayMusic(ctx, IsHandle(m.piece) ? m.piece : element, element, m.window, m.flags,
                                  m.loopsLeft) == 0)
                        return 0;
                } else if (McPlay(static_cast<plat::MCIDEVICEID>(ctx->musicDevice), m.window, true, 0) == 0) {
                    return 0;
                }
            }
        }
        CloseMusic(ctx);
        return 0;
    }
    if (kind != SOUND_KIND_SAMPLE) return 0;
    if (piece == nullptr) {
        for (BankSoundChannel& ch : ctx->channels) ReleaseChannel(ctx, ch);
    } else if (BankSoundChannel* ch = FirstHolding(ctx, piece)) {
        ReleaseChannel(ctx, *ch);
    }
    return 0;
}

int StopChannel(BankSet* ctx, i32 channel) {
    BankSoundChannel* ch = ChannelOf(ctx, channel);
    if (ch == nullptr) return 0;
    ReleaseChannel(ctx, *ch);
    return 1;
}

int PauseSound(BankSet* ctx, u32 kind, const char* piece) {
    if (ctx == nullptr) return 0;
    if (kind == SOUND_KIND_MIDI) {
        if (ctx->musicDevice == -1 || ctx->music.paused) return 0;
        const auto device = static_cast<plat::MCIDEVICEID>(ctx->musicDevice);
        plat::MCI_STATUS_PARMS s{};
        s.dwItem = plat::MCI_STATUS_POSITION;
        const bool known = plat::mciSendCommandA(device, plat::MCI_STATUS, plat::MCI_STATUS_ITEM,
                                                 reinterpret_cast<plat::DWORD_PTR>(&s)) == 0;
        ctx->music.pausedPosition = known ? static_cast<u32>(s.dwReturn) : 0;
        plat::MCI_GENERIC_PARMS g{};
        if (plat::mciSendCommandA(device, plat::MCI_PAUSE, 0, reinterpret_cast<plat::DWORD_PTR>(&g)) == 0)
            ctx->music.paused = 1;
        return 0;
    }
    if (kind != SOUND_KIND_SAMPLE) return 0;
    if (piece == nullptr) {
        for (i32 i = 0; i < ctx->channelCount; ++i)
            if (ctx->channels[i].sound != nullptr) ctx->channels[i].sound->Pause();
    } else if (BankSoundChannel* ch = FirstHolding(ctx, piece); ch != nullptr && ch->sound != nullptr) {
        ch->sound->Pause();
    }
    return 0;
}

int ResumeSound(BankSet* ctx, u32 kind, const char* piece) {
    if (ctx == nullptr) return 0;
    if (kind == SOUND_KIND_MIDI) {
        BankMusicState& m = ctx->music;
        if (!m.paused || ctx->musicDevice == -1) return 0;
        const auto device = static_cast<plat::MCIDEVICEID>(ctx->musicDevice);
        plat::MCIERROR error = 1;
        if (m.pausedPosition != 0) error = McPlay(device, m.window, true, m.pausedPosition);
        if (error != 0) error = McPlay(device, m.window, false, 0);
        m.paused = 0;
        m.pausedPosition = 0;
        return static_cast<int>(error);
    }
    if (kind != SOUND_KIND_SAMPLE) return 0;
    if (piece == nullptr) {
        for (i32 i = 0; i < ctx->channelCount; ++i)
            if (ctx->channels[i].sound != nullptr) ctx->channels[i].sound->Resume();
    } else if (BankSoundChannel* ch = FirstHolding(ctx, piece); ch != nullptr && ch->sound != nullptr) {
        ch->sound->Resume();
    }
    return 0;
}

int PauseChannel(BankSet* ctx, i32 channel) {
    BankSoundChannel* ch = ChannelOf(ctx, channel);
    if (ch == nullptr || ch->sound == nullptr) return 0;
    return ch->sound->Pause();
}

int ResumeChannel(BankSet* ctx, i32 channel) {
    BankSoundChannel* ch = ChannelOf(ctx, channel);
    if (ch == nullptr || ch->sound == nullptr) return 0;
    return ch->sound->Resume();
}

int IsSoundPlaying(BankSet* ctx, const char* piece) {
    if (ctx == nullptr) return 0;
    if (piece != nullptr) {
        if (IsMusic(ctx, piece)) return 1;
        for (BankSoundChannel& ch : ctx->channels) {
            if (!Holds(ch, piece)) continue;
            if (IsActive(ch.sound)) return 1;
            ReleaseChannel(ctx, ch);
        }
        return 0;
    }
    int result = 0;
    for (BankSoundChannel& ch : ctx->channels) {
        if (ch.sound == nullptr) continue;
        if (IsActive(ch.sound)) {
            result = 1;
            break;
        }
        ReleaseChannel(ctx, ch);
    }
    if (ctx->music.piece != nullptr) result += 2;
    return result;
}

int IsChannelPlaying(BankSet* ctx, i32 channel) {
    BankSoundChannel* ch = ChannelOf(ctx, channel);
    if (ch == nullptr || ch->sound == nullptr) return 0;
    if (IsActive(ch->sound)) return 1;
    ReleaseChannel(ctx, *ch);
    return 0;
}

int IsSoundPaused(BankSet* ctx, const char* piece) {
    if (ctx == nullptr) return 0;
    int result = 0;
    for (i32 i = 0; i < ctx->channelCount; ++i) {
        const BankSoundChannel& ch = ctx->channels[i];
        if (ch.sound != nullptr && ch.sound->IsPaused() && (piece == nullptr || Holds(ch, piece))) {
            result |= 1;
            break;
        }
    }
    if (ctx->music.paused && (piece == nullptr || IsMusic(ctx, piece))) result |= 2;
    return result;
}

int IsChannelPaused(BankSet* ctx, i32 channel) {
    BankSoundChannel* ch = ChannelOf(ctx, channel);
    return ch != nullptr && ch->sound != nullptr && ch->sound->IsPaused() ? 1 : 0;
}

i32 FindChannel(BankSet* ctx, const char* piece) {
    if (ctx == nullptr || piece == nullptr) return 0;
    for (i32 i = 0; i < ctx->channelCount; ++i)
        if (Holds(ctx->channels[i], piece)) return i + 1;
    return 0;
}

i32 SetChannelCount(BankSet* ctx, i32 count) {
    if (ctx == nullptr) return 0;
    ctx->channelCount = std::clamp(count, 1, kMaxChannels);
    return ctx->channelCount;
}

int SetMasterVolume(BankSet* ctx, u32 kind, i32 volume) {
    if (ctx == nullptr || kind != SOUND_KIND_SAMPLE) return 0;
    ctx->masterVolume = std::clamp(volume, 0, 100);
    for (BankSoundChannel& ch : ctx->channels) ApplyMix(ctx, ch);
    return 1;
}

int SetMasterPan(BankSet* ctx, u32 kind, i32 pan) {
    if (ctx == nullptr || kind != SOUND_KIND_SAMPLE) return 0;
    ctx->masterPan = std::clamp(pan, -100, 100);
    for (BankSoundChannel& ch : ctx->channels) ApplyMix(ctx, ch);
    return 1;
}

i32 GetMasterVolume(BankSet* ctx, u32 kind) {
    return ctx != nullptr && kind == SOUND_KIND_SAMPLE ? ctx->masterVolume : 0;
}
i32 GetMasterPan(BankSet* ctx, u32 kind) { return ctx != nullptr && kind == SOUND_KIND_SAMPLE ? ctx->masterPan : 0; }

int SetChannelVolume(BankSet* ctx, i32 channel, i32 volume) {
    BankSoundChannel* ch = ChannelOf(ctx, channel);
    if (ch == nullptr) return 0;
    ch->volume = std::clamp(volume, 0, 100);
    ApplyMix(ctx, *ch);
    return 1;
}

int SetChannelPan(BankSet* ctx, i32 channel, i32 pan) {
    BankSoundChannel* ch = ChannelOf(ctx, channel);
    if (ch == nullptr) return 0;
    ch->pan = std::clamp(pan, -100, 100);
    ApplyMix(ctx, *ch);
    return 1;
}

i32 GetChannelVolume(BankSet* ctx, i32 channel) {
    BankSoundChannel* ch = ChannelOf(ctx, channel);
    return ch != nullptr ? ch->volume : 0;
}
i32 GetChannelPan(BankSet* ctx, i32 channel) {
    BankSoundChannel* ch = ChannelOf(ctx, channel);
    return ch != nullptr ? ch->pan : 0;
}

namespace {
cSound* SoundOf(BankSet* ctx, i32 channel) {
    BankSoundChannel* ch = ChannelOf(ctx, channel);
    return ch != nullptr ? ch->sound : nullptr;
}
// The sound of the first channel holding a sample piece.
cSound* PieceSound(BankSet* ctx, u32 kind, const char* piece) {
    BankSoundChannel* ch = kind == SOUND_KIND_SAMPLE ? FirstHolding(ctx, piece) : nullptr;
    return ch != nullptr ? ch->sound : nullptr;
}
}  // namespace

int SetSoundVolume(BankSet* ctx, u32 kind, const char* piece, i32 volume) {
    BankSoundChannel* ch = kind == SOUND_KIND_SAMPLE && ctx != nullptr ? FirstHolding(ctx, piece) : nullptr;
    if (ch == nullptr) return 0;
    ch->volume = std::clamp(volume, 0, 100);
    ApplyMix(ctx, *ch);
    return 1;
}
int SetSoundPan(BankSet* ctx, u32 kind, const char* piece, i32 pan) {
    BankSoundChannel* ch = kind == SOUND_KIND_SAMPLE && ctx != nullptr ? FirstHolding(ctx, piece) : nullptr;
    if (ch == nullptr) return 0;
    ch->pan = std::clamp(pan, -100, 100);
    ApplyMix(ctx, *ch);
    return 1;
}
i32 GetSoundVolume(BankSet* ctx, u32 kind, const char* piece) {
    BankSoundChannel* ch = kind == SOUND_KIND_SAMPLE && ctx != nullptr ? FirstHolding(ctx, piece) : nullptr;
    return ch != nullptr ? ch->volume : 0;
}
i32 GetSoundPan(BankSet* ctx, u32 kind, const char* piece) {
    BankSoundChannel* ch = kind == SOUND_KIND_SAMPLE && ctx != nullptr ? FirstHolding(ctx, piece) : nullptr;
    return ch != nullptr ? ch->pan : 0;
}

u32 GetChannelLengthMs(BankSet* ctx, i32 channel) {
    cSound* s = SoundOf(ctx, channel);
    return s != nullptr ? s->GetLengthMs() : 0;
}
u32 GetChannelPositionMs(BankSet* ctx, i32 channel) {
    cSound* s = SoundOf(ctx, channel);
    return s != nullptr ? s->GetPositionMs() : 0;
}
int SetChannelPositionMs(BankSet* ctx, i32 channel, u32 ms) {
    cSound* s = SoundOf(ctx, channel);
    if (s == nullptr) return 0;
    s->SetPositionMs(ms);
    return 1;
}
u32 GetSoundLengthMs(BankSet* ctx, u32 kind, const char* piece) {
    cSound* s = PieceSound(ctx, kind, piece);
    return s != nullptr ? s->GetLengthMs() : 0;
}
u32 GetSoundPositionMs(BankSet* ctx, u32 kind, const char* piece) {
    cSound* s = PieceSound(ctx, kind, piece);
    return s != nullptr ? s->GetPositionMs() : 0;
}
int SetSoundPositionMs(BankSet* ctx, u32 kind, const char* piece, u32 ms) {
    cSound* s = PieceSound(ctx, kind, piece);
    if (s == nullptr) return 0;
    s->SetPositionMs(ms);
    return 1;
}

}  // namespace korvel
