// A platform hook library: counts and records the arguments it is called with.
#include <cstring>

#include "hook_test_support.h"

namespace {

int abc_count(platform_hook_tlv *args) {
    int n = 0;
    while (args[n].tlv_type != PLATFORM_HOOK_TYPE_END) ++n;
    return n;
}

// Copies every entry into the record that the argument "out" points to.
int abc_record(platform_hook_tlv *args) {
    void *where = platform_hook_data_tlv_get(args, "out", PLATFORM_HOOK_TYPE_PTR);
    if (where == nullptr) return -1;
    auto *out = static_cast<hook_test_record *>(*static_cast<void **>(where));
    out->count = 0;
    for (int i = 0; args[i].tlv_type != PLATFORM_HOOK_TYPE_END && i < 16; ++i) {
        std::memcpy(&out->entries[i], &args[i], sizeof args[i]);
        ++out->count;
    }
    return out->count;
}

}  // namespace

HOOK_TEST_EXPORT int abc_hooks_init(void) {
    hook_test_note_init("abc");
    return platform_hook_register("abc_count", abc_count) |
           platform_hook_register("abc_record", abc_record);
}
