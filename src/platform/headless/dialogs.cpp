// Dialogs of the headless platform: templates made into windows, dialog items that keep their text,
// painting, edges, message boxes, string resources, and Open and Save dialogs driven by a test's
// script (headless_dialog_control.h). Everything here is built on the window, GDI and resource
// calls of the other files; its own state (item texts, children, invalid areas, the script and the
// records) has one lock, never held while a window procedure runs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless_dialog_control.h"
#include "platform/plat_dialogs.h"
#include "platform/plat_draw.h"
#include "platform/plat_messages.h"

namespace plat {
namespace {

// The base units of an 8-point "MS Sans Serif" at 96 dots per inch.
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

// Reported when the dialog window or the hook's child window cannot be created, after the caller's
// structure and template have passed their checks.
constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;

struct DialogState {
    // Not recursive: code holding it must not call Remember, Forget or a send to a window kept
    // here, since those lock it again.
    std::mutex mutex;
    std::map<HWND, std::string> texts;           // items of the control classes
    // Keyed by the parent given at creation. GetDlgItem searches these lists in order, so the
    // first of two items with the same identifier is the one found.
    std::map<HWND, std::vector<HWND>> children;  // in creation order
    // One bounding rectangle per window in client coordinates. A window without an entry has
    // nothing waiting to be painted.
    std::map<HWND, RECT> invalid;
    // Waits for the next file dialog that passes its argument checks. That dialog takes the whole
    // script, so it serves once.
    std::vector<headless::FileDialogStep> script;
    headless::FileDialogCall lastCall;
    std::vector<headless::MessageBoxCall> boxes;
    // Reset to 0 when a file dialog starts, so after a plain cancel it stays 0 and a caller can
    // tell a cancel from a failure.
    DWORD commonDialogError = 0;
};

// Never destroyed: windows may be destroyed while the process tears down.
DialogState& State() {
    static DialogState* state = new DialogState;
    return *state;
}

int MulDivRound(int value, int numerator, int denominator) {
    // Widened before multiplying so the product cannot overflow an int. Halves round away from
    // zero, the negative case by mirroring the positive one: 7 * 6 / 4 gives (42 + 2) / 4 = 11,
    // and -7 gives -11.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : -((-product + half) / denominator));
}

void Remember(HWND parent, HWND child) {
    // A window without a parent belongs to no list. GetDlgItem could never be asked for it.
    if (parent == nullptr) return;
    std::lock_guard<std::mutex> guard(State().mutex);
    State().children[parent].push_back(child);
}

void Forget(HWND window) {
    std::lock_guard<std::mutex> guard(State().mutex);
    DialogState& s = State();
    s.texts.erase(window);
    s.children.erase(window);
    s.invalid.erase(window);
    // The parent is not known here, so the window is removed from whichever list has it. Left
    // behind, GetDlgItem would go on examining a dead handle.
    for (auto& [parent, list] : s.children) list.erase(std::remove(list.begin(), list.end(), window), list.end());
}

// The items' procedure: they keep their text.
LRESULT PLAT_WNDPROC_CALL ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogState& s = State();
    switch (message) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        {
            // The inner block releases the lock before Remember takes it again; holding it across
            // that call would deadlock.
            std::lock_guard<std::mutex> guard(s.mutex);
            s.texts[window] = create->lpszName != nullptr ? create->lpszName : "";
        }
        Remember(create->hwndParent, window);
        return TRUE;
    }
    case WM_NCDESTROY:
        Forget(window);
        return 0;
    case WM_SETTEXT: {
        std::lock_guard<std::mutex> guard(s.mutex);
        // A null text counts as empty, so the stored string is replaced in either case.
        s.texts[window] = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<char*>(lParam);
        // A size of 0 has to leave here, because wParam - 1 below would wrap to a huge count and
        // the terminator would have no room.
        if (buffer == nullptr || wParam == 0) return 0;
        std::lock_guard<std::mutex> guard(s.mutex);
        const std::string& text = s.texts[window];
        // The size includes the terminator. "Hello" with a size of 4 copies "Hel", ends it at
        // index 3 and returns 3.
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(wParam - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard<std::mutex> guard(s.mutex);
        return static_cast<LRESULT>(s.texts[window].size());
    }
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

// What CreateWindowExA passes to a dialog window being made.
struct DialogCreation {
    DLGPROC procedure;
};

// Messages whose answer is the dialog procedure's own result rather than DWL_MSGRESULT.
bool AnswersDirectly(UINT message) {
    return message == WM_INITDIALOG || (message >= 0x0132 && message <= 0x0138) /* WM_CTLCOLOR... */ ||
           message == 0x0039 /* WM_COMPAREITEM */ || message == 0x002E /* WM_VKEYTOITEM */ ||
           message == 0x002F /* WM_CHARTOITEM */ || message == 0x0037 /* WM_QUERYDRAGICON */;
}

// The class procedure of "#32770": the dialog procedure first, the default for what it leaves.
LRESULT PLAT_WNDPROC_CALL DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Handled before the dialog procedure is looked up, since this message is what installs it.
    // The creation record lives on MakeDialogWindow's stack and is read during this message alone;
    // what is needed later is stored in the window.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        const auto* creation = static_cast<const DialogCreation*>(create->lpCreateParams);
        if (creation != nullptr)
            SetWindowLongPtrA(window, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(creation->procedure));
        Remember(create->hwndParent, window);
        return TRUE;
    }
    const auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(window, DWL_DLGPROC));
    if (procedure != nullptr) {
        // Cleared first so that a procedure returning TRUE without setting an answer yields 0, not
        // the answer to an earlier message. A nested message to the same dialog clears the slot
        // too, so a procedure should store its answer after sending such messages.
        SetWindowLongPtrA(window, DWL_MSGRESULT, 0);
        const INT_PTR result = procedure(window, message, wParam, lParam);
        // Done after the procedure has had its last message, and before the return below could
        // leave early.
        if (message == WM_NCDESTROY) Forget(window);
        if (result != 0) return AnswersDirectly(message) ? result : GetWindowLongPtrA(window, DWL_MSGRESULT);
    } else if (message == WM_NCDESTROY) {
        Forget(window);
    }
    // Reached when there is no procedure or when it returned 0, which means it left the message to
    // the default handling.
    return DefWindowProcA(window, message, wParam, lParam);
}

