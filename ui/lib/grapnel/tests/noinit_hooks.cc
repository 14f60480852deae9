// A hook library without an initialisation function.
#include "hook_test_support.h"

HOOK_TEST_EXPORT int noinit_something(void) { return 0; }
