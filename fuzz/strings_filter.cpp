// An image filter plug-in whose strings come from the fuzz target (fuzz_filter_strings): its
// name, its extension list and its dependency list are whatever the target last gave it through
// the extra entry point FuzzSetStrings. Its filter objects answer the dialog's questions only.
// Built twice (strings_a.ift, strings_b.ift) so that a manager lists two of them.
#include <new>

#include "korvel/filter.h"
#include "korvel/imagefile.h"
#include "korvel/stream.h"

using namespace korvel;

namespace {

const char* g_name = "";
const char* const* g_exts = nullptr;
const char* const* g_dependencies = nullptr;
int g_still = 1;
int g_animated = 0;

class StringsFilter final : public cImageFilter {
public:
    cImageFilter* DeletingDestructor(u32 flags) override {
        if (flags & 1u) delete this;
        return this;
    }
    void Delete() override { DeletingDestructor(1); }
    u32 GetID() override { return FourCharCode(STRINGS_FILTER_CODE); }
    const char* GetName() override { return g_name; }
    u32 ReadHeader(cInputStream*) override { return IMAGE_ERR_UNSUPPORTED; }
    u32 ReadImage(cInputStream*, u8*, int, u8*, int) override { return IMAGE_ERR_UNSUPPORTED; }
    int CanRead(cInputStream*) override { return 0; }
    int HandlesImages() override { return g_still; }
    int HandlesAnimations() override { return g_animated; }
};

}  // namespace

KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetFilterID() { return FourCharCode(STRINGS_FILTER_CODE); }
KORVEL_PLUGIN_EXPORT const char* KORVEL_STDCALL GetFilterName() { return g_name; }
KORVEL_PLUGIN_EXPORT void* KORVEL_STDCALL CreateFilter(int) { return new (std::nothrow) StringsFilter(); }
KORVEL_PLUGIN_EXPORT const char** KORVEL_STDCALL GetFilterExts() { return const_cast<const char**>(g_exts); }
KORVEL_PLUGIN_EXPORT const char** KORVEL_STDCALL GetDependencies() {
    return const_cast<const char**>(g_dependencies);
}
KORVEL_PLUGIN_EXPORT int KORVEL_STDCALL CanReadFile(cInputStream*) { return 0; }

KORVEL_PLUGIN_EXPORT void KORVEL_STDCALL FuzzSetStrings(const char* name, const char* const* exts,
                                                        const char* const* dependencies, int still, int animated) {
    g_name = name;
    g_exts = exts;
    g_dependencies = dependencies;
    g_still = still;
    g_animated = animated;
}
