// Display modes of the DIB-section surfaces: the GDI path, through the display settings. A changed
// mode is temporary (CDS_FULLSCREEN) and RestoreDisplayMode puts back the settings in force before.
#include "platform/plat_display.h"
#include "surface/surface_classes.h"

namespace korvel {

void cDibSectionSurface::EnumDisplayModes(void* callback, void* user) {
    auto report = reinterpret_cast<DisplayModeCallback>(callback);
    if (report == nullptr) return;
    plat::DEVMODEA mode{};
    for (plat::DWORD n = 0; plat::EnumDisplaySettingsA(nullptr, n, &mode); ++n) {
        const DisplayModeInfo info{static_cast<i32>(mode.dmPelsWidth), static_cast<i32>(mode.dmPelsHeight),
                                   static_cast<i32>(mode.dmBitsPerPel)};
        if (!report(&info, user)) break;
    }
}

int cDibSectionSurface::SetDisplayMode(SurfaceWindow window, i32 width, i32 height, i32 bits) {
    auto* w = static_cast<plat::HWND>(window);
    if (!modeChanged_) {
        // Only what can be put back later counts as saved: without the current settings there is
        // nothing to restore to.
        savedRect_ = plat::RECT{};
        if (w != nullptr) plat::GetWindowRect(w, &savedRect_);
        if (!plat::EnumDisplaySettingsA(nullptr, plat::ENUM_CURRENT_SETTINGS, &savedMode_)) return 0;
    }
    plat::DEVMODEA mode{};
    mode.dmFields = plat::DM_BITSPERPEL | plat::DM_PELSWIDTH | plat::DM_PELSHEIGHT;
    mode.dmBitsPerPel = static_cast<plat::DWORD>(bits);
    mode.dmPelsWidth = static_cast<plat::DWORD>(width);
    mode.dmPelsHeight = static_cast<plat::DWORD>(height);
    if (plat::ChangeDisplaySettingsA(&mode, plat::CDS_FULLSCREEN) != plat::DISP_CHANGE_SUCCESSFUL) return 0;
    if (w != nullptr) {
        savedStyle_ = plat::GetWindowLongA(w, plat::GWL_STYLE);
        plat::SetWindowLongA(w, plat::GWL_STYLE, kFullScreenWindowStyle);
        plat::SetWindowPos(w, nullptr, 0, 0, width, height, plat::SWP_SHOWWINDOW | plat::SWP_NOZORDER);
    }
    modeChanged_ = true;
    return 1;
}

void cDibSectionSurface::RestoreDisplayMode(SurfaceWindow window) {
    if (!modeChanged_) return;
    if (plat::ChangeDisplaySettingsA(&savedMode_, 0) != plat::DISP_CHANGE_SUCCESSFUL) return;
    if (auto* w = static_cast<plat::HWND>(window)) {
        plat::SetWindowLongA(w, plat::GWL_STYLE, savedStyle_);
        plat::SetWindowPos(w, nullptr, savedRect_.left, savedRect_.top, savedRect_.right - savedRect_.left,
                           savedRect_.bottom - savedRect_.top, plat::SWP_SHOWWINDOW | plat::SWP_NOZORDER);
    }
    modeChanged_ = false;
}

void cDibSectionSurface::CopyDisplayState(cSurfaceImpl* other) {
    if (other == nullptr || other == this) return;
    const int kind = other->GetKind();
    if (kind != 3 && kind != 4) return;
    const auto* from = static_cast<const cDibSectionSurface*>(other);
    modeChanged_ = from->modeChanged_;
    savedRect_ = from->savedRect_;
    savedMode_ = from->savedMode_;
    savedStyle_ = from->savedStyle_;
}

}  // namespace korvel
