// Controls of the headless platform, for tests and the demo. Linux only: on Windows the system
// provides the screen.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/plat.h"

namespace plat::headless {

struct ScreenConfig {
    int width = 1024;
    int height = 768;
    // 8 (palettised), 15, 16, 24 or 32. 15 and 16 both report BITSPIXEL 16, as a real display does;
    // only EnumDisplaySettingsA and the pixels themselves tell them apart.
    int bits = 32;
    bool enumSettingsFails = false;  // EnumDisplaySettingsA(ENUM_CURRENT_SETTINGS) returns FALSE
    bool noScreenDC = false;         // GetDC(nullptr) returns null
};

// Replaces the virtual screen (its pixels are cleared to black, the system palette returns to its
// default). The first use of the platform reads KORVEL_SCREEN=WxHxB (e.g. 800x600x16) from the
// environment; otherwise the defaults above. Sizes are clamped to 1..16384, unknown depths become 32.
// Device bitmaps made before keep the format they were made with; screen DCs show the new screen.
void ConfigureScreen(const ScreenConfig& config);
ScreenConfig CurrentScreen();

// System colours (indices 0 to 30) as GetSysColor reports them. They start as Windows' classic
// scheme; ConfigureScreen leaves them alone.
void SetSysColor(int index, COLORREF colour);
// Entries of the system palette of an 8-bit screen (the 20 static ones are 0-9 and 246-255; the
// others start as a 6x6x6 colour cube in 10-225 and a grey ramp in 226-245). Changing an entry
// changes the colour of every screen pixel (and 8-bit device bitmap pixel) of that index, as on
// palette hardware.
void SetSystemPaletteEntry(int index, PALETTEENTRY entry);

// The colour of a screen pixel (CLR_INVALID outside), and the whole screen written as a 24-bit BMP
// file (false when the file cannot be written).
COLORREF ScreenPixel(int x, int y);
bool SaveScreenBmp(const char* path);

// Where text gets its fonts. System: the faces fontconfig knows (the default). Directory: only the
// font files of one directory (an empty or missing one means no fonts at all). BuiltIn: no font
// files, the built-in fixed-pitch design for every font (without the message that a machine
// without fonts gets). Realised fonts are forgotten, so the next text call sees the change.
enum class FontSource { System, Directory, BuiltIn };
void ConfigureFonts(FontSource source, const char* directory = nullptr);

// GDI objects, device contexts and icons alive now (stock objects not counted): for leak checks.
std::size_t LiveGdiObjects();
// How many times GdiFlush was called since the process started.
std::size_t GdiFlushCalls();

// OutputDebugStringA writes to stderr when KORVEL_DEBUG_OUTPUT is set; otherwise it keeps the last
// 64 messages here, oldest first.
std::vector<std::string> RecentDebugOutput();
void ClearDebugOutput();

}  // namespace plat::headless
