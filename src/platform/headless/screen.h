// The virtual screen of the headless platform: its format, pixels and system palette. Every
// function here expects the GDI lock (gdi_objects.h) to be held.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/headless/pixels.h"
#include "platform/headless_control.h"

namespace plat::headless::detail {

struct ScreenState {
    ScreenConfig config;
    // The mode the screen was configured with (ConfigureScreen), which display-mode changes
    // return to: live, another mode is shown full screen.
    ScreenConfig desktop;
    std::vector<std::uint8_t> pixels;  // top-down rows
    std::size_t stride = 0;
    std::array<PALETTEENTRY, 256> systemPalette{};  // as set, flags included
    ColourTable paletteColours{};                   // the same as colours, for reading 8-bit pixels
    // Who holds each system palette entry (a SystemEntryUse), for RealizePalette (gdi_palette.cpp).
    std::array<std::uint8_t, 256> entryUse{};
    // Counts the rebuilds: palettes realized on an earlier screen count as never realized.
    unsigned generation = 0;
};

enum SystemEntryUse : std::uint8_t { EntryFree, EntryStatic, EntryRealized, EntryReserved };

// Switches the screen to another mode, keeping its desktop mode.
void SwitchScreenMode(const ScreenConfig& config);

// The screen, made on first use from KORVEL_SCREEN or the defaults.
ScreenState& Screen();

// The pixel format of the screen and of bitmaps compatible with it: 8 bits indexing the system
// palette, 16 bits 5-5-5 (a 15-bit screen) or 5-6-5, 24 or 32 bits.
PixelFormat ScreenFormat();
Surface ScreenSurface();
bool ScreenPalettised();
// BITSPIXEL of the screen: 15 counts as 16.
int ScreenBitsPixel();

// The colours a DC can draw with on a palettised screen without a realized logical palette: the
// static entries 0-9 and 246-255 of the system palette, as they are now.
std::vector<PaletteChoice> StaticPaletteChoices();

// Sets one system palette entry and the colour that 8-bit pixels of that index show.
void WriteSystemPaletteEntry(ScreenState& s, int index, PALETTEENTRY entry);

}  // namespace plat::headless::detail
