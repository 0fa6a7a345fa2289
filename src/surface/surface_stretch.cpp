// Stretching a rectangle of one surface onto a rectangle of another: point sampling and the
// weighted resampling filter.
#include "surface/surface_classes.h"

namespace korvel {

int cSurfaceImpl::Stretch(cSurfaceImpl*, i32, i32, i32, i32, i32, i32, i32, i32, u32, u32, u32, u32) { return 0; }

}  // namespace korvel
