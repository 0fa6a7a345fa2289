// The window procedure of display-world windows.
#include <algorithm>
#include <cctype>
#include <cstdint>

#include "korvel/bank.h"
#include "korvel/window.h"
#include "korvel/world.h"
#include "platform/plat.h"
#include "platform/plat_cursor.h"
#include "platform/plat_display.h"
#include "platform/plat_draw.h"
#include "platform/plat_mdi.h"
#include "platform/plat_messages.h"
#include "world/bankset_internal.h"
#include "world/display_world_internal.h"

namespace korvel {
namespace {

constexpr plat::DWORD kClientStyle = 0x52300000;  // child, visible, clip children, both scroll bars
constexpr int kClientWidth = 600, kClientHeight = 400;
constexpr plat::UINT kClientId = 1;
constexpr plat::UINT kFirstChildId = 50;

plat::HWND Wnd(void* p) { return static_cast<plat::HWND>(p); }

bool IsFrame(u16 flags) { return (flags & (WORLD_FRAME | WORLD_MDI_CHILD)) == WORLD_FRAME; }
bool IsMdiChild(u16 flags) { return (flags & (WORLD_FRAME | WORLD_MDI_CHILD)) == WORLD_MDI_CHILD; }

bool ParentIsMdiClient(plat::HWND window) {
    plat::HWND parent = plat::GetParent(window);
    if (parent == nullptr) return false;
    char name[16] = {};
    plat::GetClassNameA(parent, name, sizeof name);
    const char* expected = "mdiclient";
    for (int i = 0;; ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != expected[i]) return false;
        if (expected[i] == '\0') return true;
    }
}

plat::LRESULT DefaultProcessing(SpriteWorld* world, plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                                plat::LPARAM lParam) {
    if (world != nullptr) {
        const u16 flags = world->windowFlags;
        if (IsFrame(flags)) return plat::DefFrameProcA(window, Wnd(world->mdiClient), message, wParam, lParam);
        if (IsMdiChild(flags)) return plat::DefMDIChildProcA(window, message, wParam, lParam);
    } else if (ParentIsMdiClient(window)) {
        return plat::DefMDIChildProcA(window, message, wParam, lParam);
    }
    return plat::DefWindowProcA(window, message, wParam, lParam);
}

SpriteWorld* WorldOf(plat::HWND window) { return static_cast<SpriteWorld*>(FindWorldByWindow(window)); }

// The world in the creation record: every window made for a world gets an MDI child creation
// record whose last field is the world, and MDI children get the same from the system.
SpriteWorld* CreationWorld(plat::LPARAM lParam) {
    const auto* create = reinterpret_cast<const plat::CREATESTRUCTA*>(lParam);
    if (create == nullptr || create->lpCreateParams == nullptr) return nullptr;
    const auto* mdi = static_cast<const plat::MDICREATESTRUCTA*>(create->lpCreateParams);
    // The record may come from anyone who makes a window of the class: only a world of a
    // context's list is one of ours.
    auto* world = reinterpret_cast<SpriteWorld*>(mdi->lParam);
    return detail::IsListedWorld(world) ? world : nullptr;
}

void OnCreate(SpriteWorld* world, plat::HWND window) {
    world->window = window;
    if (!IsFrame(world->windowFlags)) return;
    plat::CLIENTCREATESTRUCT client{nullptr, kFirstChildId};
    void* instance = world->context != nullptr ? world->context->instance : nullptr;
    world->mdiClient = plat::CreateWindowExA(0, "mdiclient", nullptr, kClientStyle, 0, 0, kClientWidth, kClientHeight,
                                             window, reinterpret_cast<plat::HMENU>(std::uintptr_t{kClientId}),
                                             static_cast<plat::HINSTANCE>(instance), &client);
}

// → true when the window was resized (the message is answered 0).
bool GuardSize(SpriteWorld* world, plat::HWND window, plat::LPARAM lParam) {
    if (world->context == nullptr || (world->windowFlags & (WORLD_SIZE_GUARD | WORLD_STRETCH))) {
        // The size message of the guard's own resizing.
        world->windowFlags &= static_cast<u16>(~WORLD_SIZE_GUARD);
        return false;
    }
    const i32 playWidth = world->playWidth, playHeight = world->playHeight;
    // While the world is being made its play area is not known yet.
    if (playWidth <= 0 || playHeight <= 0) return false;
    const i32 clientWidth = static_cast<i32>(lParam & 0xFFFF);
    const i32 clientHeight = static_cast<i32>((lParam >> 16) & 0xFFFF);
    i32 width = 0, height = 0;
    if (clientHeight > playHeight) {
        width = std::min(clientWidth, playWidth) + world->frameWidth;
        height = playHeight + world->frameHeight;
    } else if (clientWidth > playWidth) {
        width = playWidth + world->frameWidth;
        height = clientHeight + world->frameHeight;
    } else {
        return false;
    }
    world->windowFlags |= WORLD_SIZE_GUARD;
    plat::SetWindowPos(window, nullptr, 0, 0, width, height, plat::SWP_NOMOVE | plat::SWP_NOZORDER);
    // A resize that changes nothing sends no size message: the guard is lifted here as well.
    world->windowFlags &= static_cast<u16>(~WORLD_SIZE_GUARD);
    return true;
}

plat::LRESULT EraseBackground(SpriteWorld* world, plat::HWND window, plat::HDC dc) {
    if (plat::IsIconic(window)) return 1;
    plat::RECT box{};
    if (plat::GetClipBox(dc, &box) == plat::NULLREGION) return 1;
    if (world->displayAttached != 0 && world->displayImpl != nullptr) {
        plat::RECT client{};
        plat::GetClientRect(window, &client);
        const i32 left = std::max<i32>(box.left, client.left), top = std::max<i32>(box.top, client.top);
        const i32 right = std::min<i32>({box.right, client.right, box.left + world->playWidth});
        const i32 bottom = std::min<i32>({box.bottom, client.bottom, box.top + world->playHeight});
        if (left < right && top < bottom) RefreshRect(world, left, top, right, bottom);
    } else if (world->background != 0) {
        plat::FillRect(dc, &box, reinterpret_cast<plat::HBRUSH>(static_cast<std::uintptr_t>(world->background)));
    }
    return 1;
}

void LimitTracking(const SpriteWorld* world, plat::MINMAXINFO* info) {
    const i32 playWidth = world->playWidth, playHeight = world->playHeight;
    if (info == nullptr || (world->windowFlags & WORLD_STRETCH) || playWidth <= 0 || playHeight <= 0) return;
    const i32 width = world->frameWidth + playWidth, height = world->frameHeight + playHeight;
    info->ptMaxSize.x = std::min<plat::LONG>(info->ptMaxSize.x, width);
    info->ptMaxSize.y = std::min<plat::LONG>(info->ptMaxSize.y, height);
    info->ptMaxTrackSize.x = std::min<plat::LONG>(info->ptMaxTrackSize.x, width);
    info->ptMaxTrackSize.y = std::min<plat::LONG>(info->ptMaxTrackSize.y, height);
}

}  // namespace

