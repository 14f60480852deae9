// Child processes: arguments, status, failed exec, redirection, capture and the
// clean slate the child starts with.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "mgdkit.h"

namespace {

// Frees the child record at scope exit, including when an ASSERT returns from the test early.
struct Child {
    child_proc *c;
    explicit Child(const char *path) : c(child_alloc(path)) {}
    ~Child() { child_free(c); }
};

// Runs "/bin/sh -c script" and waits; the child's status.
int run_sh(const char *script) {
    Child ch("/bin/sh");
    child_arg_add(ch.c, "-c");
    child_arg_add(ch.c, script);
    // Passing 1 as the fourth argument waits for the child, so the status is ready on return; -2
    // keeps a fork failure apart from any real status.
    if (child_fork(ch.c, 0, 0, 1, 0) != 0) return -2;
    return child_status(ch.c);
}

TEST(Child, ReportsExitStatusAndSignal) {
    struct Case {
        const char *script;
        int status;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -KILL $$", 128 + SIGKILL},
    };
    // A child killed by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137.
    for (const Case &c : cases) EXPECT_EQ(run_sh(c.script), c.status) << c.script;
}

TEST(Child, AFailedExecIsAnErrorWithStatus127) {
    Child ch("/nonexistent/program");
    errno = 0;
    // The exec failure reaches the parent as -1 with the child's errno, and the status reads 127.
    EXPECT_EQ(child_fork(ch.c, 0, 0, 1, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(child_status(ch.c), 127);
    EXPECT_EQ(child_status(nullptr), -1);
}

TEST(Child, ArgumentsReachTheProgramAsGiven) {
    Child ch("/bin/sh");
    child_set_xml_mode(ch.c);
    // "sh" becomes $0, so printf sees "a b", "" and "$HOME" as its arguments; each comes back
    // bracketed whole, with no splitting or expansion.
    for (const char *arg : {"-c", "printf '[%s]' \"$@\"; echo err >&2", "sh", "a b", "", "$HOME"}) {
        ASSERT_EQ(child_arg_add(ch.c, arg), 0);
    }
    ASSERT_EQ(child_fork(ch.c, 0, 0, 1, 0), 0);
    EXPECT_EQ(child_status(ch.c), 0);
    // Capture holds both standard output and standard error, in the order written.
    EXPECT_STREQ(child_output(ch.c), "[a b][][$HOME]err\n");
}

TEST(Child, RedirectsInputAndOutputToFiles) {
    char dir[] = "/tmp/mgdkit_child_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string in = std::string(dir) + "/in", out = std::string(dir) + "/out";
    std::ofstream(in) << "line one\nline two\n";
    Child ch("/bin/sh");
    child_arg_add(ch.c, "-c");
    child_arg_add(ch.c, "tr a-z A-Z; echo done >&2");
    ASSERT_EQ(child_fork(ch.c, in.c_str(), out.c_str(), 1, 0), 0);
    std::stringstream got;
    got << std::ifstream(out).rdbuf();
    // The output file receives standard error too, as the "done" line shows.
    EXPECT_EQ(got.str(), "LINE ONE\nLINE TWO\ndone\n");
    unlink(in.c_str());
    unlink(out.c_str());
    rmdir(dir);

    Child missing("/bin/true");
    // An input file that cannot be opened fails child_fork itself with ENOENT.
    EXPECT_EQ(child_fork(missing.c, "/nonexistent/input", 0, 1, 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(Child, StartsWithOnlyTheStandardDescriptors) {
    int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec on purpose
    ASSERT_GE(leaked, 3);
    std::string script = "test -e /proc/self/fd/" + std::to_string(leaked);
    // Exit status 1 means the descriptor is absent in the child, so child_fork closes descriptors
    // above the standard three.
    EXPECT_EQ(run_sh(script.c_str()), 1);
    ::close(leaked);
}

TEST(Child, WaitsLaterWhenAskedNotToWait) {
    Child ch("/bin/sh");
    child_arg_add(ch.c, "-c");
    child_arg_add(ch.c, "exit 4");
    pid_t pid = child_fork(ch.c, 0, 0, 0, 0);
    ASSERT_GT(pid, 0);
    // With the fourth argument 0, child_fork returns the pid and the status stays -1 until
    // child_wait reaps it.
    EXPECT_EQ(child_status(ch.c), -1);            // not reaped yet
    // A second fork is refused while the first child is still outstanding.
    EXPECT_EQ(child_fork(ch.c, 0, 0, 0, 0), -1);  // one child at a time
    EXPECT_EQ(child_wait(ch.c), 0);
    EXPECT_EQ(child_status(ch.c), 4);
    // Waiting again after the reap fails with ECHILD.
    EXPECT_EQ(child_wait(ch.c), -1);
    EXPECT_EQ(errno, ECHILD);

    // Freed while running: reaped, not left a zombie.
    child_proc *c = child_alloc("/bin/true");
    pid_t running = child_fork(c, 0, 0, 0, 0);
    ASSERT_GT(running, 0);
    child_free(c);
    // ECHILD here shows child_free waited for the running child itself.
    EXPECT_EQ(::waitpid(running, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(Child, CaptureKeepsTheFirst64KiBAndStillEnds) {
    Child ch("/bin/sh");
    child_set_xml_mode(ch.c);
    child_arg_add(ch.c, "-c");
    child_arg_add(ch.c, "head -c 200000 /dev/zero | tr '\\0' x");
    ASSERT_EQ(child_fork(ch.c, 0, 0, 1, 0), 0);
    EXPECT_EQ(child_status(ch.c), 0);
    // Of 200000 characters only the first 64 KiB are kept, yet the child still exits with status
    // 0.
    EXPECT_EQ(std::string(child_output(ch.c)), std::string(64 * 1024, 'x'));
}

}  // namespace
