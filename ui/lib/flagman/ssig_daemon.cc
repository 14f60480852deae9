// Signalling and restarting daemons by their tag in the daemon-control table.
#include <unistd.h>

#include <cstring>

#include "daemonctl.h"
#include "grapnel.h"
#include "ssig_internal.h"
#include "strutil.h"

namespace flagman {
namespace {

constexpr int kRestartPolls = 120;  // of 250 ms: 30 seconds
constexpr int kStopTries = 6, kStopSeconds = 30;

bool is(const char *tag, const char *want) { return tag != nullptr && std::strcmp(tag, want) == 0; }

// Where the daemon to restart keeps its pid file, and how to read it.
struct Target {
    const dct_record *record;
    const char *name;
    const char *pidfile;
    bool check_lock;
    char buf[kPidfilePathSize];
};

// The routing daemon of a logical router: its pid file depends on whether the
// router is statically routed, which a platform hook may say.
bool routing_target(Target &t, const char *lrname) {
    platform_hook_tlv args[2] = {};
    args[0].tlv_type = PLATFORM_HOOK_TYPE_STRING;
    args[0].tlv_name = "lrname";
    args[0].tlv_value.tlv_ptr = const_cast<char *>(lrname);
    const bool static_routed = platform_hook_call("opsd_lr_is_staticrouted", args, nullptr) != 0;
    t.name = lrname;
    t.check_lock = true;
    t.pidfile = t.buf;
    return lr_pidfile(t.buf, static_routed ? "static-routed" : "navd", lrname);
}

// 0: go on; otherwise the result of the restart, 1 or (optional daemon not installed) 0.
int table_target(Target &t, int &result) {
    if (t.record == nullptr || dct_binary(t.record) == nullptr) return result = 1, 1;
    if (access(dct_binary(t.record), F_OK) != 0 && dct_is_optional(t.record)) return result = 0, 1;
    const char *pidfile = dct_pidfile(t.record);
    if (pidfile != nullptr && strlcpy(t.buf, pidfile, sizeof t.buf) >= sizeof t.buf)
        return result = 1, 1;
    t.pidfile = pidfile != nullptr ? t.buf : nullptr;
    t.name = dct_name(t.record);
    t.check_lock = !dct_is_foreign(t.record);
    return 0;
}

// Polls the pid file until it names a process other than old_pid.
int wait_for_new_pid(const Target &t, pid_t old_pid, bool quiet) {
    for (int i = 0; i < kRestartPolls; ++i) {
        sleep_ms(250);
        const pid_t pid = ssig_read_pidfile(t.name, t.pidfile, true, t.check_lock);
        if (pid != 0 && pid != old_pid) {
            if (!quiet) report().progress("%s started, pid %u\n", shown(t.name), pid);
            return 0;
        }
    }
    report().error("%s was not restarted", shown(t.name));
    return 1;
}

// host_manager_restart's answer when no hook handles the restart; the hook's own
// answers are 0 (restarting) or negative (not restarted).
constexpr int kNotHandled = -2;

// Asks the host manager to restart the daemon: kNotHandled when it does not handle it.
int host_manager_restart(const dct_record *r) {
    int found = 0;
    const int rc =
        platform_hook_vcall("hostmgr_restart_daemon", 3, PLATFORM_HOOK_TYPE_PTR, "dpath",
                            r != nullptr ? dct_binary(r) : nullptr, PLATFORM_HOOK_TYPE_PTR, "dname",
                            r != nullptr ? dct_name(r) : nullptr, PLATFORM_HOOK_TYPE_PTR, "dargs",
                            r != nullptr ? dct_args(r) : nullptr, &found);
    return found ? rc : kNotHandled;
}

}  // namespace
}  // namespace flagman

using namespace flagman;

extern "C" CORVO_EXPORT int ssig_dae_send(const char *tag, int sig, int nopid_result, int level,
                                          const char *lrname, bool notify) noexcept {
    const dct_record *r = daemon_control_find(tag);
    if (r == nullptr) return 1;
    const char *name = is(tag, "navd") && lrname != nullptr ? lrname : dct_name(r);
    const pid_t pid = ssig_request_pid(r, lrname);
    if (pid <= 0) {
        report().status(level, "cannot signal '%s', signal %u, no pid", shown(dct_name(r)), sig);
        return nopid_result;
    }
    return ssig_send(pid, name, sig, level, notify, dct_tag(r));
}

extern "C" CORVO_EXPORT int ssig_hup_app_launcher(void) noexcept {
    return ssig_dae_send("init", SIGHUP, 1, 0, nullptr, true);
}

extern "C" CORVO_EXPORT int ssig_dae_restart(const char *tag, bool quiet,
                                             const char *lrname) noexcept {
    if (tag == nullptr) return 1;
    Target t = {};
    t.record = daemon_control_find(tag);
    if (is(tag, "navd") && lrname != nullptr) {
        if (!routing_target(t, lrname)) return 1;
    } else if (int result; table_target(t, result) != 0) {
        return result;
    }

    const pid_t old_pid = ssig_read_pidfile(t.name, t.pidfile, false, t.check_lock);
    bool stop_failed = false;
    if (old_pid == 0) {
        report().error("%s is not running", shown(t.name));
    } else if (!is(tag, "init")) {
        const PidfileWatch watch = {t.name, t.pidfile, t.check_lock};
        if (stop_process(old_pid, SIGTERM, kStopTries, kStopSeconds, quiet, &watch) != 0) {
            report().warning("restart of process failed");
            stop_failed = true;
        }
    }

    const int rc = host_manager_restart(t.record);
    if (rc != kNotHandled) {
        // The host manager's answers: negative, not restarted (0); 0, restarting (1).
        if (rc < 0) {
            report().error("%s was not restarted", shown(t.name));
            return 0;
        }
        if (rc == 0) {
            report().progress("%s is restarting", shown(t.name));
            return 1;
        }
    } else {
        int found = 0;
        platform_hook_vcall("hup_app_launcher", 0, &found);
        if (!found) ssig_hup_app_launcher();  // nothing else would tell init
        if (is(tag, "init")) return 0;
        if (stop_failed) return 1;
        sleep_ms(350);
    }
    return wait_for_new_pid(t, old_pid, quiet);
}
