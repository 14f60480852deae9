// Loading the library makes the platform hooks of the "sys-util" group available
// to it and to the peer operations.
#include "grapnel.h"

namespace {

__attribute__((constructor)) void fleetview_load_init() { platform_hooks_init("sys-util"); }

}  // namespace
