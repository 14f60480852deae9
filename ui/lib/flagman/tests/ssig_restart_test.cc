// Restarting daemons: through the host-manager hook, through the app launcher,
// and the routing daemon of a logical router.
#include <memory>

#include "grapnel.h"
#include "ssig_support.h"

namespace {

using namespace ssig_test;

// The host-manager hook: -2 acts as if there were none.
int g_hostmgr_answer = -2;
// Holds "dpath|dname|dargs" as the hook saw them; SetUp clears it, so an empty string means the
// hook was never called.
std::string g_hostmgr_args;
std::string g_new_pidfile;
// Owns the daemon the hook starts on g_new_pidfile; TearDown resets it so that it does not outlive
// its case.
std::unique_ptr<Daemon> g_new_daemon;

// The lookup yields a pointer to the stored pointer; "<missing>" marks an absent argument and
// "<null>" one passed as null, which happens when there is no record.
std::string text_arg(platform_hook_tlv *args, const char *name) {
    void *v = platform_hook_data_tlv_get(args, name, PLATFORM_HOOK_TYPE_PTR);
    if (v == nullptr) return "<missing>";
    const char *s = *static_cast<const char **>(v);
    return s != nullptr ? s : "<null>";
}

// A positive answer is neither 0 nor negative, so ssig_dae_restart falls through to polling the
// pid file; a new daemon is therefore started on g_new_pidfile for the poll to find.
int hostmgr_restart_daemon(platform_hook_tlv *args) {
    g_hostmgr_args =
        text_arg(args, "dpath") + "|" + text_arg(args, "dname") + "|" + text_arg(args, "dargs");
    if (g_hostmgr_answer > 0) g_new_daemon = std::make_unique<Daemon>(g_new_pidfile, false, 500);
    return g_hostmgr_answer;
}

int g_static_routed = 0;
std::string g_lrname_seen;
// A nonzero answer makes the restart use the "static-routed" pid file name instead of "navd".
int opsd_lr_is_staticrouted(platform_hook_tlv *args) {
    void *v = platform_hook_data_tlv_get(args, "lrname", PLATFORM_HOOK_TYPE_STRING);
    g_lrname_seen = v != nullptr ? *static_cast<const char **>(v) : "<missing>";
    return g_static_routed;
}

// A stand-in for the app launcher: waits for SIGHUP, then (given a pid file)
// starts the daemon anew after a delay and stays its parent until it dies.
class Launcher {
public:
    // The parent blocks on the ready pipe until the child has blocked SIGHUP, so a SIGHUP sent
    // afterwards waits for sigwait instead of taking its default action and killing the child.
    explicit Launcher(const std::string &pidfile) {
        int ready[2], daemon_ready[2];
        if (pipe(ready) != 0 || pipe(daemon_ready) != 0) std::abort();
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            sigset_t hup;
            sigemptyset(&hup);
            sigaddset(&hup, SIGHUP);
            sigprocmask(SIG_SETMASK, &hup, nullptr);
            if (write(ready[1], "r", 1) != 1) _exit(2);
            int sig = 0;
            sigwait(&hup, &sig);
            // With no pid file the launcher exits 0 as soon as SIGHUP arrives, which
            // InitIsNotStoppedOnlyTold checks through ended().
            if (pidfile.empty()) _exit(0);
            const pid_t d = fork();
            if (d == 0) daemon_main(pidfile, false, 1000, daemon_ready[1]);
            // Waiting keeps the launcher the daemon's parent until the test kills the daemon.
            waitpid(d, nullptr, 0);
            _exit(0);
        }
        char c;
        if (read(ready[0], &c, 1) != 1) std::abort();
        for (int fd : {ready[0], ready[1], daemon_ready[0], daemon_ready[1]}) close(fd);
    }
    // pid_ is -1 after fork failed or after ended() reaped the child, so this never signals -1.
    ~Launcher() {
        // Only ever a child of ours: kill(-1) would reach every process.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // Exit status once it has ended by itself within a few seconds, else -1.
    int ended() {
        // Polls 300 times at 10 ms, about 3 seconds; a child that did not exit normally reports
        // 128.
        for (int i = 0; i < 300; ++i) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;  // nothing left to stop
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            usleep(10 * 1000);
        }
        return -1;
    }

private:
    pid_t pid_;
};

class Restart : public SsigTest {
protected:
    // The hooks are registered per case and the globals reset, so one case's answers never leak
    // into the next.
    void SetUp() override {
        SsigTest::SetUp();
        ASSERT_EQ(platform_hooks_init("flagman"), 1);
        ASSERT_EQ(platform_hook_register("hostmgr_restart_daemon", hostmgr_restart_daemon), 0);
        ASSERT_EQ(platform_hook_register("opsd_lr_is_staticrouted", opsd_lr_is_staticrouted), 0);
        g_hostmgr_answer = -2;
        g_static_routed = 0;
        g_hostmgr_args.clear();
    }
    void TearDown() override {
        g_new_daemon.reset();
        SsigTest::TearDown();
    }
};

