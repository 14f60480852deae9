// demo_sync: this engine (re0) commits its configuration with synchronization
// to the other engine (re1), then tries again while another user holds re1's
// configuration.
//
//   demo_sync CONFIG-FILE re0=ADDRESS re1=ADDRESS
//
// Both engines are played by the peer-engine simulator; this engine's version is
// asked over a session to its own simulated self. The daemon's client is a
// session on a socket pair: what it received is printed after each commit.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cfgdb.h"
#include "client_hooks.h"
#include "grapnel.h"
#include "matelink.h"
#include "mgmt_session.h"
#include "strutil.h"
#include "sync_road.h"
#include "sysctl.h"

namespace {

// This engine is re0, the other engine re1.
int node_names(platform_hook_tlv *args) {
    auto *my = static_cast<char *const *>(
        platform_hook_data_tlv_get(args, "my_full_name", PLATFORM_HOOK_TYPE_PTR));
    auto *other = static_cast<char *const *>(
        platform_hook_data_tlv_get(args, "other_full_name", PLATFORM_HOOK_TYPE_PTR));
    if (my == nullptr || *my == nullptr || other == nullptr || *other == nullptr) return -1;
    std::snprintf(*my, RE_NAME_SIZE, "re0");
    std::snprintf(*other, RE_NAME_SIZE, "re1");
    return 0;
}

// A client session of the daemon on a socket pair; the demo reads the far end.
struct Client {
    int far = -1;
    mgmt_peer *session = nullptr;
    bool open() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
        far = fds[1];
        session = mgmt_peer_create(fdopen(fds[0], "r"), fdopen(dup(fds[0]), "w"), "client", 0);
        return session != nullptr;
    }
    // Prints what the client received, one element a line.
    void print_received() const {
        std::string got;
        for (;;) {
            pollfd pfd{far, POLLIN, 0};
            char buf[4096];
            if (poll(&pfd, 1, 0) != 1) break;
            const ssize_t n = read(far, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        std::printf("  the client received:\n");
        size_t at = 0;
        while (at < got.size()) {
            size_t end = got.find('\n', at);
            if (end == std::string::npos) end = got.size();
            if (end > at) std::printf("    %s\n", got.substr(at, end - at).c_str());
            at = end + 1;
        }
    }
};

int sync_error() {
    int value = -1;
    size_t len = sizeof value;
    sysctlbyname(RE_CONFIG_SYNC_ERROR_SYSCTL, &value, &len, nullptr, 0);
    return value;
}

// One synchronized commit by the client "alice"; true when it went through.
bool commit(Client &client, const char *config, db_handle *database) {
    cs_client_data.cc_login = "alice";
    cs_client_data.cc_effective_login = "alice";
    mgmt_report_clear();
    mgmt_client_set(client.session);
    syncroad::Commit c;
    c.other = "re1";
    c.config = config;
    c.database = database;
    std::printf("alice: commit synchronize (this engine re0, the other engine re1)\n");
    const syncroad::Outcome o = syncroad::commit_synchronize(client.session, c, false);
    if (o.step == syncroad::Step::Done)
        std::printf("  outcome: synchronized; re1 %s the configuration\n",
                    o.pulled ? "pulled" : "was sent");
    else
        std::printf("  outcome: failed at the %s step (result %d)\n", syncroad::step_name(o.step),
                    o.result);
    struct stat marker = {};
    const bool owed = stat(path_ostrand_sync_other_re(), &marker) == 0 && marker.st_mtime != 0;
    std::printf("  kernel %s = %d; a synchronization is owed: %s\n", RE_CONFIG_SYNC_ERROR_SYSCTL,
                sync_error(), owed ? "yes" : "no");
    client.print_received();
    return o.step == syncroad::Step::Done;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s CONFIG-FILE re0=ADDRESS re1=ADDRESS\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::pair<std::string, std::string>> engines;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        if (eq == std::string::npos || eq == 0) {
            std::fprintf(stderr, "%s: an engine is NAME=ADDRESS: %s\n", argv[0], argv[i]);
            return 2;
        }
        engines.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    }
    peersim::set_engine_addresses(engines);
    if (const std::string failed = peersim::register_client_hooks(false); !failed.empty()) {
        std::fprintf(stderr, "%s: cannot register the hook %s\n", argv[0], failed.c_str());
        return 1;
    }
    platform_hook_register("get_current_nodename", node_names);
    sysctl_set_int(RE_CONFIG_SYNC_ERROR_SYSCTL, 0);
    db_handle *database = cfgdb_load_text("system {\ncommit {\nsynchronize;\n}\n}\n");
    Client client;
    if (database == nullptr || !client.open()) {
        std::fprintf(stderr, "%s: cannot set up the database or the client session\n", argv[0]);
        return 1;
    }
    std::printf("configuration: system commit synchronize is %s\n",
                get_system_commit_synchronize(database) ? "set" : "not set");

    const bool first = commit(client, argv[1], database);

    // Another user edits re1's configuration and holds its lock meanwhile.
    std::printf("\nadmin: locks re1's configuration in a session of its own\n");
    Client admin;
    mgmt_peer *held = nullptr;
    cs_client_data.cc_login = "admin";
    cs_client_data.cc_effective_login = "admin";
    if (!admin.open() || re_connect(&held, const_cast<char *>("re1")) != RE_CONNECT_OK ||
        set_login_name_other_re(admin.session, held, 0) != RE_DONE ||
        re_db_lock(admin.session, held, 0) != RE_DONE) {
        std::fprintf(stderr, "%s: admin could not lock re1\n", argv[0]);
        return 1;
    }
    std::printf("\n");
    const bool second = commit(client, argv[1], database);
    re_db_unlock(admin.session, held);
    re_close(admin.session, held);
    db_close(database);
    // The demo shows both outcomes: the first commit goes through, the second is refused.
    return first && !second ? 0 : 1;
}
