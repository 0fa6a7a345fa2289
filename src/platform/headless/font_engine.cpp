// Faces through fontconfig, glyphs through FreeType, metrics as Wine's GDI derives them from a
// TrueType file: the em size from the requested height (negative: the em itself, positive: the
// cell usWinAscent + usWinDescent), the metrics from the OS/2, hhea and post tables scaled by
// FT_MulFix, glyph boxes and advances from hinted outlines rounded outwards to whole pixels, grey
// coverage reduced to 17 levels. Both builds then agree on the same font file.
#include "platform/headless/font_engine.h"

#include "platform/headless/gdi_objects.h"
#include "platform/headless_control.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRIGONOMETRY_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <tuple>

namespace plat::headless::detail {
namespace {

// Glyph bitmaps grow with the square of the size; an em of more than this is drawn at this size
// (a request so large is a mistake, and the pixels are bounded by the clip anyway).
constexpr long kMaxPpem = 1024;
// Realised fonts kept at once, glyphs and all.
constexpr std::size_t kMaxRealisedFonts = 128;

// The Windows names callers use most, and the free faces made with the same metrics.
struct FaceAlias {
    // Spelled in lower case for the eye only: MatchFace compares through EqualNoCase, so "Arial"
    // and "ARIAL" find the same entry.
    const char* windows;
    const char* free;
};
constexpr FaceAlias kAliases[] = {
    {"arial", "Liberation Sans"},          {"helvetica", "Liberation Sans"},
    {"ms sans serif", "Liberation Sans"},  {"microsoft sans serif", "Liberation Sans"},
    {"system", "Liberation Sans"},         {"ms shell dlg", "Liberation Sans"},
    {"ms shell dlg 2", "Liberation Sans"}, {"times new roman", "Liberation Serif"},
    {"times", "Liberation Serif"},         {"ms serif", "Liberation Serif"},
    {"courier new", "Liberation Mono"},    {"courier", "Liberation Mono"},
    {"fixedsys", "Liberation Mono"},       {"terminal", "Liberation Mono"},
};

// Windows-1252 bytes 0x80..0x9F (the rest of the code page is Latin-1); the five bytes the code
// page leaves undefined map to the control characters of the same value, as Windows does.
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr BYTE kNonAntialiased = 3;  // NONANTIALIASED_QUALITY
constexpr BYTE kFixedPitch = 1;
constexpr BYTE kFamilyRoman = 0x10, kFamilyModern = 0x30;
constexpr BYTE kPitchVariable = 0x01, kPitchVector = 0x02, kPitchTrueType = 0x04;  // TMPF_*

// The loop stops at the end of the shorter string, and the last comparison is then true only if
// both ended together, so "arial" does not match "arial black". The casts to unsigned char matter
// because std::tolower is undefined for negative values, which accented letters give where char is
// signed.
bool EqualNoCase(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// A name that fills all LF_FACESIZE bytes has no terminator, so the length is bounded here rather
// than left to the std::string constructor.
std::string FaceNameOf(const LOGFONTA& lf) {
    return std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
}

// What MatchPattern copies out of a fontconfig match. Between MatchPattern and MatchFace, family
// may carry a leading NUL byte as a mark; MatchFace strips it or queries again before it reports
// success, so Open sees a plain name.
struct Matched {
    std::string file;
    int index = 0;
    std::string family;
};

class RealFontImpl;

// The state shared by all realised fonts. The FreeType library and the fontconfig setup are
// created on first use, and SetFontSource resets everything tied to the font source while keeping
// the library.
struct Engine {
    FT_Library library = nullptr;
    // Remembers a failed start, so that later calls get null at once instead of trying again.
    bool libraryFailed = false;
    FontSourceKind kind = FontSourceKind::System;
    std::string directory;
    FcConfig* config = nullptr;  // null for the system's own (FcConfigGetCurrent)
    // Needed beside config because null is also a valid result: it stands for the system's setup,
    // or for a directory setup that could not be created.
    bool configReady = false;
    bool warned = false;
    // A null pointer is a meaningful entry: this description was tried and no font could be
    // opened, so the search is not repeated until the cache is emptied.
    std::map<std::string, std::unique_ptr<RealFontImpl>> fonts;  // by the description's key
    bool fcStarted = false;

    // At exit: everything given back, fontconfig's own state too (it would otherwise stay
    // allocated, which leak checkers report).
    ~Engine() {
        // Faces go before the library: FT_Done_FreeType destroys the faces still open in it, and
        // an FT_Done_Face from a RealFontImpl after that would work on freed memory.
        fonts.clear();
        if (config != nullptr) FcConfigDestroy(config);
        if (fcStarted) FcFini();
        if (library != nullptr) FT_Done_FreeType(library);
    }

    FcConfig* Config() {
        if (configReady) return config;
        // Set before the work, so a setup that fails is tried once per font source and not for
        // every font.
        configReady = true;
        if (kind == FontSourceKind::Directory) {
            config = FcConfigCreate();
            // The user's own cache, as the system setup has it (without one fontconfig complains).
            if (config != nullptr)
                FcConfigParseAndLoadFromMemory(
                    config,
                    reinterpret_cast<const FcChar8*>(
                        "<?xml version=\"1.0\"?><fontconfig><cachedir prefix=\"xdg\">fontconfig</cachedir></fontconfig>"),
                    FcFalse);
            // A path that is missing or is not a directory leaves the configuration without fonts.
            // Matching then finds nothing, and RealiseFont returns null instead of quietly using
            // the system's fonts.
            struct stat info{};
            if (config != nullptr && stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(directory.c_str()));
        } else {
            fcStarted = FcInit() != FcFalse;
        }
        return config;
    }

    FT_Library Library() {
        if (library == nullptr && !libraryFailed && FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            libraryFailed = true;
        }
        return library;
    }

    void Warn() {
        // One message per font source, however many descriptions fail; SetFontSource re-arms it.
        if (warned) return;
        warned = true;
        std::fputs("korvel: no font files found through fontconfig; text uses the built-in design\n", stderr);
    }
};

Engine& TheEngine() {
    static Engine engine;
    return engine;
}

// One fontconfig query: the best face for a family name (or generic alias) and a style.
bool MatchPattern(FcConfig* config, const char* family, int fcWeight, bool italic, Matched& out) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, fcWeight);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Open refuses faces that are not scalable, so outline faces are asked for from the start.
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // FcFontMatch expects a pattern that has been through both substitutions: the configuration's
    // own rules, which also resolve aliases such as "serif", and then the defaults for whatever is
    // still unset.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return false;
    FcChar8* file = nullptr;
    FcChar8* name = nullptr;
    const bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
                    FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch;
    if (ok) {
        // Both strings belong to the match pattern, so they are copied before FcPatternDestroy
        // frees it.
        out.file = reinterpret_cast<const char*>(file);
        out.family = reinterpret_cast<const char*>(name);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &out.index) != FcResultMatch) out.index = 0;
        // The face is the family asked for when any of its family names is that name.
        bool named = false;
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
            if (EqualNoCase(reinterpret_cast<const char*>(name), family)) named = true;
        // FcFontMatch returns the nearest face even when the family is not installed, so a match
        // alone proves nothing about the name. NUL serves as the mark because a name read from a C
        // string cannot contain it.
        if (!named) out.family.insert(0, 1, '\0');  // marks "not the family asked for"
    }
    FcPatternDestroy(match);
    return ok;
}

