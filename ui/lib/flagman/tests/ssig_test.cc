// Pid files, signalling and stopping with real child processes.
#include <sys/stat.h>

#include <chrono>

#include "ssig_support.h"

namespace {

using namespace ssig_test;

// Each content is written to the same file, so the path is the same on every pass. It is read once
// with reporting on. Each error case is then read again with the third argument true, and that
// read must give 0 with nothing reported. Content that parses to 2, or that is empty and parses to
// 0, fails the small-pid check and is reported with its value. "2147483647", the largest int, is
// accepted.
TEST_F(SsigTest, PidFileContents) {
    const struct {
        const char *content;
        pid_t pid;
        const char *error;  // printf form with the path, or nullptr
    } cases[] = {
        {"  1234\n", 1234, nullptr},
        {"\t77", 77, nullptr},
        {"1234 trailing words\n", 1234, nullptr},
        {"2147483647", 2147483647, nullptr},
        {"12a4", 0, "error: pid file %s mangled"},
        {"-5", 0, "error: pid file %s mangled"},
        {"4294967297", 0, "error: pid file %s mangled"},  // would wrap to 1
        {"99999999999999999999", 0, "error: pid file %s mangled"},
        {"2", 0, "error: pid in file %s unreasonably small (2)"},
        {"", 0, "error: pid in file %s unreasonably small (0)"},
    };
    // Reports are cleared for each case, so reported() only sees the lines this case produced.
    for (const auto &c : cases) {
        reports().clear();
        const std::string path = write_file("case.pid", c.content);
        EXPECT_EQ(ssig_read_pidfile("casetest", path.c_str(), false, false), c.pid) << c.content;
        if (c.error != nullptr) {
            char want[1024];
            // The error form holds one %s and is filled with this case's path, giving for example
            // "error: pid file <prefix>/case.pid mangled".
            std::snprintf(want, sizeof want, c.error, path.c_str());
            EXPECT_TRUE(reported(want)) << c.content << "\n" << all_reports();
            reports().clear();
            EXPECT_EQ(ssig_read_pidfile("casetest", path.c_str(), true, false), 0);
            EXPECT_TRUE(reports().empty()) << all_reports();  // quiet
        }
    }
}

// These are paths that cannot hold a pid, and every one returns 0. A call with no name and no path
// gives the "UNNAMED" trace. A missing file gives a trace, and a directory or a link to a FIFO
// gives an error.
TEST_F(SsigTest, PidFileThatIsNotAFile) {
    EXPECT_EQ(ssig_read_pidfile(nullptr, nullptr, false, true), 0);
    EXPECT_TRUE(reported("trace: UNNAMED does not have a pidfile")) << all_reports();
    const std::string missing = prefix() + "/missing.pid";
    EXPECT_EQ(ssig_read_pidfile("d", missing.c_str(), false, true), 0);
    EXPECT_TRUE(reported("trace: d pid file does not exist")) << all_reports();

    // A directory, and a link to a FIFO (opening that must not block).
    const std::string dir = prefix() + "/dir.pid", fifo = prefix() + "/fifo",
                      link = prefix() + "/link.pid";
    // The result of mkdir is not checked. The ASSERTs on the FIFO and the link stop the test if
    // those cannot be made.
    mkdir(dir.c_str(), 0755);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
    EXPECT_EQ(ssig_read_pidfile("d", dir.c_str(), false, false), 0);
    EXPECT_TRUE(reported("error: " + dir + " is not a regular file")) << all_reports();
    // The link points to a FIFO, and the test expects the regular-file error under the link's own
    // path, not the target's.
    EXPECT_EQ(ssig_read_pidfile("d", link.c_str(), false, false), 0);
    EXPECT_TRUE(reported("error: " + link + " is not a regular file")) << all_reports();
}

// When no process locks the pid file, 0 is returned and a trace is reported, even though the file
// holds a pid. A Daemon holds an exclusive flock on its pid file, so reading that file gives the
// pid the Daemon wrote.
TEST_F(SsigTest, LockTellsALiveDaemonFromALeftoverFile) {
    const std::string stale = write_file("stale.pid", "4321\n");
    EXPECT_EQ(ssig_read_pidfile("staled", stale.c_str(), true, true), 0);
    EXPECT_TRUE(reported("trace: staled does not have a lock on the pid file")) << all_reports();
    // The trial lock is gone again.
    const int fd = open(stale.c_str(), O_RDONLY);
    // A non-blocking exclusive lock can only succeed here if ssig_read_pidfile released the trial
    // lock it took.
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);

