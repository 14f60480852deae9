// A platform's hook library: it says the engine runs in a container and knows
// the internal addresses of the routing engines.
#include <cstdio>
#include <cstring>

#include "grapnel.h"

namespace {

int running_in_container(platform_hook_tlv *) { return 1; }

int re_address(platform_hook_tlv *args) {
    void *name = platform_hook_data_tlv_get(args, "re_name", PLATFORM_HOOK_TYPE_OPAQUE);
    void *out = platform_hook_data_tlv_get(args, "re_address_string", PLATFORM_HOOK_TYPE_PTR);
    if (name == nullptr || out == nullptr) return -1;
    const char *re = *static_cast<const char **>(name);
    char *buf = *static_cast<char **>(out);
    const int slot = std::strcmp(re, "re1") == 0 ? 5 : 4;
    std::snprintf(buf, 16, "128.0.0.%d", slot);
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int demo_hooks_init(void) {
    return platform_hook_register("running_in_container", running_in_container) |
           platform_hook_register("re_address", re_address);
}
