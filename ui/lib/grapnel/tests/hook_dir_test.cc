// Finding, loading and initialising real hook libraries in a hooks directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "grapnel.h"
#include "hook_test_support.h"
#include "hook_tree.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Names reported by the test libraries' initialisations, in the order they arrived; SetUp clears
// it, and so does any test before a second initialisation.
std::vector<std::string> g_inits;

// Every test library reports its initialisation here.
int note_init(platform_hook_tlv *args) {
    // The entry is asked for as a string, and the pointer it gives back points at the stored const
    // char *, so it is dereferenced once; a report without "who" is recorded as "?".
    void *who = platform_hook_data_tlv_get(args, "who", PLATFORM_HOOK_TYPE_STRING);
    g_inits.push_back(who != nullptr ? *static_cast<const char **>(who) : "?");
    return 0;
}

// Each test starts with the process-wide registry already initialised from an empty subdirectory,
// so the note hook can be registered; TearDown resets the only-common flag so one test's setting
// never reaches the next.
class HookDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry must exist before the note hook can be registered.
        hook_tree::subdir("empty");
        // 1 means the subdirectory was found and read, even though it holds no library.
        ASSERT_EQ(platform_hooks_init("empty"), 1);
        ASSERT_EQ(platform_hook_register(HOOK_TEST_NOTE_INIT, note_init), 0);
        // Cleared after registering, so only initialisations from the test's own directory are
        // counted.
        g_inits.clear();
    }
    void TearDown() override { platform_hook_set_need_only_common_hooks(0); }

    // Gives a file a library's name but not a library's content, to provoke the "Couldn't open"
    // message.
    static void write_text(const std::string &path) { std::ofstream(path) << "not a library\n"; }
};

// Tells whether name is registered through the flag platform_hook_call fills via its third
// argument; the call passes no argument list.
bool has_hook(const char *name) {
    int found = 0;
    platform_hook_call(name, nullptr, &found);
    return found == 1;
}

TEST_F(HookDirectory, LoadsCommonFirstThenEachHookLibrary) {
    const std::string dir = hook_tree::subdir("mixed");
    hook_tree::place(dir, HOOK_COMMON, "libcommon_hooks.so");
    hook_tree::place(dir, HOOK_ABC, "libabc_hooks.so");
    hook_tree::place(dir, HOOK_FAIL, "libfail_hooks.so");
    hook_tree::place(dir, HOOK_NOINIT, "libnoinit_hooks.so");
    // Each of these would make a message if it were tried.
    for (const char *skipped :
         {".libx_hooks.so", "readme", "lib_hooks.so", "libxcommon_hooks.so", "libabc_hooks.so.1"})
        hook_tree::place(dir, HOOK_NOINIT, skipped);
    // The skipped names above are copies of the library without an init function, so trying any of
    // them would add a "Couldn't load" line and break the count of three lines below.
    write_text(dir + "/libbroken_hooks.so");

    CaptureStderr();
    EXPECT_EQ(platform_hooks_init("mixed"), 1);
    const std::string err = GetCapturedStderr();

    // Only the common library's place is fixed, so the rest are compared after sorting.
    ASSERT_FALSE(g_inits.empty());
    EXPECT_EQ(g_inits.front(), "common");
    std::vector<std::string> sorted(g_inits.begin(), g_inits.end());
    std::sort(sorted.begin(), sorted.end());
    // "fail" appears because its init reported itself before failing; "noinit" never does, having
    // no init function.
    EXPECT_EQ(sorted, (std::vector<std::string>{"abc", "common", "fail"}));
    // 7 is what the common library's hook returns, which proves the hook was registered.
    EXPECT_EQ(platform_hook_call("common_hook", nullptr, nullptr), 7);
    EXPECT_TRUE(has_hook("abc_record"));
    EXPECT_EQ(platform_hook_call("fail_registered", nullptr, nullptr), 3);  // stays registered

    // The broken file's line is matched only up to the colon, since the rest is the loader's own
    // reason.
    const std::vector<std::string> want = {
        "Couldn't load lib \"" + dir +
            "/libnoinit_hooks.so\": Unable to find function noinit_hooks_init in library.\n",
        "Couldn't load lib \"" + dir + "/libfail_hooks.so\": failure\n",
        "Couldn't open lib \"" + dir + "/libbroken_hooks.so\": "};
    for (const auto &line : want) EXPECT_NE(err.find(line), std::string::npos) << line << err;
    // Exactly three lines: one per failing library, and none from the skipped names.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;

    // Initialised once: a second call loads nothing and says nothing.
    g_inits.clear();
    CaptureStderr();
    EXPECT_EQ(platform_hooks_init("mixed"), 1);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_TRUE(g_inits.empty());
}

TEST_F(HookDirectory, OnlyTheCommonLibraryWhenAsked) {
    const std::string dir = hook_tree::subdir("onlycommon");
    hook_tree::place(dir, HOOK_COMMON, "libcommon_hooks.so");
    hook_tree::place(dir, HOOK_NOINIT, "libnoinit_hooks.so");
    // Set before initialisation, so only libcommon_hooks.so is loaded and the init-less library is
    // never tried or reported.
    platform_hook_set_need_only_common_hooks(1);
    CaptureStderr();
    EXPECT_EQ(platform_hooks_init("onlycommon"), 1);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(g_inits, std::vector<std::string>{"common"});
    // Recorded as initialised: clearing the flag does not load the rest later.
    platform_hook_set_need_only_common_hooks(0);
    CaptureStderr();
    EXPECT_EQ(platform_hooks_init("onlycommon"), 1);
    EXPECT_EQ(GetCapturedStderr(), "");
}

// A missing subdirectory gives 0 and is not recorded as initialised, so the later call with the
// directory in place still loads it.
TEST_F(HookDirectory, MissingSubdirectoryIsTriedAgainLater) {
    EXPECT_EQ(platform_hooks_init("later"), 0);
    // A null subdirectory name also gives 0.
    EXPECT_EQ(platform_hooks_init(nullptr), 0);
    hook_tree::place(hook_tree::subdir("later"), HOOK_ABC, "libabc_hooks.so");
    EXPECT_EQ(platform_hooks_init("later"), 1);
    EXPECT_EQ(g_inits, std::vector<std::string>{"abc"});
}

}  // namespace