// The order is fixed by the template format: ParseTemplate indexes this array with the class
// ordinal minus 0x80, so 0x82 gives "Static".
constexpr const char* kControlClasses[] = {"Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox"};

// The system's classes exist from the start on Windows; here from the first dialog call.
void EnsureClasses() {
    // MakeDialogWindow calls this before it creates anything, and template items are created after
    // their dialog, so both kinds of class are registered by then. Later calls do nothing.
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSA dialog{};
        dialog.lpfnWndProc = DialogProc;
        // Room in the window for the DWL_ slots: the message result, the dialog procedure and the
        // user value that DialogProc and the file dialog depend on.
        dialog.cbWndExtra = DLGWINDOWEXTRA;
        dialog.lpszClassName = "#32770";
        RegisterClassA(&dialog);
        for (const char* name : kControlClasses) {
            WNDCLASSA control{};
            control.lpfnWndProc = ControlProc;
            control.lpszClassName = name;
            RegisterClassA(&control);
        }
    });
}

// --- templates ---

// Reads a DLGTEMPLATE within [data, data + size).
class TemplateReader {
public:
    TemplateReader(const void* data, std::size_t size) : p_(static_cast<const unsigned char*>(data)), size_(size) {}
    bool ok() const { return ok_; }
    // Rounds up to a multiple of four counted from the start of the block, not from its address:
    // 18 becomes 20, and 20 stays.
    void Align() { at_ = (at_ + 3) & ~static_cast<std::size_t>(3); }
    DWORD Dword() {
        // The low word comes first in the block. Reading it in its own statement fixes the order
        // of the two reads.
        const DWORD lo = Word();
        return lo | static_cast<DWORD>(Word()) << 16;
    }
    WORD Word() {
        // A failure sticks: from here on each read gives 0 and the position stays put. Callers can
        // therefore read a run of fields and test ok() once at the end.
        if (!ok_ || at_ + 2 > size_) {
            ok_ = false;
            return 0;
        }
        const WORD w = static_cast<WORD>(p_[at_] | p_[at_ + 1] << 8);
        at_ += 2;
        return w;
    }
    short Short() { return static_cast<short>(Word()); }
    // A zero-ended UTF-16 string, made 8-bit (characters above 255 become '?').
    std::string String() {
        std::string s;
        // Tests ok_ besides the zero, though a failed read also returns 0. The caller tells a
        // cut-off string from a finished one by ok().
        for (WORD c = Word(); ok_ && c != 0; c = Word()) s.push_back(c < 256 ? static_cast<char>(c) : '?');
        return s;
    }
    // An ordinal (0xFFFF then the number: *ordinal gets it) or a string; nothing for 0.
    std::string NameOrOrdinal(int* ordinal) {
        *ordinal = -1;
        // The first word may already be a character of the string, so the position is kept and
        // String() reads it again from there.
        const std::size_t start = at_;
        const WORD first = Word();
        if (first == 0xFFFF) {
            *ordinal = Word();
            return {};
        }
        if (first == 0) return {};
        at_ = start;
        return String();
    }
    void Skip(std::size_t n) {
        // The position moves even when the skip fails. Nothing is read from it, because Word()
        // refuses once ok_ is false.
        if (at_ + n > size_) ok_ = false;
        at_ += n;
    }

private:
    const unsigned char* p_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

struct ItemTemplate {
    DWORD style, exStyle;
    RECT units;  // x, y, width, height
    WORD id;
    std::string className;
    std::string text;
};

// What the parser keeps of a template. Menu, class and title are read to get past them and then
// dropped.
struct DialogTemplate {
    DWORD style, exStyle;
    RECT units;
    std::vector<ItemTemplate> items;
};

// Width and height travel in right and bottom until ToPixels turns them into edges; until then
// this is not an ordinary rectangle.
RECT Units(short x, short y, short cx, short cy) { return RECT{x, y, cx, cy}; }

// Fills out as it goes, so on false it may hold part of a dialog and must be thrown away. The
// callers here do so.
bool ParseTemplate(const void* data, std::size_t size, DialogTemplate& out) {
    if (data == nullptr) return false;
    TemplateReader r(data, size);
    out.style = r.Dword();
    out.exStyle = r.Dword();
    // The extended form starts with version 1 and the signature 0xFFFF.
    if ((out.style & 0xFFFF0000u) == 0xFFFF0000u && (out.style & 0xFFFF) == 1) return false;
    const WORD count = r.Word();
    // The declarators are evaluated left to right, which the reads rely on. As arguments of a
    // single call their order would be unspecified and the fields could be swapped.
    const short x = r.Short(), y = r.Short(), cx = r.Short(), cy = r.Short();
    out.units = Units(x, y, cx, cy);
    int ordinal = 0;
    r.NameOrOrdinal(&ordinal);  // menu
    r.NameOrOrdinal(&ordinal);  // class
    r.String();                 // title
    // The point size and the face name are in the block just when this style bit is set. Reading
    // them without it would eat into the first item. Their values are not used, since the base
    // units are fixed.
    if (out.style & DS_SETFONT) {
        r.Word();
        r.String();
    }
    for (WORD i = 0; i < count && r.ok(); ++i) {
        // Items start on a four-byte boundary, while the strings before them can end on any even
        // offset.
        r.Align();
        ItemTemplate item{};
        item.style = r.Dword();
        item.exStyle = r.Dword();
        const short ix = r.Short(), iy = r.Short(), icx = r.Short(), icy = r.Short();
        item.units = Units(ix, iy, icx, icy);
        item.id = r.Word();
        int classOrdinal = -1;
        item.className = r.NameOrOrdinal(&classOrdinal);
        if (classOrdinal >= 0x80 && classOrdinal <= 0x85) item.className = kControlClasses[classOrdinal - 0x80];
        else if (classOrdinal >= 0) return false;
        int textOrdinal = -1;
        item.text = r.NameOrOrdinal(&textOrdinal);
        // The item's creation data: a byte count, then that many bytes. The count is read before
        // Skip runs, so the skip starts just after it. The data is not handed to the control.
        r.Skip(r.Word());
        out.items.push_back(std::move(item));
    }
    // A block that ends early is refused as a whole, even if some items were read.
    return r.ok();
}

// Dialog units to pixels: x, y, width, height in; left, top, right, bottom out.
RECT ToPixels(const RECT& units) {
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height. Units 7, 7, 50, 14 give x = 11, y = 11, width 75 and height 23, so the result is
    // {11, 11, 86, 34}. Size is rounded apart from position, so equal items stay equal wherever
    // they lie.
    const int x = MulDivRound(units.left, kBaseUnitX, 4), y = MulDivRound(units.top, kBaseUnitY, 8);
    return RECT{x, y, x + MulDivRound(units.right, kBaseUnitX, 4), y + MulDivRound(units.bottom, kBaseUnitY, 8)};
}

// A dialog window of client size width x height whose window rectangle starts at (x, y).
HWND MakeDialogWindow(DWORD exStyle, DWORD style, int x, int y, int width, int height, HWND parent,
                      HINSTANCE instance, DLGPROC procedure, HMENU id) {
    EnsureClasses();
    // A local is enough, because DialogProc reads it during WM_NCCREATE, inside the call below.
    DialogCreation creation{procedure};
    HWND window = CreateWindowExA(exStyle, "#32770", "", style, x, y, width, height, parent, id, instance, &creation);
    if (window == nullptr) return nullptr;
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    // The window is first made with the wanted client size as its outer size, then grown by what
    // the frame took. Asked for 420 with a frame of 6 in all, the client comes out as 414 and the
    // width is set to 426.
    const int frameX = (outer.right - outer.left) - client.right;
    const int frameY = (outer.bottom - outer.top) - client.bottom;
    if (frameX != 0 || frameY != 0)
        SetWindowPos(window, nullptr, 0, 0, width + frameX, height + frameY, SWP_NOMOVE | SWP_NOZORDER);
    return window;
}

// Builds the window, then its items in template order, then sends WM_INITDIALOG. By that time the
// procedure can reach the items through GetDlgItem.
HWND CreateFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND parent, DLGPROC procedure, LPARAM param) {
    const RECT px = ToPixels(t.units);
    // DS_ bits are the dialog manager's; the window keeps the rest.
    const DWORD style = t.style & ~0xFFFFu;
    HWND dialog = MakeDialogWindow(t.exStyle, style, px.left, px.top, px.right - px.left, px.bottom - px.top, parent,
                                   instance, procedure, nullptr);
    if (dialog == nullptr) return nullptr;
    HWND focus = nullptr;
    for (const ItemTemplate& item : t.items) {
        const RECT r = ToPixels(item.units);
        HWND control = CreateWindowExA(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD,
                                       r.left, r.top, r.right - r.left, r.bottom - r.top, dialog,
                                       reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(item.id)), instance, nullptr);
        if (control == nullptr) {
            // One item that cannot be made gives up the whole dialog, before WM_INITDIALOG has
            // been sent.
            DestroyWindow(dialog);
            return nullptr;
        }
        // The first item with WS_TABSTOP is named to the procedure as the focus candidate. It is
        // passed on and no more: the focus is not set here and the procedure's answer is not
        // looked at.
        if (focus == nullptr && (item.style & WS_TABSTOP)) focus = control;
    }
    SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param);
    // The procedure may have destroyed the dialog while handling WM_INITDIALOG. The caller then
    // gets null instead of a dead handle.
    return IsWindow(dialog) ? dialog : nullptr;
}

