// The image file dialogs: the common Open or Save dialog with one type per image plug-in, the
// library's child template (information panel and preview pane) and the hook that fills it.
#include "korvel/image_dialog.h"

#include <cstring>
#include <initializer_list>

#include "korvel/filter.h"
#include "korvel/imagefile.h"
#include "korvel/memory.h"
#include "korvel/stream.h"
#include "korvel/surface.h"
#include "platform/plat_dialogs.h"
#include "platform/plat_draw.h"
#include "platform/plat_messages.h"
#include "surface/palette.h"
#include "window/image_dialog_internal.h"
#include "window/image_dialog_resources.h"

namespace korvel {
namespace detail {
namespace {

constexpr unsigned kImageFilesLabel = 100;  // kind 1; 101 for kind 2, 102 for any other
constexpr unsigned kAllFilesEntry = 103;
constexpr unsigned kEntryFormat = 104;
constexpr unsigned kUnknownFormat = 105;

constexpr int kItemFormat = 100;
constexpr int kItemWidth = 101;
constexpr int kItemHeight = 102;
constexpr int kItemDepth = 103;
constexpr int kItemPane = 104;
constexpr int kItemFramesLabel = 105;
constexpr int kItemFrames = 106;

constexpr std::size_t kPathBytes = 260;

// A text being built in a block of fixed capacity; it never writes past capacity - 1.
class Text {
public:
    Text(char* block, std::size_t capacity) : p_(block), capacity_(capacity) { p_[0] = '\0'; }
    std::size_t size() const { return size_; }
    bool Fits(std::size_t more) const { return size_ + more < capacity_; }
    void Append(const char* s) { Append(s, std::strlen(s)); }
    void Append(const char* s, std::size_t n) {
        if (!Fits(n)) return;
        std::memcpy(p_ + size_, s, n);
        size_ += n;
        p_[size_] = '\0';
    }
    const char* c_str() const { return p_; }

private:
    char* p_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

void LoadText(unsigned id, char* buffer, int size) {
    plat::LoadStringA(ImageDialogModule(), id, buffer, size);
}

const char** ExtensionsOf(cImageFilterManager* manager, int index) {
    const char** exts = manager->GetExtsAt(index);
    return exts != nullptr && exts[0] != nullptr ? exts : nullptr;
}

// The entry format with its first "%s" replaced by the name (the format is a resource text; it
// never reaches a printf).
std::size_t Description(const char* format, const char* name, char* out, std::size_t capacity) {
    Text t(out, capacity);
    const char* mark = std::strstr(format, "%s");
    if (mark == nullptr) {
        t.Append(format);
    } else {
        t.Append(format, static_cast<std::size_t>(mark - format));
        t.Append(name);
        t.Append(mark + 2);
    }
    return t.size();
}

std::size_t PatternsLength(const char** exts, std::size_t separator) {
    std::size_t n = 0;
    for (int i = 0; exts[i] != nullptr; ++i) n += (i > 0 ? separator : 0) + 2 + std::strlen(exts[i]);
    return n;
}

void AppendPatterns(Text& t, const char** exts, const char* separator) {
    for (int i = 0; exts[i] != nullptr; ++i) {
        if (i > 0) t.Append(separator);
        t.Append("*.");
        t.Append(exts[i]);
    }
}

void FreeBlock(void* block) { FreeAndClear(&block); }

void DestroyPreview(ImageDialogState* state) {
    if (state->preview == nullptr) return;
    cSurface::DeleteSurface(state->preview);
    state->preview = nullptr;
}

ImageDialogState* StateOf(plat::HWND dialog) {
    return reinterpret_cast<ImageDialogState*>(plat::GetWindowLongPtrA(dialog, plat::DWL_USER));
}

// Item 104's window rectangle in the dialog's client coordinates (empty without the item).
plat::RECT PaneOf(plat::HWND dialog) {
    plat::RECT pane{};
    if (plat::GetWindowRect(plat::GetDlgItem(dialog, kItemPane), &pane))
        plat::MapWindowPoints(nullptr, dialog, reinterpret_cast<plat::POINT*>(&pane), 2);
    return pane;
}

char* NewPathBuffer() {
    void* block = nullptr;
    return AllocZeroRetry(kPathBytes, &block) ? static_cast<char*>(block) : nullptr;
}

void AskPath(const plat::OFNOTIFYA* notify, char* path) {
    plat::SendMessageA(notify->hdr.hwndFrom, plat::CDM_GETFILEPATH, kPathBytes, reinterpret_cast<plat::LPARAM>(path));
    path[kPathBytes - 1] = '\0';
}

// The open image decoded into a new preview surface of at least 8 bits, with the image's palette
// below 9 bits.
cSurface* DecodePreview(cImageFile& file) {
    const int width = file.GetWidth(), height = file.GetHeight(), depth = file.GetDepth();
    const int bits = depth > 8 ? depth : 8;
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, bits, 1, 0);
    if (prototype == nullptr || width <= 0 || height <= 0) return nullptr;
    cSurface* preview = cSurface::NewSurface();
    if (preview == nullptr) return nullptr;
    preview->Create(width, height, prototype);
    if (!preview->IsValid() || preview->GetWidth() != width || preview->GetHeight() != height) {
        cSurface::DeleteSurface(preview);
        return nullptr;
    }
    const ImagePalette* palette = file.GetPalette();
    if (preview->GetDepth() <= 8 && palette != nullptr) preview->SetPaletteFromTable(palette, 0);
    u8* pixels = preview->GetPixelPointer();
    if (pixels != nullptr) {
        file.ReadImage(pixels, width, height, preview->GetRowStep(), bits, nullptr, nullptr, 0);
        preview->ReleasePixelPointer(pixels);
    }
    return preview;
}

plat::LRESULT SelectionChanged(plat::HWND dialog, const plat::OFNOTIFYA* notify) {
    ImageDialogState* state = StateOf(dialog);
    if (state == nullptr) return 0;
    char* path = NewPathBuffer();
    if (path == nullptr) return 0;
    cImageFile file(state->manager);
    AskPath(notify, path);
    for (int item : {kItemFormat, kItemWidth, kItemHeight, kItemDepth}) plat::SetDlgItemTextA(dialog, item, "");
    if (state->kind & 2) {
        plat::ShowWindow(plat::GetDlgItem(dialog, kItemFrames), plat::SW_SHOW);
        plat::ShowWindow(plat::GetDlgItem(dialog, kItemFramesLabel), plat::SW_SHOW);
        plat::SetDlgItemTextA(dialog, kItemFrames, "");
    }
    DestroyPreview(state);
    const plat::RECT pane = PaneOf(dialog);
    if (path[0] != '\0' && FileExists(path)) {
        if (file.OpenReadAnyDepth(path) != 0) {
            char unknown[100];
            LoadText(kUnknownFormat, unknown, sizeof unknown);
            plat::SetDlgItemTextA(dialog, kItemFormat, unknown);
        } else {
            plat::SetDlgItemInt(dialog, kItemWidth, static_cast<plat::UINT>(file.GetWidth()), plat::FALSE);
            plat::SetDlgItemInt(dialog, kItemHeight, static_cast<plat::UINT>(file.GetHeight()), plat::FALSE);
            plat::SetDlgItemInt(dialog, kItemDepth, static_cast<plat::UINT>(file.GetDepth()), plat::FALSE);
            if (state->kind & 2) {
                const int frames = file.IsAnimation() ? file.GetFrameCount() : 1;
                plat::SetDlgItemInt(dialog, kItemFrames, static_cast<plat::UINT>(frames), plat::FALSE);
            }
            const char* name = file.GetFilterName();
            plat::SetDlgItemTextA(dialog, kItemFormat, name != nullptr ? name : "");
            state->preview = DecodePreview(file);
            file.Close();
        }
    }
    plat::InvalidateRect(dialog, &pane, plat::FALSE);
    FreeBlock(path);
    return 0;
}

plat::LRESULT FileOk(plat::HWND dialog, const plat::OFNOTIFYA* notify) {
    ImageDialogState* state = StateOf(dialog);
    if (state == nullptr) return 0;
    char* path = NewPathBuffer();
    if (path == nullptr) return 0;
    cImageFile file(state->manager);
    AskPath(notify, path);
    plat::LRESULT refused = 0;
    if (path[0] != '\0' && FileExists(path)) {
        if (file.OpenReadAnyDepth(path) == 0) {
            state->filterID = file.GetFilterID();
            file.Close();
        } else {
            char unknown[100];
            LoadText(kUnknownFormat, unknown, sizeof unknown);
            plat::MessageBoxA(dialog, unknown, nullptr, plat::MB_OK);
            plat::SetWindowLongPtrA(dialog, plat::DWL_MSGRESULT, 1);
            refused = 1;
        }
    }
    FreeBlock(path);
    return refused;
}

plat::LRESULT TypeChanged(plat::HWND dialog, const plat::OFNOTIFYA* notify) {
    ImageDialogState* state = StateOf(dialog);
    if (notify->lpOFN == nullptr || state == nullptr || state->extensionList == nullptr) return 0;
    const plat::DWORD n = notify->lpOFN->nFilterIndex;
    if (n == 0) return 0;
    // The n-th string; an index past the block's end finds none (the block's last byte is
    // always zero, so every string ends inside it).
    const char* p = state->extensionList;
    const char* end = state->extensionList + kImageDialogExtensionBytes;
    for (plat::DWORD i = 1; i < n && p < end; ++i) p += std::strlen(p) + 1;
    if (p < end && *p != '\0')
        plat::SendMessageA(notify->hdr.hwndFrom, plat::CDM_SETDEFEXT, 0, reinterpret_cast<plat::LPARAM>(p));
    return 0;
}

void PaintPreview(plat::HDC dc, const plat::RECT& pane, cSurface* preview) {
    const int w = pane.right - pane.left, h = pane.bottom - pane.top;
    if (w <= 0 || h <= 0) return;
    plat::HPALETTE palette = nullptr, halftone = nullptr, previous = nullptr;
    if (plat::GetDeviceCaps(dc, plat::PLANES) * plat::GetDeviceCaps(dc, plat::BITSPIXEL) <= 8) {
        PaletteRecord* record = preview->GetPalette();
        palette = record != nullptr ? static_cast<plat::HPALETTE>(GetGdiPalette(record))
                                    : (halftone = plat::CreateHalftonePalette(dc));
        if (palette != nullptr) {
            previous = plat::SelectPalette(dc, palette, plat::FALSE);
            plat::RealizePalette(dc);
        }
    }
    cSurface work;
    work.Create(w, h, preview);
    if (work.IsValid()) {
        if (preview->GetDepth() <= 8) work.SetPaletteFromSurface(preview, 0);
        const PreviewFit fit = FitPreview(preview->GetWidth(), preview->GetHeight(), w, h);
        work.Fill(static_cast<u32>(plat::GetSysColor(plat::COLOR_BTNFACE)));
        preview->Stretch(&work, (w - fit.width) / 2, (h - fit.height) / 2, fit.width, fit.height, 0, 0, 0, 0);
        const u32 light = plat::GetSysColor(plat::COLOR_BTNHIGHLIGHT);
        const u32 shadow = plat::GetSysColor(plat::COLOR_BTNSHADOW);
        work.FillRect(0, 0, w, 1, light);
        work.FillRect(0, 0, 1, h, light);
        work.FillRect(0, h - 1, w, 1, shadow);
        work.FillRect(w - 1, 0, 1, h, shadow);
        cSurface target;
        target.CreateFromDC(dc);
        if (target.IsValid()) work.Blit(&target, pane.left, pane.top, 0, 0, 0, 0);
    }
    if (palette != nullptr) plat::SelectPalette(dc, previous, plat::TRUE);
    if (halftone != nullptr) plat::DeleteObject(halftone);
}

plat::LRESULT Paint(plat::HWND dialog) {
    plat::PAINTSTRUCT paint{};
    plat::HDC dc = plat::BeginPaint(dialog, &paint);
    if (dc != nullptr) {
        ImageDialogState* state = StateOf(dialog);
        plat::RECT pane = PaneOf(dialog);
        if (state == nullptr || state->preview == nullptr) {
            plat::HBRUSH face = plat::CreateSolidBrush(plat::GetSysColor(plat::COLOR_BTNFACE));
            plat::FillRect(dc, &pane, face);
            plat::DeleteObject(face);
            plat::DrawEdge(dc, &pane, plat::EDGE_SUNKEN, plat::BF_RECT);
        } else {
            PaintPreview(dc, pane, state->preview);
        }
    }
    plat::EndPaint(dialog, &paint);
    return 0;
}

bool Listed(cImageFilterManager* manager, int index, bool open, int kind) {
    const bool eligible = ((kind & 1) && manager->HandlesImages(index)) || ((kind & 2) && manager->HandlesAnimations(index));
    if (!eligible) return false;
    if (!open) {
        cImageFile file(manager);
        file.SelectFilterByID(manager->GetIDAt(index));
        const bool saves = ((kind & 1) && file.CanSave()) || ((kind & 2) && file.CanSaveAnimation());
        if (!saves) return false;
    }
    return ExtensionsOf(manager, index) != nullptr;
}

// Windows 98 and later, Windows 2000 and later: the dialog can be resized.
bool DialogResizes() {
    plat::OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!plat::GetVersionExA(&version)) return false;
    constexpr plat::DWORD kWindows95Family = 1;
    if (version.dwPlatformId == kWindows95Family)
        return version.dwMajorVersion > 4 || (version.dwMajorVersion == 4 && version.dwMinorVersion != 0);
    return version.dwPlatformId == plat::VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5;
}

}  // namespace

bool ImageDialogLists(cImageFilterManager* manager, int index, bool open, int kind) {
    return manager != nullptr && Listed(manager, index, open, kind);
}

int BuildImageDialogFilter(cImageFilterManager* manager, bool open, int kind, char* filterBlock, char* entryBlock,
                           char* extensionList) {
    Text filter(filterBlock, kImageDialogFilterBytes);
    Text entries(entryBlock, kImageDialogEntryBytes);
    char label[1024];
    LoadText(kind == 1 ? kImageFilesLabel : kind == 2 ? kImageFilesLabel + 1 : kImageFilesLabel + 2, label,
             sizeof label);
    char format[48];
    LoadText(kEntryFormat, format, sizeof format);
    char allFiles[200];
    LoadText(kAllFilesEntry, allFiles, sizeof allFiles);
    const char* tail = open ? allFiles : "||";
    const std::size_t tailLength = std::strlen(tail);
    if (open) {
        filter.Append(label);
        filter.Append("|");
    }
    // The list holds a string for each type the dialog lists before the last format, so that a
    // type index finds its own format's extension: in the Open dialog the group comes first, and
    // its string is empty (it leaves the default extension alone).
    std::size_t extensionsUsed = 0;
    if (open && extensionList != nullptr) extensionList[extensionsUsed++] = '\0';
    int listed = 0;
    const int count = manager != nullptr ? manager->GetCount() : 0;
    for (int i = 0; i < count; ++i) {
        if (!Listed(manager, i, open, kind)) continue;
        const char** exts = ExtensionsOf(manager, i);
        const char* name = manager->GetNameAt(i);
        char description[kImageDialogEntryBytes];
        const std::size_t descriptionLength = Description(format, name != nullptr ? name : "", description,
                                                          sizeof description);
        const std::size_t semicolons = PatternsLength(exts, 1);
        const std::size_t entryLength = descriptionLength + PatternsLength(exts, 2) + 2 + semicolons + 1;
        const std::size_t groupLength = open ? (listed > 0 ? 1 : 0) + semicolons : 0;
        const std::size_t firstExtension = std::strlen(exts[0]) + 1;
        // The whole filter must still take "|", the entries and the closing entry.
        const bool fits = entries.Fits(entryLength) &&
                          filter.Fits(groupLength + 1 + entries.size() + entryLength + tailLength) &&
                          (extensionList == nullptr || extensionsUsed + firstExtension < kImageDialogExtensionBytes);
        if (!fits) break;
        entries.Append(description, descriptionLength);
        AppendPatterns(entries, exts, ", ");
        entries.Append(")|");
        AppendPatterns(entries, exts, ";");
        entries.Append("|");
        if (open) {
            if (listed > 0) filter.Append(";");
            AppendPatterns(filter, exts, ";");
        }
        if (extensionList != nullptr) {
            std::memcpy(extensionList + extensionsUsed, exts[0], firstExtension);
            extensionsUsed += firstExtension;
        }
        ++listed;
    }
    if (open) filter.Append("|");
    filter.Append(entries.c_str(), entries.size());
    filter.Append(tail, tailLength);
    return listed;
}

PreviewFit FitPreview(i32 width, i32 height, i32 paneWidth, i32 paneHeight) {
    const i64 cw = width, ch = height, w = paneWidth, h = paneHeight;
    i64 dw = cw, dh = ch;
    if (cw > w) {
        // The ratios as 16.16 values; a tie fits the height.
        if (ch <= h || (cw * 65536) / w > (ch * 65536) / h) {
            dw = w;
            dh = ch * w / cw;
        } else {
            dw = cw * h / ch;
            dh = h;
        }
    } else if (ch > h) {
        dw = cw * h / ch;
        dh = h;
    }
    return PreviewFit{static_cast<i32>(dw), static_cast<i32>(dh)};
}

}  // namespace detail