// The face for a description: its name (Windows names mapped to their free equivalents), else the
// generic face its pitch and family ask for, as Windows falls back.
bool MatchFace(const LOGFONTA& lf, Matched& out) {
    Engine& e = TheEngine();
    FcConfig* config = e.Config();
    // Passing null on would make fontconfig use its current system configuration, which is not
    // what a directory source asked for.
    if (e.kind == FontSourceKind::Directory && config == nullptr) return false;
    // Zero means "don't care" and becomes 400; other values are held to 1..1000. Fontconfig has
    // its own weight scale, on which 400 becomes 80 and 700 becomes 200.
    const LONG weight = lf.lfWeight == 0 ? FW_NORMAL : std::clamp<LONG>(lf.lfWeight, 1, 1000);
    const int fcWeight = FcWeightFromOpenType(weight);
    const bool italic = lf.lfItalic != 0;
    std::string face = FaceNameOf(lf);
    for (const FaceAlias& alias : kAliases)
        if (EqualNoCase(face.c_str(), alias.windows)) face = alias.free;
    // A named face is accepted if the match really bears the name; a substitute is dropped in
    // favour of the generic query below. If the query fails outright there is no usable face at
    // all, and the generic one is not tried.
    if (!face.empty()) {
        if (!MatchPattern(config, face.c_str(), fcWeight, italic, out)) return false;
        if (out.family.empty() || out.family[0] != '\0') return true;
    }
    // The low two bits hold the pitch, the high four the family. For example 0x31 gives pitch 1
    // and so "monospace", 0x12 gives family 0x10 and so "serif", and 0x22 falls through to
    // "sans-serif".
    const BYTE pitch = lf.lfPitchAndFamily & 0x03, family = lf.lfPitchAndFamily & 0xF0;
    const char* generic = pitch == kFixedPitch || family == kFamilyModern ? "monospace"
                          : family == kFamilyRoman                       ? "serif"
                                                                         : "sans-serif";
    if (!MatchPattern(config, generic, fcWeight, italic, out)) return false;
    // Faces are rarely called "serif" or "monospace" themselves, so the mark is expected here and
    // says nothing useful. It is removed so that Family() reports the real name.
    if (!out.family.empty() && out.family[0] == '\0') out.family.erase(0, 1);
    return true;
}

