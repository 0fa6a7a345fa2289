// The sample converters, the choice of converter and the rate factors.
//
// SampleConvertRandom compares every converter with ReferenceConvert below, a direct reading of
// the conversion rules that shares no code with the library; the edge tables pin the values the
// rules single out.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "sound/sample_convert.h"

namespace korvel {
namespace {

using Bytes = std::vector<u8>;

// --- reference ---

struct Layout {
    // One conversion as plain numbers. The position in kLayouts is the converter index, so the
    // order there has to follow kSampleConverters.
    int inBits, inChannels, outBits, outChannels;
};

// What each table entry converts, written out from the table rather than from the choice rule.
constexpr Layout kLayouts[kSampleConverterCount] = {
    {8, 1, 8, 2},   {8, 1, 16, 1},  {8, 1, 16, 2},  {8, 2, 8, 1},   {8, 2, 16, 1},  {8, 2, 16, 2},
    {16, 1, 16, 2}, {16, 1, 8, 1},  {16, 1, 8, 2},  {16, 2, 16, 1}, {16, 2, 8, 1},  {16, 2, 8, 2},
    {8, 1, 8, 2},   {8, 1, 16, 1},  {8, 1, 16, 2},  {8, 2, 8, 1},   {8, 2, 16, 1},  {8, 2, 16, 2},
    {16, 1, 16, 2}, {16, 1, 8, 1},  {16, 1, 8, 2},  {16, 2, 16, 1}, {16, 2, 8, 1},  {16, 2, 8, 2},
    {8, 1, 8, 1},   {8, 2, 8, 2},   {16, 1, 16, 1}, {16, 2, 16, 2},
};

// Samples as numbers: 8-bit ones 0..255, 16-bit ones -32768..32767.
int ReadSample(const u8* frame, int bits, int channel) {
    // An 8-bit sample is one unsigned byte with silence at 128, so it is returned without any
    // shift of its midpoint; PutSample subtracts the 128 when widening.
    if (bits == 8) return frame[channel];
    // The word is assembled byte by byte, low byte first, so neither the alignment of the frame
    // nor the byte order of the host matters.
    const int word = frame[2 * channel] + 256 * frame[2 * channel + 1];
    // Two's complement by arithmetic: bytes FF FF give 65535, which becomes -1, and 00 80 gives
    // 32768, which becomes -32768.
    return word >= 32768 ? word - 65536 : word;
}

// Appends one sample in the output depth, changing the depth first if it differs. At most one of
// the two conversions applies, and equal depths pass the value through unchanged.
void PutSample(Bytes& out, int value, int inBits, int outBits) {
    // Moves silence from 128 to 0 and then scales: 0xFF gives 127 * 256 = 32512, stored as 00 7F,
    // and 0x00 gives -32768.
    if (inBits == 8 && outBits == 16) value = (value - 128) * 256;
    // Adding 32768 before dividing keeps the dividend non-negative, so the division rounds down
    // over the whole range. For -1 it is 32767 / 256 = 127; for 32767 it is 65535 / 256 = 255, so
    // the result fits a byte without clamping.
    if (inBits == 16 && outBits == 8) value = (value + 32768) / 256;
    if (outBits == 8) {
        out.push_back(static_cast<u8>(value));
    } else {
        // Negative values move to the upper half of the unsigned range, so that % and / yield the
        // two stored bytes: -256 becomes 65280, written as 00 FF.
        const int word = value < 0 ? value + 65536 : value;
        out.push_back(static_cast<u8>(word % 256));
        out.push_back(static_cast<u8>(word / 256));
    }
}

// Builds the expected output frame by frame: pick the frame, mix or duplicate channels, change the
// depth, then repeat. Mixing comes before the depth change because the order shows in the result:
// 8-bit FF and 00 average to 127 and widen to -256, whereas widening first would average 32512 and
// -32768 to -128.
Bytes ReferenceConvert(const Layout& l, const u8* source, long frames, long step, long repeat) {
    // A step below 1 would keep the loop below from advancing, so both factors are raised to 1
    // first. Frames needs no such treatment, since zero or a negative count never enters the loop.
    if (step < 1) step = 1;
    if (repeat < 1) repeat = 1;
    const long inFrame = l.inChannels * l.inBits / 8;
    Bytes out;
    // Keeps frames 0, step, 2 * step and so on, so an incomplete last group still yields a frame:
    // 10 frames with step 4 give three.
    for (long i = 0; i < frames; i += step) {
        const u8* frame = source + i * inFrame;
        std::vector<int> samples;
        if (l.inChannels == 2 && l.outChannels == 1) {
            // The sum is taken in int, where even two 16-bit minimums (-65536) fit. The floor
            // matters for odd negative sums: -1 and -2 add up to -3 and average to -2, while
            // integer division would give -1.
            const int sum = ReadSample(frame, l.inBits, 0) + ReadSample(frame, l.inBits, 1);
            // Unsigned 8-bit sums are never negative, so the floor is the truncation there.
            samples.push_back(static_cast<int>(std::floor(sum / 2.0)));
        } else {
            // A mono source supplies channel 0 to each output channel; a stereo source keeps left
            // and right in place.
            for (int c = 0; c < l.outChannels; ++c)
                samples.push_back(ReadSample(frame, l.inBits, l.inChannels == 2 ? c : 0));
        }
        Bytes converted;
        for (int v : samples) PutSample(converted, v, l.inBits, l.outBits);
        // The whole converted frame is repeated, not the single samples, so stereo stays
        // interleaved: 1 2 with repeat 3 gives 1 2 1 2 1 2.
        for (long r = 0; r < repeat; ++r) out.insert(out.end(), converted.begin(), converted.end());
    }
    return out;
}

// --- harness ---

constexpr size_t kGuard = 32;
// The pattern depends on the position and, as 37 is odd, takes 256 different values before it
// recurs. A stray write of a constant byte therefore cannot match a run of guards.
u8 GuardByte(size_t i) { return static_cast<u8>(0x5A + 37 * i); }

// Runs a converter into a buffer with guard bytes in front of the destination (offset of them,
// so the destination can be misaligned) and after the expectedSize bytes it may write. Returns
// an empty string when the output matches and the guards are intact, else what went wrong.
std::string RunAndCompare(int entry, const u8* source, i32 frames, i32 step, i32 repeat,
                          const Bytes& expected, size_t offset) {
    // The buffer is laid out as offset guard bytes, the expected output and kGuard trailing bytes.
    // The expected size alone decides where the trailing guard begins, so surplus output lands in
    // it.
    Bytes buffer(offset + expected.size() + kGuard);
    // The pattern also covers the output area, so bytes the converter leaves unwritten normally
    // show up as wrong output.
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = GuardByte(i);
    kSampleConverters[entry](source, buffer.data() + offset, frames, step, repeat);
    char what[160];
    // Scans from the front and stops at the first difference, so one message describes the
    // earliest bad byte.
    for (size_t i = 0; i < buffer.size(); ++i) {
        const bool inside = i >= offset && i < offset + expected.size();
        const u8 want = inside ? expected[i - offset] : GuardByte(i);
        if (buffer[i] != want) {
            // Positions count from the destination: a damaged guard in front of it has a negative
            // number, -1 being the byte just before, and one behind it has a number of
            // expected.size() or more.
            const long at = static_cast<long>(i) - static_cast<long>(offset);
            std::snprintf(what, sizeof what, "%s at destination byte %ld: 0x%02X, expected 0x%02X",
                          inside ? "wrong output" : "write outside the output", at, buffer[i], want);
            return what;
        }
    }
    return {};
}

// --- edge cases ---

struct EdgeCase {
    // Printed when the case fails.
    const char* what;
    // Index into kSampleConverters.
    int entry;
    Bytes source;
    // Handed to the converter as they stand, including zero and negative values, because handling
    // those is part of what is tested.
    i32 frames, step, repeat;
    Bytes expected;
};

// Byte lists are given in memory order. In entry 19, for example, 00 01 is the word 256, and (256
// + 32768) / 256 = 129 = 0x81. Where the expected list is empty, each byte of the buffer is a
// guard, so the row demands that nothing is written at all.
const EdgeCase kEdgeCases[] = {
    // Depth changes (16-bit words are shown as their little-endian bytes).
    {"8 mono to 16: 0x80, 0xFF, 0x00, 0x7F, 0x81", 13, {0x80, 0xFF, 0x00, 0x7F, 0x81}, 5, 1, 1,
     {0x00, 0x00, 0x00, 0x7F, 0x00, 0x80, 0x00, 0xFF, 0x00, 0x01}},
    {"8 mono to 8 stereo", 12, {0x80, 0x00, 0xFF}, 3, 1, 1, {0x80, 0x80, 0x00, 0x00, 0xFF, 0xFF}},
    {"8 mono to 16 stereo", 14, {0xFF, 0x80}, 2, 1, 1, {0x00, 0x7F, 0x00, 0x7F, 0, 0, 0, 0}},
    {"16 mono to 8: 0x7FFF, 0x8000, 0, -1, 0x0100", 19,
     {0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x01}, 5, 1, 1,
     {0xFF, 0x00, 0x80, 0x7F, 0x81}},
    {"16 mono to 8 stereo", 20, {0xFF, 0x7F, 0x00, 0x00}, 2, 1, 1, {0xFF, 0xFF, 0x80, 0x80}},
    {"16 mono to 16 stereo", 18, {0x34, 0x12}, 1, 1, 1, {0x34, 0x12, 0x34, 0x12}},
    {"8 stereo to 16 stereo, channels kept apart", 17, {0x00, 0xFF}, 1, 1, 1,
     {0x00, 0x80, 0x00, 0x7F}},
    {"16 stereo to 8 stereo, channels kept apart", 23, {0xFF, 0x7F, 0x00, 0x80}, 1, 1, 1,
     {0xFF, 0x00}},

    // Stereo to mono: 8-bit truncates, 16-bit rounds down, neither overflows its sample type.
    {"8 stereo to mono", 15, {0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x01, 0x80, 0x81}, 4, 1, 1,
     {0x7F, 0xFF, 0x00, 0x80}},
    {"8 stereo to 16 mono averages before widening", 16, {0xFF, 0xFF, 0xFF, 0x00}, 2, 1, 1,
     {0x00, 0x7F, 0x00, 0xFF}},
    {"16 stereo to mono: (-1,1) (-2,-4) (-1,-2) (max,max) (min,min) (max,min)", 21,
     {0xFF, 0xFF, 0x01, 0x00, 0xFE, 0xFF, 0xFC, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF,
      0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x80, 0xFF, 0x7F, 0x00, 0x80},
     6, 1, 1,
     {0x00, 0x00, 0xFD, 0xFF, 0xFE, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0xFF, 0xFF}},
    {"16 stereo to 8 mono averages before narrowing", 22,
     {0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x80, 0xFF, 0xFF, 0xFE, 0xFF}, 3, 1, 1,
     {0xFF, 0x00, 0x7F}},

    // Rate factors.
    {"repeat 2: a b c -> a a b b c c", 24, {1, 2, 3}, 3, 1, 2, {1, 1, 2, 2, 3, 3}},
    {"repeat 3, 8 stereo", 25, {1, 2, 3, 4}, 2, 1, 3, {1, 2, 1, 2, 1, 2, 3, 4, 3, 4, 3, 4}},
    {"repeat 3, 16 mono", 26, {1, 2, 3, 4}, 2, 1, 3, {1, 2, 1, 2, 1, 2, 3, 4, 3, 4, 3, 4}},
    {"repeat 2, 16 stereo", 27, {1, 2, 3, 4, 5, 6, 7, 8}, 2, 1, 2,
     {1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8}},
    {"step 4 keeps frames 0, 4, 8 of 10", 24, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10, 4, 1, {0, 4, 8}},
    {"step 4, 16 stereo", 27,
     {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4,
      5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 9, 9, 9, 9},
     10, 4, 1, {0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8}},
    {"conversion with step 2", 1, {0x80, 0x00, 0xFF}, 3, 2, 1, {0x00, 0x00, 0x00, 0x7F}},
    {"conversion with repeat 3", 3, {0x10, 0x20}, 1, 1, 3, {0x18, 0x18, 0x18}},
    {"huge step keeps frame 0 only", 24, {7, 8, 9}, 3, INT_MAX, 1, {7}},

    // Bad arguments.
    {"no frames", 24, {1, 2, 3}, 0, 1, 1, {}},
    {"negative frames", 13, {1, 2, 3}, -5, 1, 1, {}},
    {"negative frames with a rate change", 27, {1, 2, 3, 4}, -1, 2, 2, {}},
    {"step 0 counts as 1", 24, {1, 2, 3}, 3, 0, 1, {1, 2, 3}},
    {"negative step counts as 1", 15, {0x10, 0x20, 0x30, 0x40}, 2, -3, 1, {0x18, 0x38}},
    {"repeat 0 counts as 1", 26, {1, 2, 3, 4}, 2, 1, 0, {1, 2, 3, 4}},
    {"negative repeat counts as 1", 6, {1, 2}, 1, 1, -1, {1, 2, 1, 2}},
};

// Uses EXPECT, so one failing row does not hide the rows after it.
TEST(SampleConvertEdges, KnownValues) {
    for (const EdgeCase& c : kEdgeCases) {
        // The same offset shifts source and destination: 0 leaves both at the start of their
        // vectors, 1 puts both one byte further.
        for (size_t offset : {size_t{0}, size_t{1}}) {
            // A misaligned source too: the 16-bit words must not need alignment.
            Bytes source(offset);
            source.insert(source.end(), c.source.begin(), c.source.end());
            const std::string fault = RunAndCompare(c.entry, source.data() + offset, c.frames,
                                                    c.step, c.repeat, c.expected, offset);
            EXPECT_EQ(fault, "") << c.what << " (entry " << c.entry << ", offset " << offset << ")";
        }
    }
}

// --- choice of converter ---

constexpr SampleFormat kFormats[4] = {{1, 22050, 8}, {2, 22050, 8}, {1, 22050, 16}, {2, 22050, 16}};
// Same order as kFormats, since one index selects from both.
constexpr const char* kFormatNames[4] = {"8 mono", "8 stereo", "16 mono", "16 stereo"};

// The rates are equal here, so only channels and depth decide.
TEST(SampleConvertChoice, SameRate) {
    // Rows are the native format, columns the output format. Row 0, column 2 is 8 mono to 16 mono,
    // entry 13, which agrees with kLayouts[13]. The diagonal is -1 because identical formats need
    // no converter.
    constexpr int kExpected[4][4] = {
        {-1, 12, 13, 14},
        {15, -1, 16, 17},
        {19, 20, -1, 18},
        {22, 23, 21, -1},
    };
    for (int n = 0; n < 4; ++n)
        for (int o = 0; o < 4; ++o)
            EXPECT_EQ(ChooseConverter(kFormats[n], kFormats[o]), kExpected[n][o])
                << kFormatNames[n] << " -> " << kFormatNames[o];
}

TEST(SampleConvertChoice, DifferentRate) {
    // Off the diagonal each index is 12 below its SameRate counterpart, such as 1 instead of 13.
    // The diagonal now needs converters too, 24 to 27, which change only the rate.
    constexpr int kExpected[4][4] = {
        {24, 0, 1, 2},
        {3, 25, 4, 5},
        {7, 8, 26, 6},
        {10, 11, 9, 27},
    };
    // Up, down, and by a ratio that truncates to 1: any difference counts as a rate change.
    for (i32 outputRate : {44100, 11025, 33075}) {
        for (int n = 0; n < 4; ++n) {
            for (int o = 0; o < 4; ++o) {
                // A copy, so that only the rate differs from the table format.
                SampleFormat output = kFormats[o];
                output.rate = outputRate;
                EXPECT_EQ(ChooseConverter(kFormats[n], output), kExpected[n][o])
                    << kFormatNames[n] << " -> " << kFormatNames[o] << " at " << outputRate;
            }
        }
    }
}

// Identical formats pass through even when their depth or channel count has no converter. Once
// anything differs, both sides must be mono or stereo with 8 or 16 bits.
TEST(SampleConvertChoice, FormatsOutsideTheTable) {
    struct Case {
        SampleFormat native, output;
        int expected;
    };
    const Case cases[] = {
        {{2, 44100, 24}, {2, 44100, 24}, kSamplePassThrough},  // identical: nothing to convert
        {{6, 48000, 16}, {6, 48000, 16}, kSamplePassThrough},
        {{2, 44100, 24}, {2, 44100, 16}, kSampleUnsupported},
        {{2, 44100, 16}, {2, 44100, 24}, kSampleUnsupported},
        {{2, 44100, 16}, {2, 22050, 32}, kSampleUnsupported},
        {{6, 48000, 16}, {2, 48000, 16}, kSampleUnsupported},
        {{1, 22050, 8}, {0, 22050, 8}, kSampleUnsupported},
        {{1, 22050, 8}, {3, 22050, 8}, kSampleUnsupported},
        {{1, 22050, 12}, {1, 44100, 12}, kSampleUnsupported},  // rate only, but no such converter
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseConverter(c.native, c.output), c.expected)
            << c.native.channels << "x" << c.native.bits << "@" << c.native.rate << " -> "
            << c.output.channels << "x" << c.output.bits << "@" << c.output.rate;
}

// At most one factor exceeds 1: step for lowering the rate, repeat for raising it. Both are
// truncated quotients, so 44100 to 8000 is 5.51 and gives step 5. A zero or negative rate on
// either side gives 1 and 1.
TEST(SampleConvertChoice, RateFactors) {
    struct Case {
        i32 nativeRate, outputRate, step, repeat;
    };
    const Case cases[] = {
        {22050, 22050, 1, 1}, {22050, 44100, 1, 2}, {11025, 44100, 1, 4}, {8000, 44100, 1, 5},
        {44100, 22050, 2, 1}, {44100, 11025, 4, 1}, {44100, 8000, 5, 1},
        {22050, 33075, 1, 1},  // 1.5 times truncates to no change
        {33075, 22050, 1, 1},
        {1, INT_MAX, 1, INT_MAX}, {INT_MAX, 1, INT_MAX, 1},
        {0, 44100, 1, 1}, {44100, 0, 1, 1}, {-22050, 44100, 1, 1}, {0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        // Starting from a value no case expects exposes a factor that RateFactors leaves
        // unwritten.
        i32 step = -7, repeat = -7;
        RateFactors({2, c.nativeRate, 16}, {2, c.outputRate, 16}, &step, &repeat);
        EXPECT_EQ(step, c.step) << c.nativeRate << " -> " << c.outputRate;
        EXPECT_EQ(repeat, c.repeat) << c.nativeRate << " -> " << c.outputRate;
    }
}

// The size is the frame count divided by step and rounded up, times repeat, times the bytes per
// output frame. For 9 frames, step 2, repeat 3 and 8-bit stereo that is 5 * 3 * 2 = 30. Factors
// below 1 count as 1, and a negative frame count or a 24-bit output gives 0.
TEST(SampleConvertChoice, ConvertedSize) {
    struct Case {
        i32 frames, step, repeat;
        SampleFormat output;
        u64 expected;
    };
    constexpr SampleFormat k8m{1, 22050, 8}, k8s{2, 22050, 8}, k16s{2, 22050, 16};
    // The INT_MAX rows need wide arithmetic: the largest product almost fills 64 bits, and
    // rounding up by adding step - 1 to the frame count would overflow 32 bits.
    const Case cases[] = {
        {10, 4, 1, k8m, 3},   {10, 1, 2, k16s, 80},  {9, 2, 3, k8s, 30},  {8, 2, 3, k8s, 24},
        {1, 5, 4, k16s, 16},  {0, 1, 1, k16s, 0},    {-3, 1, 1, k16s, 0}, {5, 0, 1, k8m, 5},
        {5, -2, -2, k8m, 5},  {5, 1, 0, k8s, 10},    {7, 1, 1, {2, 22050, 24}, 0},
        {INT_MAX, 1, INT_MAX, k16s, 0xFFFFFFFC00000004ull},  // (2^31 - 1)^2 x 4
        {INT_MAX, INT_MAX, 1, k8m, 1},
        {INT_MAX, 2, 1, k8m, 1ull << 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertedSize(c.frames, c.step, c.repeat, c.output), c.expected)
            << c.frames << " frames, step " << c.step << ", repeat " << c.repeat << ", "
            << c.output.channels << "x" << c.output.bits;
}

// --- every converter against the reference ---

using test::Rng;

// Bytes that sit on the boundaries of the rules (silence, the extremes, the sign bit), mixed into
// the random data because random bytes alone seldom make a 0x7FFF or 0x8000 word.
constexpr u8 kBoundaryBytes[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF};

// Step and repeat form 5 * 4 = 20 combinations, so each comes up about 20 times per converter.
constexpr int kCasesPerConverter = 400;

TEST(SampleConvertRandom, EveryConverterMatchesTheReference) {
    for (int entry = 0; entry < kSampleConverterCount; ++entry) {
        // ASSERT ends the test here, since the loop below would call through the null pointer.
        ASSERT_NE(kSampleConverters[entry], nullptr) << "entry " << entry;
        const Layout& l = kLayouts[entry];
        const SampleFormat output{l.outChannels, 22050, l.outBits};
        for (int n = 0; n < kCasesPerConverter; ++n) {
            // The entry fills the upper half and the case number the lower, so no two cases share
            // a seed: entry 3, case 5 is 0x300000005. All random values of a case are drawn from
            // it in a fixed order; adding or moving a draw changes what a reported seed stands
            // for.
            const u64 seed = static_cast<u64>(entry) << 32 | static_cast<u64>(n);
            Rng rng{seed};
            // Mostly short blocks, some long enough for the vectorised loops and their tails.
            const i32 frames = rng.Below(8) == 0 ? rng.Below(3000) : rng.Below(64);
            const i32 step = 1 + rng.Below(5);
            const i32 repeat = 1 + rng.Below(4);
            // Source and destination offsets are drawn independently, so the two can be misaligned
            // differently, which the edge table does not cover.
            const size_t sourceOffset = static_cast<size_t>(rng.Below(4));
            const size_t destinationOffset = static_cast<size_t>(rng.Below(4));
            const size_t inFrame = static_cast<size_t>(l.inChannels * l.inBits / 8);

            Bytes source(sourceOffset + static_cast<size_t>(frames) * inFrame);
            // About one byte in four comes from the boundary list and the others are fully random.
            for (u8& b : source)
                b = rng.Below(4) == 0 ? kBoundaryBytes[rng.Below(sizeof kBoundaryBytes)]
                                      : static_cast<u8>(rng.Next());
            const u8* from = source.data() + sourceOffset;

            const Bytes expected = ReferenceConvert(l, from, frames, step, repeat);
            const std::string fault =
                RunAndCompare(entry, from, frames, step, repeat, expected, destinationOffset);
            // Checks the size calculation against the length of the reference output, so a caller
            // sizing a buffer by it gets exactly the bytes the conversion rules produce.
            const u64 size = ConvertedSize(frames, step, repeat, output);
            if (!fault.empty() || size != expected.size()) {
                ADD_FAILURE() << "converter " << entry << ", seed 0x" << std::hex << seed
                              << std::dec << " (" << frames << " frames, step " << step
                              << ", repeat " << repeat << "): "
                              << (fault.empty() ? "ConvertedSize " + std::to_string(size) +
                                                      ", written " +
                                                      std::to_string(expected.size())
                                                : fault);
                // Leaves only the inner loop; the next converter is still tested.
                break;  // one report per converter
            }
        }
    }
}

}  // namespace
}  // namespace korvel