int ImageFileDialog(void* ofnBlock, int open, cImageFilterManager* manager, u32* filterID, int kind) {
    using namespace detail;
    auto* ofn = static_cast<plat::OPENFILENAMEA*>(ofnBlock);
    if (ofn == nullptr) return 0;
    void* entries = nullptr;
    void* filter = nullptr;
    if (!AllocZeroRetry(kImageDialogEntryBytes, &entries) || !AllocZeroRetry(kImageDialogFilterBytes, &filter)) {
        FreeAndClear(&entries);
        FreeAndClear(&filter);
        return 0;
    }
    void* extensions = nullptr;
    if (!AllocZeroRetry(kImageDialogExtensionBytes, &extensions)) extensions = nullptr;

    ImageDialogState state{manager, nullptr, kind, filterID != nullptr ? *filterID : 0u, static_cast<char*>(extensions)};
    auto* filterText = static_cast<char*>(filter);
    BuildImageDialogFilter(manager, open != 0, kind, filterText, static_cast<char*>(entries), state.extensionList);
    FreeAndClear(&entries);
    const std::size_t length = std::strlen(filterText);
    for (std::size_t i = 0; i < length; ++i)
        if (filterText[i] == '|') filterText[i] = '\0';

    const char* callerFilter = ofn->lpstrFilter;
    const char* callerDefExt = ofn->lpstrDefExt;
    ofn->lpstrFilter = filterText;
    if (!open) {
        // An empty list gives no default extension rather than an empty one.
        ofn->lpstrDefExt = state.extensionList != nullptr && state.extensionList[0] != '\0' ? state.extensionList : nullptr;
    }
    if (DialogResizes()) ofn->Flags |= plat::OFN_ENABLESIZING;
    ofn->Flags |= plat::OFN_ENABLEHOOK | plat::OFN_ENABLETEMPLATE;
    ofn->lpfnHook = reinterpret_cast<plat::LPOFNHOOKPROC>(&ImageFileDialogHook);
    if (ofn->lpTemplateName == nullptr) {
        ofn->lpTemplateName = plat::MAKEINTRESOURCEA(IMAGE_DIALOG_TEMPLATE_ID);
        ofn->hInstance = ImageDialogModule();
    }
    ofn->lCustData = reinterpret_cast<plat::LPARAM>(&state);

    const int result = open ? plat::GetOpenFileNameA(ofn) : plat::GetSaveFileNameA(ofn);
    if (result != 0) {
        u32 id = state.filterID;
        if (!open && manager != nullptr) {
            plat::DWORD listed = 0;
            const int count = manager->GetCount();
            for (int i = 0; i < count; ++i) {
                if (!ImageDialogLists(manager, i, false, kind)) continue;
                if (++listed == ofn->nFilterIndex) {
                    id = manager->GetIDAt(i);
                    break;
                }
            }
        }
        if (filterID != nullptr) *filterID = id;
    }
    // The blocks go now: the caller's structure must not keep pointers into them.
    ofn->lpstrFilter = callerFilter;
    if (!open) ofn->lpstrDefExt = callerDefExt;
    ofn->lCustData = 0;
    FreeAndClear(&extensions);
    DestroyPreview(&state);
    FreeAndClear(&filter);
    return result;
}

