// The sound filter objects as the managers see them: the leading slots of the sound filter base
// class, in their fixed order, and its two formats (korvel/sound.h). Plug-ins build the objects
// (from that base class); the managers only call these slots. Image filter objects are
// cImageFilter (korvel/imagefile.h).
#pragma once

#include "korvel/abi.h"
#include "korvel/sound.h"

namespace korvel {

class cInputStream;

namespace detail {

// The sound filter objects: their table and fields are public (korvel/sound.h).
using WaveFormat = korvel::WaveFormat;
using SoundFilterSlots = korvel::cSoundFilterSlots;

}  // namespace detail
}  // namespace korvel
