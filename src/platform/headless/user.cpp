// USER screen facts of the headless platform: system metrics and system colours.
#include <array>
#include <mutex>

#include "platform/headless/gdi_objects.h"
#include "platform/headless/screen.h"
#include "platform/headless_control.h"
#include "platform/plat.h"

namespace plat {
namespace {

using headless::detail::MakeColour;

constexpr int kSysColourCount = 31;

struct SysColours {
    std::mutex mutex;
    // Windows' classic scheme (Windows 2000 / XP "Windows Classic"), indices 0 to 30.
    std::array<COLORREF, kSysColourCount> colours = {
        MakeColour(212, 208, 200),  // COLOR_SCROLLBAR
        MakeColour(58, 110, 165),   // COLOR_BACKGROUND
        MakeColour(10, 36, 106),    // COLOR_ACTIVECAPTION
        MakeColour(128, 128, 128),  // COLOR_INACTIVECAPTION
        MakeColour(212, 208, 200),  // COLOR_MENU
        MakeColour(255, 255, 255),  // COLOR_WINDOW
        MakeColour(0, 0, 0),        // COLOR_WINDOWFRAME
        MakeColour(0, 0, 0),        // COLOR_MENUTEXT
        MakeColour(0, 0, 0),        // COLOR_WINDOWTEXT
        MakeColour(255, 255, 255),  // COLOR_CAPTIONTEXT
        MakeColour(212, 208, 200),  // COLOR_ACTIVEBORDER
        MakeColour(212, 208, 200),  // COLOR_INACTIVEBORDER
        MakeColour(128, 128, 128),  // COLOR_APPWORKSPACE
        MakeColour(10, 36, 106),    // COLOR_HIGHLIGHT
        MakeColour(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
        MakeColour(212, 208, 200),  // COLOR_BTNFACE
        MakeColour(128, 128, 128),  // COLOR_BTNSHADOW
        MakeColour(128, 128, 128),  // COLOR_GRAYTEXT
        MakeColour(0, 0, 0),        // COLOR_BTNTEXT
        MakeColour(212, 208, 200),  // COLOR_INACTIVECAPTIONTEXT
        MakeColour(255, 255, 255),  // COLOR_BTNHIGHLIGHT
        MakeColour(64, 64, 64),     // COLOR_3DDKSHADOW
        MakeColour(212, 208, 200),  // COLOR_3DLIGHT
        MakeColour(0, 0, 0),        // COLOR_INFOTEXT
        MakeColour(255, 255, 225),  // COLOR_INFOBK
        MakeColour(181, 181, 181),  // 25: no name
        MakeColour(0, 0, 128),      // COLOR_HOTLIGHT
        MakeColour(166, 202, 240),  // COLOR_GRADIENTACTIVECAPTION
        MakeColour(192, 192, 192),  // COLOR_GRADIENTINACTIVECAPTION
        MakeColour(10, 36, 106),    // COLOR_MENUHILIGHT
        MakeColour(212, 208, 200),  // COLOR_MENUBAR
    };
};

SysColours& Colours() {
    static SysColours* colours = new SysColours;
    return *colours;
}

}  // namespace

int GetSystemMetrics(int index) {
    using namespace headless::detail;
    GdiLock lock(GdiMutex());
    const headless::ScreenConfig& c = Screen().config;
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN: return c.width;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return c.height;
    case SM_CMONITORS: return 1;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;  // at 96 dots per inch
    default: return 0;
    }
}

DWORD GetSysColor(int index) {
    if (index < 0 || index >= kSysColourCount) return 0;
    SysColours& s = Colours();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.colours[static_cast<std::size_t>(index)];
}

namespace headless {

void SetSysColor(int index, COLORREF colour) {
    if (index < 0 || index >= kSysColourCount) return;
    SysColours& s = Colours();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.colours[static_cast<std::size_t>(index)] = colour & 0x00FFFFFF;
}

}  // namespace headless
}  // namespace plat
