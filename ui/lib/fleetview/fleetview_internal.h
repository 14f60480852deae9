// Pieces shared by the multi-chassis helpers.
#pragma once

namespace fleetview {

// An int kernel variable; false when it cannot be read.
bool read_sysctl_int(const char *name, int *value);
// 1 when the kernel variable reads as 1.
int sysctl_is_one(const char *name);

}  // namespace fleetview
