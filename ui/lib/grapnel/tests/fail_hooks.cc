// A hook library whose initialisation registers a hook and then fails.
#include "hook_test_support.h"

namespace {
int fail_registered(platform_hook_tlv *) { return 3; }
}  // namespace

HOOK_TEST_EXPORT int fail_hooks_init(void) {
    hook_test_note_init("fail");
    platform_hook_register("fail_registered", fail_registered);
    return 1;
}