long RoundedMulDiv(long a, long b, long c) { return static_cast<long>(FT_MulDiv(a, b, c)); }

// One face opened at one size, with its glyphs made on demand. Open and Setup fix the size,
// metrics and synthesised styles; afterwards Slot renders each character at most once per Kind.
// References handed out point into this object and end with it, when the cache in Engine is
// cleared.
class RealFontImpl final : public RealFont {
public:
    ~RealFontImpl() override {
        if (face_ != nullptr) FT_Done_Face(face_);
    }

    static std::unique_ptr<RealFontImpl> Open(FT_Library library, const Matched& m, const LOGFONTA& lf) {
        auto font = std::unique_ptr<RealFontImpl>(new (std::nothrow) RealFontImpl);
        if (!font) return nullptr;
        if (FT_New_Face(library, m.file.c_str(), m.index, &font->face_) != 0) {
            // Keeps the destructor from closing a face that was never opened. On the later failure
            // below, the destructor does close it.
            font->face_ = nullptr;
            return nullptr;
        }
        if (!FT_IS_SCALABLE(font->face_) || !font->Setup(m, lf)) return nullptr;
        return font;
    }

    const TEXTMETRICA& Metrics() const override { return tm_; }
    bool Grey() const override { return grey_; }
    int UnderlinePosition() const override { return underlinePosition_; }
    int UnderlineThickness() const override { return underlineThickness_; }
    int StrikeOutPosition() const override { return strikeOutPosition_; }
    int StrikeOutThickness() const override { return strikeOutThickness_; }
    const std::string& Family() const override { return family_; }
    const std::string& File() const override { return file_; }

    int Advance(unsigned char c) override { return Slot(c, Kind::Metrics).advance; }
    CharAbc Abc(unsigned char c) override {
        // Called for its side effect: Render fills abc_[c] when the kind is Metrics. Without this
        // call a character not yet measured would return zeros.
        Slot(c, Kind::Metrics);
        return abc_[c];
    }
    const RenderedGlyph& Glyph(unsigned char c, bool grey) override { return Slot(c, grey ? Kind::Grey : Kind::Mono); }

private:
    // The values index the first dimension of glyphs_ and done_, so a new kind needs those arrays
    // widened. Metrics loads glyphs with the same hinting target as Grey but stops before any
    // pixels are drawn.
    enum class Kind { Metrics, Mono, Grey };

    RealFontImpl() = default;

