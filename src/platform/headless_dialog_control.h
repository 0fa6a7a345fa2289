// Controls of the headless dialogs, for tests: the script that drives the next Open or Save dialog,
// what the last one was asked, and the message boxes shown. Linux only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/plat_dialogs.h"

namespace plat::headless {

// One step of a file dialog's script. The dialog runs the steps in order and ends at Confirm (when
// the hook accepts), at Cancel, or after the last step (as a cancel).
struct FileDialogStep {
    enum class Kind {
        Select,      // the selection becomes path: CDN_SELCHANGE
        ChangeType,  // nFilterIndex becomes index: CDN_TYPECHANGE
        Paint,       // WM_PAINT to the hook's dialog (its client area lies on the virtual screen)
        Confirm,     // the name becomes path (or stays the selection when path is empty), the default
                     // extension is added when it has none: CDN_FILEOK; a non-zero answer keeps the
                     // dialog open
        Cancel,
        Inspect,     // calls inspect (the dialog window and the hook's child dialog)
    };
    Kind kind = Kind::Cancel;
    std::string path;
    DWORD index = 0;
    std::function<void(HWND dialog, HWND child)> inspect;
};

// The script of the next GetOpenFileNameA / GetSaveFileNameA (used once). Without one the dialog
// is cancelled at once.
void SetFileDialogScript(std::vector<FileDialogStep> steps);

struct FileDialogCall {
    bool open = false;
    // The filter's strings (descriptions and patterns), without the empty one that ends it.
    std::vector<std::string> filter;
    DWORD flags = 0;
    DWORD filterIndex = 0;  // at the start
    std::string defExt;     // lpstrDefExt at the start ("" for none)
    std::string finalDefExt;  // after CDM_SETDEFEXT
    HINSTANCE instance = nullptr;
    const char* templateName = nullptr;
    LPARAM custData = 0;
    std::vector<LRESULT> fileOkAnswers;  // what each CDN_FILEOK got back
};
// The last file dialog run (a default record before any).
FileDialogCall LastFileDialog();

struct MessageBoxCall {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};
std::vector<MessageBoxCall> MessageBoxes();
void ClearMessageBoxes();

// The part of the window's client area made invalid since it was last painted; false when none.
bool InvalidArea(HWND window, RECT* area);

}  // namespace plat::headless
