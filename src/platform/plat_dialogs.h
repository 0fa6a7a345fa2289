// Dialogs and the common file dialogs: dialogs made from templates and their items, the Open and
// Save dialogs with a hook and a child template, string resources, painting a window, edges,
// message boxes and the halftone palette. The system's names, layouts, argument orders and flag
// values, like plat.h.
//
// The headless layer makes dialogs itself (src/platform/headless/dialogs.cpp): a template
// (DLGTEMPLATE, not the extended form) becomes a window of the class "#32770" with DLGWINDOWEXTRA
// extra bytes and one child window per item, placed by fixed dialog base units (6 x 13 pixels:
// what an 8-point "MS Sans Serif" gives at 96 dots per inch). Items of the classes "Static",
// "Button", "Edit", "ListBox", "ScrollBar" and "ComboBox" keep their text (WM_SETTEXT,
// WM_GETTEXT); GetDlgItem finds the items of dialogs made here and of windows made with those
// classes. Its Open and Save dialogs show nothing: a script of the test's (headless_dialog_control.h)
// selects, changes the type, paints, confirms or cancels, and the hook gets the notifications.
#pragma once

#include "platform/plat.h"
#include "platform/plat_display.h"
#include "platform/plat_resources.h"
#include "platform/plat_window_class.h"

