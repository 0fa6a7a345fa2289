// Conformance of plat_dialogs.h on both builds: string resources, the image dialog's resources as
// the modules carry them, dialogs made from a template (items, texts, numbers, visibility, places,
// dialog words and answers), painting a window, edges and the halftone palette.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/plat_dialogs.h"
#include "platform/plat_draw.h"
#include "platform/plat_messages.h"
#include "platform/plat_resources.h"
#include "unit/platform_test_support.h"
#include "window/image_dialog_internal.h"

namespace {

using namespace plat;
using korvel::detail::ImageDialogModule;

// Each test makes platform calls and compares the results with literal values, with geometry the
// platform computes, or with bytes from BuildImageDialogTemplate and BuildImageDialogStringBlock.
// ResourceBytes copies a resource out of the dialog module and gives an empty vector when it can't
// be found or locked. TemplateDialog builds the same template in memory and creates a child dialog
// from it, whose procedure, TestDialogProc, records WM_INITDIALOG in the shared g_log. That log is
// reset before each creation, so a test must read it while its own dialog is the latest one. The
// painting, edge and palette tests use no dialog.
std::vector<unsigned char> ResourceBytes(const char* name, const char* type) {
    const HMODULE module = ImageDialogModule();
    HRSRC found = FindResourceA(module, name, type);
    if (found == nullptr) return {};
    const auto* p = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
    return p != nullptr ? std::vector<unsigned char>(p, p + SizeofResource(module, found)) : std::vector<unsigned char>{};
}

TEST(PlatformStrings, LoadStringReadsTheLibraryStrings) {
    const struct {
        UINT id;
        const char* text;
    } cases[] = {{100, "Image files"},    {101, "Animation files"}, {102, "Graphic files"},
                 {103, "All files (*.*)|*.*||"}, {104, "%s files ("}, {105, "Unknown format"}};
    for (const auto& c : cases) {
        char buffer[64];
        // The buffer starts without any zero, so the string comparison below can match only if the
        // call writes the terminator itself.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(LoadStringA(ImageDialogModule(), c.id, buffer, sizeof buffer), static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(buffer, c.text) << c.id;
    }
    // Cut to the buffer, zero included.
    char small[6];
    // Six bytes hold five characters and the zero, so "Image files" is cut to "Image" and the
    // result counts the 5 characters without the zero.
    EXPECT_EQ(LoadStringA(ImageDialogModule(), 100, small, sizeof small), 5);
    EXPECT_STREQ(small, "Image");
    // Neighbours in the same block and ids of blocks the module lacks give nothing.
    for (UINT missing : {99u, 106u, 4000u}) {
        // Strings are stored in blocks of 16 ids, block number id / 16 + 1: 99 and 106 fall in
        // block 7 together with 100 to 105, while 4000 falls in block 251. The buffer starts
        // non-empty to prove that a failed load still writes an empty string.
        char buffer[16] = "unchanged";
        EXPECT_EQ(LoadStringA(ImageDialogModule(), missing, buffer, sizeof buffer), 0) << missing;
        EXPECT_STREQ(buffer, "") << missing;
    }
}

// The resource compiler's template and string block are the bytes the headless build registers.
TEST(PlatformStrings, DialogResourcesMatchTheirOneSource) {
    std::vector<unsigned char> built(2048);
    // The builder returns the bytes it wrote, and resizing trims the vector to them. A result of 0
    // leaves it empty, which must stop the test here: ResourceBytes also gives an empty vector on
    // failure, and two empty vectors would compare equal.
    built.resize(korvel::detail::BuildImageDialogTemplate(built.data(), built.size()));
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(ResourceBytes(MAKEINTRESOURCEA(100), RT_DIALOG), built);

    std::vector<unsigned char> block(512);
    block.resize(korvel::detail::BuildImageDialogStringBlock(block.data(), block.size()));
    ASSERT_FALSE(block.empty());
    // String resources are found by block number, not by the id of a string, hence the block
    // constant here.
    EXPECT_EQ(ResourceBytes(MAKEINTRESOURCEA(korvel::detail::kImageDialogStringBlock), RT_STRING), block);

    // A buffer too small for the template must give 0, the result that the empty checks above rely
    // on.
    unsigned char tiny[16];
    EXPECT_EQ(korvel::detail::BuildImageDialogTemplate(tiny, sizeof tiny), 0u);
}

struct DialogLog {
    LPARAM initParam = 0;
    int initCount = 0;
};
// Shared by the whole file because the dialog procedure is a plain function with no object of its
// own.
DialogLog g_log;

constexpr UINT kAskAnswer = WM_USER + 7;  // the procedure answers 77 through DWL_MSGRESULT
constexpr UINT kAskDirect = WM_USER + 8;  // the procedure answers 0: the default procedure's 0

INT_PTR PLAT_WNDPROC_CALL TestDialogProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        g_log.initParam = lParam;
        ++g_log.initCount;
        return TRUE;
    }
    if (message == kAskAnswer) {
        // SendMessageA hands back this stored value only when the procedure then returns TRUE; the
        // TRUE itself is not what the sender sees.
        SetWindowLongPtrA(dialog, DWL_MSGRESULT, 77);
        return TRUE;
    }
    return FALSE;
}

