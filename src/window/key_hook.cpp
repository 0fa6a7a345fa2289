// The key hook: a message-filter hook of the calling thread that takes key presses away from
// dialog boxes and posts them to the dialog's parent. One hook for the library, counted.
#include <cstdint>

#include "korvel/window.h"
#include "platform/plat.h"
#include "platform/plat_mdi.h"
#include "platform/plat_messages.h"
#include "runtime/lifetime_internal.h"

namespace korvel {
namespace {

// Meant for the thread that runs the dialogs, so not locked.
plat::HHOOK gHook = nullptr;
int gHookUsers = 0;

}  // namespace

std::intptr_t KORVEL_STDCALL KeyHookProc(int code, std::uintptr_t wParam, std::intptr_t lParam) {
    if (code < 0) return plat::CallNextHookEx(gHook, code, wParam, lParam);
    const auto* msg = reinterpret_cast<const plat::MSG*>(lParam);
    if (code == plat::MSGF_DIALOGBOX && msg != nullptr && msg->message == plat::WM_KEYDOWN) {
        plat::PostMessageA(plat::GetParent(msg->hwnd), KeyForwardMessage, msg->wParam, msg->lParam);
        return 1;
    }
    return 0;
}

void* InstallKeyHook(u32) {
    if (gHook != nullptr) {
        ++gHookUsers;
        return gHook;
    }
    gHook = plat::SetWindowsHookExA(plat::WH_MSGFILTER, &KeyHookProc, detail::LibraryModule(),
                                    plat::GetCurrentThreadId());
    if (gHook != nullptr) gHookUsers = 1;
    return gHook;
}

int RemoveKeyHook(u32) {
    if (gHookUsers == 0) return 0;
    if (--gHookUsers == 0) {
        plat::UnhookWindowsHookEx(gHook);
        gHook = nullptr;
    }
    return 1;
}

}  // namespace korvel