// A null window stands for the screen, whose origin is (0, 0). MapWindowPoints relies on that for
// conversions to and from screen coordinates.
POINT ClientOrigin(HWND window) {
    POINT p{0, 0};
    if (window != nullptr) ClientToScreen(window, &p);
    return p;
}

// --- the file dialogs ---

struct FileDialogRun {
    // The caller's own structure, not a copy: a change of type and the final result are written
    // straight into it.
    OPENFILENAMEA* ofn;
    HWND dialog = nullptr;
    HWND child = nullptr;
    std::string path;  // the selection, or the name being confirmed
    // Starts as the caller's lpstrDefExt and can be replaced by the hook with CDM_SETDEFEXT.
    std::string defExt;
};

// Returns the size needed, terminator included, whether or not it copied. "a.txt" needs 6: with a
// size of 5 the buffer is left untouched and the answer is still 6.
LRESULT CopyOut(const std::string& text, WPARAM size, LPARAM buffer) {
    const std::size_t need = text.size() + 1;
    if (buffer != 0 && size >= need) std::memcpy(reinterpret_cast<char*>(buffer), text.c_str(), need);
    return static_cast<LRESULT>(need);
}

std::size_t NameStart(const std::string& path) {
    // The index just after the last separator or drive colon: 5 for "C:\a\b.txt", 2 for "C:b.txt"
    // and 0 for a bare name.
    const std::size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? 0 : slash + 1;
}

