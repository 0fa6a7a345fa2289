// Content queries: the bounding box of the visible pixels and the blank test.
#include "surface/surface_classes.h"

namespace korvel {

int cSurfaceImpl::GetContentRect(i32*) { return 0; }
int cSurfaceImpl::IsBlank() { return 0; }

}  // namespace korvel
