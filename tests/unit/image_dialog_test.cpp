// The image file dialog on both builds: its filter text from the plug-ins of a manager, the
// preview's fit, and the hook procedure on a dialog made from the library's template 100 inside a
// stand-in for the common dialog (which answers CDM_GETFILEPATH and takes CDM_SETDEFEXT).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korvel/filter.h"
#include "korvel/image_dialog.h"
#include "korvel/imagefile.h"
#include "korvel/surface.h"
#include "platform/plat_dialogs.h"
#include "platform/plat_messages.h"
#include "platform/plat_window_class.h"
#include "support/test_support.h"
#include "unit/plugin_test_support.h"
#include "window/image_dialog_internal.h"

using namespace korvel;
using detail::ImageDialogState;
using test::PluginFolder;
using test::Pixmap;

namespace {

// The filter text with its zeros shown as '|', as far as the empty string that ends it.
std::string FilterOf(cImageFilterManager* manager, bool open, int kind, std::string* extensions = nullptr,
                     int* listed = nullptr) {
    std::vector<char> filter(detail::kImageDialogFilterBytes, 'x'), entries(detail::kImageDialogEntryBytes, 'x'),
        list(detail::kImageDialogExtensionBytes, 0);
    const int n = detail::BuildImageDialogFilter(manager, open, kind, filter.data(), entries.data(), list.data());
    if (listed != nullptr) *listed = n;
    if (extensions != nullptr) {
        // One string per listed format, after the group's in the Open dialog.
        extensions->clear();
        const char* p = list.data();
        for (int i = 0; i < n + (open ? 1 : 0); ++i, p += std::strlen(p) + 1) *extensions += std::string(p) + ",";
        if (*p != '\0') *extensions += "(more)";
    }
    return filter.data();
}

constexpr const char* kAlpha = "Alpha files (*.alf, *.al2)|*.alf;*.al2|";
constexpr const char* kNetpbm = "Netpbm image files (*.pnm, *.pgm, *.ppm, *.pam)|*.pnm;*.pgm;*.ppm;*.pam|";
constexpr const char* kAllFiles = "All files (*.*)|*.*||";

// alpha (still images, extensions alf and al2, cannot save), netpbm (still images and animations,
// saves both) and beta (animations, no extensions: never listed), in that order.
struct Formats {
    PluginFolder folder{"alpha.ift", "netpbm.ift", "beta.ift"};
    cImageFilterManager manager;
    Formats() { manager.Load(folder.Path().c_str(), 0); }
    ~Formats() { manager.UnloadAll(); }
};

TEST(ImageDialogFilter, TypesFromThePlugins) {
    Formats f;
    ASSERT_EQ(f.manager.GetCount(), 3);
    const std::string all = std::string("*.alf;*.al2;*.pnm;*.pgm;*.ppm;*.pam");
    const struct {
        bool open;
        int kind;
        std::string filter;
        std::string extensions;
    } cases[] = {
        // The Open dialog's group entry has an empty extension.
        {true, 1, "Image files|" + all + "|" + kAlpha + kNetpbm + kAllFiles, ",alf,pnm,"},
        {true, 2, std::string("Animation files|*.pnm;*.pgm;*.ppm;*.pam|") + kNetpbm + kAllFiles, ",pnm,"},
        {true, 3, "Graphic files|" + all + "|" + kAlpha + kNetpbm + kAllFiles, ",alf,pnm,"},
        // Kind 0 lists nothing: the group has an empty pattern.
        {true, 0, std::string("Graphic files||") + kAllFiles, ","},
        // Alpha cannot save: the Save dialog leaves it out.
        {false, 1, std::string(kNetpbm) + "||", "pnm,"},
        {false, 0, "||", ""},
    };
    for (const auto& c : cases) {
        std::string extensions;
        EXPECT_EQ(FilterOf(&f.manager, c.open, c.kind, &extensions), c.filter) << c.open << " " << c.kind;
        EXPECT_EQ(extensions, c.extensions) << c.open << " " << c.kind;
    }
    EXPECT_TRUE(detail::ImageDialogLists(&f.manager, 1, false, 2));
    EXPECT_FALSE(detail::ImageDialogLists(&f.manager, 2, true, 2));  // beta: no extensions
    EXPECT_FALSE(detail::ImageDialogLists(nullptr, 0, true, 3));
}

// A filter every fake format makes: a still image format that saves.
class StillFilter final : public cImageFilter {
public:
    void Delete() override { delete this; }
    u32 GetID() override { return 1; }
    const char* GetName() override { return "still"; }
    int CanRead(cInputStream*) override { return 0; }
    int HandlesImages() override { return 1; }
    int CanSave() override { return 1; }
    u32 ReadHeader(cInputStream*) override { return IMAGE_ERR_UNSUPPORTED; }
    u32 ReadImage(cInputStream*, u8*, int, u8*, int) override { return IMAGE_ERR_UNSUPPORTED; }
};

// More formats than the blocks hold.
class ManyFormats final : public cImageFilterManager {
public:
    int GetCount() override { return 400; }
    const char* GetNameAt(int index) override {
        std::snprintf(name_, sizeof name_, "Format %03d", index);
        return name_;
    }
    u32 GetIDAt(int index) override { return static_cast<u32>(index + 1); }
    const char** GetExtsAt(int index) override {
        std::snprintf(ext_, sizeof ext_, "e%03d", index);
        return exts_;
    }
    void* CreateAt(int) override { return new StillFilter; }
    void* CreateByID(u32) override { return new StillFilter; }

private:
    char name_[32] = {};
    char ext_[8] = {};
    const char* exts_[2] = {ext_, nullptr};
};

// Formats that do not fit are left out from there on; what is listed stays well formed.
TEST(ImageDialogFilter, TooManyFormatsStopAtTheBlocks) {
    ManyFormats many;
    for (bool open : {true, false}) {
        std::string extensions;
        int listed = 0;
        const std::string filter = FilterOf(&many, open, 1, &extensions, &listed);
        EXPECT_GT(listed, 50);
        EXPECT_LT(listed, 400);
        EXPECT_LT(filter.size(), detail::kImageDialogFilterBytes);
        int bars = 0;
        for (char c : filter) bars += c == '|';
        // Two per type (the group and "All files" in the Open dialog), then the empty string's.
        EXPECT_EQ(bars, open ? 2 * (listed + 2) + 1 : 2 * listed + 2) << open;
        const std::string tail = open ? kAllFiles : "||";
        EXPECT_EQ(filter.substr(filter.size() - tail.size()), tail);
        char last[64];
        std::snprintf(last, sizeof last, "Format %03d files (*.e%03d)|*.e%03d|", listed - 1, listed - 1, listed - 1);
        EXPECT_NE(filter.find(last), std::string::npos);
        EXPECT_EQ(std::count(extensions.begin(), extensions.end(), ','), listed + (open ? 1 : 0));
    }
}

TEST(ImageDialogPreview, FitsWithoutEnlarging) {
    const struct {
        int w, h, paneW, paneH, dw, dh;
    } cases[] = {
        {300, 100, 100, 100, 100, 33}, {50, 40, 100, 100, 50, 40},  {100, 100, 100, 100, 100, 100},
        {100, 300, 100, 100, 33, 100}, {200, 200, 100, 100, 100, 100}, {150, 300, 100, 100, 50, 100},
        {50, 200, 100, 100, 25, 100},  {400, 90, 100, 100, 100, 22},  {120, 98, 120, 97, 118, 97},
        {2000000000, 1, 100, 100, 100, 0},
    };
    for (const auto& c : cases) {
        const detail::PreviewFit fit = detail::FitPreview(c.w, c.h, c.paneW, c.paneH);
        EXPECT_EQ(fit.width, c.dw) << c.w << "x" << c.h;
        EXPECT_EQ(fit.height, c.dh) << c.w << "x" << c.h;
    }
}

// --- the hook on template 100 ---

std::string g_path;                 // what the stand-in answers to CDM_GETFILEPATH
std::vector<std::string> g_defExts;  // what it was given with CDM_SETDEFEXT

plat::LRESULT PLAT_WNDPROC_CALL StandInProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                                            plat::LPARAM lParam) {
    if (message == plat::CDM_GETFILEPATH) {
        if (wParam > g_path.size()) std::memcpy(reinterpret_cast<char*>(lParam), g_path.c_str(), g_path.size() + 1);
        return static_cast<plat::LRESULT>(g_path.size() + 1);
    }
    if (message == plat::CDM_SETDEFEXT) {
        g_defExts.emplace_back(reinterpret_cast<const char*>(lParam));
        return 1;
    }
    return plat::DefWindowProcA(window, message, wParam, lParam);
}