// The procedure of the file dialog's own window: it answers the CDM_ messages.
INT_PTR PLAT_WNDPROC_CALL FileDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until RunFileDialog stores it, so messages sent while the window is being created take
    // the default handling.
    auto* run = reinterpret_cast<FileDialogRun*>(GetWindowLongPtrA(window, DWL_USER));
    if (run == nullptr) return FALSE;
    LRESULT answer = 0;
    switch (message) {
    case CDM_GETFILEPATH: answer = CopyOut(run->path, wParam, lParam); break;
    case CDM_GETSPEC: answer = CopyOut(run->path.substr(NameStart(run->path)), wParam, lParam); break;
    case CDM_GETFOLDERPATH: {
        const std::size_t start = NameStart(run->path);
        answer = CopyOut(run->path.substr(0, start > 0 ? start - 1 : 0), wParam, lParam);
        break;
    }
    case CDM_SETDEFEXT:
        run->defExt = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
        answer = TRUE;
        break;
    default: return FALSE;
    }
    // DialogProc returns this slot when the procedure answers TRUE, so the result has to go here
    // and not into the return value.
    SetWindowLongPtrA(window, DWL_MSGRESULT, answer);
    return TRUE;
}

LRESULT Notify(FileDialogRun& run, UINT code) {
    // Without a hook nobody can object, and 0 is the answer that accepts the file on CDN_FILEOK.
    if (run.child == nullptr) return 0;
    // The notification and the structure it points to last as long as this call, which is enough
    // for a synchronous send. A hook must not keep the pointer.
    OFNOTIFYA notify{NMHDR{run.dialog, 0, code}, run.ofn, nullptr};
    return SendMessageA(run.child, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
}

std::vector<std::string> FilterStrings(const char* filter) {
    std::vector<std::string> strings;
    if (filter == nullptr) return strings;
    // Pairs until an empty description; a description without its pattern ends it too.
    for (const char* p = filter; *p != '\0';) {
        strings.emplace_back(p);
        p += strings.back().size() + 1;
        if (strings.size() % 2 == 1) {
            strings.emplace_back(p);
            p += strings.back().size() + 1;
            // For "All" followed by two zeros, the second zero is read as an empty pattern and p
            // then points past the list. Stopping here keeps the loop test from reading beyond it.
            // The result still has the pair "All" and "".
            if (strings.back().empty()) break;
        }
    }
    return strings;
}

// A name without an extension in its last part gets ".ext".
std::string WithDefaultExtension(const std::string& path, const std::string& ext) {
    // The search begins at the last part, so a dot in a folder does not count: "C:\v1.2\notes"
    // with "txt" becomes "C:\v1.2\notes.txt". A name ending in a dot already has one and is left
    // alone.
    if (ext.empty() || path.empty() || path.find('.', NameStart(path)) != std::string::npos) return path;
    return path + "." + ext;
}

// Writes the confirmed name into the caller's structure. False means it did not fit; the dialog
// then fails with FNERR_BUFFERTOOSMALL although the hook accepted the file.
bool Finish(FileDialogRun& run) {
    OPENFILENAMEA* ofn = run.ofn;
    const std::string& name = run.path;
    DialogState& s = State();
    if (ofn->lpstrFile == nullptr || ofn->nMaxFile < name.size() + 1) {
        // The system puts the size needed in the buffer's first two bytes.
        if (ofn->lpstrFile != nullptr && ofn->nMaxFile >= 2) {
            // Capped because the field is two bytes wide: a larger need is reported as 0xFFFF.
            const WORD need = static_cast<WORD>(std::min<std::size_t>(name.size() + 1, 0xFFFF));
            std::memcpy(ofn->lpstrFile, &need, sizeof need);
        }
        std::lock_guard<std::mutex> guard(s.mutex);
        s.commonDialogError = FNERR_BUFFERTOOSMALL;
        return false;
    }
    std::memcpy(ofn->lpstrFile, name.c_str(), name.size() + 1);
    const std::size_t nameStart = NameStart(name);
    ofn->nFileOffset = static_cast<WORD>(nameStart);
    const std::size_t dot = name.find_last_of('.');
    // The index after the last dot, if that dot is in the name itself, otherwise the end of the
    // string. For "C:\v1.2\notes" the dot at 5 lies before the name at 8, so the result is 13, the
    // terminator's index.
    ofn->nFileExtension = static_cast<WORD>(dot != std::string::npos && dot >= nameStart ? dot + 1 : name.size());
    if (ofn->lpstrFileTitle != nullptr && ofn->nMaxFileTitle > 0) {
        const std::string title = name.substr(nameStart);
        // A title that is too long is cut without an error. The test for a size above 0 keeps the
        // subtraction from wrapping.
        const std::size_t n = std::min<std::size_t>(title.size(), ofn->nMaxFileTitle - 1);
        std::memcpy(ofn->lpstrFileTitle, title.data(), n);
        ofn->lpstrFileTitle[n] = '\0';
    }
    return true;
}

// Plays the script from start to end on the calling thread; there is no message loop. The checks
// and the record of the call come first, then the windows, the steps, the result and the
// destruction of the dialog.
BOOL RunFileDialog(OPENFILENAMEA* ofn, bool open) {
    DialogState& s = State();
    std::vector<headless::FileDialogStep> script;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        s.commonDialogError = 0;
        // Two sizes are accepted: the full structure, and the shorter layout that stops before
        // pvReserved.
        if (ofn == nullptr || (ofn->lStructSize != sizeof(OPENFILENAMEA) &&
                               ofn->lStructSize != offsetof(OPENFILENAMEA, pvReserved))) {
            s.commonDialogError = CDERR_STRUCTSIZE;
            return FALSE;
        }
        if ((ofn->Flags & OFN_ENABLEHOOK) && ofn->lpfnHook == nullptr) {
            s.commonDialogError = CDERR_NOHOOK;
            return FALSE;
        }
        // Moved out so the steps can run without the lock. A call refused by the checks above has
        // not touched the script or the last record, and the script waits for the next call.
        script = std::move(s.script);
        s.script.clear();
        headless::FileDialogCall call;
        call.open = open;
        call.filter = FilterStrings(ofn->lpstrFilter);
        call.flags = ofn->Flags;
        call.filterIndex = ofn->nFilterIndex;
        call.defExt = ofn->lpstrDefExt != nullptr ? ofn->lpstrDefExt : "";
        call.instance = ofn->hInstance;
        call.templateName = ofn->lpTemplateName;
        call.custData = ofn->lCustData;
        s.lastCall = std::move(call);
    }
    // Takes the lock itself, so it can be used just where the lock is not held, as after the block
    // above.
    auto fail = [&](DWORD error) {
        std::lock_guard<std::mutex> guard(s.mutex);
        s.commonDialogError = error;
        return FALSE;
    };

    // The child template: a resource, a block the caller holds, or an empty one for a hook alone.
    DialogTemplate childTemplate{WS_CHILD | WS_VISIBLE | DS_CONTROL, 0, RECT{0, 0, 0, 0}, {}};
    if (ofn->Flags & OFN_ENABLEHOOK) {
        // In this form hInstance is not a module but the address of the template block itself.
        // Both template flags matter only together with a hook.
        if (ofn->Flags & OFN_ENABLETEMPLATEHANDLE) {
            childTemplate = {};
            if (!ParseTemplate(ofn->hInstance, static_cast<std::size_t>(-1), childTemplate))
                return fail(CDERR_LOADRESFAILURE);
        } else if (ofn->Flags & OFN_ENABLETEMPLATE) {
            HRSRC found = FindResourceA(ofn->hInstance, ofn->lpTemplateName, RT_DIALOG);
            if (found == nullptr) return fail(CDERR_FINDRESFAILURE);
            const void* bytes = LockResource(LoadResource(ofn->hInstance, found));
            childTemplate = {};
            // The resource's real size is known here, so the reader can stop at its end, unlike
            // for a block the caller holds.
            if (bytes == nullptr || !ParseTemplate(bytes, SizeofResource(ofn->hInstance, found), childTemplate))
                return fail(CDERR_LOADRESFAILURE);
        }
    }

    FileDialogRun run{ofn};
    run.defExt = ofn->lpstrDefExt != nullptr ? ofn->lpstrDefExt : "";
    // The child dialog fills the client area; the system's controls would go where stc32 is.
    const RECT childPixels = ToPixels(childTemplate.units);
    // The template can enlarge the dialog but not shrink it below 420 by 280 pixels, which is also
    // the size for a hook without a template.
    const int width = std::max<int>(childPixels.right - childPixels.left, 420);
    const int height = std::max<int>(childPixels.bottom - childPixels.top, 280);
    // Owned, not a child: it lies at the screen's origin whoever owns it.
    run.dialog = MakeDialogWindow(0, WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, FileDialogProc,
                                  nullptr);
    if (run.dialog == nullptr) return fail(CDERR_DIALOGFAILURE);
    // Points to a local of this function. The dialog is destroyed before the function returns,
    // while the local still exists.
    SetWindowLongPtrA(run.dialog, DWL_USER, reinterpret_cast<LONG_PTR>(&run));
    if (ofn->Flags & OFN_ENABLEHOOK) {
        // The template's own position is dropped, so the child starts at the corner of the client
        // area.
        childTemplate.units.left = childTemplate.units.top = 0;
        run.child = CreateFromTemplate(ofn->hInstance, childTemplate, run.dialog,
                                       reinterpret_cast<DLGPROC>(ofn->lpfnHook), reinterpret_cast<LPARAM>(ofn));
        if (run.child == nullptr) {
            DestroyWindow(run.dialog);
            return fail(CDERR_DIALOGFAILURE);
        }
        // Sent after the child has handled WM_INITDIALOG, and not before run.child is set, since
        // Notify sends to that window.
        Notify(run, CDN_INITDONE);
    }

    // Both stay false if the script runs out, so an empty script, or one without an accepted
    // Confirm, ends like a cancel: FALSE with error 0.
    bool confirmed = false;
    bool ended = false;
    for (headless::FileDialogStep& step : script) {
        using Kind = headless::FileDialogStep::Kind;
        switch (step.kind) {
        case Kind::Select:
            // Set before the notification, so a hook that asks for CDM_GETFILEPATH while handling
            // it gets the new selection.
            run.path = step.path;
            Notify(run, CDN_SELCHANGE);
            break;
        case Kind::ChangeType:
            // Written to the caller's structure at once, so the new index remains there even if
            // the dialog is cancelled later.
            ofn->nFilterIndex = step.index;
            Notify(run, CDN_TYPECHANGE);
            break;
        case Kind::Paint:
            if (run.child != nullptr) SendMessageA(run.child, WM_PAINT, 0, 0);
            break;
        case Kind::Confirm: {
            // A Confirm without a path accepts the current selection.
            if (!step.path.empty()) run.path = step.path;
            // Applied before the hook is asked, so the hook sees the completed name. An extension
            // it sets while handling CDN_FILEOK does not change this name; it counts for a later
            // Confirm.
            run.path = WithDefaultExtension(run.path, run.defExt);
            const LRESULT answer = Notify(run, CDN_FILEOK);
            {
                std::lock_guard<std::mutex> guard(s.mutex);
                s.lastCall.fileOkAnswers.push_back(answer);
            }
            // Any answer but 0 refuses the file and the dialog stays open, so the script goes on
            // with its next step. A test can thus confirm, be refused, and confirm another name.
            ended = confirmed = answer == 0;
            break;
        }
        case Kind::Cancel: ended = true; break;
        case Kind::Inspect:
            // Called without the lock, so the test's function may send messages to both windows
            // and read item texts.
            if (step.inspect) step.inspect(run.dialog, run.child);
            break;
        }
        if (ended) break;
    }
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        s.lastCall.finalDefExt = run.defExt;
    }
    // The result is written while the dialog still exists. A cancelled or unfinished run leaves
    // the caller's file buffers as they were.
    const bool done = confirmed && Finish(run);
    DestroyWindow(run.dialog);
    return done ? TRUE : FALSE;
}

