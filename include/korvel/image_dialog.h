/// @file
/// The Open and Save dialogs for image and animation files: the common file dialog with a type
/// per image plug-in of a filter manager, an information panel and a preview of the selection.
/// Not included by korvel.h: the hook's parameters are the system's window-procedure ones.
#pragma once

#include <cstdint>

#include "korvel/abi.h"

namespace korvel {

class cImageFilterManager;

/// Kind flags: which formats are listed.
inline constexpr int IMAGE_DIALOG_STILL = 1;
inline constexpr int IMAGE_DIALOG_ANIMATED = 2;

/// Entry point 148. ofn is the caller's OPENFILENAMEA, filled as for any file dialog (OFN_EXPLORER
/// included in Flags); open non-zero for the Open dialog. The function sets its filter (one type
/// per listed format; the Open dialog adds a type for all of them first and "All files" last),
/// hook and, unless the caller gave a template, the library's template 100. *filterID (may be
/// null) names the caller's format on entry and gets the chosen one: the format detected in the
/// confirmed file (Open), the selected type's format (Save). The dialog's result; 0 without a
/// dialog when memory is short. lpstrFilter and lpstrDefExt are the caller's again on return.
KORVEL_API int ImageFileDialog(void* ofn, int open, cImageFilterManager* manager, u32* filterID, int kind);

/// Entry point 149: the dialog's hook procedure (window, message, wParam, lParam), which
/// ImageFileDialog installs. It fills the information panel and the preview on a selection change,
/// refuses to confirm an existing file no plug-in reads, and follows the type with the default
/// extension.
KORVEL_API std::uintptr_t KORVEL_STDCALL ImageFileDialogHook(void* dialog, u32 message, std::uintptr_t wParam,
                                                             std::intptr_t lParam);

}  // namespace korvel