// The hook's dialog inside a visible stand-in for the common dialog, with the Netpbm plug-in (or
// the plug-ins given).
class HookDialog {
public:
    explicit HookDialog(int kind, std::initializer_list<const char*> plugins = {"netpbm.ift"}) : folder_(plugins) {
        manager.Load(folder_.Path().c_str(), 0);
        static const bool registered = [] {
            plat::WNDCLASSA c{};
            c.lpfnWndProc = StandInProc;
            c.lpszClassName = "KorvelImageDialogStandIn";
            return plat::RegisterClassA(&c) != 0;
        }();
        EXPECT_TRUE(registered);
        g_path.clear();
        g_defExts.clear();
        state = ImageDialogState{&manager, nullptr, kind, 0, nullptr};
        ofn.lStructSize = sizeof ofn;
        ofn.lCustData = reinterpret_cast<plat::LPARAM>(&state);
        standIn_ = plat::CreateWindowExA(0, "KorvelImageDialogStandIn", "", plat::WS_POPUP | plat::WS_VISIBLE, 10, 10,
                                         480, 400, nullptr, nullptr, nullptr, nullptr);
        std::vector<std::uint32_t> bytes(512);
        detail::BuildImageDialogTemplate(reinterpret_cast<u8*>(bytes.data()), 2048);
        dialog = plat::CreateDialogIndirectParamA(detail::ImageDialogModule(), bytes.data(), standIn_,
                                                  reinterpret_cast<plat::DLGPROC>(&ImageFileDialogHook),
                                                  reinterpret_cast<plat::LPARAM>(&ofn));
        folder_.Write("a.ppm", Pixmap(3, 2, std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF"
                                                        "\x10\x20\x30\x40\x50\x60\x70\x80\x90",
                                                        18)));
        folder_.Write("grey.pgm", std::string("P5\n2 1\n255\n\x80\x20", 13));
        folder_.Write("junk.ppm", "not an image at all");
    }
    ~HookDialog() {
        if (state.preview != nullptr) cSurface::DeleteSurface(state.preview);
        if (standIn_ != nullptr) plat::DestroyWindow(standIn_);
        manager.UnloadAll();
    }
    std::string File(const char* leaf) const { return folder_.Path() + "/" + leaf; }
    void WriteFile(const char* leaf, const std::string& bytes) const { folder_.Write(leaf, bytes); }
    plat::LRESULT Notify(plat::UINT code) {
        plat::OFNOTIFYA n{plat::NMHDR{standIn_, 0, code}, &ofn, nullptr};
        return plat::SendMessageA(dialog, plat::WM_NOTIFY, 0, reinterpret_cast<plat::LPARAM>(&n));
    }
    plat::LRESULT Select(const std::string& path) {
        g_path = path;
        return Notify(plat::CDN_SELCHANGE);
    }
    std::string Text(int id) const {
        char buffer[64];
        plat::GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
        return buffer;
    }
    bool Visible(int id) const { return plat::IsWindowVisible(plat::GetDlgItem(dialog, id)) != 0; }

    cImageFilterManager manager;
    ImageDialogState state{};
    plat::OPENFILENAMEA ofn{};
    plat::HWND dialog = nullptr;