namespace plat {

using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using DLGPROC = INT_PTR(PLAT_WNDPROC_CALL*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
using LPOFNHOOKPROC = UINT_PTR(PLAT_WNDPROC_CALL*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// --- the common file dialogs ---

// The full structure of Windows 2000 and later (88 bytes on 32 bits); the system also takes the
// 76-byte form without the last three fields.
struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;  // the template's module (OFN_ENABLETEMPLATE) or the template itself
    const char* lpstrFilter;
    char* lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // from 1
    char* lpstrFile;
    DWORD nMaxFile;
    char* lpstrFileTitle;
    DWORD nMaxFileTitle;
    const char* lpstrInitialDir;
    const char* lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    const char* lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    const char* lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};
static_assert(sizeof(void*) != 4 || sizeof(OPENFILENAMEA) == 88);

struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
static_assert(sizeof(void*) != 4 || sizeof(NMHDR) == 12);

// What the Explorer-style dialog sends its hook with WM_NOTIFY; hdr.hwndFrom is the dialog itself
// (the parent of the hook's child dialog).
struct OFNOTIFYA {
    NMHDR hdr;
    OPENFILENAMEA* lpOFN;
    char* pszFile;
};
static_assert(sizeof(void*) != 4 || sizeof(OFNOTIFYA) == 20);

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
inline constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
inline constexpr DWORD OFN_ENABLETEMPLATEHANDLE = 0x00000080;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;
inline constexpr DWORD OFN_ENABLESIZING = 0x00800000;

// Notification codes (CDN_FIRST = -601 and down).
inline constexpr UINT CDN_INITDONE = static_cast<UINT>(-601);
inline constexpr UINT CDN_SELCHANGE = static_cast<UINT>(-602);
inline constexpr UINT CDN_FOLDERCHANGE = static_cast<UINT>(-603);
inline constexpr UINT CDN_FILEOK = static_cast<UINT>(-606);
inline constexpr UINT CDN_TYPECHANGE = static_cast<UINT>(-607);

// Messages to the dialog (CDM_FIRST = WM_USER + 100). CDM_GETSPEC / CDM_GETFILEPATH /
// CDM_GETFOLDERPATH: wParam the buffer's size, lParam the buffer; the size the text needs with
// its zero (the text is copied only when it fits), or a negative value on failure.
// CDM_SETDEFEXT: lParam the extension, without the dot.
inline constexpr UINT CDM_GETSPEC = 0x0464;
inline constexpr UINT CDM_GETFILEPATH = 0x0465;
inline constexpr UINT CDM_GETFOLDERPATH = 0x0466;
inline constexpr UINT CDM_SETDEFEXT = 0x046A;

// The common dialog's placeholder for its own controls in a child template.
inline constexpr int stc32 = 0x045F;

inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_FINDRESFAILURE = 0x0006;
inline constexpr DWORD CDERR_LOADRESFAILURE = 0x0007;
inline constexpr DWORD CDERR_NOHOOK = 0x000B;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// TRUE when the user confirmed a name (in lpstrFile). FALSE on cancel or failure:
// CommDlgExtendedError tells which (0 for a cancel).
BOOL GetOpenFileNameA(OPENFILENAMEA* ofn);
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn);
DWORD CommDlgExtendedError();

// --- dialogs and their items ---
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;

// The dialog's window words: byte offsets into its extra bytes, a pointer wide each (the 32-bit
// system's values on 32 bits, those of DWLP_ on 64).
inline constexpr int DWL_MSGRESULT = 0;
inline constexpr int DWL_DLGPROC = static_cast<int>(sizeof(LRESULT));
inline constexpr int DWL_USER = static_cast<int>(sizeof(LRESULT) + sizeof(void*));
inline constexpr int DLGWINDOWEXTRA = sizeof(void*) == 4 ? 30 : 48;

inline constexpr DWORD DS_3DLOOK = 0x0004;
inline constexpr DWORD DS_SETFONT = 0x0040;
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD DS_CONTROL = 0x0400;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_RIGHT = 0x0002;
inline constexpr DWORD SS_GRAYFRAME = 0x0008;
inline constexpr DWORD SS_ETCHEDFRAME = 0x0012;
inline constexpr DWORD BS_GROUPBOX = 0x0007;

// A dialog from a template in memory (DLGTEMPLATE): its window, after the procedure got
// WM_INITDIALOG with param; null when the template cannot be read or a window not made.
HWND CreateDialogIndirectParamA(HINSTANCE instance, const void* dialogTemplate, HWND parent, DLGPROC procedure,
                                LPARAM param);
// Dialog units into pixels, by the dialog's font.
BOOL MapDialogRect(HWND dialog, RECT* rect);
// The child whose identifier is id, or null.
HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text);
// The characters copied (at most size - 1, then a zero); 0 and an empty buffer for no item.
UINT GetDlgItemTextA(HWND dialog, int id, char* buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;
// Non-zero when the window was visible before.
BOOL ShowWindow(HWND window, int command);
// The window and all its ancestors have WS_VISIBLE.
BOOL IsWindowVisible(HWND window);
// Moves points from one window's client coordinates to another's (null: the screen). The low
// word of the result is the horizontal offset added, the high word the vertical one.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
BOOL ScreenToClient(HWND window, POINT* point);

// --- painting ---
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
static_assert(sizeof(void*) != 4 || sizeof(PAINTSTRUCT) == 64);

// rect null: the whole client area.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// A DC of the window's client area clipped to what was invalid (the headless layer gives the
// whole client area when nothing was), which is then valid again; null on failure.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

inline constexpr UINT BDR_RAISEDOUTER = 0x0001;
inline constexpr UINT BDR_SUNKENOUTER = 0x0002;
inline constexpr UINT BDR_RAISEDINNER = 0x0004;
inline constexpr UINT BDR_SUNKENINNER = 0x0008;
inline constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
inline constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
inline constexpr UINT BF_LEFT = 0x0001;
inline constexpr UINT BF_TOP = 0x0002;
inline constexpr UINT BF_RIGHT = 0x0004;
inline constexpr UINT BF_BOTTOM = 0x0008;
inline constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
inline constexpr UINT BF_ADJUST = 0x2000;
// The 3-D border inside rect in system colours: a sunken outer line is COLOR_BTNSHADOW at top
// and left and COLOR_BTNHIGHLIGHT at bottom and right, a sunken inner line COLOR_3DDKSHADOW and
// COLOR_3DLIGHT; raised lines the other way round. BF_ADJUST shrinks rect by what was drawn.
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);

inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;

// A 256-colour palette for drawing true-colour pictures on a palettised DC.
HPALETTE CreateHalftonePalette(HDC dc);

// --- message boxes ---
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
// caption null: "Error". The button pressed; the headless layer records the box and answers IDOK.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

// --- string resources ---
inline const char* const RT_DIALOG = MAKEINTRESOURCEA(5);
inline const char* const RT_STRING = MAKEINTRESOURCEA(6);
// String id of a module (RT_STRING blocks of 16): at most size - 1 characters and a zero; the
// number copied, 0 (and an empty buffer) when the module has no such string.
int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int size);

}  // namespace plat
