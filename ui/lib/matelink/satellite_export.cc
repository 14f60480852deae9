// Exporting the configuration of each satellite changed in this commit through
// another engine: one child process per satellite, at most two at a time, each
// with a session of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cfgdb.h"
#include "config_transfer_internal.h"
#include "strutil.h"

namespace matelink {
namespace {

constexpr int kMaxExports = 2;

// The children of one export round, by pid.
struct Exports {
    pid_t pid[kMaxExports] = {};
    int running = 0;
};

// Reaps every running child; false when one failed (told to the client).
bool wait_all(Exports &exports, const char *peer) {
    bool ok = true;
    for (int i = 0; i < exports.running; ++i) {
        int status = 0;
        while (waitpid(exports.pid[i], &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFSIGNALED(status)) {
            cs_error("Satellite config export to %s terminated", peer);
            ok = false;
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            cs_error("Satellite config export to %s failed", peer);
            ok = false;
        }
    }
    exports.running = 0;
    return ok;
}

// The child: its own session to the peer asks the peer to pull the satellite's
// file. Ends the process; the parent's sessions are left alone.
[[noreturn]] void export_child(mgmt_peer *client, char *peer, const char *satellite,
                               void *progress) {
    mgmt_peer *session = nullptr;
    if (re_connect(&session, peer) != 0) {
        cs_error("Corvoscript session to %s for sat %s Failed", peer, satellite);
        _exit(1);
    }
    re_xml_enter_peer(session);
    RpcText path;
    path.format("%s%s/%s+", "/var/db/", satellite, "ostrand.conf");
    const int result = path.ok() ? send_pull_config_rpc_to_other_re(client, session, path.c_str(),
                                                                    progress, satellite)
                                 : 1;
    re_xml_leave_peer();
    if (result != 0) cs_error("Config export to %s for sat %s Failed", peer, satellite);
    re_close(client, session);
    std::fflush(nullptr);
    _exit(result != 0 ? 1 : 0);
}

}  // namespace

int export_satellites(mgmt_peer *client, mgmt_peer *peer, db_handle *database, void *progress) {
    re_xml_leave_peer();
    const char *const where[] = {"chassis", "satellite", nullptr};
    db_obj *container =
        db_find_by_name(database, db_root_get(database), where, 0, nullptr, nullptr);
    if (container == nullptr) return 0;

    char name[kNameSize];
    strlcpy(name, peer_name(peer), sizeof name);
    int result = 0;
    Exports exports;
    for (db_obj *entry = db_traverse_container(database, container, nullptr); entry != nullptr;
         entry = db_traverse_container(database, container, entry)) {
        const char *satellite = db_get_child_value_string(database, entry, "satellite-name");
        if (satellite == nullptr || !dop_test_flags_version(entry, 0, DOP_FLAG_CHANGED)) continue;
        if (exports.running >= kMaxExports && !wait_all(exports, name)) {
            result = 1;
            break;
        }
        // Output still buffered would otherwise be written by the child too.
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid < 0) {
            cs_error("Forking to export conf to %s for sat %s failed", name, satellite);
            result = 1;
            continue;
        }
        if (pid == 0) export_child(client, name, satellite, progress);
        exports.pid[exports.running++] = pid;
    }
    if (!wait_all(exports, name)) result = 1;
    db_clear_ref(database, container, 1);
    return result;
}

}  // namespace matelink
