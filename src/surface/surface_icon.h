// Turning a surface into a Windows icon or cursor.
#pragma once

#include "korvel/surface.h"
#include "platform/plat.h"

namespace korvel {

// An icon (hotSpot null) or a cursor with that hot spot, width x height pixels (0: the system's
// icon size), showing the whole of source centred on it: as it is when it fits, else shrunk to fit
// with its proportions kept. Pixels whose colour is keyColour (0x00BBGGRR) are transparent, and so
// is whatever the source leaves uncovered. Null on any failure, including a negative size, an empty
// source and lack of memory. The caller destroys the handle with DestroyIcon.
plat::HICON IconFromSurface(const cSurface& source, i32 width, i32 height, u32 keyColour, const plat::POINT* hotSpot);

}  // namespace korvel