std::intptr_t KORVEL_STDCALL WorldWindowProc(void* handle, u32 message, std::uintptr_t wParam, std::intptr_t lParam) {
    plat::HWND window = Wnd(handle);
    if (message == plat::WM_CREATE) {
        SpriteWorld* world = CreationWorld(lParam);
        if (world != nullptr) OnCreate(world, window);
        return DefaultProcessing(world, window, message, wParam, lParam);
    }
    SpriteWorld* world = WorldOf(window);
    switch (message) {
        case plat::WM_DESTROY:
        case plat::WM_MDIDESTROY:
            if (world == nullptr) break;
            detail::FreeWorld(world);
            return 0;
        case plat::WM_SIZE:
            if (world != nullptr && GuardSize(world, window, lParam)) return 0;
            break;
        case plat::WM_ERASEBKGND:
            if (world == nullptr || (world->windowFlags & WORLD_SYSTEM_ERASE)) break;
            return EraseBackground(world, window, reinterpret_cast<plat::HDC>(wParam));
        case plat::WM_GETMINMAXINFO:
            if (world != nullptr) LimitTracking(world, reinterpret_cast<plat::MINMAXINFO*>(lParam));
            break;
        case plat::WM_MOUSEMOVE:
            if (world == nullptr) break;
            plat::SetCursor(static_cast<plat::HCURSOR>(world->cursor));
            return 0;
        default: break;
    }
    return DefaultProcessing(world, window, message, wParam, lParam);
}

}  // namespace korvel