// An unknown tag, a null tag and a record without a binary give 1; an optional record whose binary
// is absent gives 0; none of them reach the host manager.
TEST_F(Restart, NothingToRestart) {
    EXPECT_EQ(ssig_dae_restart("nobody", false, nullptr), 1);
    EXPECT_EQ(ssig_dae_restart(nullptr, false, nullptr), 1);
    add_record("nobinary", prefix() + "/nobinary.pid", nullptr);
    EXPECT_EQ(ssig_dae_restart("nobinary", false, nullptr), 1);
    add_record("notinstalled", prefix() + "/ni.pid", "/nonexistent/sbin/ni", 0, /*optional=*/1);
    EXPECT_EQ(ssig_dae_restart("notinstalled", false, nullptr), 0);
    EXPECT_TRUE(g_hostmgr_args.empty());
}

// Nothing runs under hm.pid, so the stop is skipped; a hook answer of 0 makes the result 1 and -1
// makes it 0.
TEST_F(Restart, HostManagerAnswers) {
    add_record("hm", prefix() + "/hm.pid");
    g_hostmgr_answer = 0;
    EXPECT_EQ(ssig_dae_restart("hm", false, nullptr), 1);  // 1 means "is restarting" here
    EXPECT_EQ(g_hostmgr_args, "/bin/sh|hm|-a -b");
    EXPECT_TRUE(reported("error: hm is not running"));
    EXPECT_TRUE(reported("progress: hm is restarting")) << all_reports();
    g_hostmgr_answer = -1;
    EXPECT_EQ(ssig_dae_restart("hm", false, nullptr), 0);
    EXPECT_TRUE(reported("error: hm was not restarted")) << all_reports();
}

// The old daemon is stopped with SIGTERM, the hook's positive answer starts a replacement, and the
// pid-file poll reports its pid with a trailing newline.
TEST_F(Restart, HostManagerStartsTheDaemonAnew) {
    g_new_pidfile = prefix() + "/anew.pid";
    Daemon old(g_new_pidfile);
    add_record("anew", g_new_pidfile);
    g_hostmgr_answer = 1;
    EXPECT_EQ(ssig_dae_restart("anew", false, nullptr), 0);
    EXPECT_FALSE(old.alive());
    ASSERT_TRUE(g_new_daemon != nullptr);
    EXPECT_TRUE(
        reported("progress: anew started, pid " + std::to_string(g_new_daemon->pid()) + "\n"))
        << all_reports();
}

// No hup_app_launcher hook is registered, so ssig_hup_app_launcher sends SIGHUP to the pid stored
// in the "init" record, and the launcher starts the daemon anew.
TEST_F(Restart, ThroughTheAppLauncher) {
    const std::string pidfile = prefix() + "/launched.pid";
    Daemon old(pidfile);
    Launcher init(pidfile);
    add_record("init", "", "/bin/sh", 1, 0, init.pid());
    add_record("launched", pidfile);
    EXPECT_EQ(ssig_dae_restart("launched", true, nullptr), 0);
    EXPECT_FALSE(old.alive());
    const pid_t now = ssig_read_pidfile("launched", pidfile.c_str(), true, true);
    EXPECT_GT(now, 0);
    EXPECT_NE(now, old.pid());
    EXPECT_TRUE(reported("status0: signaling 'init', pid " + std::to_string(init.pid()) +
                         ", signal " + std::to_string(SIGHUP) +
                         ", status 0 with notification errors enabled"))
        << all_reports();
    // Killing the new daemon lets the launcher's waitpid return, so it exits with status 0.
    if (now > 0) kill(now, SIGKILL);
    EXPECT_EQ(init.ended(), 0);
}

// The "init" tag is never stopped: it receives a SIGHUP and the restart returns 0 without waiting
// for a new pid.
TEST_F(Restart, InitIsNotStoppedOnlyTold) {
    Launcher init("");
    add_record("init", "", "/bin/sh", 1, 0, init.pid());
    EXPECT_EQ(ssig_dae_restart("init", false, nullptr), 0);
    EXPECT_EQ(init.ended(), 0);  // it got its SIGHUP
}

// The hook's answer of 1 selects static-routed_lr2.pid under the prefix; "../lr2" contains '/', so
// lr_pidfile refuses it and the result is 1.
TEST_F(Restart, RoutingDaemonOfALogicalRouter) {
    // No "navd" record: the host manager gets no path, name or arguments.
    const std::string pidfile = prefix() + "/var/run/static-routed_lr2.pid";
    Daemon lr(pidfile);
    g_static_routed = 1;
    g_hostmgr_answer = 0;
    EXPECT_EQ(ssig_dae_restart("navd", false, "lr2"), 1);
    EXPECT_EQ(g_lrname_seen, "lr2");
    EXPECT_FALSE(lr.alive());
    EXPECT_EQ(g_hostmgr_args, "<null>|<null>|<null>");
    EXPECT_EQ(ssig_dae_restart("navd", false, "../lr2"), 1);
}

}  // namespace