    bool Setup(const Matched& m, const LOGFONTA& lf) {
        FT_Face f = face_;
        file_ = m.file;
        family_ = m.family;
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
        const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA));
        const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(f, FT_SFNT_POST));
        // FreeType sets the version to 0xFFFF when a face has no OS/2 table. Without OS/2 and hhea
        // the metrics cannot be derived, so the face is refused.
        if (os2 == nullptr || hhea == nullptr || os2->version == 0xFFFF) return false;

        // A symbol charmap is preferred over Unicode when the face has one, and GlyphIndex and the
        // character range below follow this choice. If neither can be selected, the first charmap
        // is used.
        symbol_ = false;
        for (int i = 0; i < f->num_charmaps; ++i)
            if (f->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) symbol_ = true;
        if (FT_Select_Charmap(f, symbol_ ? FT_ENCODING_MS_SYMBOL : FT_ENCODING_UNICODE) != 0 && f->num_charmaps > 0)
            FT_Set_Charmap(f, f->charmaps[0]);

        // Some fonts store a negative descent in the unsigned field.
        const long winDescent = std::abs(static_cast<short>(os2->usWinDescent));
        // The descent above is read as signed and made positive: a stored 0xFF38 is -200 and
        // becomes 200. If both Windows values are zero, hhea stands in; its descender is negative
        // below the baseline, hence the change of sign.
        long ascent = os2->usWinAscent, descent = winDescent;
        if (ascent + descent == 0) {
            ascent = hhea->Ascender;
            descent = -hhea->Descender;
        }
        long height = lf.lfHeight == 0 ? 16 : lf.lfHeight;
        long ppem = 0;
        // With 2048 units per em and ascent + descent of 2288, a height of -16 gives an em of 16,
        // while +16 gives 2048 * 16 / 2288 = 14.3, so 14. The limits are applied before negating
        // and before multiplying, so extreme heights do not overflow.
        if (height < 0) ppem = height < -kMaxPpem ? kMaxPpem : -height;
        else ppem = RoundedMulDiv(f->units_per_EM, std::min<long>(height, 4 * kMaxPpem), ascent + descent);
        ppem_ = std::clamp<long>(ppem, 1, kMaxPpem);
        if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(ppem_)) != 0) return false;
        // Font units to pixels as a 16.16 factor. For an em of 14 and 2048 units it is 14 * 65536
        // / 2048 = 448; an ascent of 1854 then scales to 13 and a descent of 434 to 3.
        const FT_Fixed scale = FT_MulDiv(ppem_, 1 << 16, f->units_per_EM);
        auto scaled = [&](long v) { return static_cast<LONG>(FT_MulFix(v, scale)); };

        // The face's own style decides what is missing (fontconfig reports the style asked for
        // when a family has no other).
        const LONG wanted = lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight;
        const bool faceBold = (f->style_flags & FT_STYLE_FLAG_BOLD) || os2->usWeightClass >= 600;
        // The request counts as bold from 551, while the face counts as bold from 600 or by its
        // style flag. Asking for 700 from a face of weight 400 therefore gives synthesised bold.
        fakeBold_ = wanted > 550 && !faceBold;
        fakeItalic_ = lf.lfItalic != 0 && !(f->style_flags & FT_STYLE_FLAG_ITALIC);

        tm_ = TEXTMETRICA{};
        tm_.tmAscent = scaled(ascent);
        tm_.tmDescent = scaled(descent);
        tm_.tmInternalLeading = scaled(ascent + descent - f->units_per_EM);
        // The sum of the two rounded parts, not the rounded sum, so that ascent and descent always
        // add up to the height exactly.
        tm_.tmHeight = tm_.tmAscent + tm_.tmDescent;
        tm_.tmExternalLeading =
            std::max<LONG>(0, scaled(hhea->Line_Gap - ((ascent + descent) - (hhea->Ascender - hhea->Descender))));
        // At least 1, because the width ratio further down divides by this value.
        tm_.tmAveCharWidth = std::max<LONG>(1, scaled(os2->xAvgCharWidth));
        tm_.tmMaxCharWidth = scaled(f->bbox.xMax - f->bbox.xMin);
        // Normal weight stands whenever the style flag and the OS/2 weight disagree: a face of
        // weight 600 without the bold flag reports 400, and so does a flagged one of weight 500 or
        // less.
        tm_.tmWeight = FW_NORMAL;
        if (fakeBold_) tm_.tmWeight = FW_BOLD;
        else if (f->style_flags & FT_STYLE_FLAG_BOLD) {
            if (os2->usWeightClass > 500) tm_.tmWeight = os2->usWeightClass;
        } else if (os2->usWeightClass <= 500) {
            tm_.tmWeight = os2->usWeightClass;
        }
        // Matches the extra pixel that Render adds to each advance when bold is synthesised.
        if (fakeBold_) {
            ++tm_.tmAveCharWidth;
            ++tm_.tmMaxCharWidth;
        }
        tm_.tmDigitizedAspectX = 96;
        tm_.tmDigitizedAspectY = 96;
        // The single-byte view of the face's character range.
        if (symbol_) {
            tm_.tmFirstChar = 0x1E;
            tm_.tmLastChar = 0xFF;
            tm_.tmBreakChar = 0x20;
            tm_.tmDefaultChar = 0x1F;
        } else {
            const unsigned first = os2->usFirstCharIndex;
            // The default character is one below the break character and the first character two
            // below. A first index of 0x20 gives 0x20, 0x1F and 0x1E; an index of 0 gives 2, 1 and
            // 0. Since the break character is at least 2, the subtractions cannot wrap.
            const unsigned breakChar = first <= 1 ? first + 2 : first > 0xFF ? 0x20 : first;
            tm_.tmBreakChar = static_cast<BYTE>(breakChar);
            tm_.tmDefaultChar = static_cast<BYTE>(breakChar - 1);
            tm_.tmFirstChar = static_cast<BYTE>(breakChar - 2);  // the single-byte view starts before the default
            tm_.tmLastChar = static_cast<BYTE>(std::min<unsigned>(os2->usLastCharIndex, 0xFF));
        }
        tm_.tmItalic = fakeItalic_ || (f->style_flags & FT_STYLE_FLAG_ITALIC) ? 255 : 0;
        tm_.tmUnderlined = lf.lfUnderline ? 255 : 0;
        tm_.tmStruckOut = lf.lfStrikeOut ? 255 : 0;
        // The pitch bit set means variable pitch (GDI's inverted TMPF_FIXED_PITCH).
        const bool monospaced = FT_IS_FIXED_WIDTH(f) || os2->panose[3] == 9;
        // Script and decorative faces are tested first, so they keep their family even when
        // monospaced. A variable sans face ends as 0x01 | 0x20 | 0x02 | 0x04 = 0x27, a monospaced
        // text face as 0x30 | 0x02 | 0x04 = 0x36.
        BYTE pitch = monospaced ? 0 : kPitchVariable;
        const BYTE familyType = os2->panose[0], serif = os2->panose[1];
        if (familyType == 3) pitch |= 0x40;       // FF_SCRIPT
        else if (familyType == 4) pitch |= 0x50;  // FF_DECORATIVE
        else if (monospaced) pitch = kFamilyModern;
        else if (serif >= 2 && serif <= 10) pitch |= kFamilyRoman;
        else if (serif >= 11 && serif <= 15) pitch |= 0x20;  // FF_SWISS
        tm_.tmPitchAndFamily = pitch | kPitchVector | kPitchTrueType;
        tm_.tmCharSet = lf.lfCharSet;

        // lfWidth asks for an average width: the outlines are scaled across to give it.
        if (lf.lfWidth != 0) {
            // The ratio is taken against the width without the synthesised pixel. With a natural
            // width of 8, an lfWidth of 12 or -12 gives 1.5, stored as 98304 in 16.16.
            const double natural = tm_.tmAveCharWidth - (fakeBold_ ? 1 : 0);
            const double ratio = std::abs(static_cast<double>(lf.lfWidth)) / natural;
            widthScale_ = static_cast<FT_Fixed>(ratio * 65536.0);
            tm_.tmAveCharWidth = static_cast<LONG>(std::floor(tm_.tmAveCharWidth * ratio + 0.5));
            tm_.tmMaxCharWidth = static_cast<LONG>(std::floor(tm_.tmMaxCharWidth * ratio + 0.5));
        }
        // Must follow the settling of both widthScale_ and fakeItalic_. Render uses it to choose
        // between plain rounding of the glyph box and transforming its corners.
        transformed_ = widthScale_ != 0x10000 || fakeItalic_;

        const long underlineSize = post != nullptr ? scaled(post->underlineThickness) : 0;
        const long underlinePos = post != nullptr ? scaled(post->underlinePosition) : 0;
        // Lines are at least one pixel thick, also when the post table is missing. Positions are
        // kept as distances from the baseline, without their sign.
        underlineThickness_ = static_cast<int>(std::max<long>(1, underlineSize));
        underlinePosition_ = static_cast<int>(std::abs(underlinePos));
        strikeOutThickness_ = static_cast<int>(std::max<long>(1, scaled(os2->yStrikeoutSize)));
        strikeOutPosition_ = static_cast<int>(std::abs(static_cast<long>(scaled(os2->yStrikeoutPosition))));

        grey_ = lf.lfQuality != kNonAntialiased;
        // A face's gasp table may turn grey text off at some sizes (synthesised styles keep it).
        if (grey_ && !fakeBold_ && !fakeItalic_) {
            // A face without a usable gasp table stays grey, since GaspFlags then returns false.
            // Bit 0x0002 is the table's flag for grey rendering.
            std::uint16_t flags = 0;
            if (GaspFlags(flags) && !(flags & 0x0002)) grey_ = false;
        }
        return true;
    }

    // Finds the gasp flags for the current em. Each range holds an upper size and its flags, in
    // rising order, and the first range whose limit is not below ppem_ applies. With limits 8, 16
    // and 65535, an em of 14 takes the second.
    bool GaspFlags(std::uint16_t& flags) const {
        FT_ULong length = 0;
        // A null buffer makes FreeType report the table's length alone. Fewer than four bytes
        // cannot hold the version and the range count.
        if (FT_Load_Sfnt_Table(face_, TTAG_gasp, 0, nullptr, &length) != 0 || length < 4) return false;
        std::vector<FT_Byte> table(length);
        if (FT_Load_Sfnt_Table(face_, TTAG_gasp, 0, table.data(), &length) != 0) return false;
        auto word = [&](std::size_t at) { return static_cast<std::uint16_t>(table[at] << 8 | table[at + 1]); };
        // The count stored in the file is capped by what the table's length can hold, so word()
        // stays inside the buffer.
        const std::size_t ranges = std::min<std::size_t>(word(2), (length - 4) / 4);
        if (ranges == 0) return false;
        for (std::size_t i = 0; i < ranges; ++i) {
            flags = word(4 + i * 4 + 2);
            if (ppem_ <= word(4 + i * 4)) return true;
        }
        return true;  // past the last range: its flags
    }

    FT_UInt GlyphIndex(unsigned char c) const {
        if (symbol_) {
            // Symbol fonts usually place their characters at 0xF000 plus the byte, so 0x41 is
            // looked up as 0xF041 first and as plain 0x41 if that is missing.
            FT_UInt index = FT_Get_Char_Index(face_, 0xF000u + c);
            return index != 0 ? index : FT_Get_Char_Index(face_, c);
        }
        // Byte 0x80 becomes 0x20AC, while 0xE9 stays as it is. A character the face lacks yields
        // index 0, which loads the face's missing-glyph shape.
        const FT_ULong code = c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c;
        return FT_Get_Char_Index(face_, code);
    }

    // Width scaling plus a slant of a quarter: a point 8 pixels above the baseline moves 2 pixels
    // to the right. The slant is not multiplied by the width scale, and heights stay unchanged.
    FT_Matrix Matrix() const {
        FT_Matrix m;
        m.xx = widthScale_;
        m.xy = fakeItalic_ ? (1 << 16) >> 2 : 0;
        m.yx = 0;
        m.yy = 1 << 16;
        return m;
    }

    RenderedGlyph& Slot(unsigned char c, Kind kind) {
        RenderedGlyph& g = glyphs_[static_cast<int>(kind)][c];
        if (!done_[static_cast<int>(kind)][c]) {
            // Marked before rendering, so a glyph that fails to load or runs out of memory is left
            // as it stands and not retried on each use.
            done_[static_cast<int>(kind)][c] = true;
            Render(c, kind, g);
        }
        return g;
    }

    void Render(unsigned char c, Kind kind, RenderedGlyph& g) {
        FT_Int32 flags = FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH;
        flags |= kind == Kind::Mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
        // An embedded bitmap can be neither transformed nor turned into grey levels, so outlines
        // are demanded in those cases.
        if (transformed_ || kind != Kind::Mono) flags |= FT_LOAD_NO_BITMAP;
        const FT_UInt index = GlyphIndex(c);
        FT_Error error = FT_Load_Glyph(face_, index, flags);
        // A second attempt without hinting rescues glyphs whose hinting instructions fail.
        if (error != 0) error = FT_Load_Glyph(face_, index, flags | FT_LOAD_NO_HINTING);
        if (error != 0) {
            if (kind == Kind::Metrics) abc_[c] = CharAbc{0, 1, -1};
            return;
        }
        FT_GlyphSlot slot = face_->glyph;
        // A copy in 26.6 units (64 to the pixel), because emboldening and the cut to ascent and
        // descent below change the values.
        FT_Glyph_Metrics metrics = slot->metrics;
        if (fakeBold_) {
            bool bolded = false;
            // The strength is 1/24 of the em in 26.6 units: 64, one pixel, at an em of 24. The box
            // is measured again because the outline has grown; if emboldening is impossible, the
            // width is simply raised by a pixel.
            if (slot->format == FT_GLYPH_FORMAT_OUTLINE &&
                FT_Outline_Embolden(&slot->outline, FT_MulDiv(ppem_, 1 << 6, 24)) == 0) {
                FT_BBox box;
                FT_Outline_Get_CBox(&slot->outline, &box);
                metrics.width = box.xMax - box.xMin;
                metrics.height = box.yMax - box.yMin;
                metrics.horiBearingX = box.xMin;
                metrics.horiBearingY = box.yMax;
                bolded = true;
            }
            if (!bolded && metrics.width != 0) metrics.width += 1 << 6;
        }
        // Glyphs reaching past the font's ascent or descent are cut to them.
        const FT_Pos top = std::min<FT_Pos>(metrics.horiBearingY, static_cast<FT_Pos>(tm_.tmAscent) << 6);
        const FT_Pos bottom =
            std::max<FT_Pos>(metrics.horiBearingY - metrics.height, -(static_cast<FT_Pos>(tm_.tmDescent) << 6));
        metrics.horiBearingY = top;
        metrics.height = top - bottom;

        const FT_Matrix matrix = Matrix();
        FT_BBox box{};
        if (!transformed_) {
            // Masking with -64 rounds down to a whole pixel, also for negative values, and adding
            // 63 first rounds up. A bearing of 70 and a width of 300 give edges at 64 and 384, so
            // five pixels.
            box.xMin = metrics.horiBearingX & -64;
            box.xMax = (metrics.horiBearingX + metrics.width + 63) & -64;
            box.yMax = (metrics.horiBearingY + 63) & -64;
            box.yMin = (metrics.horiBearingY - metrics.height) & -64;
        } else {
            bool first = true;
            // Slanting moves the top edge further than the bottom one, so all four corners are
            // transformed and the extremes taken.
            for (int xc = 0; xc < 2; ++xc)
                for (int yc = 0; yc < 2; ++yc) {
                    FT_Vector v{metrics.horiBearingX + xc * metrics.width, metrics.horiBearingY - yc * metrics.height};
                    FT_Vector_Transform(&v, &matrix);
                    if (first) {
                        box.xMin = box.xMax = v.x;
                        box.yMin = box.yMax = v.y;
                        first = false;
                    } else {
                        box.xMin = std::min(box.xMin, v.x);
                        box.xMax = std::max(box.xMax, v.x);
                        box.yMin = std::min(box.yMin, v.y);
                        box.yMax = std::max(box.yMax, v.y);
                    }
                }
            box.xMin &= -64;
            box.xMax = (box.xMax + 63) & -64;
            box.yMin &= -64;
            box.yMax = (box.yMax + 63) & -64;
        }

        FT_Vector advance{metrics.horiAdvance, 0};
        if (transformed_) FT_Vector_Transform(&advance, &matrix);
        // Added after the transformation, so the pixel for synthesised bold is not stretched by
        // the width scale.
        if (fakeBold_) advance.x += 1 << 6;
        g.advance = static_cast<int>(((advance.x + 63) & -64) >> 6);
        g.originX = static_cast<int>(box.xMin >> 6);
        g.originY = static_cast<int>(box.yMax >> 6);
        if (kind == Kind::Metrics) {
            CharAbc abc{};
            if (!transformed_) {
                abc.a = static_cast<int>(box.xMin >> 6);
                // Taken from the glyph's own width, not from the rounded box: a bearing of 60 and
                // a width of 10 cover two pixel columns, yet b is 1.
                abc.b = static_cast<int>((metrics.width + 63) >> 6);
            } else {
                FT_Vector lsb{metrics.horiBearingX, 0};
                FT_Vector_Transform(&lsb, &matrix);
                // The length has no sign, so it is restored from the bearing. Both branches round
                // towards the left: 70 becomes 1, and -70 becomes -2.
                const FT_Fixed length = FT_Vector_Length(&lsb);
                abc.a = metrics.horiBearingX > 0 ? static_cast<int>(length >> 6) : -static_cast<int>((length + 63) >> 6);
                FT_Vector right{metrics.horiBearingX + metrics.width, 0};
                FT_Vector_Transform(&right, &matrix);
                abc.b = static_cast<int>((FT_Vector_Length(&right) + 63) >> 6) - abc.a;
            }
            // Even a blank such as the space gets a black width of 1. The remainder goes to c,
            // which may be negative, so that a + b + c equals the advance.
            if (abc.b == 0) abc.b = 1;
            abc.c = g.advance - abc.a - abc.b;
            abc_[c] = abc;
            return;
        }

        const int width = static_cast<int>((box.xMax - box.xMin) >> 6);
        const int height = static_cast<int>((box.yMax - box.yMin) >> 6);
        // Blank glyphs end here with no pixels, but their advance and origin are already set.
        if (width <= 0 || height <= 0 || slot->format != FT_GLYPH_FORMAT_OUTLINE) return;
        const bool mono = kind == Kind::Mono;
        // Rows are padded to four bytes: 33 mono pixels take 8 bytes, and 5 grey pixels also take
        // 8.
        const int pitch = mono ? ((width + 31) >> 5) << 2 : (width + 3) / 4 * 4;
        std::vector<std::uint8_t> buffer;
        try {
            buffer.assign(static_cast<std::size_t>(pitch) * height, 0);
            g.levels.assign(static_cast<std::size_t>(width) * height, 0);
        } catch (const std::bad_alloc&) {
            g.levels.clear();
            return;
        }
        FT_Bitmap bitmap{};
        bitmap.width = static_cast<unsigned>(width);
        bitmap.rows = static_cast<unsigned>(height);
        bitmap.pitch = pitch;
        bitmap.pixel_mode = mono ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY;
        bitmap.num_grays = 256;
        bitmap.buffer = buffer.data();
        // The box was computed in transformed coordinates, so the outline is transformed first and
        // then moved to put the box's lower left corner at the origin. This alters the outline in
        // the face's slot, which the next FT_Load_Glyph replaces.
        if (transformed_) FT_Outline_Transform(&slot->outline, &matrix);
        FT_Outline_Translate(&slot->outline, -box.xMin, -box.yMin);
        FT_Outline_Get_Bitmap(face_->glyph->library, &slot->outline, &bitmap);
        g.width = width;
        g.height = height;
        // Both formats are brought to one byte per pixel, without row padding. Mono rows keep the
        // leftmost pixel in the highest bit. Grey values are scaled to the 17 levels by row * 17 /
        // 256, so 255 gives 16, 128 gives 8 and anything below 16 gives 0.
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = buffer.data() + static_cast<std::size_t>(y) * pitch;
            std::uint8_t* out = g.levels.data() + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x)
                out[x] = mono ? ((row[x >> 3] & (0x80 >> (x & 7))) ? kFullCoverage : 0)
                              : static_cast<std::uint8_t>(row[x] * (kFullCoverage + 1) / 256);
        }
    }

    FT_Face face_ = nullptr;
    std::string file_, family_;
    TEXTMETRICA tm_{};
    long ppem_ = 16;
    bool symbol_ = false;
    bool fakeBold_ = false, fakeItalic_ = false, grey_ = true, transformed_ = false;
    FT_Fixed widthScale_ = 1 << 16;
    int underlinePosition_ = 0, underlineThickness_ = 1, strikeOutPosition_ = 0, strikeOutThickness_ = 1;
    RenderedGlyph glyphs_[3][256];
    bool done_[3][256] = {};
    CharAbc abc_[256] = {};
};