// Red, green, blue and flags. CreateHalftonePalette puts the first ten at the bottom of the
// palette and the last ten at the top.
constexpr PALETTEENTRY kStaticColours[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

}  // namespace

// --- dialogs and items ---

HWND CreateDialogIndirectParamA(HINSTANCE instance, const void* dialogTemplate, HWND parent, DLGPROC procedure,
                                LPARAM param) {
    DialogTemplate t{};
    // The block's size is not given: the reader trusts it as the system does.
    if (!ParseTemplate(dialogTemplate, static_cast<std::size_t>(-1), t)) return nullptr;
    return CreateFromTemplate(instance, t, parent, procedure, param);
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
    // The dialog is checked but otherwise unused, because the base units are the same for every
    // dialog here.
    if (!IsWindow(dialog) || rect == nullptr) return FALSE;
    // Takes edges and rounds each by itself, unlike ToPixels, which rounds sizes. Left 1 and right
    // 2 become 2 and 3, a width of 1, where ToPixels makes a unit width of 1 into 2 pixels.
    rect->left = MulDivRound(rect->left, kBaseUnitX, 4);
    rect->right = MulDivRound(rect->right, kBaseUnitX, 4);
    rect->top = MulDivRound(rect->top, kBaseUnitY, 8);
    rect->bottom = MulDivRound(rect->bottom, kBaseUnitY, 8);
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    // The list is copied so the lock is free before the window calls below.
    std::vector<HWND> list;
    {
        std::lock_guard<std::mutex> guard(State().mutex);
        const auto it = State().children.find(dialog);
        if (it != State().children.end()) list = it->second;
    }
    // Template identifiers are 16 bits wide: -1 is 0xFFFF.
    for (HWND child : list)
        if ((GetWindowLongPtrA(child, GWL_ID) & 0xFFFF) == (id & 0xFFFF)) return child;
    return nullptr;
}

BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) {
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) return FALSE;
    return SendMessageA(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    // Emptied first, so the caller has a valid string even when the item does not exist.
    buffer[0] = '\0';
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) return 0;
    return static_cast<UINT>(SendMessageA(item, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // Enough for the longest result, "-2147483648", which takes 12 characters with its terminator.
    // The same bits can read "-1" signed and "4294967295" unsigned.
    char text[16];
    if (isSigned) std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    else std::snprintf(text, sizeof text, "%u", value);
    return SetDlgItemTextA(dialog, id, text);
}

BOOL ShowWindow(HWND window, int command) {
    if (!IsWindow(window)) return FALSE;
    // Read before the change, because the result tells whether the window was visible earlier, not
    // whether the call worked.
    const bool was = (static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & WS_VISIBLE) != 0;
    // SW_HIDE hides and any other command shows. Minimizing or maximizing commands do not alter
    // size or position here.
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (command == SW_HIDE ? SWP_HIDEWINDOW : SWP_SHOWWINDOW));
    return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
    if (!IsWindow(window)) return FALSE;
    // A window counts as visible when it and its whole chain of parents have the style. The depth
    // limit ends the walk should the chain loop back on itself.
    for (int depth = 0; window != nullptr && depth < 10000; ++depth, window = GetParent(window))
        if (!(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & WS_VISIBLE)) return FALSE;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    const POINT a = ClientOrigin(from), b = ClientOrigin(to);
    // Through the screen: add the source's origin, subtract the target's. Origins (100, 50) and
    // (30, 70) give dx = 70 and dy = -20.
    const LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points != nullptr && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // The shift packed as two 16-bit halves, x low and y high: 70 and -20 give 0xFFEC0046. It is
    // returned even when there are no points.
    return static_cast<int>((static_cast<std::uint32_t>(dx) & 0xFFFF) | (static_cast<std::uint32_t>(dy) << 16));
}