std::uintptr_t KORVEL_STDCALL ImageFileDialogHook(void* window, u32 message, std::uintptr_t wParam, std::intptr_t lParam) {
    using namespace detail;
    auto* dialog = static_cast<plat::HWND>(window);
    switch (message) {
    case plat::WM_INITDIALOG: {
        const auto* ofn = reinterpret_cast<const plat::OPENFILENAMEA*>(lParam);
        plat::SetWindowLongPtrA(dialog, plat::DWL_USER, ofn != nullptr ? ofn->lCustData : 0);
        return 1;
    }
    case plat::WM_NOTIFY: {
        const auto* notify = reinterpret_cast<const plat::OFNOTIFYA*>(lParam);
        if (notify == nullptr) return 0;
        switch (notify->hdr.code) {
        case plat::CDN_SELCHANGE: return static_cast<std::uintptr_t>(SelectionChanged(dialog, notify));
        case plat::CDN_FILEOK: return static_cast<std::uintptr_t>(FileOk(dialog, notify));
        case plat::CDN_TYPECHANGE: return static_cast<std::uintptr_t>(TypeChanged(dialog, notify));
        default: return 0;
        }
    }
    case plat::WM_PAINT: return static_cast<std::uintptr_t>(Paint(dialog));
    default: return 0;
    }
}

}  // namespace korvel
