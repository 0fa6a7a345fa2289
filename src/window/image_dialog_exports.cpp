// Entry points of the image file dialogs.
#include "korvel/image_dialog.h"

// The hook is a standard-call procedure; on 32-bit Windows its symbol gets the plain name the
// export table refers to, without the "@16" decoration.
#if defined(_WIN32) && defined(__i386__)
#define KV_PLAIN_SYMBOL(name) __asm__("_" #name)
#else
#define KV_PLAIN_SYMBOL(name)
#endif

using namespace korvel;

extern "C" {

int kv_ImageFileDialog(void* ofn, int open, cImageFilterManager* manager, u32* filterID, int kind) {
    return ImageFileDialog(ofn, open, manager, filterID, kind);
}

std::uintptr_t KORVEL_STDCALL kv_ImageFileDialogHook(void* dialog, u32 message, std::uintptr_t wParam,
                                                     std::intptr_t lParam) KV_PLAIN_SYMBOL(kv_ImageFileDialogHook);
std::uintptr_t KORVEL_STDCALL kv_ImageFileDialogHook(void* dialog, u32 message, std::uintptr_t wParam,
                                                     std::intptr_t lParam) {
    return ImageFileDialogHook(dialog, message, wParam, lParam);
}

}  // extern "C"
