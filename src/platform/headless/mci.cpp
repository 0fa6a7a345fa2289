// The headless MCI sequencer. It knows the "sequencer" device type only and reads standard MIDI
// files (chunk "MThd", then "MTrk" chunks). A playing device's position is the audio clock's time
// since play started, and it stops at the piece's length; the notes are rendered by the
// synthesiser (synth.h) into the DirectSound mix when someone listens to it, from the same event
// times, so what is heard and what the device reports agree. Without a soundfont the piece is
// timed and notified all the same, silently. One synthesiser serves the process: the device that
// played last is the one heard.
//
// Length: the latest event time of any track, in ticks, turned into milliseconds with the tempo
// map (FF 51 meta events, 500000 us per quarter note until the first one) for a division in ticks
// per quarter note, or frames x ticks per frame for an SMPTE division. Times are milliseconds
// (the device's time format is always milliseconds here).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless/mix_engine.h"
#include "platform/headless/synth.h"
#include "platform/headless_mci_control.h"
#include "platform/plat_files.h"

namespace plat {
namespace {

struct Device {
    DWORD length = 0;     // ms
    DWORD position = 0;   // ms, while not playing
    bool playing = false;
    bool paused = false;
    DWORD startClock = 0;  // timeGetTime when play started, at startPosition
    DWORD startPosition = 0;
    DWORD endPosition = 0;
    HWND notifyWindow = nullptr;  // pending notification, null when none
    std::shared_ptr<const headless::synth::Piece> piece;
};

struct State {
    std::mutex lock;
    std::map<MCIDEVICEID, Device> devices;
    MCIDEVICEID next = 1;
    std::deque<headless::MciNotification> queue;
    MCIDEVICEID sounding = 0;  // the device the synthesiser plays, 0 when none
};

State& S() {
    static State state;
    return state;
}

DWORD BigEndian(const std::uint8_t* p, int bytes) {
    DWORD v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

bool ReadWholeFile(const char* name, std::vector<std::uint8_t>* out, MCIERROR* error) {
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == InvalidHandleValue()) {
        *error = MCIERR_FILE_NOT_FOUND;
        return false;
    }
    const DWORD size = GetFileSize(file, nullptr);
    bool ok = size != 0xFFFFFFFFu && size <= (64u << 20);
    if (ok) {
        out->resize(size);
        DWORD done = 0;
        ok = size == 0 || (ReadFile(file, out->data(), size, &done, nullptr) && done == size);
    }
    CloseHandle(file);
    if (!ok) *error = MCIERR_INVALID_FILE;
    return ok;
}

// Reads a variable-length quantity; false past the end.
bool ReadVarLen(const std::uint8_t*& p, const std::uint8_t* end, DWORD* value) {
    DWORD v = 0;
    for (int i = 0; i < 4; ++i) {
        if (p >= end) return false;
        const std::uint8_t b = *p++;
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;
}

struct TickedEvent {
    std::uint64_t tick;
    headless::synth::MidiEvent event;
};

// The piece's length in ms and its channel events in time order, or false when the file is no
// MIDI file.
bool ReadMidi(const std::vector<std::uint8_t>& file, DWORD* lengthMs, headless::synth::Piece* piece) {
    std::vector<TickedEvent> events;
    const std::uint8_t* p = file.data();
    const std::uint8_t* end = p + file.size();
    if (file.size() < 14 || std::memcmp(p, "MThd", 4) != 0) return false;
    const DWORD headerLength = BigEndian(p + 4, 4);
    if (headerLength < 6 || headerLength > file.size() - 8) return false;
    const DWORD division = BigEndian(p + 12, 2);
    if (division == 0) return false;
    p += 8 + headerLength;
    std::vector<std::pair<std::uint64_t, DWORD>> tempos;  // tick, microseconds per quarter
    std::uint64_t lastTick = 0;
    while (end - p >= 8) {
        const DWORD chunkLength = BigEndian(p + 4, 4);
        const bool track = std::memcmp(p, "MTrk", 4) == 0;
        p += 8;
        if (chunkLength > static_cast<std::size_t>(end - p)) return false;
        const std::uint8_t* t = p;
        const std::uint8_t* tEnd = p + chunkLength;
        p = tEnd;
        if (!track) continue;
        std::uint64_t tick = 0;
        std::uint8_t status = 0;
        while (t < tEnd) {
            DWORD delta = 0;
            if (!ReadVarLen(t, tEnd, &delta)) return false;
            tick += delta;
            if (t >= tEnd) return false;
            if (*t & 0x80) status = *t++;
            if (status == 0xFF) {
                if (t >= tEnd) return false;
                const std::uint8_t type = *t++;
                DWORD length = 0;
                if (!ReadVarLen(t, tEnd, &length) || length > static_cast<std::size_t>(tEnd - t)) return false;
                if (type == 0x51 && length == 3) tempos.emplace_back(tick, BigEndian(t, 3));
                t += length;
                if (type == 0x2F) break;
            } else if (status == 0xF0 || status == 0xF7) {
                DWORD length = 0;
                if (!ReadVarLen(t, tEnd, &length) || length > static_cast<std::size_t>(tEnd - t)) return false;
                t += length;
            } else if (status >= 0x80) {
                const int data = (status & 0xE0) == 0xC0 ? 1 : 2;  // program change, channel pressure
                if (tEnd - t < data) return false;
                events.push_back({tick, {0, status, static_cast<std::uint8_t>(t[0] & 0x7F),
                                         static_cast<std::uint8_t>(data == 2 ? t[1] & 0x7F : 0)}});
                t += data;
            } else {
                return false;  // running status before any status byte
            }
        }
        lastTick = std::max(lastTick, tick);
    }
    // Tracks one after another: the events of equal ticks keep the order of their tracks.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    double ms = 0;
    if (division & 0x8000) {
        const int fps = 256 - static_cast<int>(division >> 8);
        const int ticksPerFrame = static_cast<int>(division & 0xFF);
        if (fps <= 0 || ticksPerFrame == 0) return false;
        ms = static_cast<double>(lastTick) * 1000.0 / (fps * ticksPerFrame);
        for (TickedEvent& e : events)
            e.event.micros = static_cast<std::uint64_t>(static_cast<double>(e.tick) * 1e6 / (fps * ticksPerFrame));
    } else {
        std::stable_sort(tempos.begin(), tempos.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // The time of a tick: the milliseconds up to the tempo change before it, then at that tempo.
        std::size_t next = 0;
        std::uint64_t at = 0;
        DWORD tempo = 500000;
        double atMs = 0;
        const auto msOf = [&](std::uint64_t tick) {
            while (next < tempos.size() && tempos[next].first <= tick && tempos[next].first < lastTick) {
                atMs += static_cast<double>(tempos[next].first - at) * tempo / division / 1000.0;
                at = tempos[next].first;
                tempo = tempos[next].second;
                ++next;
            }
            return atMs + static_cast<double>(tick - at) * tempo / division / 1000.0;
        };
        for (TickedEvent& e : events) e.event.micros = static_cast<std::uint64_t>(msOf(e.tick) * 1000.0);
        ms = msOf(lastTick);
    }
    if (piece != nullptr) {
        piece->clear();
        piece->reserve(events.size());
        for (const TickedEvent& e : events) piece->push_back(e.event);
    }
    *lengthMs = ms > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<DWORD>(ms + 0.5);
    return true;
}

void Notify(State& s, MCIDEVICEID id, Device& d, WPARAM code) {
    if (d.notifyWindow == nullptr) return;
    s.queue.push_back({d.notifyWindow, code, id});
    d.notifyWindow = nullptr;
}

// Brings a playing device up to the clock.
void Update(State& s, MCIDEVICEID id, Device& d, DWORD now) {
    if (!d.playing) return;
    const DWORD elapsed = now - d.startClock;
    const DWORD span = d.endPosition - d.startPosition;
    if (elapsed >= span) {
        d.playing = false;
        d.position = d.endPosition;
        Notify(s, id, d, MCI_NOTIFY_SUCCESSFUL);
    } else {
        d.position = d.startPosition + elapsed;
    }
}

// The synthesiser takes the device's range from where the mix stands now; nothing when nobody
// listens to the mix or no soundfont loads.
void StartSound(State& s, MCIDEVICEID id, const Device& d) {
    if (!headless::SyncMix().listening || !headless::synth::Available()) return;
    const headless::MixClock clock = headless::SyncMix();  // after a first, slow, soundfont load
    headless::synth::Start(d.piece, d.startPosition, d.endPosition, clock.frame, clock.rate);
    s.sounding = id;
}

// Silences the synthesiser when it plays this device, after the mix has heard it up to now.
void StopSound(State& s, MCIDEVICEID id) {
    if (s.sounding != id) return;
    headless::SyncMix();
    headless::synth::Stop();
    s.sounding = 0;
}

void UpdateAll(State& s) {
    const DWORD now = timeGetTime();
    for (auto& [id, d] : s.devices) Update(s, id, d, now);
}

bool EqualNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

MCIERROR Open(State& s, DWORD_PTR flags, MCI_OPEN_PARMSA* p) {
    if (p == nullptr) return MCIERR_NULL_PARAMETER_BLOCK;
    if (!(flags & MCI_OPEN_TYPE) || p->lpstrDeviceType == nullptr || !EqualNoCase(p->lpstrDeviceType, "sequencer"))
        return MCIERR_INVALID_DEVICE_NAME;
    if (!(flags & MCI_OPEN_ELEMENT) || p->lpstrElementName == nullptr) return MCIERR_FILE_NOT_FOUND;
    std::vector<std::uint8_t> bytes;
    MCIERROR error = 0;
    if (!ReadWholeFile(p->lpstrElementName, &bytes, &error)) return error;
    Device d;
    auto piece = std::make_shared<headless::synth::Piece>();
    if (!ReadMidi(bytes, &d.length, piece.get())) return MCIERR_INVALID_FILE;
    d.piece = std::move(piece);
    const MCIDEVICEID id = s.next++;
    s.devices[id] = d;
    p->wDeviceID = id;
    return 0;
}

MCIERROR Command(State& s, MCIDEVICEID id, UINT message, DWORD_PTR flags, DWORD_PTR param) {
    auto found = s.devices.find(id);
    if (found == s.devices.end()) return MCIERR_INVALID_DEVICE_ID;
    Device& d = found->second;
    Update(s, id, d, timeGetTime());
    auto* generic = reinterpret_cast<MCI_GENERIC_PARMS*>(param);
    const bool notify = (flags & MCI_NOTIFY) && generic != nullptr;
    switch (message) {
    case MCI_CLOSE:
        StopSound(s, id);
        Notify(s, id, d, MCI_NOTIFY_ABORTED);
        if (notify) s.queue.push_back({reinterpret_cast<HWND>(generic->dwCallback), MCI_NOTIFY_SUCCESSFUL, id});
        s.devices.erase(found);
        return 0;
    case MCI_PLAY: {
        auto* p = reinterpret_cast<MCI_PLAY_PARMS*>(param);
        if ((flags & (MCI_FROM | MCI_TO)) && p == nullptr) return MCIERR_NULL_PARAMETER_BLOCK;
        const DWORD from = (flags & MCI_FROM) ? p->dwFrom : d.position;
        const DWORD to = (flags & MCI_TO) ? p->dwTo : d.length;
        if (from > d.length || to > d.length || from > to) return MCIERR_OUTOFRANGE;
        Notify(s, id, d, MCI_NOTIFY_SUPERSEDED);
        d.playing = true;
        d.paused = false;
        d.startClock = timeGetTime();
        d.startPosition = d.position = from;
        d.endPosition = to;
        if (notify) d.notifyWindow = reinterpret_cast<HWND>(generic->dwCallback);
        Update(s, id, d, d.startClock);  // an empty range ends at once
        if (d.playing) StartSound(s, id, d);
        return 0;
    }
    case MCI_PAUSE:
    case MCI_STOP:
        StopSound(s, id);
        Notify(s, id, d, MCI_NOTIFY_ABORTED);
        d.paused = message == MCI_PAUSE && d.playing;
        d.playing = false;
        if (notify) s.queue.push_back({reinterpret_cast<HWND>(generic->dwCallback), MCI_NOTIFY_SUCCESSFUL, id});
        return 0;
    case MCI_SEEK: {
        auto* p = reinterpret_cast<MCI_SEEK_PARMS*>(param);
        StopSound(s, id);
        Notify(s, id, d, MCI_NOTIFY_ABORTED);
        d.playing = d.paused = false;
        if (flags & MCI_SEEK_TO_START) d.position = 0;
        else if (flags & MCI_TO) {
            if (p == nullptr) return MCIERR_NULL_PARAMETER_BLOCK;
            if (p->dwTo > d.length) return MCIERR_OUTOFRANGE;
            d.position = p->dwTo;
        }
        return 0;
    }
    case MCI_SET: {
        auto* p = reinterpret_cast<MCI_SET_PARMS*>(param);
        if ((flags & MCI_SET_TIME_FORMAT) && (p == nullptr || p->dwTimeFormat != MCI_FORMAT_MILLISECONDS))
            return MCIERR_BAD_INTEGER;
        return 0;
    }
    case MCI_STATUS: {
        auto* p = reinterpret_cast<MCI_STATUS_PARMS*>(param);
        if (p == nullptr) return MCIERR_NULL_PARAMETER_BLOCK;
        if (!(flags & MCI_STATUS_ITEM)) return MCIERR_UNRECOGNIZED_COMMAND;
        switch (p->dwItem) {
        case MCI_STATUS_LENGTH: p->dwReturn = d.length; return 0;
        case MCI_STATUS_POSITION: p->dwReturn = d.position; return 0;
        case MCI_STATUS_MODE:
            p->dwReturn = d.playing ? MCI_MODE_PLAY : d.paused ? MCI_MODE_PAUSE : MCI_MODE_STOP;
            return 0;
        default: return MCIERR_UNRECOGNIZED_COMMAND;
        }
    }
    default: return MCIERR_UNRECOGNIZED_COMMAND;
    }
}

}  // namespace

MCIERROR mciSendCommandA(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR param) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    try {
        if (message == MCI_OPEN) return Open(s, flags, reinterpret_cast<MCI_OPEN_PARMSA*>(param));
        return Command(s, device, message, flags, param);
    } catch (...) {  // the containers' allocations
        return MCIERR_OUT_OF_MEMORY;
    }
}

namespace headless {

bool TakeMciNotification(MciNotification* out) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    UpdateAll(s);
    if (s.queue.empty()) return false;
    if (out != nullptr) *out = s.queue.front();
    s.queue.pop_front();
    return true;
}

std::size_t OpenMciDevices() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.devices.size();
}

}  // namespace headless
}  // namespace plat
