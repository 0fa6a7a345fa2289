// Real fonts of the headless GDI: faces found through fontconfig, glyphs rasterised by FreeType,
// metrics computed the way Wine's GDI computes them over the same files (so that both builds
// measure and draw the same text). gdi_text.cpp asks for a realised font per LOGFONTA; a null
// answer means "no font file at all": the built-in design (font_data.cpp) stands in.
//
// Everything here runs under the GDI lock (gdi_objects.h); the caches are not locked otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/plat_text.h"

namespace plat::headless::detail {

// Coverage levels of a rendered glyph: 0 (none) to kFullCoverage (ink), 17 steps as GDI's grey
// text has them; mono glyphs use only the two ends.
inline constexpr int kFullCoverage = 16;

struct RenderedGlyph {
    int originX = 0;   // left of the bitmap, from the pen position
    int originY = 0;   // top of the bitmap, above the baseline
    int width = 0;     // bitmap size (0 for blank glyphs such as the space)
    int height = 0;
    int advance = 0;   // pen movement when drawn
    std::vector<std::uint8_t> levels;  // width x height, top row first
};

struct CharAbc {
    int a, b, c;
};

// One face at one size with one style, as a DC draws with it.
class RealFont {
public:
    virtual ~RealFont() = default;
    virtual const TEXTMETRICA& Metrics() const = 0;
    // Advance of a character for measuring (GetTextExtentPoint32A, DrawTextExA's layout).
    virtual int Advance(unsigned char c) = 0;
    virtual CharAbc Abc(unsigned char c) = 0;
    // The glyph as drawn: grey (17 levels) or mono. The reference stays valid until the font
    // cache is cleared (ConfigureFonts).
    virtual const RenderedGlyph& Glyph(unsigned char c, bool grey) = 0;
    // Whether the font's quality asks for grey text and the face allows it at this size.
    virtual bool Grey() const = 0;
    // Lines in pixels: the offset of their centre below (underline) or above (strike-out) the
    // baseline, and their thickness (at least 1).
    virtual int UnderlinePosition() const = 0;
    virtual int UnderlineThickness() const = 0;
    virtual int StrikeOutPosition() const = 0;
    virtual int StrikeOutThickness() const = 0;
    // The face's family name and file, for tests and the demo.
    virtual const std::string& Family() const = 0;
    virtual const std::string& File() const = 0;
};

// The realised font for a description, made once and kept (keyed by every field that changes the
// result). Null when no font file can be found or read: the caller draws the built-in design.
RealFont* RealiseFont(const LOGFONTA& lf);

// Where fonts come from (headless_control.h's ConfigureFonts sets it): the system's fontconfig
// setup, only the fonts of one directory, or none (the built-in design, with no message).
enum class FontSourceKind { System, Directory, BuiltIn };
void SetFontSource(FontSourceKind kind, const std::string& directory);

}  // namespace plat::headless::detail
