// Sound in processes of their own (korvel_audio_probe): the capture file, the live mix through
// SDL's disk audio driver, the fallback when there is no audio device, MIDI without a soundfont.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "headless/audio_support.h"

namespace {

using korvel::audio_test::ReadWholeFile;

// Files of their own per test: ctest runs the tests in parallel.
std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "korvel_audio_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

struct ProbeRun {
    int status;
    std::string out, err;
};

// Runs the probe with these environment settings (the live/headless choice always stated).
ProbeRun Probe(const std::string& env, const std::string& args) {
    const std::string out = Temp("probe.out"), err = Temp("probe.err");
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + env + " '" KORVEL_AUDIO_PROBE "' " + args + " >'" + out +
                                "' 2>'" + err + "'";
    ProbeRun r{std::system(command.c_str()), ReadWholeFile(out), ReadWholeFile(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The 16-bit samples of a capture file the mixer wrote (44-byte header), after checking it.
std::string CaptureData(const std::string& wav) {
    if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 8, "WAVEfmt ") != 0) return {};
    std::uint32_t size = 0;
    std::memcpy(&size, wav.data() + 40, 4);
    EXPECT_EQ(size, wav.size() - 44) << "the header's data size";
    return wav.substr(44);
}

double Peak(const std::string& samples, std::size_t fromByte = 0) {
    int peak = 0;
    for (std::size_t i = fromByte & ~std::size_t{1}; i + 1 < samples.size(); i += 2) {
        std::int16_t v;
        std::memcpy(&v, samples.data() + i, 2);
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    return peak;
}

class AudioProcess : public ::testing::Test {
protected:
    void SetUp() override {
        midi = Temp("piece.mid");
        ASSERT_TRUE(korvel::audio_test::WriteWholeFile(midi, korvel::audio_test::MidiNotes({{0, 300, 60}}, 400)));
        // The small soundfont when it is installed, as the other tests use.
        const char* sf = std::getenv("KORVEL_SOUNDFONT");
        if (sf != nullptr) soundfont = std::string("KORVEL_SOUNDFONT=") + sf;
    }
    void TearDown() override {
        for (const std::string& f : files) std::remove(f.c_str());
        std::remove(midi.c_str());
    }
    std::string File(const std::string& name) {
        files.push_back(Temp(name));
        return files.back();
    }
    std::string midi, soundfont;
    std::vector<std::string> files;
};

TEST_F(AudioProcess, TheHeadlessCaptureIsTheSameRunToRun) {
    const std::string a = File("a.wav"), b = File("b.wav");
    const ProbeRun first = Probe("KORVEL_PRESENT=headless KORVEL_AUDIO_CAPTURE=" + a + " " + soundfont, "manual " + midi);
    const ProbeRun second = Probe("KORVEL_PRESENT=headless KORVEL_AUDIO_CAPTURE=" + b + " " + soundfont, "manual " + midi);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(first.out, "notified 1\n");
    const std::string wa = ReadWholeFile(a), wb = ReadWholeFile(b);
    const std::string data = CaptureData(wa);
    // 600 ms of 44.1 kHz 16-bit stereo from the first sound on.
    EXPECT_EQ(data.size(), 600u * 441 / 10 * 4);
    EXPECT_GT(Peak(data), 1000);
    EXPECT_TRUE(wa == wb) << "the two captures differ";
}

TEST_F(AudioProcess, LiveThroughSdlsDiskDriver) {
    const std::string disk = File("disk.raw"), wav = File("live.wav");
    const ProbeRun r = Probe("KORVEL_PRESENT=sdl SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + disk + " KORVEL_AUDIO_CAPTURE=" + wav + " " + soundfont,
                        "real " + midi);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Count(r.err, "korvel:"), 0) << r.err;  // SDL's disk driver says what it does itself
    EXPECT_EQ(r.out, "notified 1\n");
    // The device was fed (SDL's disk driver writes what the device plays, here 16-bit stereo).
    const std::string played = ReadWholeFile(disk);
    EXPECT_GT(played.size(), 44100u * 4 / 5);
    EXPECT_GT(Peak(played), 1000);
    EXPECT_GT(Peak(CaptureData(ReadWholeFile(wav))), 1000);
}

TEST_F(AudioProcess, WithoutAnAudioDeviceLiveFallsBackToHeadless) {
    const std::string wav = File("fallback.wav");
    const ProbeRun r = Probe("KORVEL_PRESENT=sdl SDL_AUDIODRIVER=no-such-driver KORVEL_AUDIO_CAPTURE=" + wav + " " + soundfont, "real " + midi);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Count(r.err, "korvel: no audio device"), 1) << r.err;
    EXPECT_EQ(Count(r.err, "\n"), 1) << r.err;
    EXPECT_EQ(r.out, "notified 1\n");
    EXPECT_GT(Peak(CaptureData(ReadWholeFile(wav))), 1000);
}

TEST_F(AudioProcess, WithoutASoundfontMusicIsTimedAndSilent) {
    const std::string wav = File("nosf.wav");
    const ProbeRun r = Probe("KORVEL_PRESENT=headless KORVEL_SOUNDFONT=/nonexistent/none.sf2 KORVEL_AUDIO_CAPTURE=" + wav, "manual " + midi);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Count(r.err, "KORVEL_SOUNDFONT=/nonexistent/none.sf2"), 1) << r.err;
    EXPECT_EQ(Count(r.err, "\n"), 1) << r.err;
    EXPECT_EQ(r.out, "notified 1\n");
    // The tone (the first 150 ms), then nothing: the piece's 400 ms are silent.
    const std::string data = CaptureData(ReadWholeFile(wav));
    ASSERT_EQ(data.size(), 600u * 441 / 10 * 4);
    EXPECT_GT(Peak(data), 1000);
    EXPECT_EQ(Peak(data, 160 * 441 / 10 * 4), 0);
}

}  // namespace
