// The plug-ins' delivery of native rows (plugins/common/image_plugin.h): decoded straight into the
// caller's rows, through its plain loops for the commonest depth pairs, or through the base's
// conversion, the caller gets the bytes the base's conversion makes of the same rows. Seeded
// random rows for every native and target depth, at both row orders; a failure names its case.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "../../plugins/common/image_plugin.h"

using namespace korvel;

namespace {

// A filter whose frames are random rows of the depth (a fourth byte of 0 at 32 bits) and whose
// palette is random.
class RandomFilter final : public plugin::Filter {
public:
    RandomFilter(int w, int h, int d, u32 seed) : seed_(seed) {
        Describe(w, h, d, false);
        frameCount = 1;
        if (d == 8) {
            std::mt19937 rng(seed ^ 0x5151u);
            CreatePalette(200);  // indices past the palette deliver black
            for (int i = 0; i < 200; ++i)
                palette->entries[i] = PaletteEntry{static_cast<u8>(rng()), static_cast<u8>(rng()), static_cast<u8>(rng()), 0};
        }
    }
    u32 GetID() override { return FourCharCode("TEST"); }
    const char* GetName() override { return "random rows"; }
    int CanRead(cInputStream*) override { return 0; }
    u32 ReadHeader(cInputStream*) override { return 0; }

    // The native rows the frame decodes to.
    std::vector<u8> Rows() const {
        std::mt19937 rng(seed_);
        std::vector<u8> rows(static_cast<size_t>(rowBytes) * height);
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = depth == 32 && i % 4 == 3 ? 0 : static_cast<u8>(rng());
        return rows;
    }

protected:
    u32 DecodeFrame(int) override {
        const std::vector<u8> rows = Rows();
        for (int y = 0; y < height; ++y)
            std::memcpy(NativeRow(y), &rows[static_cast<size_t>(rowBytes) * y], static_cast<size_t>(rowBytes));
        return 0;
    }

private:
    u32 seed_;
};

TEST(ImagePluginDelivery, EveryDepthPairGivesTheBaseConversionsBytes) {
    ImagePalette target{};
    target.version = 0x300;
    target.count = 64;
    for (int i = 0; i < 64; ++i)
        target.entries[i] = PaletteEntry{static_cast<u8>(i * 4), static_cast<u8>(255 - i * 4), static_cast<u8>(i * 37), 0};
    int number = 0;
    for (int native : {8, 24, 32})
        for (int to : {8, 15, 16, 24, 32})
            for (bool bottomUp : {false, true}) {
                const int caseNumber = number++;
                const u32 seed = 1000u + static_cast<u32>(caseNumber);
                SCOPED_TRACE("case " + std::to_string(caseNumber) + ": " + std::to_string(native) + " to " +
                             std::to_string(to) + " bits" + (bottomUp ? ", bottom-up rows" : ""));
                const int w = 37, h = 5;
                RandomFilter filter(w, h, native, seed);
                ASSERT_EQ(filter.SetOutputFormat(to, to == 8 ? &target : nullptr), 0u);
                const int step = (to + 1) / 8;
                const int pitch = (w * step + 3) & ~3;
                std::vector<u8> got(static_cast<size_t>(pitch) * h, 0xCD);
                u8* first = bottomUp ? got.data() + static_cast<size_t>(pitch) * (h - 1) : got.data();
                ASSERT_EQ(filter.ReadImage(nullptr, first, bottomUp ? -pitch : pitch, nullptr, 0), 0u);

                // The reference: the base's conversion, row by row, of the same native rows.
                RandomFilter reference(w, h, native, seed);
                ASSERT_EQ(reference.SetOutputFormat(to, to == 8 ? &target : nullptr), 0u);
                const std::vector<u8> rows = reference.Rows();
                std::vector<u8> want(static_cast<size_t>(pitch) * h, 0xCD);
                for (int y = 0; y < h; ++y) {
                    const int at = bottomUp ? h - 1 - y : y;
                    reference.ConvertPixels(&want[static_cast<size_t>(pitch) * at], &rows[static_cast<size_t>(filter.rowBytes) * y], w);
                }
                for (size_t i = 0; i < want.size(); ++i)
                    ASSERT_EQ(got[i], want[i]) << "byte " << i;
            }
}

}  // namespace
