// The common hook library of a hooks subdirectory.
#include "hook_test_support.h"

namespace {
int common_hook(platform_hook_tlv *) { return 7; }
}  // namespace

HOOK_TEST_EXPORT int common_hooks_init(void) {
    hook_test_note_init("common");
    return platform_hook_register("common_hook", common_hook);
}
