// Entry point numbers that exist for callers and plug-ins to import but have no known behaviour
// here. A module that imports a number the library lacks does not load at all, so each of them has
// a body: it takes nothing, returns 0 and names its number once on the debugger output, so that a
// caller that does reach one can be found.
#include <atomic>
#include <cstdio>

#include "platform/plat.h"

namespace {

std::atomic<bool> g_reported[826];

int Unassigned(int number) {
    if (!g_reported[number].exchange(true, std::memory_order_relaxed)) {
        char text[80];
        std::snprintf(text, sizeof text, "Korvel: entry point %d called; it does nothing and returns 0\n", number);
        plat::OutputDebugStringA(text);
    }
    return 0;
}

}  // namespace

#define KORVEL_UNASSIGNED(n) \
    extern "C" int kv_Unassigned_##n() { return Unassigned(n); }

KORVEL_UNASSIGNED(28)
KORVEL_UNASSIGNED(30)
KORVEL_UNASSIGNED(68)
KORVEL_UNASSIGNED(328)
KORVEL_UNASSIGNED(409)
KORVEL_UNASSIGNED(410)
KORVEL_UNASSIGNED(465)
KORVEL_UNASSIGNED(466)
KORVEL_UNASSIGNED(474)
KORVEL_UNASSIGNED(475)
KORVEL_UNASSIGNED(477)
KORVEL_UNASSIGNED(478)
KORVEL_UNASSIGNED(500)
KORVEL_UNASSIGNED(514)
KORVEL_UNASSIGNED(517)
KORVEL_UNASSIGNED(533)
KORVEL_UNASSIGNED(548)
KORVEL_UNASSIGNED(564)
KORVEL_UNASSIGNED(566)
KORVEL_UNASSIGNED(570)
KORVEL_UNASSIGNED(576)
KORVEL_UNASSIGNED(581)
KORVEL_UNASSIGNED(600)
KORVEL_UNASSIGNED(636)
KORVEL_UNASSIGNED(641)
KORVEL_UNASSIGNED(642)
KORVEL_UNASSIGNED(725)
KORVEL_UNASSIGNED(726)
KORVEL_UNASSIGNED(730)
KORVEL_UNASSIGNED(752)
KORVEL_UNASSIGNED(754)
KORVEL_UNASSIGNED(817)
