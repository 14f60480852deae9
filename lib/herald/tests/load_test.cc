// Loading the event client after the daemon initialised its platform hooks
// registers the four hooks at once. This program does not link the client: it
// loads it the way a hook-aware daemon's plug-in would.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "grapnel.h"

namespace {

int collect(const char *name, void *arg) {
    static_cast<std::set<std::string> *>(arg)->insert(name);
    return 0;
}

TEST(HeraldLoad, ConstructorRegistersTheHooksWhenHooksAreInitialised) {
    platform_hooks_init("herald-load-none");
    ASSERT_EQ(platform_hooks_initialized(), 1);
    void *lib = dlopen(HERALD_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    std::set<std::string> names;
    platform_hook_list_get(collect, &names);
    EXPECT_EQ(names,
              (std::set<std::string>{"ui_hook_event_close", "ui_hook_event_open",
                                     "ui_hook_event_setmask", "ui_hook_get_event_send_vsyslog"}));
    int found = 0;
    EXPECT_EQ(platform_hook_vcall("ui_hook_event_setmask", 1, PLATFORM_HOOK_TYPE_INT32, "pmask", 0,
                                  &found),
              0xff);
    EXPECT_EQ(found, 1);
}

}  // namespace