BOOL ScreenToClient(HWND window, POINT* point) {
    if (!IsWindow(window) || point == nullptr) return FALSE;
    const POINT o = ClientOrigin(window);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

// --- painting ---

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL) {
    RECT client{};
    if (!GetClientRect(window, &client)) return FALSE;
    RECT r = rect != nullptr ? *rect : client;
    // Cut to the client area so the stored rectangle never reaches outside it. An area wholly
    // outside leaves nothing to record, which still counts as success.
    r = RECT{std::max(r.left, client.left), std::max(r.top, client.top), std::min(r.right, client.right),
             std::min(r.bottom, client.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) return TRUE;
    std::lock_guard<std::mutex> guard(State().mutex);
    auto [it, fresh] = State().invalid.emplace(window, r);
    if (!fresh) {
        RECT& u = it->second;
        // Areas merge into their bounding box, which may include parts nobody invalidated: {0, 0,
        // 10, 10} and {20, 20, 30, 30} become {0, 0, 30, 30}.
        u = RECT{std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right),
                 std::max(u.bottom, r.bottom)};
    }
    return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (paint == nullptr) return nullptr;
    *paint = PAINTSTRUCT{};
    RECT client{};
    if (!GetClientRect(window, &client)) return nullptr;
    HDC dc = GetDC(window);
    if (dc == nullptr) return nullptr;
    bool clipped = false;
    // Used when nothing is invalid, as when a test sends WM_PAINT directly: the whole client area
    // is painted, without a clip.
    paint->rcPaint = client;
    {
        std::lock_guard<std::mutex> guard(State().mutex);
        const auto it = State().invalid.find(window);
        if (it != State().invalid.end()) {
            paint->rcPaint = it->second;
            // Removed at the start of painting, so an area invalidated while the window paints
            // stays recorded for the next time.
            State().invalid.erase(it);
            clipped = true;
        }
    }
    if (clipped) IntersectClipRect(dc, paint->rcPaint.left, paint->rcPaint.top, paint->rcPaint.right, paint->rcPaint.bottom);
    paint->hdc = dc;
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    // Gives back the DC that BeginPaint stored, so it needs the same structure. One from a failed
    // BeginPaint has a null DC and is skipped.
    if (paint != nullptr && paint->hdc != nullptr) ReleaseDC(window, paint->hdc);
    return TRUE;
}

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
    if (dc == nullptr || rect == nullptr) return FALSE;
    // FillRect takes a system colour index plus one in place of a brush handle; the one keeps
    // colour 0 from looking like a null brush.
    auto brush = [](int colour) { return reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(colour + 1)); };
    // Outer line, then inner; each as (top-left colour, bottom-right colour).
    struct Line {
        UINT raised, sunken;
        int raisedLT, raisedRB, sunkenLT, sunkenRB;
    };
    const Line lines[2] = {
        {BDR_RAISEDOUTER, BDR_SUNKENOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT},
        {BDR_RAISEDINNER, BDR_SUNKENINNER, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, COLOR_3DDKSHADOW, COLOR_3DLIGHT},
    };
    RECT r = *rect;
    for (const Line& line : lines) {
        if (!(edge & (line.raised | line.sunken))) continue;
        // If both bits of a line are given, sunken wins.
        const bool sunken = (edge & line.sunken) != 0;
        const HBRUSH lt = brush(sunken ? line.sunkenLT : line.raisedLT);
        const HBRUSH rb = brush(sunken ? line.sunkenRB : line.raisedRB);
        // On a rectangle too small for two lines, the inner one is left out.
        if (r.right - r.left <= 0 || r.bottom - r.top <= 0) break;
        // The top-left line stops short of the corners the bottom-right one takes.
        if (flags & BF_TOP) {
            const RECT t{r.left, r.top, r.right - 1, r.top + 1};
            FillRect(dc, &t, lt);
        }
        if (flags & BF_LEFT) {
            const RECT l{r.left, r.top, r.left + 1, r.bottom - 1};
            FillRect(dc, &l, lt);
        }
        if (flags & BF_BOTTOM) {
            const RECT b{r.left, r.bottom - 1, r.right, r.bottom};
            FillRect(dc, &b, rb);
        }
        if (flags & BF_RIGHT) {
            const RECT rr{r.right - 1, r.top, r.right, r.bottom};
            FillRect(dc, &rr, rb);
        }
        // Moves inward just on the sides that were drawn, so the inner line lies next to the outer
        // one and still reaches the full extent on open sides.
        if (flags & BF_LEFT) ++r.left;
        if (flags & BF_TOP) ++r.top;
        if (flags & BF_RIGHT) --r.right;
        if (flags & BF_BOTTOM) --r.bottom;
    }
    // Hands back what is left inside the edge: two lines on four sides turn {0, 0, 10, 10} into
    // {2, 2, 8, 8}.
    if (flags & BF_ADJUST) *rect = r;
    return TRUE;
}

