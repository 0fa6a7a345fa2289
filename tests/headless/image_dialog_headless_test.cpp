// The image file dialogs run whole on the headless platform: a script selects, paints, changes the
// type and confirms, and the test reads the dialog's items, the pixels the preview painted on the
// virtual screen, the message boxes and what the dialog was given.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "korvel/filter.h"
#include "korvel/image_dialog.h"
#include "korvel/imagefile.h"
#include "platform/headless_control.h"
#include "platform/headless_dialog_control.h"
#include "platform/plat_dialogs.h"
#include "support/test_support.h"
#include "unit/plugin_test_support.h"
#include "window/image_dialog_internal.h"

using namespace korvel;
using plat::headless::FileDialogStep;
using Kind = FileDialogStep::Kind;
using test::Pixmap;

namespace {

// Joins count copies of one pixel's bytes; a count of 0 gives an empty string.
std::string Repeat(const std::string& pixel, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += pixel;
    return s;
}

// Each test sets a script and then calls ImageFileDialog, which plays the script's steps before it
// returns. The fixture holds the loaded plugins, the sample files and the structure and name
// buffer given to the dialog.
class HeadlessImageDialog : public testing::Test {
protected:
    // Two plugins that describe themselves with the same text and patterns, so the tests can tell
    // the formats apart only by their ids.
    HeadlessImageDialog() : folder_({"netpbm.ift", "netpbm_bmp.ift"}) {}
    void SetUp() override {
        saved_ = plat::headless::CurrentScreen();
        plat::headless::ClearMessageBoxes();
        manager.Load(folder_.Path().c_str(), 0);
        // Four equal pixels fill one row, so the upper row is all (C0, 10, 20) and the lower one
        // all (10, C0, 20). A preview drawn upside down would show.
        folder_.Write("small.ppm", Pixmap(4, 2, Repeat(std::string("\xC0\x10\x20", 3), 4) +
                                                    Repeat(std::string("\x10\xC0\x20", 3), 4)));
        // Three times as wide as it is high and larger than the preview pane, so it has to be
        // scaled down.
        folder_.Write("wide.ppm", Pixmap(300, 100, Repeat(std::string("\x20\x40\xE0", 3), 300 * 100)));
        // 11 bytes of header and 2 pixels of one byte each make the 13 bytes.
        folder_.Write("grey.pgm", std::string("P5\n2 1\n255\n\x80\x20", 13));
        // The extension fits a known format but the content does not, so detection has to go by
        // the content.
        folder_.Write("junk.ppm", "no image here");
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        // The only flag the caller sets here; the others the dialog is later seen with were added
        // by ImageFileDialog.
        ofn.Flags = plat::OFN_EXPLORER;
    }
    void TearDown() override {
        // The steps may hold lambdas that refer to locals of the finished test, so the script is
        // replaced before anything else.
        plat::headless::SetFileDialogScript({});
        // Runs while folder_ still exists, as members are destroyed only after TearDown.
        manager.UnloadAll();
        plat::headless::ConfigureScreen(saved_);
    }
    std::string File(const char* leaf) const { return folder_.Path() + "/" + leaf; }

    // Texts longer than 63 characters would be cut off by the buffer.
    static std::string Text(plat::HWND child, int id) {
        char buffer[64];
        plat::GetDlgItemTextA(child, id, buffer, sizeof buffer);
        return buffer;
    }
    // Item 104 on the screen.
    static plat::RECT Pane(plat::HWND child) {
        plat::RECT r{};
        plat::GetWindowRect(plat::GetDlgItem(child, 104), &r);
        return r;
    }
    // Select and Confirm use the path and ChangeType the index; Paint and Cancel need neither.
    static FileDialogStep Step(Kind kind, std::string path = {}, plat::DWORD index = 0) {
        FileDialogStep s;
        s.kind = kind;
        s.path = std::move(path);
        s.index = index;
        return s;
    }
    // The callback gets the file dialog first and then the child window that holds the preview
    // items.
    static FileDialogStep Inspect(std::function<void(plat::HWND, plat::HWND)> f) {
        FileDialogStep s;
        s.kind = Kind::Inspect;
        s.inspect = std::move(f);
        return s;
    }

