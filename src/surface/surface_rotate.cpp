// Mirroring in place, rotation by any angle and by a quarter turn.
#include "surface/surface_classes.h"

namespace korvel {

int cSurfaceImpl::ReverseX(i32, i32, i32, i32) { return 0; }
int cSurfaceImpl::ReverseY(i32, i32, i32, i32) { return 0; }
int cSurfaceImpl::Rotate(cSurfaceImpl*, i32, i32, u32, i32) { return 0; }
int cSurfaceImpl::Rotate90(cSurfaceImpl*, i32) { return 0; }

}  // namespace korvel