private:
    PluginFolder folder_;
    plat::HWND standIn_ = nullptr;
};

TEST(ImageDialogHook, SelectionFillsTheInformationAndPreview) {
    HookDialog d(3);
    ASSERT_NE(d.dialog, nullptr);
    EXPECT_EQ(plat::GetWindowLongPtrA(d.dialog, plat::DWL_USER), reinterpret_cast<plat::LONG_PTR>(&d.state));
    EXPECT_FALSE(d.Visible(106));

    EXPECT_EQ(d.Select(d.File("a.ppm")), 0);
    EXPECT_EQ(d.Text(100), "Netpbm image");
    EXPECT_EQ(d.Text(101), "3");
    EXPECT_EQ(d.Text(102), "2");
    EXPECT_EQ(d.Text(103), "24");
    EXPECT_EQ(d.Text(106), "1");
    EXPECT_TRUE(d.Visible(105));
    EXPECT_TRUE(d.Visible(106));
    ASSERT_NE(d.state.preview, nullptr);
    EXPECT_EQ(d.state.preview->GetWidth(), 3);
    EXPECT_EQ(d.state.preview->GetHeight(), 2);
    EXPECT_EQ(d.state.preview->GetDepth(), 24);
    EXPECT_EQ(test::PixelColour(*d.state.preview, 0, 0), Rgb(255, 0, 0));
    EXPECT_EQ(test::PixelColour(*d.state.preview, 2, 1), Rgb(0x70, 0x80, 0x90));

    // A greymap: an 8-bit preview carrying the image's grey palette.
    d.Select(d.File("grey.pgm"));
    EXPECT_EQ(d.Text(103), "8");
    ASSERT_NE(d.state.preview, nullptr);
    EXPECT_EQ(d.state.preview->GetDepth(), 8);
    EXPECT_EQ(test::PixelColour(*d.state.preview, 0, 0), Rgb(0x80, 0x80, 0x80));
    EXPECT_EQ(test::PixelColour(*d.state.preview, 1, 0), Rgb(0x20, 0x20, 0x20));

    // An existing file no plug-in reads, then a name that does not exist: texts cleared each time.
    d.Select(d.File("junk.ppm"));
    EXPECT_EQ(d.Text(100), "Unknown format");
    EXPECT_EQ(d.Text(101), "");
    EXPECT_EQ(d.Text(106), "");
    EXPECT_EQ(d.state.preview, nullptr);
    d.Select(d.File("a.ppm"));
    d.Select(d.File("missing.ppm"));
    EXPECT_EQ(d.Text(100), "");
    EXPECT_EQ(d.Text(103), "");
    EXPECT_EQ(d.state.preview, nullptr);
    d.Select("");
    EXPECT_EQ(d.Text(100), "");
}

