/// @file
/// Korvel: the runtime library of a 2D multimedia and game authoring system.
#pragma once

#include "korvel/abi.h"
#include "korvel/bank.h"
#include "korvel/compress.h"
#include "korvel/errors.h"
#include "korvel/filter.h"
#include "korvel/font.h"
#include "korvel/fill.h"
#include "korvel/handle_list.h"
#include "korvel/image.h"
#include "korvel/imagefile.h"
#include "korvel/lifetime.h"
#include "korvel/mask.h"
#include "korvel/memory.h"
#include "korvel/palette.h"
#include "korvel/stream.h"
#include "korvel/surface.h"
#include "korvel/surface_impl.h"
#include "korvel/window.h"
#include "korvel/world.h"
#include "korvel/sprite.h"

/// The address bound to an entry point number (2 to 825): a function, a method thunk with the
/// platform's member calling convention, a constructor thunk that builds in place, or exported
/// data. Null for 188, for numbers outside 2..825 and for numbers not bound.
extern "C" KORVEL_API void* KorvelEntryPoint(int ordinal);