// Template 100 as a child dialog of a visible popup.
class TemplateDialog {
public:
    TemplateDialog() : parent_(10, 10, 480, 400) {
        // The 2048 passed here is the vector's initial 512 words times 4 bytes; the two numbers
        // must change together.
        bytes_.resize(korvel::detail::BuildImageDialogTemplate(reinterpret_cast<unsigned char*>(bytes_.data()), 2048));
        // WM_INITDIALOG arrives during the create call below, so clearing the log any later would
        // wipe out what the procedure recorded.
        g_log = DialogLog{};
        dialog_ = CreateDialogIndirectParamA(ImageDialogModule(), bytes_.data(), parent_.get(), TestDialogProc, 1234);
    }
    ~TemplateDialog() {
        // This runs before the members are destroyed, so the child dialog goes while its parent
        // window still exists.
        if (dialog_ != nullptr) DestroyWindow(dialog_);
    }
    HWND get() const { return dialog_; }
    HWND parent() const { return parent_.get(); }
    std::string Text(int id) const {
        char buffer[64];
        GetDlgItemTextA(dialog_, id, buffer, sizeof buffer);
        return buffer;
    }

private:
    platform_test::Window parent_;
    std::vector<std::uint32_t> bytes_ = std::vector<std::uint32_t>(512);  // DWORD-aligned, as templates must be
    HWND dialog_ = nullptr;
};

TEST(PlatformDialogWindows, TemplateItemsAndTheirTexts) {
    TemplateDialog d;
    ASSERT_NE(d.get(), nullptr);
    EXPECT_EQ(g_log.initCount, 1);
    EXPECT_EQ(g_log.initParam, 1234);
    EXPECT_EQ(GetParent(d.get()), d.parent());
    for (int id : {100, 101, 102, 103, 104, 105, 106, stc32}) EXPECT_NE(GetDlgItem(d.get(), id), nullptr) << id;
    EXPECT_EQ(GetDlgItem(d.get(), 999), nullptr);
    EXPECT_EQ(GetWindowLongPtrA(GetDlgItem(d.get(), 104), GWL_ID), 104);

    EXPECT_EQ(d.Text(100), "...");
    EXPECT_EQ(d.Text(104), "");
    EXPECT_EQ(d.Text(105), "# frames :");
    EXPECT_TRUE(SetDlgItemTextA(d.get(), 100, "Netpbm image"));
    EXPECT_EQ(d.Text(100), "Netpbm image");
    EXPECT_TRUE(SetDlgItemTextA(d.get(), 100, ""));
    EXPECT_EQ(d.Text(100), "");
    // 4000000000 is above the largest signed 32-bit value, so with FALSE it must be printed as
    // unsigned; read as signed it would come out as -294967296.
    EXPECT_TRUE(SetDlgItemInt(d.get(), 101, 4000000000u, FALSE));
    EXPECT_EQ(d.Text(101), "4000000000");
    // The same bits are 4294967291 when unsigned; TRUE makes the call print them with their sign.
    EXPECT_TRUE(SetDlgItemInt(d.get(), 101, static_cast<UINT>(-5), TRUE));
    EXPECT_EQ(d.Text(101), "-5");

    // Four bytes leave room for three characters and the zero, so "# frames :" is cut to "# f".
    char small[4];
    EXPECT_EQ(GetDlgItemTextA(d.get(), 105, small, sizeof small), 3u);
    EXPECT_STREQ(small, "# f");
    // For an id the dialog lacks, the call returns 0 and still empties the buffer.
    char none[8] = "xxxxxxx";
    EXPECT_EQ(GetDlgItemTextA(d.get(), 999, none, sizeof none), 0u);
    EXPECT_STREQ(none, "");
    EXPECT_FALSE(SetDlgItemTextA(d.get(), 999, "x"));
}