    cImageFilterManager manager;
    plat::OPENFILENAMEA ofn{};
    char file[260] = {};

private:
    test::PluginFolder folder_;
    plat::headless::ScreenConfig saved_;
};

TEST_F(HeadlessImageDialog, OpenDialogPreviewsAndRefusesUnknownFiles) {
    bool inspected = false;
    plat::HWND child = nullptr;
    // The steps run inside the ImageFileDialog call further down, so the locals captured by
    // reference are still alive when they are used.
    plat::headless::SetFileDialogScript({
        Step(Kind::Select, File("small.ppm")),
        Inspect([&](plat::HWND dialog, plat::HWND c) {
            inspected = true;
            child = c;
            EXPECT_EQ(plat::GetParent(c), dialog);
            EXPECT_EQ(Text(c, 100), "Netpbm image");
            EXPECT_EQ(Text(c, 101), "4");
            EXPECT_EQ(Text(c, 102), "2");
            EXPECT_EQ(Text(c, 103), "24");
            EXPECT_EQ(Text(c, 106), "1");
            EXPECT_TRUE(plat::IsWindowVisible(plat::GetDlgItem(c, 105)));
            // The selection made the pane invalid, for the paint that follows.
            plat::RECT invalid{};
            ASSERT_TRUE(plat::headless::InvalidArea(c, &invalid));
            plat::RECT pane = Pane(c);
            // The pane is in screen coordinates but the invalid area in those of the child, so
            // both corners of the rectangle, taken as two points, are converted first.
            plat::MapWindowPoints(nullptr, c, reinterpret_cast<plat::POINT*>(&pane), 2);
            EXPECT_EQ(invalid.left, pane.left);
            EXPECT_EQ(invalid.bottom, pane.bottom);
        }),
        Step(Kind::Paint),
        Inspect([&](plat::HWND, plat::HWND c) {
            const plat::RECT p = Pane(c);
            const int w = p.right - p.left, h = p.bottom - p.top;
            // Drawn at its own size in the middle, on the button face, inside a light and dark frame.
            const int x = p.left + (w - 4) / 2, y = p.top + (h - 2) / 2;
            EXPECT_EQ(plat::headless::ScreenPixel(x, y), Rgb(0xC0, 0x10, 0x20));
            // The last pixel of the 4 x 2 picture, from its lower row. Together with the first
            // pixel and the neighbours at x - 1 and x + 4 it shows that the picture was not
            // stretched.
            EXPECT_EQ(plat::headless::ScreenPixel(x + 3, y + 1), Rgb(0x10, 0xC0, 0x20));
            EXPECT_EQ(plat::headless::ScreenPixel(x - 1, y), plat::GetSysColor(plat::COLOR_BTNFACE));
            EXPECT_EQ(plat::headless::ScreenPixel(x + 4, y + 1), plat::GetSysColor(plat::COLOR_BTNFACE));
            EXPECT_EQ(plat::headless::ScreenPixel(p.left + 5, p.top), plat::GetSysColor(plat::COLOR_BTNHIGHLIGHT));
            EXPECT_EQ(plat::headless::ScreenPixel(p.left, p.top + 5), plat::GetSysColor(plat::COLOR_BTNHIGHLIGHT));
            // right and bottom lie just outside a RECT, so the last row and column are one less.
            EXPECT_EQ(plat::headless::ScreenPixel(p.left + 5, p.bottom - 1), plat::GetSysColor(plat::COLOR_BTNSHADOW));
            EXPECT_EQ(plat::headless::ScreenPixel(p.right - 1, p.top + 5), plat::GetSysColor(plat::COLOR_BTNSHADOW));
            // Painting has to validate the window, or it would be asked to paint again and again.
            EXPECT_FALSE(plat::headless::InvalidArea(c, nullptr));
        }),
        Step(Kind::Confirm, File("junk.ppm")),
        Step(Kind::Confirm, File("small.ppm")),
    });
    // A value the call has to replace; the cancelled dialog in the next test starts from the same
    // one and keeps it.
    u32 id = 0x77;
    EXPECT_NE(ImageFileDialog(&ofn, 1, &manager, &id, 3), 0);
    EXPECT_TRUE(inspected);
    EXPECT_EQ(std::string(file), File("small.ppm"));
    EXPECT_EQ(id, manager.GetIDAt(0));  // the format detected in the file

    const auto boxes = plat::headless::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unknown format");
    EXPECT_EQ(boxes[0].caption, "Error");
    // The message box belongs to the child window with the preview, not to the file dialog around
    // it.
    EXPECT_EQ(boxes[0].owner, child);
    EXPECT_EQ(boxes[0].type, plat::MB_OK);

    const plat::headless::FileDialogCall call = plat::headless::LastFileDialog();
    EXPECT_TRUE(call.open);
    // One answer for each Confirm: 1 refuses junk.ppm and keeps the dialog open for the next step,
    // 0 accepts small.ppm.
    EXPECT_EQ(call.fileOkAnswers, (std::vector<plat::LRESULT>{1, 0}));
    const std::string netpbm = "Netpbm image files (*.pnm, *.pgm, *.ppm, *.pam)";
    const std::string patterns = "*.pnm;*.pgm;*.ppm;*.pam";
    // The strings come in pairs of a text and its patterns. The first pair joins the patterns of
    // both formats and keeps duplicates, so the same four appear twice.
    EXPECT_EQ(call.filter, (std::vector<std::string>{"Graphic files", patterns + ";" + patterns, netpbm, patterns,
                                                     netpbm, patterns, "All files (*.*)", "*.*"}));
    EXPECT_EQ(call.flags, plat::OFN_EXPLORER | plat::OFN_ENABLEHOOK | plat::OFN_ENABLETEMPLATE |
                              plat::OFN_ENABLESIZING);
    EXPECT_EQ(call.templateName, plat::MAKEINTRESOURCEA(100));
    EXPECT_EQ(call.instance, detail::ImageDialogModule());
    // The caller's structure points into no freed block afterwards.
    EXPECT_EQ(ofn.lpstrFilter, nullptr);
    // Like the filter, this was set only for the duration of the call and is cleared again.
    EXPECT_EQ(ofn.lCustData, 0);
}

TEST_F(HeadlessImageDialog, PreviewFitsThePaneAndEmptiesWithTheSelection) {
    plat::headless::SetFileDialogScript({
        Step(Kind::Paint),
        Inspect([&](plat::HWND, plat::HWND c) {
            // Nothing selected: the button face in a sunken edge.
            const plat::RECT p = Pane(c);
            // The colours are the reverse of the frame around a picture: dark at the top and light
            // at the bottom, with a second, darker line inside.
            EXPECT_EQ(plat::headless::ScreenPixel(p.left + 5, p.top), plat::GetSysColor(plat::COLOR_BTNSHADOW));
            EXPECT_EQ(plat::headless::ScreenPixel(p.left + 5, p.top + 1), plat::GetSysColor(plat::COLOR_3DDKSHADOW));
            EXPECT_EQ(plat::headless::ScreenPixel(p.left + 5, p.bottom - 1), plat::GetSysColor(plat::COLOR_BTNHIGHLIGHT));
            EXPECT_EQ(plat::headless::ScreenPixel(p.left + 9, p.top + 9), plat::GetSysColor(plat::COLOR_BTNFACE));
        }),
        Step(Kind::Select, File("wide.ppm")),
        Step(Kind::Paint),
        Inspect([&](plat::HWND, plat::HWND c) {
            // 300 x 100 in the pane's width: as wide as the pane, a third of its width high, centred.
            const plat::RECT p = Pane(c);
            const int w = p.right - p.left, h = p.bottom - p.top;
            // Whole-number division, as the preview's edges are checked to the pixel. In a pane of
            // 150 x 90 the picture would be 50 high and start 20 below the pane's top.
            const int dh = 100 * w / 300, top = p.top + (h - dh) / 2;
            EXPECT_EQ(plat::headless::ScreenPixel(p.left + w / 2, top), Rgb(0x20, 0x40, 0xE0));
            EXPECT_EQ(plat::headless::ScreenPixel(p.left + w / 2, top + dh - 1), Rgb(0x20, 0x40, 0xE0));
            EXPECT_EQ(plat::headless::ScreenPixel(p.left + w / 2, top - 1), plat::GetSysColor(plat::COLOR_BTNFACE));
            EXPECT_EQ(plat::headless::ScreenPixel(p.left + w / 2, top + dh), plat::GetSysColor(plat::COLOR_BTNFACE));
            // One pixel in from the left, because column p.left itself is taken by the frame.
            EXPECT_EQ(plat::headless::ScreenPixel(p.left + 1, top + 1), Rgb(0x20, 0x40, 0xE0));
        }),
        Step(Kind::Select, File("junk.ppm")),
        Step(Kind::Paint),
        Inspect([&](plat::HWND, plat::HWND c) {
            const plat::RECT p = Pane(c);
            // A file that cannot be read as an image changes the text and brings back the empty
            // pane, so nothing of wide.ppm may remain.
            EXPECT_EQ(Text(c, 100), "Unknown format");
            EXPECT_EQ(plat::headless::ScreenPixel(p.left + 5, p.top), plat::GetSysColor(plat::COLOR_BTNSHADOW));
            EXPECT_EQ(plat::headless::ScreenPixel(p.left + (p.right - p.left) / 2, p.top + (p.bottom - p.top) / 2),
                      plat::GetSysColor(plat::COLOR_BTNFACE));
        }),
        Step(Kind::Cancel),
    });
    u32 id = 0x77;
    EXPECT_EQ(ImageFileDialog(&ofn, 1, &manager, &id, 1), 0);
    // Cancelling leaves the caller's id alone.
    EXPECT_EQ(id, 0x77u);
    // Merely selecting the junk file raises no message box; in the test above it was confirming it
    // that did.
    EXPECT_TRUE(plat::headless::MessageBoxes().empty());
}

// On an 8-bit screen the preview's own palette (or a halftone one) is realised for the paint.
TEST_F(HeadlessImageDialog, PalettisedScreen) {
    // Only the depth is changed; the size stays at the default of ScreenConfig.
    plat::headless::ScreenConfig c;
    c.bits = 8;
    plat::headless::ConfigureScreen(c);
    plat::RECT pane{};
    plat::COLORREF grey = 0, wide = 0;
    plat::headless::SetFileDialogScript({
        Step(Kind::Select, File("grey.pgm")),
        Step(Kind::Paint),
        Inspect([&](plat::HWND, plat::HWND child) {
            pane = Pane(child);
            const int w = pane.right - pane.left, h = pane.bottom - pane.top;
            // The picture is 2 x 1, so its centred left pixel, the one with value 0x80, is read.
            grey = plat::headless::ScreenPixel(pane.left + (w - 2) / 2, pane.top + (h - 1) / 2);
        }),
        Step(Kind::Select, File("wide.ppm")),
        Step(Kind::Paint),
        Inspect([&](plat::HWND, plat::HWND child) {
            pane = Pane(child);
            wide = plat::headless::ScreenPixel(pane.left + 10, pane.top + (pane.bottom - pane.top) / 2);
        }),
    });
    // The script ends without a Confirm, which counts as cancelling, hence 0.
    EXPECT_EQ(ImageFileDialog(&ofn, 1, &manager, nullptr, 3), 0);
    EXPECT_EQ(grey, Rgb(0x80, 0x80, 0x80));
    // The halftone palette's nearest colour to (0x20, 0x40, 0xE0).
    EXPECT_EQ(wide & 0xFF, 0x33u);
    // The top byte of a COLORREF is blue. 0xE0 is 20 away from 0xCC but 31 from 0xFF; in the same
    // way the red 0x20 is nearer to 0x33 than to 0.
    EXPECT_EQ(wide >> 16, 0xCCu);
}

TEST_F(HeadlessImageDialog, SaveDialogTakesTheSelectedType) {
    plat::headless::SetFileDialogScript({
        Step(Kind::ChangeType, {}, 2),
        Step(Kind::Confirm, File("out")),
    });
    const char* callerDefExt = "keep";
    ofn.lpstrDefExt = callerDefExt;
    u32 id = 0;
    EXPECT_NE(ImageFileDialog(&ofn, 0, &manager, &id, 1), 0);
    // Type indexes count from 1 and this list has no joined entry in front, so index 2 means the
    // second format, at position 1.
    EXPECT_EQ(id, manager.GetIDAt(1));
    // The name got the first extension of the chosen type.
    EXPECT_EQ(std::string(file), File("out") + ".pnm");
    // The dialog ran with "pnm" as its default extension, yet the caller's own pointer is back in
    // place afterwards.
    EXPECT_EQ(ofn.lpstrDefExt, callerDefExt);
    const plat::headless::FileDialogCall call = plat::headless::LastFileDialog();
    EXPECT_FALSE(call.open);
    EXPECT_EQ(call.defExt, "pnm");
    EXPECT_EQ(call.finalDefExt, "pnm");
    // Each type takes two strings, a text and its patterns, so there is no entry for all files.
    EXPECT_EQ(call.filter.size(), 4u);  // two types

    // A type index past the list: the format detected in the existing file counts.
    plat::headless::SetFileDialogScript({
        Step(Kind::ChangeType, {}, 7),
        Step(Kind::Confirm, File("small.ppm")),
    });
    // The next call has to deliver the other format's id, so the first result is cleared.
    id = 0;
    EXPECT_NE(ImageFileDialog(&ofn, 0, &manager, &id, 1), 0);
    EXPECT_EQ(id, manager.GetIDAt(0));
}

TEST_F(HeadlessImageDialog, SaveDialogWithoutFormats) {
    plat::headless::SetFileDialogScript({Step(Kind::Confirm, File("plain"))});
    EXPECT_NE(ImageFileDialog(&ofn, 0, &manager, nullptr, 0), 0);
    // With no formats offered there is no default extension, and the name stays as it was typed.
    EXPECT_EQ(std::string(file), File("plain"));
    const plat::headless::FileDialogCall call = plat::headless::LastFileDialog();
    EXPECT_TRUE(call.filter.empty());
    EXPECT_EQ(call.defExt, "");
}

TEST_F(HeadlessImageDialog, NoMemoryNoDialog) {
    bool ran = false;
    plat::headless::SetFileDialogScript({Inspect([&](plat::HWND, plat::HWND) { ran = true; })});
    // Only allocations of exactly these sizes fail, so the numbers have to follow the blocks
    // ImageFileDialog asks for. If they no longer matched, the dialog would open and ran would
    // become true.
    for (std::size_t size : {std::size_t{4096}, std::size_t{8192}}) {
        test::FailAllocations fail([size](std::size_t, std::size_t s) { return s == size; });
        EXPECT_EQ(ImageFileDialog(&ofn, 1, &manager, nullptr, 3), 0) << size;
    }
    // The Inspect step was never reached, so the script is still waiting for the call in the next
    // block.
    EXPECT_FALSE(ran);
    EXPECT_EQ(ofn.lpstrFilter, nullptr);
    {
        // Without the extension list the dialog still runs, without default extensions.
        test::FailAllocations fail([](std::size_t, std::size_t s) { return s == 1024; });
        // 0 here comes from the script, which confirms nothing. That the dialog did open is shown
        // by ran.
        EXPECT_EQ(ImageFileDialog(&ofn, 0, &manager, nullptr, 1), 0);
    }
    EXPECT_TRUE(ran);
    EXPECT_EQ(plat::headless::LastFileDialog().defExt, "");
    EXPECT_EQ(ImageFileDialog(nullptr, 1, &manager, nullptr, 3), 0);
}

TEST_F(HeadlessImageDialog, CallersTemplateAndBadStructures) {
    // The caller's own template (here the library's, by handle) stays.
    plat::headless::SetFileDialogScript({Step(Kind::Select, File("small.ppm")),
                                         Inspect([&](plat::HWND, plat::HWND c) { EXPECT_EQ(Text(c, 101), "4"); })});
    // 512 values of 4 bytes give the 2048 bytes passed on the next line, and their type gives the
    // block the 4-byte alignment a dialog template needs.
    std::vector<std::uint32_t> bytes(512);
    detail::BuildImageDialogTemplate(reinterpret_cast<u8*>(bytes.data()), 2048);
    ofn.lpTemplateName = "custom";
    // With the template-handle flag hInstance is the template block itself, not a module, so bytes
    // has to outlive the dialog call.
    ofn.hInstance = reinterpret_cast<plat::HINSTANCE>(bytes.data());
    ofn.Flags |= plat::OFN_ENABLETEMPLATEHANDLE;
    EXPECT_EQ(ImageFileDialog(&ofn, 1, &manager, nullptr, 1), 0);
    EXPECT_STREQ(plat::headless::LastFileDialog().templateName, "custom");
    // No error together with the result 0 means that the dialog ran and was cancelled. The short
    // structure below returns 0 as well but leaves an error code.
    EXPECT_EQ(plat::CommDlgExtendedError(), 0u);

    plat::OPENFILENAMEA bad{};
    // Far smaller than any valid size of the structure, so the dialog refuses it before it opens.
    bad.lStructSize = 12;
    EXPECT_EQ(ImageFileDialog(&bad, 1, &manager, nullptr, 1), 0);
    EXPECT_EQ(plat::CommDlgExtendedError(), plat::CDERR_STRUCTSIZE);
}

}  // namespace