// Images of 1 and 4 bits, which image files refuse to deliver at their own depth: shown with their
// own depth, previewed at 8 bits with their palette, and confirmed as their format.
TEST(ImageDialogHook, LowDepthImagesArePreviewedAtEightBits) {
    HookDialog d(1, {"lowdepth.ift"});
    ASSERT_NE(d.dialog, nullptr);
    ASSERT_EQ(d.manager.GetCount(), 1);
    const std::string red("\xFF\x00\x00", 3), blue("\x00\x00\xFF", 3), grey("\x80\x80\x80", 3);
    // 10 x 2 at 1 bit: the first row 1011..., the second all 0.
    const std::string oneBit = "LOWD" + std::string("\x01\x0A\x02", 3) + red + blue +
                               std::string("\xB0\x40\x00\x00", 4);
    // 3 x 1 at 4 bits: indices 15, 1, 2 of a palette of 16 greys but for those three.
    std::string palette16;
    for (int i = 0; i < 16; ++i) palette16 += i == 1 ? red : i == 2 ? blue : grey;
    const std::string fourBit = "LOWD" + std::string("\x04\x03\x01", 3) + palette16 + std::string("\xF1\x20", 2);
    const struct {
        const char* leaf;
        const std::string* bytes;
        const char* depth;
        std::vector<u32> firstRow;
    } cases[] = {
        {"one.low", &oneBit, "1", {Rgb(0, 0, 255), Rgb(255, 0, 0), Rgb(0, 0, 255), Rgb(0, 0, 255), Rgb(255, 0, 0)}},
        {"four.low", &fourBit, "4", {Rgb(0x80, 0x80, 0x80), Rgb(255, 0, 0), Rgb(0, 0, 255)}},
    };
    for (const auto& c : cases) {
        d.WriteFile(c.leaf, *c.bytes);
        d.Select(d.File(c.leaf));
        EXPECT_EQ(d.Text(100), "Low depth") << c.leaf;
        EXPECT_EQ(d.Text(103), c.depth) << c.leaf;
        ASSERT_NE(d.state.preview, nullptr) << c.leaf;
        EXPECT_EQ(d.state.preview->GetDepth(), 8) << c.leaf;
        for (size_t x = 0; x < c.firstRow.size(); ++x)
            EXPECT_EQ(test::PixelColour(*d.state.preview, static_cast<i32>(x), 0), c.firstRow[x]) << c.leaf << " " << x;
        g_path = d.File(c.leaf);
        d.state.filterID = 0;
        EXPECT_EQ(d.Notify(plat::CDN_FILEOK), 0) << c.leaf;
        EXPECT_EQ(d.state.filterID, d.manager.GetIDAt(0)) << c.leaf;
    }
    // The image file itself still refuses them.
    cImageFile file(&d.manager);
    EXPECT_EQ(file.OpenRead(d.File("four.low").c_str()), IMAGE_ERR_LOW_DEPTH);
}