TEST(PlatformDialogWindows, VisibilityPlacesAndDialogWords) {
    TemplateDialog d;
    ASSERT_NE(d.get(), nullptr);
    // The frame count is hidden until shown; so is the stc32 placeholder.
    HWND frames = GetDlgItem(d.get(), 106);
    EXPECT_FALSE(IsWindowVisible(frames));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(d.get(), stc32)));
    // IsWindowVisible is true only if the parents are visible too, so this also depends on the
    // dialog and its popup being shown.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(d.get(), 104)));
    // ShowWindow returns whether the window was visible before, not whether the call worked: FALSE
    // on this first show, TRUE on the hide that follows.
    EXPECT_FALSE(ShowWindow(frames, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(frames));
    EXPECT_TRUE(ShowWindow(frames, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(frames));

    // Items lie where the dialog's units put them, in the dialog's client coordinates.
    RECT expected{193, 159, 193 + 80, 159 + 60};
    // The pixel size of a dialog unit depends on the dialog's font, so the expected rectangle is
    // converted by the platform instead of being written in pixels.
    ASSERT_TRUE(MapDialogRect(d.get(), &expected));
    RECT pane{};
    ASSERT_TRUE(GetWindowRect(GetDlgItem(d.get(), 104), &pane));
    // GetWindowRect answers in screen coordinates. The rectangle is mapped as two points, its top
    // left and bottom right corners, from the screen (null) to the dialog's client area.
    MapWindowPoints(nullptr, d.get(), reinterpret_cast<POINT*>(&pane), 2);
    EXPECT_EQ(pane.left, expected.left);
    EXPECT_EQ(pane.top, expected.top);
    EXPECT_EQ(pane.right, expected.right);
    EXPECT_EQ(pane.bottom, expected.bottom);
    POINT screen{0, 0};
    ClientToScreen(d.get(), &screen);
    POINT back = screen;
    ASSERT_TRUE(ScreenToClient(d.get(), &back));
    EXPECT_EQ(back.x, 0);
    EXPECT_EQ(back.y, 0);

    // DWL_USER keeps what it is given; an answer through DWL_MSGRESULT is what the sender gets.
    int marker = 0;
    SetWindowLongPtrA(d.get(), DWL_USER, reinterpret_cast<LONG_PTR>(&marker));
    EXPECT_EQ(GetWindowLongPtrA(d.get(), DWL_USER), reinterpret_cast<LONG_PTR>(&marker));
    EXPECT_EQ(SendMessageA(d.get(), kAskAnswer, 0, 0), 77);
    EXPECT_EQ(SendMessageA(d.get(), kAskDirect, 0, 0), 0);
}

TEST(PlatformDialogWindows, PaintingAnInvalidatedPart) {
    platform_test::Window w(20, 20, 100, 80);
    ASSERT_NE(w.get(), nullptr);
    PAINTSTRUCT first{};
    // This first paint empties the update region. Without it, rcPaint below could be the union of
    // the old invalid area and the new part.
    ASSERT_NE(BeginPaint(w.get(), &first), nullptr);  // whatever is invalid after showing it
    EndPaint(w.get(), &first);

    const RECT part{10, 12, 30, 40};
    ASSERT_TRUE(InvalidateRect(w.get(), &part, FALSE));
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(w.get(), &paint);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(paint.hdc, dc);
    EXPECT_EQ(paint.rcPaint.left, 10);
    EXPECT_EQ(paint.rcPaint.top, 12);
    EXPECT_EQ(paint.rcPaint.right, 30);
    EXPECT_EQ(paint.rcPaint.bottom, 40);
    EXPECT_TRUE(EndPaint(w.get(), &paint));
}

TEST(PlatformDialogs, SunkenEdge) {
    platform_test::Dib d(platform_test::Spec(32, 12, 10));
    ASSERT_TRUE(d.ok());
    const RECT all{0, 0, 12, 10};
    constexpr int kWindowColour = 5;  // COLOR_WINDOW; a brush value is the index + 1
    FillRect(d.dc(), &all, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(kWindowColour + 1)));
    RECT r{0, 0, 12, 10};
    // The sunken edge is two rings of one pixel each, so BF_ADJUST moves every side in by 2: 0..12
    // becomes 2..10 and 0..10 becomes 2..8.
    ASSERT_TRUE(DrawEdge(d.dc(), &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST));
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 10);
    EXPECT_EQ(r.bottom, 8);
    // The samples lie in the middle of each side, away from the corners where two colours meet.
    // Right and bottom are exclusive, so the outer ring is at x 11 and y 9, the inner one at x 10
    // and y 8.
    auto at = [&](int x, int y) { return GetPixel(d.dc(), x, y); };
    EXPECT_EQ(at(5, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(at(0, 5), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(at(5, 9), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(at(11, 5), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(at(5, 1), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(at(1, 5), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(at(5, 8), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(at(10, 5), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(at(5, 5), GetSysColor(kWindowColour));  // the inside is left alone
}

TEST(PlatformDialogs, HalftonePaletteHasAllEntries) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    HPALETTE palette = CreateHalftonePalette(screen);
    // Released before the palette is checked, so a failed assertion can't leave the screen DC
    // held.
    ReleaseDC(nullptr, screen);
    ASSERT_NE(palette, nullptr);
    // With a null array the call copies nothing and returns the number of entries.
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 256u);
    PALETTEENTRY ends[2]{};
    GetPaletteEntries(palette, 0, 1, &ends[0]);
    GetPaletteEntries(palette, 255, 1, &ends[1]);
    // The components are unsigned bytes, so a sum of 0 means black and a sum of 765 can only be
    // white.
    EXPECT_EQ(ends[0].peRed + ends[0].peGreen + ends[0].peBlue, 0);
    EXPECT_EQ(ends[1].peRed + ends[1].peGreen + ends[1].peBlue, 3 * 255);
    DeleteObject(palette);
}

}  // namespace
