// Helpers of the text tests: fonts that draw without smoothing (so every text pixel has the text
// colour on both builds), and the bounding box of the pixels that differ from a background.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/plat_text.h"

namespace text_test {

inline constexpr plat::BYTE kNoSmoothing = 3;  // NONANTIALIASED_QUALITY

inline plat::LOGFONTA TestLogFont(plat::LONG height, plat::LONG weight = plat::FW_NORMAL) {
    plat::LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfQuality = kNoSmoothing;
    std::strcpy(lf.lfFaceName, "Tahoma");
    return lf;
}

// A GDI font deleted at the end of the scope.
class Font {
public:
    explicit Font(plat::LONG height, plat::LONG weight = plat::FW_NORMAL) {
        const plat::LOGFONTA lf = TestLogFont(height, weight);
        font_ = plat::CreateFontIndirectA(&lf);
    }
    explicit Font(plat::HFONT adopted) : font_(adopted) {}
    ~Font() {
        if (font_ != nullptr) plat::DeleteObject(font_);
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    plat::HFONT get() const { return font_; }

private:
    plat::HFONT font_ = nullptr;
};

// An object selected into a DC for the length of a scope.
class Selected {
public:
    Selected(plat::HDC dc, plat::HGDIOBJ object) : dc_(dc), old_(plat::SelectObject(dc, object)) {}
    ~Selected() {
        if (old_ != nullptr) plat::SelectObject(dc_, old_);
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;
    plat::HGDIOBJ previous() const { return old_; }

private:
    plat::HDC dc_;
    plat::HGDIOBJ old_;
};

// Bounds (right and bottom exclusive) and number of the pixels that `differs` picks.
struct Box {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    int count = 0;

    void Add(int x, int y) {
        if (x < left) left = x;
        if (y < top) top = y;
        if (x + 1 > right) right = x + 1;
        if (y + 1 > bottom) bottom = y + 1;
        ++count;
    }
    bool Inside(int l, int t, int r, int b) const {
        return count == 0 || (left >= l && top >= t && right <= r && bottom <= b);
    }
    int Width() const { return count ? right - left : 0; }
    int Height() const { return count ? bottom - top : 0; }
};

template <class Pixel>
Box BoxOf(int width, int height, Pixel differs) {
    Box box;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (differs(x, y)) box.Add(x, y);
    return box;
}

}  // namespace text_test