TEST(ImageDialogHook, StillImagesLeaveTheFrameCountHidden) {
    HookDialog d(1);
    ASSERT_NE(d.dialog, nullptr);
    d.Select(d.File("a.ppm"));
    EXPECT_EQ(d.Text(101), "3");
    EXPECT_FALSE(d.Visible(105));
    EXPECT_FALSE(d.Visible(106));
    EXPECT_EQ(d.Text(106), "...");
}

TEST(ImageDialogHook, ConfirmingReadableOrMissingFiles) {
    HookDialog d(3);
    ASSERT_NE(d.dialog, nullptr);
    d.state.filterID = 0x1234;
    g_path = d.File("missing.ppm");
    EXPECT_EQ(d.Notify(plat::CDN_FILEOK), 0);
    EXPECT_EQ(d.state.filterID, 0x1234u);
    g_path = d.File("a.ppm");
    EXPECT_EQ(d.Notify(plat::CDN_FILEOK), 0);
    EXPECT_EQ(d.state.filterID, d.manager.GetIDAt(0));
    {
        // Without memory for the path the confirmation goes through unchecked (no message box).
        test::FailAllocations fail([](std::size_t, std::size_t size) { return size == 260; });
        g_path = d.File("junk.ppm");
        EXPECT_EQ(d.Notify(plat::CDN_FILEOK), 0);
    }
    // Without a state the hook leaves notifications alone.
    plat::SetWindowLongPtrA(d.dialog, plat::DWL_USER, 0);
    EXPECT_EQ(d.Select(d.File("a.ppm")), 0);
    EXPECT_EQ(d.Text(101), "...");
}

