// MCI on Windows: winmm's own command interface; the structures of plat_mci.h have its layout.
// plat_mci.h comes first: <mmsystem.h> defines its constant names as macros.
#include "platform/plat_mci.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>

#include <cstddef>

static_assert(sizeof(plat::MCI_OPEN_PARMSA) == sizeof(::MCI_OPEN_PARMSA));
static_assert(offsetof(plat::MCI_OPEN_PARMSA, lpstrElementName) == offsetof(::MCI_OPEN_PARMSA, lpstrElementName));
static_assert(sizeof(plat::MCI_PLAY_PARMS) == sizeof(::MCI_PLAY_PARMS));
static_assert(sizeof(plat::MCI_SEEK_PARMS) == sizeof(::MCI_SEEK_PARMS));
static_assert(sizeof(plat::MCI_STATUS_PARMS) == sizeof(::MCI_STATUS_PARMS));
static_assert(sizeof(plat::MCI_SET_PARMS) == sizeof(::MCI_SET_PARMS));

namespace plat {

MCIERROR mciSendCommandA(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR param) {
    return ::mciSendCommandA(device, message, flags, param);
}

}  // namespace plat
