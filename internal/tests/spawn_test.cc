// spawn: real children, real exec. What the child sees is read back through
// /proc of the started program, and checks that must run with a process's own
// descriptors rearranged run in a forked child of the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "corvo/spawn.h"

namespace {

// Reads until end-of-file or an error other than EINTR; an interrupted read appends nothing and is
// retried.
std::string read_all(int fd) {
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Retries waitpid on EINTR; status stays -1 if waitpid fails for any other reason.
int wait_status(pid_t pid) {
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Runs `sh -c script` with its standard output on a pipe; returns what it printed.
std::string run_sh(const char *script, int *status = nullptr) {
    // The pipe is close-on-exec so the child gets only the copy spawn places on 1; -1 in stdio
    // leaves 0 and 2 as the test has them.
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    const char *argv[] = {"sh", "-c", script, nullptr};
    corvo::SpawnRequest r;
    r.path = "/bin/sh";
    r.argv = argv;
    r.stdio = {-1, out[1], -1};
    const corvo::SpawnResult res = corvo::spawn(r);
    // The test's write end must be closed before reading, or read_all would never see end-of-file
    // after the shell exits.
    close(out[1]);
    EXPECT_GT(res.pid, 0);
    EXPECT_EQ(res.exec_errno, 0);
    std::string text = read_all(out[0]);
    close(out[0]);
    const int st = wait_status(res.pid);
    if (status != nullptr) *status = st;
    return text;
}

// Checks inside a forked child report through its exit status.
#define CHILD_CHECK(cond)                                                                          \
    do {                                                                                           \
        if (!(cond)) _exit(__LINE__ % 250 + 1);                                                    \
    } while (0)

int in_child(void (*body)()) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    const int status = wait_status(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

TEST(Spawn, ChosenDescriptorsBecomeTheChildsStandardOnes) {
    int in[2], out[2], err[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const char *argv[] = {"sh", "-c", "read x; echo \"out:$x\"; echo \"err:$x\" >&2", nullptr};
    corvo::SpawnRequest r;
    r.path = "/bin/sh";
    r.argv = argv;
    // The three ends are close-on-exec in the test; spawn's dup2 onto 0..2 clears that flag only
    // for the child's copies.
    r.stdio = {in[0], out[1], err[1]};
    const corvo::SpawnResult res = corvo::spawn(r);
    ASSERT_GT(res.pid, 0);
    EXPECT_EQ(res.exec_errno, 0);
    // The test drops its copies of the child's ends so that out and err reach end-of-file once the
    // shell exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    ASSERT_EQ(write(in[1], "hello\n", 6), 6);
    close(in[1]);
    EXPECT_EQ(read_all(out[0]), "out:hello\n");
    EXPECT_EQ(read_all(err[0]), "err:hello\n");
    close(out[0]);
    close(err[0]);
    EXPECT_EQ(wait_status(res.pid), 0);
}

// The risky arrangement: the source meant for standard input sits on 1 and the
// one meant for standard output on 0, so placing them one by one would lose one.
TEST(Spawn, SourcesAlreadyOnLowDescriptorsAreNotLost) {
    EXPECT_EQ(in_child([] {
                  // Data pipe ends go to 20 and 21, result pipe ends to 22 and 23, freeing the low
                  // numbers for the arrangement below.
                  int data[2], result[2];
                  CHILD_CHECK(pipe(data) == 0 && pipe(result) == 0);
                  CHILD_CHECK(dup2(data[0], 20) == 20 && dup2(data[1], 21) == 21);
                  CHILD_CHECK(dup2(result[0], 22) == 22 && dup2(result[1], 23) == 23);
                  for (int fd : {data[0], data[1], result[0], result[1]}) close(fd);
                  // The data read end now sits on 1 and the result write end on 0.
                  CHILD_CHECK(dup2(20, 1) == 1 && dup2(23, 0) == 0);
                  close(20);
                  close(23);
                  const char *argv[] = {"sh", "-c", "read x; echo \"got $x\"", nullptr};
                  corvo::SpawnRequest r;
                  r.path = "/bin/sh";
                  r.argv = argv;
                  // Standard input from 1 (data read end), standard output and error from 0
                  // (result write end): dup2 onto 0 first would replace the source meant for 1.
                  r.stdio = {1, 0, 0};
                  const corvo::SpawnResult res = corvo::spawn(r);
                  CHILD_CHECK(res.pid > 0 && res.exec_errno == 0);
                  // The result write end on 0 must be closed here, or descriptor 22 would never
                  // reach end-of-file.
                  close(0);
                  close(1);
                  // The shell reads this line and answers on the result pipe as got x.
                  CHILD_CHECK(write(21, "x\n", 2) == 2);
                  close(21);
                  CHILD_CHECK(read_all(22) == "got x\n");
                  CHILD_CHECK(wait_status(res.pid) == 0);
              }),
              0);
}

TEST(Spawn, DescriptorsFromThreeUpAreClosedInTheChild) {
    int keep[2];
    // Without close-on-exec, and with a copy on 200, only spawn's closing of everything from 4 up
    // can keep these out of the shell.
    ASSERT_EQ(pipe(keep), 0);  // no close-on-exec: only the reset closes them
    ASSERT_EQ(dup2(keep[1], 200), 200);
    const std::string open_list =
        run_sh("for fd in 3 4 5 6 7 8 9 200; do [ -e /proc/self/fd/$fd ] && echo $fd; done; true");
    EXPECT_EQ(open_list, "");
    close(200);
    close(keep[1]);
    close(keep[0]);
}

TEST(Spawn, CloseDescriptorsFromClosesEveryOneAbove) {
    EXPECT_EQ(in_child([] {
                  // dup(0) returns the lowest free number, so closing from there takes it and 300
                  // while 0 stays open.
                  const int low = dup(0);
                  CHILD_CHECK(dup2(0, 300) == 300);
                  corvo::close_descriptors_from(low, sysconf(_SC_OPEN_MAX));
                  CHILD_CHECK(fcntl(low, F_GETFD) == -1 && fcntl(300, F_GETFD) == -1);
                  CHILD_CHECK(fcntl(0, F_GETFD) != -1);
              }),
              0);
}

// Does nothing; installing it makes SIGHUP a caught signal.
void handler(int) {}

// The caller blocks, ignores and catches signals; the program starts with none of it.
TEST(Spawn, SignalMaskAndDispositionsAreReset) {
#ifdef CORVO_CROSS_TARGET
    GTEST_SKIP() << "under qemu-user the host process state at exec is the emulator's, not the "
                    "guest's; ResetSignalsRestoresDefaults checks the reset itself";
#endif
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGTERM);
    // Blocked and ignored signals survive exec, so SigBlk and SigIgn below show whether spawn put
    // them back.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &saved), 0);
    struct sigaction ign {
    }, catcher{}, old_usr2{}, old_hup{};
    ign.sa_handler = SIG_IGN;
    catcher.sa_handler = handler;
    sigaction(SIGUSR2, &ign, &old_usr2);
    sigaction(SIGHUP, &catcher, &old_hup);
    // A signal the C library keeps for itself, ignored by whoever started us: its
    // sigaction refuses it, so the kernel's record is written directly
    // (x86_64 layout: handler, flags, restorer, mask).
#if defined(__x86_64__)
    const unsigned long ignore_record[4] = {reinterpret_cast<unsigned long>(SIG_IGN), 0, 0, 0};
    const unsigned long default_record[4] = {};
    // The final 8 is the kernel's signal-set size in bytes, the value default_reserved_signal
    // derives from NSIG on this machine.
    ASSERT_EQ(syscall(SYS_rt_sigaction, SIGRTMIN - 1, ignore_record, nullptr, 8), 0);
#endif

    // exec makes cat replace the shell, so the status read is that of the process spawn started.
    const std::string status = run_sh("exec cat /proc/self/status");
    sigset_t now;
    // Restoring the saved mask hands back the current one, which shows the mask spawn left in the
    // caller.
    pthread_sigmask(SIG_SETMASK, &saved, &now);
    sigaction(SIGUSR2, &old_usr2, nullptr);
    sigaction(SIGHUP, &old_hup, nullptr);
#if defined(__x86_64__)
    syscall(SYS_rt_sigaction, SIGRTMIN - 1, default_record, nullptr, 8);
#endif

    EXPECT_EQ(sigismember(&now, SIGUSR1), 1) << "the caller's own mask is restored";
    // Sixteen hex zeros: no signal blocked, and none ignored on the next line.
    EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
    EXPECT_NE(status.find("SigIgn:\t0000000000000000\n"), std::string::npos) << status;
}

// Runs in a forked child because reset_signals changes the calling process's own mask and
// dispositions.
TEST(Spawn, ResetSignalsRestoresDefaults) {
    EXPECT_EQ(in_child([] {
                  struct sigaction ign {};
                  ign.sa_handler = SIG_IGN;
                  sigaction(SIGUSR2, &ign, nullptr);
                  signal(SIGHUP, handler);
                  sigset_t block;
                  sigfillset(&block);
                  // sigprocmask blocks every signal but SIGKILL and SIGSTOP, which it ignores
                  // without failing.
                  sigprocmask(SIG_BLOCK, &block, nullptr);
                  corvo::reset_signals();
                  struct sigaction now {};
                  sigaction(SIGUSR2, nullptr, &now);
                  CHILD_CHECK(now.sa_handler == SIG_DFL);
                  sigaction(SIGHUP, nullptr, &now);
                  CHILD_CHECK(now.sa_handler == SIG_DFL);
                  sigset_t mask;
                  sigprocmask(SIG_SETMASK, nullptr, &mask);
                  for (int sig : {SIGHUP, SIGUSR1, SIGTERM, SIGCHLD, SIGPIPE})
                      CHILD_CHECK(sigismember(&mask, sig) == 0);
              }),
              0);
}

// A program that cannot run: the caller learns why, and the child ends with 127.
TEST(Spawn, ExecFailureReportsItsErrno) {
    char dir[] = "/tmp/corvo-spawn.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string plain = std::string(dir) + "/not-executable";
    // An empty file with mode 0644 has no execute bit, so exec refuses it with EACCES, as it does
    // the directory.
    close(open(plain.c_str(), O_CREAT | O_WRONLY, 0644));
    struct Case {
        std::string path;
        int err;
    } cases[] = {
        {std::string(dir) + "/missing", ENOENT},
        {plain, EACCES},
        {dir, EACCES},
    };
    for (const Case &c : cases) {
        const char *argv[] = {"x", nullptr};
        corvo::SpawnRequest r;
        r.path = c.path.c_str();
        r.argv = argv;
        const corvo::SpawnResult res = corvo::spawn(r);
        // fork succeeds even when exec does not; the child writes its errno and ends with 127.
        ASSERT_GT(res.pid, 0) << c.path;
        EXPECT_EQ(res.exec_errno, c.err) << c.path;
        const int status = wait_status(res.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << c.path;
    }
    unlink(plain.c_str());
    rmdir(dir);
}

TEST(Spawn, ProcessGroupsAndSessions) {
    int hold[2];
    // Each cat reads hold[0] until every write end is closed; the test's hold[1] is the only one,
    // since the children's copies are close-on-exec.
    ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
    const char *argv[] = {"cat", nullptr};
    corvo::SpawnRequest r;
    r.path = "/bin/cat";
    r.argv = argv;
    r.stdio = {hold[0], -1, -1};  // each cat runs until the write end closes

    // setpgid(0, 0) makes the child the leader of a new group numbered by its own pid.
    r.process_group = 0;
    const corvo::SpawnResult leader = corvo::spawn(r);
    r.process_group = leader.pid;
    const corvo::SpawnResult member = corvo::spawn(r);
    r.process_group = -1;
    r.new_session = true;
    // spawn returns only after exec closes the status pipe, so setpgid and setsid have already run
    // when the checks below look.
    const corvo::SpawnResult session = corvo::spawn(r);
    r.new_session = false;
    // With neither a group nor a session chosen, the child stays in the test's own group.
    const corvo::SpawnResult plain = corvo::spawn(r);
    EXPECT_EQ(getpgid(leader.pid), leader.pid);
    EXPECT_EQ(getpgid(member.pid), leader.pid);
    EXPECT_EQ(getsid(session.pid), session.pid);
    EXPECT_EQ(getpgid(plain.pid), getpgrp());
    // Closing hold[1] gives each cat end-of-file, so every one exits 0.
    close(hold[0]);
    close(hold[1]);
    for (pid_t pid : {leader.pid, member.pid, session.pid, plain.pid}) {
        EXPECT_EQ(wait_status(pid), 0);
    }
}

// Threads spawning at once: each learns its own child's result.
TEST(Spawn, ConcurrentSpawnsEachGetTheirOwnResult) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 10; ++i) {
                // (t + i) % 2 alternates a missing program with /bin/true in every thread, so
                // failing and succeeding spawns overlap.
                const bool missing = (t + i) % 2 == 0;
                const char *argv[] = {"true", nullptr};
                corvo::SpawnRequest r;
                r.path = missing ? "/nonexistent/true" : "/bin/true";
                r.argv = argv;
                const corvo::SpawnResult res = corvo::spawn(r);
                // Each spawn reads its own status pipe, so a mismatch here would mean one thread
                // received another child's result.
                if (res.pid <= 0 || res.exec_errno != (missing ? ENOENT : 0)) ++wrong;
                const int status = wait_status(res.pid);
                if (!WIFEXITED(status) || WEXITSTATUS(status) != (missing ? 127 : 0)) ++wrong;
            }
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