HPALETTE CreateHalftonePalette(HDC) {
    // Has the layout of LOGPALETTE, whose own array is declared with a single entry, but with room
    // for 256, so the cast below is possible without an allocation.
    struct {
        WORD version, count;
        PALETTEENTRY entries[256];
    } palette{0x300, 256, {}};
    for (int i = 0; i < 10; ++i) {
        palette.entries[i] = kStaticColours[i];
        palette.entries[246 + i] = kStaticColours[10 + i];
    }
    static constexpr BYTE kLevels[6] = {0, 51, 102, 153, 204, 255};
    // A cube of six levels per channel in entries 10 to 225, with blue changing fastest. For i =
    // 47 the indexes are 1, 1 and 5, so entry 57 is (51, 51, 255).
    for (int i = 0; i < 216; ++i)
        palette.entries[10 + i] = PALETTEENTRY{kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6], 0};
    for (int i = 0; i < 20; ++i) {
        // Greys for entries 226 to 245, running from 12 to 242. Black and white are left out, as
        // the other entries have them.
        const BYTE v = static_cast<BYTE>((i + 1) * 255 / 21);
        palette.entries[226 + i] = PALETTEENTRY{v, v, v, 0};
    }
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&palette));
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    // Nothing is shown and nothing waits: the call is recorded and answered with IDOK whatever
    // buttons the type asks for.
    std::lock_guard<std::mutex> guard(State().mutex);
    State().boxes.push_back(
        headless::MessageBoxCall{owner, text != nullptr ? text : "", caption != nullptr ? caption : "Error", type});
    return IDOK;
}

// String tables: block (id / 16) + 1 of type RT_STRING holds 16 strings, each a length in UTF-16
// units and the units.
int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    // Identifier 37 is in block (37 >> 4) + 1 = 3, at place 37 & 15 = 5.
    HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA((id >> 4) + 1), RT_STRING);
    if (found == nullptr) return 0;
    const void* bytes = LockResource(LoadResource(instance, found));
    if (bytes == nullptr) return 0;
    TemplateReader r(bytes, SizeofResource(instance, found));
    // There is no index in the block, so the strings before the wanted one are stepped over by
    // their lengths. An unused place has length 0 and takes up just its length word.
    for (UINT i = 0; i < (id & 15); ++i) r.Skip(2u * r.Word());
    const WORD length = r.Word();
    int n = 0;
    // Stops one short of the buffer's size to leave room for the terminator. A longer string is
    // cut and the count returned is that of the copied part.
    for (; n < length && n < size - 1 && r.ok(); ++n) {
        const WORD c = r.Word();
        buffer[n] = c < 256 ? static_cast<char>(c) : '?';
    }
    // A resource that ends in the middle of the string gives an empty result, not the part read so
    // far.
    if (!r.ok()) n = 0;
    buffer[n] = '\0';
    return n;
}

BOOL GetOpenFileNameA(OPENFILENAMEA* ofn) { return RunFileDialog(ofn, true); }
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn) { return RunFileDialog(ofn, false); }

DWORD CommDlgExtendedError() {
    std::lock_guard<std::mutex> guard(State().mutex);
    return State().commonDialogError;
}

namespace headless {

void SetFileDialogScript(std::vector<FileDialogStep> steps) {
    std::lock_guard<std::mutex> guard(State().mutex);
    // Replaces a script that no dialog has used yet; the steps are not added to it.
    State().script = std::move(steps);
}

FileDialogCall LastFileDialog() {
    std::lock_guard<std::mutex> guard(State().mutex);
    return State().lastCall;
}

std::vector<MessageBoxCall> MessageBoxes() {
    std::lock_guard<std::mutex> guard(State().mutex);
    return State().boxes;
}

void ClearMessageBoxes() {
    std::lock_guard<std::mutex> guard(State().mutex);
    State().boxes.clear();
}

// Looks at the waiting area without clearing it, unlike BeginPaint, so a test can check it and
// still have the window paint it.
bool InvalidArea(HWND window, RECT* area) {
    std::lock_guard<std::mutex> guard(State().mutex);
    const auto it = State().invalid.find(window);
    if (it == State().invalid.end()) return false;
    if (area != nullptr) *area = it->second;
    return true;
}

}  // namespace headless
}  // namespace plat
