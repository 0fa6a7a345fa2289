// DirectDraw objects belong to the thread that made them. No DirectDraw surface class exists
// yet, so there is nothing to release and the driver is never usable.
#include "runtime/thread_hooks.h"
#include "surface/surface_classes.h"

namespace korvel::detail {

void ReleaseThreadDirectDraw() {}

bool IsDirectDrawUsable() { return false; }

}  // namespace korvel::detail
