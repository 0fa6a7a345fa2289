// The image file dialog's strings and child template as resource bytes, laid out from the lists of
// image_dialog_resources.h exactly as the resource compiler lays out image_dialog.rc (strings as
// counted UTF-16 in blocks of 16; the template as a DLGTEMPLATE with the class names spelled out
// in capitals). The headless build registers these bytes as the library's resources; the Windows
// build has them from the .rc, and its tests compare the two.
#include <cstring>
#include <mutex>

#include "platform/plat_dialogs.h"
#include "platform/plat_resources.h"
#include "runtime/lifetime_internal.h"
#include "window/image_dialog_internal.h"
#include "window/image_dialog_resources.h"

namespace korvel::detail {
namespace {

#define KV_STRING_IN_BLOCK(id, text) static_assert((id) / 16 + 1 == kImageDialogStringBlock);
IMAGE_DIALOG_STRINGS(KV_STRING_IN_BLOCK)
#undef KV_STRING_IN_BLOCK

class ResourceWriter {
public:
    ResourceWriter(u8* out, std::size_t capacity) : out_(out), capacity_(capacity) {}
    void Word(unsigned w) {
        if (at_ + 2 > capacity_ || out_ == nullptr) {
            ok_ = false;
            return;
        }
        out_[at_++] = static_cast<u8>(w & 0xFF);
        out_[at_++] = static_cast<u8>((w >> 8) & 0xFF);
    }
    void Dword(u32 d) {
        Word(d & 0xFFFF);
        Word(d >> 16);
    }
    // The characters are ASCII: each becomes one UTF-16 unit.
    void Chars(const char* s) {
        for (; *s != '\0'; ++s) Word(static_cast<u8>(*s));
    }
    void String(const char* s) {
        Chars(s);
        Word(0);
    }
    void Align() {
        while (ok_ && at_ % 4 != 0) Word(0);
    }
    std::size_t Done() const { return ok_ ? at_ : 0; }

private:
    u8* out_;
    std::size_t capacity_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

constexpr u32 kChildVisible = plat::WS_CHILD | plat::WS_VISIBLE;

struct StringEntry {
    unsigned id;
    const char* text;
};
#define KV_STRING_ENTRY(id, text) {id, text},
constexpr StringEntry kStrings[] = {IMAGE_DIALOG_STRINGS(KV_STRING_ENTRY)};
#undef KV_STRING_ENTRY

struct ControlEntry {
    const char* text;
    int id;
    const char* className;
    u32 style;
    int visible;
    int x, y, width, height;
};
#define KV_CONTROL_ENTRY(text, id, cls, style, visible, x, y, w, h) {text, id, cls, style, visible, x, y, w, h},
constexpr ControlEntry kControls[] = {IMAGE_DIALOG_CONTROLS(KV_CONTROL_ENTRY)};
#undef KV_CONTROL_ENTRY

constexpr std::size_t kTemplateCapacity = 2048;
constexpr std::size_t kBlockCapacity = 512;

}  // namespace

std::size_t BuildImageDialogTemplate(u8* out, std::size_t capacity) {
    ResourceWriter w(out, capacity);
    w.Dword(IMAGE_DIALOG_STYLE);
    w.Dword(0);
    w.Word(sizeof kControls / sizeof kControls[0]);
    w.Word(0);
    w.Word(0);
    w.Word(IMAGE_DIALOG_WIDTH);
    w.Word(IMAGE_DIALOG_HEIGHT);
    w.Word(0);  // no menu
    w.Word(0);  // the dialog class
    w.Word(0);  // no title
    w.Word(IMAGE_DIALOG_FONT_SIZE);
    w.String(IMAGE_DIALOG_FONT);
    for (const ControlEntry& c : kControls) {
        w.Align();
        w.Dword(c.style | (c.visible ? kChildVisible : plat::WS_CHILD));
        w.Dword(0);
        w.Word(static_cast<unsigned>(c.x));
        w.Word(static_cast<unsigned>(c.y));
        w.Word(static_cast<unsigned>(c.width));
        w.Word(static_cast<unsigned>(c.height));
        w.Word(static_cast<unsigned>(c.id) & 0xFFFF);
        w.String(c.className);
        w.String(c.text);
        w.Word(0);  // no creation data
    }
    return w.Done();
}

std::size_t BuildImageDialogStringBlock(u8* out, std::size_t capacity) {
    ResourceWriter w(out, capacity);
    const unsigned first = (kImageDialogStringBlock - 1) * 16;
    for (unsigned id = first; id < first + 16; ++id) {
        const char* text = nullptr;
        for (const StringEntry& s : kStrings)
            if (s.id == id) text = s.text;
        w.Word(text != nullptr ? static_cast<unsigned>(std::strlen(text)) : 0);
        if (text != nullptr) w.Chars(text);
    }
    return w.Done();
}

plat::HINSTANCE ImageDialogModule() {
    plat::HINSTANCE module = LibraryModule();
#if !defined(_WIN32)
    // Registered again when a test cleared the resources.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (plat::FindResourceA(module, plat::MAKEINTRESOURCEA(IMAGE_DIALOG_TEMPLATE_ID), plat::RT_DIALOG) == nullptr) {
        u8 bytes[kTemplateCapacity];
        const std::size_t n = BuildImageDialogTemplate(bytes, sizeof bytes);
        if (n != 0) plat::headless::AddResource(module, 5, IMAGE_DIALOG_TEMPLATE_ID, bytes, static_cast<plat::DWORD>(n));
    }
    if (plat::FindResourceA(module, plat::MAKEINTRESOURCEA(kImageDialogStringBlock), plat::RT_STRING) == nullptr) {
        u8 bytes[kBlockCapacity];
        const std::size_t n = BuildImageDialogStringBlock(bytes, sizeof bytes);
        if (n != 0) plat::headless::AddResource(module, 6, kImageDialogStringBlock, bytes, static_cast<plat::DWORD>(n));
    }
#endif
    return module;
}

}  // namespace korvel::detail
