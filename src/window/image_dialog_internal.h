// The image file dialog's pieces that its tests reach: the state shared by the dialog function
// and its hook, the filter text, the preview's fit, and the module holding the dialog's strings
// and child template.
#pragma once

#include <cstddef>

#include "korvel/abi.h"
#include "platform/plat.h"

namespace korvel {

class cImageFilterManager;
class cSurface;

namespace detail {

#pragma pack(push, 1)
// Lives in ImageFileDialog's frame while the dialog runs; the hook finds it in DWL_USER.
struct ImageDialogState {
    cImageFilterManager* manager;
    cSurface* preview;   // the decoded selection, or null; owned here
    i32 kind;            // bit value 1 still images, 2 animations
    u32 filterID;        // the caller's format, then the one detected in a confirmed file
    char* extensionList;  // kImageDialogExtensionBytes: each listed format's first extension and a zero
};
#pragma pack(pop)
#if KORVEL_ABI32
static_assert(sizeof(ImageDialogState) == 20);
#endif

inline constexpr std::size_t kImageDialogEntryBytes = 4096;
inline constexpr std::size_t kImageDialogFilterBytes = 8192;
inline constexpr std::size_t kImageDialogExtensionBytes = 1024;

// The filter text (pairs of description and pattern, '|' still standing for the zeros) into
// filter, with entries as the working block, and the listed formats' first extensions into
// extensionList (may be null). A format that would not fit in one of the blocks is not listed,
// nor any after it, so that the list, the filter's types and the extensions stay in step. The
// number of formats listed.
int BuildImageDialogFilter(cImageFilterManager* manager, bool open, int kind, char* filter, char* entries,
                           char* extensionList);

// Whether the manager's entry at index is listed, by the tests of the filter text.
bool ImageDialogLists(cImageFilterManager* manager, int index, bool open, int kind);

struct PreviewFit {
    i32 width, height;
};
// The size an image of width x height is drawn at in a pane of paneWidth x paneHeight (both
// positive): scaled down to fit with its proportions, never enlarged.
PreviewFit FitPreview(i32 width, i32 height, i32 paneWidth, i32 paneHeight);

// The module whose resources hold the strings 100 to 105 and the template 100 (null: the
// program's own, for the static library). The headless build gives it those resources here.
plat::HINSTANCE ImageDialogModule();

// The resources laid out as the resource compiler lays them out: the template (DLGTEMPLATE) and
// the string block 7 (strings 96 to 111). The bytes written; 0 when capacity is short.
std::size_t BuildImageDialogTemplate(u8* out, std::size_t capacity);
std::size_t BuildImageDialogStringBlock(u8* out, std::size_t capacity);
inline constexpr unsigned kImageDialogStringBlock = 7;

}  // namespace detail
}  // namespace korvel