    const std::string live = prefix() + "/live.pid";
    // The constructor blocks on the ready pipe, so the pid file is already locked and written
    // before it is read below.
    Daemon d(live);
    EXPECT_EQ(ssig_read_pidfile("lived", live.c_str(), true, true), d.pid());
}

// The sentinel 99s show that the outputs are overwritten. The function returns 1 when the path
// exists and 0 when it does not, and null outputs are accepted. A regular file gives kind 1 and
// its size, here 5. A link that is not followed gives kind 2 and size 0, and a directory gives
// kind 0.
TEST_F(SsigTest, ModeAndSize) {
    const std::string file = write_file("sized", "12345");
    const std::string link = prefix() + "/sized.link";
    symlink(file.c_str(), link.c_str());
    uint64_t size = 99;
    int kind = 99;
    EXPECT_EQ(ssig_getmodesize(file.c_str(), false, &size, &kind), 1);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(ssig_getmodesize(link.c_str(), true, &size, &kind), 1);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(ssig_getmodesize(link.c_str(), false, &size, &kind), 1);  // followed
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(ssig_getmodesize(prefix().c_str(), false, nullptr, &kind), 1);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(ssig_getmodesize((prefix() + "/none").c_str(), false, nullptr, nullptr), 0);
}

// A pid that no process has: a child that has been reaped.
pid_t gone_pid() {
    // The child exits at once and is reaped by waitpid, so its pid names no process unless the
    // system hands it out again.
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// Pids of 0 or below return 1 without any report. kill() with 0 or a negative pid would reach a
// process group or every process.
TEST_F(SsigTest, SendRefusesPidsBelowOne) {
    for (pid_t pid : {0, -1, -12345}) EXPECT_EQ(ssig_send(pid, "x", 0, 3, true, "x"), 1);
    EXPECT_TRUE(reports().empty()) << all_reports();
}

// Signal 0 to a live daemon returns 0 and reports both a trace and a level-4 status line. A
// vanished pid also returns 0, whatever the fifth argument is, and a warning naming the pid, the
// label and the daemon is expected.
TEST_F(SsigTest, SendReportsEachOutcome) {
    Daemon d(prefix() + "/send.pid");
    EXPECT_EQ(ssig_send(d.pid(), "sendd", 0, 4, false, "sendd"), 0);
    const std::string pid = std::to_string(d.pid());
    EXPECT_TRUE(reported("trace: daemon: signal: sendd sig0 -> " + pid));
    EXPECT_TRUE(reported("status4: signaling 'sendd', pid " + pid +
                         ", signal 0, status 0 with notification errors disabled"));

    const pid_t gone = gone_pid();
    EXPECT_EQ(ssig_send(gone, "gone", SIGTERM, 4, false, "goned"), 0);
    EXPECT_EQ(ssig_send(gone, "gone", SIGTERM, 4, true, "goned"), 0);
    EXPECT_TRUE(
        reported("warning: non-existant process " + std::to_string(gone) + ", gone (goned)"))
        << all_reports();
}

TEST_F(SsigTest, SendWithoutPermissionFailsWhenNotifying) {
    // Root is needed so that the forked child can drop to uid 65534, after which it may not signal
    // the daemon, which stays as root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to signal from another user's process";
    Daemon d(prefix() + "/perm.pid");
    const pid_t target = d.pid();
    // Buffers are flushed first so that output pending before the fork is not written by both
    // processes.
    fflush(nullptr);
    const pid_t child = fork();
    // The check runs in a child because setuid cannot be undone. The child's reports go to its own
    // copy of the vector, so the result comes back only as the exit code. That code is 0 only if
    // the quiet send returned 0, the notifying send returned 1, and the permission error was
    // reported.
    if (child == 0) {
        if (setuid(65534) != 0) _exit(3);
        reports().clear();
        const int quiet = ssig_send(target, "permd", SIGTERM, 0, false, "permd");
        const int loud = ssig_send(target, "permd", SIGTERM, 0, true, "permd");
        const bool said = reported("error: could not signal(" + std::to_string(SIGTERM) + ") pid " +
                                   std::to_string(target) + ": permission denied");
        _exit(quiet == 0 && loud == 1 && said ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Both refused sends must leave the daemon running.
    EXPECT_TRUE(d.alive());
}

// This daemon ignores SIGTERM, so ssig_die_hard_pid has to go through waiting, a second terminate
// signal and then a kill. It still returns 0 once the process is gone.
TEST_F(SsigTest, DieHardEscalatesToKill) {
    Daemon d(prefix() + "/stubborn.pid", /*ignore_term=*/true);
    const std::string pid = std::to_string(d.pid());
    EXPECT_EQ(ssig_die_hard_pid(d.pid(), SIGTERM, 3, 4, false), 0);
    EXPECT_FALSE(d.alive());
    const std::vector<std::string> want = {
        "progress: pid " + pid + " signalled but still running, waiting 2 seconds more\n",
        "progress: pid " + pid + " still running, sending another terminate signal\n",
        "progress: pid " + pid + " still running, sending a kill signal\n"};
    // Comparing the whole vector also checks the order of the progress lines and that no other
    // report was made.
    EXPECT_EQ(reports(), want);
}

// A third argument of 0 returns 1 and leaves the daemon alive. Pid -1 returns 1. A pid with no
// process returns 0.
TEST_F(SsigTest, DieHardEdges) {
    Daemon d(prefix() + "/edges.pid");
    EXPECT_EQ(ssig_die_hard_pid(d.pid(), SIGTERM, 0, 5, false), 1);  // no attempt at all
    EXPECT_TRUE(d.alive());
    EXPECT_EQ(ssig_die_hard_pid(-1, SIGTERM, 3, 5, false), 1);
    EXPECT_EQ(ssig_die_hard_pid(gone_pid(), SIGTERM, 3, 5, false), 0);  // already gone
    reports().clear();
    // This daemon does not ignore SIGTERM. With the last argument true it must be stopped within
    // three seconds and without a single report.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ssig_die_hard_pid(d.pid(), SIGTERM, 3, 5, true), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(reports().empty()) << all_reports();
}

// An unknown tag returns 1. A known tag whose pid file is not locked by any process returns 5, the
// third argument, and reports a "no pid" status at level 2, the fourth.
TEST_F(SsigTest, DaemonSendByTag) {
    EXPECT_EQ(ssig_dae_send("nobody", SIGTERM, 5, 2, nullptr, true), 1);
    add_record("nopidd", prefix() + "/nopid.pid");
    EXPECT_EQ(ssig_dae_send("nopidd", SIGTERM, 5, 2, nullptr, true), 5);
    EXPECT_TRUE(
        reported("status2: cannot signal 'nopidd', signal " + std::to_string(SIGTERM) + ", no pid"))
        << all_reports();

    const std::string pidfile = prefix() + "/byteg.pid";
    Daemon d(pidfile);
    add_record("bytag", pidfile);
    EXPECT_EQ(ssig_dae_send("bytag", SIGTERM, 5, 2, nullptr, true), 0);
    // Polls up to 100 times at 20 ms, about two seconds, so the reaper has time to collect the
    // daemon after SIGTERM.
    for (int i = 0; i < 100 && d.alive(); ++i) usleep(20 * 1000);
    EXPECT_FALSE(d.alive());
}

// A null record gives 0, and a pid stored in the table is returned without any pid file. A foreign
// daemon's pid file is read even though it is not locked. The same content for one of our own
// daemons gives 0, because no process holds its lock.
TEST_F(SsigTest, RequestPidFromTableOrPidFile) {
    EXPECT_EQ(ssig_request_pid(nullptr, nullptr), 0);
    add_record("known", "", "/bin/sh", 0, 0, 4242);
    EXPECT_EQ(ssig_request_pid(daemon_control_find("known"), nullptr), 4242);

    // A foreign daemon does not lock its pid file.
    add_record("foreignd", write_file("foreign.pid", "5151\n"), "/bin/sh", 1);
    EXPECT_EQ(ssig_request_pid(daemon_control_find("foreignd"), nullptr), 5151);
    add_record("ownd", write_file("own.pid", "5151\n"));
    EXPECT_EQ(ssig_request_pid(daemon_control_find("ownd"), nullptr), 0);

    // The routing daemon of a logical router has a pid file of its own.
    add_record("navd", "");
    // For a logical router the pid file is var/run/<tag>_<name>.pid under the prefix, so tag navd
    // with name lr1 gives navd_lr1.pid.
    Daemon lr(prefix() + "/var/run/navd_lr1.pid");
    EXPECT_EQ(ssig_request_pid(daemon_control_find("navd"), "lr1"), lr.pid());
    EXPECT_TRUE(reported("trace: 'lr1' pid file is " + prefix() + "/var/run/navd_lr1.pid"));
    // An empty name, or one containing a slash, returns 0 instead of building a path from it.
    for (const char *bad : {"", "../lr1", "a/b"})
        EXPECT_EQ(ssig_request_pid(daemon_control_find("navd"), bad), 0) << bad;
}

}  // namespace
