// Guarded dynamic loading with real libraries and real signals.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "loadguard.h"

namespace {

// SIG_BLOCK with a null set adds nothing, so this only reads the calling thread's mask.
sigset_t current_mask() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return mask;
}

// sigset_t has no portable equality, so every signal from 1 to NSIG - 1 is compared by membership.
bool same_mask(const sigset_t &a, const sigset_t &b) {
    for (int s = 1; s < NSIG; ++s)
        if (sigismember(&a, s) != sigismember(&b, s)) return false;
    return true;
}

TEST(Loadguard, LoadsAndRestoresTheMask) {
    // One already-blocked signal must stay blocked: the mask is restored, not cleared.
    sigset_t usr1, before_test;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // SIGUSR1 is blocked here and the earlier mask kept in before_test, which the end of the test
    // puts back.
    pthread_sigmask(SIG_BLOCK, &usr1, &before_test);
    const sigset_t before = current_mask();
    // dlopen_immediate_or_lazy tries RTLD_NOW first, so both paths through dlopen_safe are
    // checked.
    for (void *(*load)(const char *) : {dlopen_lazy, dlopen_immediate_or_lazy}) {
        void *h = load(LG_PLAIN);
        ASSERT_NE(h, nullptr) << dlerror();
        auto answer = reinterpret_cast<int (*)()>(dlsym(h, "lg_answer"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);
        // Equal to the mask before the load, SIGUSR1 included: the wrappers put back the previous
        // mask rather than unblocking everything.
        EXPECT_TRUE(same_mask(current_mask(), before));
        dlclose(h);
    }
    pthread_sigmask(SIG_SETMASK, &before_test, nullptr);
}

// volatile sig_atomic_t, because the signal handler writes it.
volatile sig_atomic_t g_hangups = 0;
void count_hangup(int) { g_hangups = g_hangups + 1; }

TEST(Loadguard, HangupDuringLoadWaitsUntilTheLoadIsDone) {
    struct sigaction act = {}, old;
    act.sa_handler = count_hangup;
    sigemptyset(&act.sa_mask);
    ASSERT_EQ(sigaction(SIGHUP, &act, &old), 0);
    g_hangups = 0;
    // The library's constructor raises SIGHUP in the middle of dlopen; with SIGHUP held, the
    // signal stays pending instead of running the handler.
    void *h = dlopen_safe(LG_HUP, RTLD_NOW);
    ASSERT_NE(h, nullptr) << dlerror();
    EXPECT_EQ(*static_cast<int *>(dlsym(h, "lg_held_in_constructor")), 1);
    EXPECT_EQ(*static_cast<int *>(dlsym(h, "lg_pending_in_constructor")), 1);
    EXPECT_EQ(g_hangups, 1);  // delivered as the mask came back, before the return
    sigaction(SIGHUP, &old, nullptr);
}

TEST(Loadguard, ImmediateFallsBackToLazyAndLeavesNoError) {
    // Immediate binding fails on the undefined function, and the loader's message names it.
    ASSERT_EQ(dlopen_safe(LG_UNRESOLVED, RTLD_NOW), nullptr);
    const char *err = dlerror();
    ASSERT_NE(err, nullptr);
    EXPECT_NE(std::strstr(err, "lg_nowhere_defined"), nullptr) << err;

    // After its first attempt fails, the fallback reads and so clears that error; the lazy load
    // succeeds, so dlerror then has nothing to report.
    void *h = dlopen_immediate_or_lazy(LG_UNRESOLVED);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(dlerror(), nullptr);
    EXPECT_NE(dlsym(h, "lg_calls_nowhere"), nullptr);
}

TEST(Loadguard, MissingFileGivesTheLoadersMessage) {
    const std::string path = std::string(LG_PLAIN) + ".missing";
    EXPECT_EQ(dlopen_immediate_or_lazy(path.c_str()), nullptr);
    const char *err = dlerror();
    ASSERT_NE(err, nullptr);
    EXPECT_NE(std::strstr(err, path.c_str()), nullptr) << err;
}

TEST(Loadguard, OverlongPathIsRefusedNotCut) {
    // 1023 characters fit the buffer (the loader then fails on the name); 1024 do not.
    const std::string fits(1023, 'a'), too_long = "/" + std::string(1023, 'a');
    // A 1023-character relative name passes the length check and reaches the loader, which fails
    // with its own message.
    EXPECT_EQ(dlopen_lazy(fits.c_str()), nullptr);
    EXPECT_NE(dlerror(), nullptr);
    errno = 0;
    // 1024 characters make strnlen reach the buffer size, so dlopen_safe sets ENAMETOOLONG and
    // never calls the loader.
    EXPECT_EQ(dlopen_lazy(too_long.c_str()), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(LoadguardDeathTest, NullAndEmptyPathsEndTheProcess) {
    // Both deaths come from INSIST_ERRNO; for the empty path get_lib_path copies 0 characters, and
    // that zero makes its insist fail.
    EXPECT_DEATH(dlopen_safe(nullptr, RTLD_LAZY),
                 "^ui/lib/loadguard/corvo_dlopen:[0-9]+: insist 'path != NULL' failed: ");
    EXPECT_DEATH(dlopen_lazy(""), "^ui/lib/loadguard/corvo_dlopen:[0-9]+: insist "
                                  "'get_lib_path\\(path, modified_lib_path\\)' failed: ");
}

}  // namespace
