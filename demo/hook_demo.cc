// Loads the hook libraries of one subdirectory and calls hooks by name, the way
// the daemons' libraries do.
#include <cstdio>

#include "grapnel.h"

namespace {

int show(const char *name, void *) {
    std::printf("  registered: %s\n", name);
    return 0;
}

// found tells a missing hook from one that returns 0, so the two cases print differently.
void ask(const char *name) {
    int found = 0;
    const int result = platform_hook_call(name, nullptr, &found);
    if (found)
        std::printf("%s: hook says %d\n", name, result);
    else
        std::printf("%s: no hook, built-in default\n", name);
}

}  // namespace

int main(int argc, char **argv) {
    // Without an argument the sys-util subdirectory is used; a false result from
    // platform_hooks_init ends with status 1.
    const char *subdir = argc > 1 ? argv[1] : "sys-util";
    if (!platform_hooks_init(subdir)) {
        std::printf("no hooks directory for \"%s\"\n", subdir);
        return 1;
    }
    std::printf("hook libraries of \"%s\" loaded\n", subdir);
    platform_hook_list_get(show, nullptr);
    ask("running_in_container");
    ask("zeta_is_fips");
    char address[16] = "";
    int found = 0;
    // Two arguments, each given as type, name and value; address holds 16 bytes, and its text is
    // printed only when found is set.
    platform_hook_vcall("re_address", 2, PLATFORM_HOOK_TYPE_OPAQUE, "re_name", "re1",
                        PLATFORM_HOOK_TYPE_PTR, "re_address_string", address, &found);
    std::printf("re_address(re1): %s\n", found ? address : "(no hook)");
    return 0;
}