// The pane painted through the dialog's own DC: the empty sunken frame, then the selection at its
// own size in the middle of a light and dark frame.
TEST(ImageDialogHook, PaintDrawsThePane) {
    HookDialog d(1);
    ASSERT_NE(d.dialog, nullptr);
    plat::RECT pane{};
    ASSERT_TRUE(plat::GetWindowRect(plat::GetDlgItem(d.dialog, 104), &pane));
    plat::MapWindowPoints(nullptr, d.dialog, reinterpret_cast<plat::POINT*>(&pane), 2);
    auto paint = [&] {
        plat::InvalidateRect(d.dialog, nullptr, plat::FALSE);
        plat::SendMessageA(d.dialog, plat::WM_PAINT, 0, 0);
    };
    auto pixel = [&](int x, int y) {
        plat::HDC dc = plat::GetDC(d.dialog);
        const plat::COLORREF c = plat::GetPixel(dc, x, y);
        plat::ReleaseDC(d.dialog, dc);
        return c;
    };
    paint();
    EXPECT_EQ(pixel(pane.left + 5, pane.top), plat::GetSysColor(plat::COLOR_BTNSHADOW));
    EXPECT_EQ(pixel(pane.left + 5, pane.bottom - 1), plat::GetSysColor(plat::COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(pixel(pane.left + 9, pane.top + 9), plat::GetSysColor(plat::COLOR_BTNFACE));

    d.Select(d.File("a.ppm"));
    paint();
    const int w = pane.right - pane.left, h = pane.bottom - pane.top;
    const int x = pane.left + (w - 3) / 2, y = pane.top + (h - 2) / 2;
    EXPECT_EQ(pixel(x, y), Rgb(255, 0, 0));
    EXPECT_EQ(pixel(x + 2, y + 1), Rgb(0x70, 0x80, 0x90));
    EXPECT_EQ(pixel(x - 1, y), plat::GetSysColor(plat::COLOR_BTNFACE));
    EXPECT_EQ(pixel(pane.left + 5, pane.top), plat::GetSysColor(plat::COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(pixel(pane.right - 1, pane.top + 5), plat::GetSysColor(plat::COLOR_BTNSHADOW));
}

TEST(ImageDialogHook, TypeChangeSetsTheDefaultExtension) {
    HookDialog d(3);
    ASSERT_NE(d.dialog, nullptr);
    std::vector<char> list(detail::kImageDialogExtensionBytes, 0);
    std::memcpy(list.data(), "alf\0pnm\0", 8);
    d.state.extensionList = list.data();
    for (plat::DWORD index : {2u, 1u, 3u, 0u, 1023u, 1024u, 5000u, 0xFFFFFFFFu}) {
        d.ofn.nFilterIndex = index;
        EXPECT_EQ(d.Notify(plat::CDN_TYPECHANGE), 0);
    }
    EXPECT_EQ(g_defExts, (std::vector<std::string>{"pnm", "alf"}));
    d.state.extensionList = nullptr;
    d.ofn.nFilterIndex = 1;
    d.Notify(plat::CDN_TYPECHANGE);
    EXPECT_EQ(g_defExts.size(), 2u);
}

// Each type the dialogs list sets its own format's extension: the Open dialog lists the group
// first and "All files" last, the Save dialog the formats alone.
TEST(ImageDialogHook, TypeChangeFollowsTheListedTypes) {
    HookDialog d(1, {"alpha.ift", "netpbm.ift"});
    ASSERT_NE(d.dialog, nullptr);
    const struct {
        bool open;
        std::vector<std::string> byIndex;  // types 1, 2, ...: the extension each one sets, "" for none
    } cases[] = {
        {true, {"", "alf", "pnm", ""}},  // group, Alpha, Netpbm, all files
        {false, {"pnm", ""}},            // Netpbm (Alpha cannot save), past the list
    };
    for (const auto& c : cases) {
        std::vector<char> filter(detail::kImageDialogFilterBytes), entries(detail::kImageDialogEntryBytes),
            list(detail::kImageDialogExtensionBytes, 0);
        detail::BuildImageDialogFilter(&d.manager, c.open, 1, filter.data(), entries.data(), list.data());
        d.state.extensionList = list.data();
        for (size_t i = 0; i < c.byIndex.size(); ++i) {
            g_defExts.clear();
            d.ofn.nFilterIndex = static_cast<plat::DWORD>(i + 1);
            d.Notify(plat::CDN_TYPECHANGE);
            EXPECT_EQ(g_defExts, c.byIndex[i].empty() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{c.byIndex[i]})
                << c.open << " type " << i + 1;
        }
        d.state.extensionList = nullptr;
    }
}

}  // namespace