// Every field that changes a realised font (escapement, orientation and the precisions do not
// here).
std::string KeyOf(const LOGFONTA& lf) {
    // Quality is reduced to the one distinction Setup makes. The face name is added last and in
    // lower case, because matching ignores case and a slash in a name cannot then be confused with
    // the separators.
    char key[160];
    const std::string face = FaceNameOf(lf);
    std::snprintf(key, sizeof key, "%ld/%ld/%ld/%u/%u/%u/%u/%u/%u/", static_cast<long>(lf.lfHeight),
                  static_cast<long>(lf.lfWidth), static_cast<long>(lf.lfWeight), lf.lfItalic, lf.lfUnderline,
                  lf.lfStrikeOut, lf.lfCharSet, lf.lfQuality == kNonAntialiased ? 1u : 0u, lf.lfPitchAndFamily);
    std::string k(key);
    for (char ch : face) k += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return k;
}

}  // namespace

// Null tells the caller to use the built-in design. A non-null result belongs to the cache and
// stays valid until the cache is emptied, either by a later call that finds it full or by
// SetFontSource.
RealFont* RealiseFont(const LOGFONTA& lf) {
    Engine& e = TheEngine();
    if (e.kind == FontSourceKind::BuiltIn) return nullptr;
    std::string key;
    try {
        key = KeyOf(lf);
        auto found = e.fonts.find(key);
        if (found != e.fonts.end()) {
            if (found->second) return found->second.get();
            e.Warn();
            return nullptr;
        }
        // Callers hold realised fonts only for one call under the lock, so a full cache can simply
        // start again (a program stepping through many sizes keeps no more than this many).
        if (e.fonts.size() >= kMaxRealisedFonts) e.fonts.clear();
        std::unique_ptr<RealFontImpl> font;
        Matched m;
        FT_Library library = e.Library();
        if (library != nullptr && MatchFace(lf, m)) font = RealFontImpl::Open(library, m, lf);
        // Taken before the pointer is moved into the map. The font itself does not move, so the
        // address remains good, and a null result is stored too as a remembered failure.
        RealFont* result = font.get();
        e.fonts.emplace(std::move(key), std::move(font));
        if (result == nullptr) e.Warn();
        return result;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Drops every realised font, so pointers from RealiseFont must not be used afterwards. The new
// configuration is built by the next font that needs it. The caller must hold the GDI lock, as
// ConfigureFonts does.
void SetFontSource(FontSourceKind kind, const std::string& directory) {
    Engine& e = TheEngine();
    e.fonts.clear();
    if (e.config != nullptr) FcConfigDestroy(e.config);
    e.config = nullptr;
    e.configReady = false;
    e.kind = kind;
    e.directory = directory;
    e.warned = false;
}

}  // namespace plat::headless::detail

namespace plat::headless {

void ConfigureFonts(FontSource source, const char* directory) {
    // Held for the whole switch, so no other holder of the lock sees fonts from the old source
    // beside the new settings.
    detail::GdiLock lock(detail::GdiMutex());
    const detail::FontSourceKind kind = source == FontSource::Directory ? detail::FontSourceKind::Directory
                                        : source == FontSource::BuiltIn ? detail::FontSourceKind::BuiltIn
                                                                        : detail::FontSourceKind::System;
    detail::SetFontSource(kind, directory != nullptr ? directory : "");
}

}  // namespace plat::headless
