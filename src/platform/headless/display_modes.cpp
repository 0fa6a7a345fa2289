// Display settings of the headless platform: EnumDisplaySettingsA over a fixed list of modes and
// ChangeDisplaySettingsA, which switches the virtual screen. A change is temporary, as
// CDS_FULLSCREEN changes are on Windows: ChangeDisplaySettingsA (NULL, 0) returns to the mode in
// force before the first change (the "registry" mode), unless the screen was reconfigured through
// the headless controls meanwhile, which makes the reconfigured mode the registry one.
#include <cctype>
#include <optional>

#include "platform/headless/display_modes.h"
#include "platform/headless/gdi_objects.h"
#include "platform/headless/screen.h"
#include "platform/plat_display.h"

namespace plat {
namespace headless::detail {
namespace {

bool IsPrimaryDisplay(const char* device) {
    if (device == nullptr) return true;
    const char* name = "\\\\.\\DISPLAY1";
    for (; *device != '\0' && *name != '\0'; ++device, ++name)
        if (std::toupper(static_cast<unsigned char>(*device)) != *name) return false;
    return *device == '\0' && *name == '\0';
}

struct Registry {
    std::optional<DisplayMode> mode;  // set while a temporary change is in force
    unsigned generation = 0;          // the screen's generation after that change
};

Registry& Saved() {
    static Registry* saved = new Registry;
    return *saved;
}

}  // namespace

std::vector<DisplayMode> DisplayModes() {
    const DisplayMode current = CurrentDisplayMode();
    std::vector<DisplayMode> modes;
    for (const DisplayMode size : {DisplayMode{640, 480, 0}, DisplayMode{800, 600, 0}, DisplayMode{1024, 768, 0}})
        for (const int bits : {8, 16, 32}) modes.push_back(DisplayMode{size.width, size.height, bits});
    bool listed = false;
    for (const DisplayMode& m : modes)
        listed = listed || (m.width == current.width && m.height == current.height && m.bits == current.bits);
    if (!listed) modes.push_back(current);
    return modes;
}

bool IsDisplayMode(const DisplayMode& mode) {
    for (const DisplayMode& m : DisplayModes())
        if (m.width == mode.width && m.height == mode.height && m.bits == mode.bits) return true;
    return false;
}

DisplayMode CurrentDisplayMode() {
    const ScreenConfig& c = Screen().config;
    return DisplayMode{c.width, c.height, c.bits};
}

void SwitchDisplayMode(const DisplayMode& mode) {
    ScreenConfig c = Screen().config;
    c.width = mode.width;
    c.height = mode.height;
    c.bits = mode.bits;
    SwitchScreenMode(c);
}

}  // namespace headless::detail

using namespace headless::detail;

BOOL EnumDisplaySettingsA(const char* device, DWORD mode, DEVMODEA* out) {
    if (out == nullptr || !IsPrimaryDisplay(device)) return FALSE;
    GdiLock lock(GdiMutex());
    const headless::ScreenConfig& c = Screen().config;
    DisplayMode m{};
    if (mode == ENUM_CURRENT_SETTINGS || mode == ENUM_REGISTRY_SETTINGS) {
        if (c.enumSettingsFails) return FALSE;
        m = CurrentDisplayMode();
        const Registry& saved = Saved();
        if (mode == ENUM_REGISTRY_SETTINGS && saved.mode && saved.generation == Screen().generation) m = *saved.mode;
    } else {
        const std::vector<DisplayMode> modes = DisplayModes();
        if (mode >= modes.size()) return FALSE;
        m = modes[mode];
    }
    out->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    out->dmBitsPerPel = static_cast<DWORD>(m.bits);
    out->dmPelsWidth = static_cast<DWORD>(m.width);
    out->dmPelsHeight = static_cast<DWORD>(m.height);
    out->dmDisplayFrequency = 60;
    return TRUE;
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    GdiLock lock(GdiMutex());
    Registry& saved = Saved();
    if (saved.mode && saved.generation != Screen().generation) saved.mode.reset();
    if (mode == nullptr) {
        if (saved.mode && !(flags & CDS_TEST)) {
            SwitchDisplayMode(*saved.mode);
            saved.mode.reset();
        }
        return DISP_CHANGE_SUCCESSFUL;
    }
    DisplayMode wanted = CurrentDisplayMode();
    if (mode->dmFields & DM_PELSWIDTH) wanted.width = static_cast<int>(mode->dmPelsWidth);
    if (mode->dmFields & DM_PELSHEIGHT) wanted.height = static_cast<int>(mode->dmPelsHeight);
    if (mode->dmFields & DM_BITSPERPEL) wanted.bits = static_cast<int>(mode->dmBitsPerPel);
    if (!IsDisplayMode(wanted)) return DISP_CHANGE_BADMODE;
    if (flags & CDS_TEST) return DISP_CHANGE_SUCCESSFUL;
    const DisplayMode before = CurrentDisplayMode();
    if (before.width == wanted.width && before.height == wanted.height && before.bits == wanted.bits)
        return DISP_CHANGE_SUCCESSFUL;  // nothing changes: the screen keeps its pixels
    if (!saved.mode) saved.mode = before;
    SwitchDisplayMode(wanted);
    saved.generation = Screen().generation;
    return DISP_CHANGE_SUCCESSFUL;
}

}  // namespace plat
