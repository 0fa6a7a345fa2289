// Entry points of the window utilities. The window and hook procedures keep the system's calling
// convention; their names carry no stdcall decoration so that the export table binds them like
// every other function.
#include <cstdint>

#include "korvel/window.h"
#include "window/window_internal.h"

using namespace korvel;

#if defined(_WIN32) && defined(__i386__)
#define KORVEL_PLAIN_NAME(name) __asm__("_" #name)
#else
#define KORVEL_PLAIN_NAME(name)
#endif

extern "C" {

std::intptr_t KORVEL_STDCALL kv_WorldWindowProc(void* window, u32 message, std::uintptr_t wParam,
                                                std::intptr_t lParam) KORVEL_PLAIN_NAME(kv_WorldWindowProc);
std::intptr_t KORVEL_STDCALL kv_KeyHookProc(int code, std::uintptr_t wParam, std::intptr_t lParam)
    KORVEL_PLAIN_NAME(kv_KeyHookProc);

std::intptr_t KORVEL_STDCALL kv_WorldWindowProc(void* window, u32 message, std::uintptr_t wParam,
                                                std::intptr_t lParam) {
    return WorldWindowProc(window, message, wParam, lParam);
}
std::intptr_t KORVEL_STDCALL kv_KeyHookProc(int code, std::uintptr_t wParam, std::intptr_t lParam) {
    return KeyHookProc(code, wParam, lParam);
}
void* kv_InstallKeyHook(u32 unused) { return InstallKeyHook(unused); }
int kv_RemoveKeyHook(u32 unused) { return RemoveKeyHook(unused); }
void* kv_SetWorldCursor(SpriteWorld* w, void* cursor) { return SetWorldCursor(w, cursor); }
void kv_BeginBusyCursor(SpriteWorld* w) { BeginBusyCursor(w); }
void kv_EndBusyCursor(SpriteWorld* w) { EndBusyCursor(w); }

}  // extern "C"

bool korvel::detail::IsWorldWindowProc(const void* procedure) {
    return procedure != nullptr && (procedure == reinterpret_cast<const void*>(&WorldWindowProc) ||
                                    procedure == reinterpret_cast<const void*>(&kv_WorldWindowProc));
}
