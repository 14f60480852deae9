// demo_peer_scripts: this engine pushes its scripts to another engine and then asks
// that engine to reboot.
//
//   demo_peer_scripts SCRIPTS_DIR NAME=ADDRESS ROOT
//
// NAME is reached at ADDRESS (an engine of the peer-engine simulator whose file root
// is ROOT, where the copy hook puts the archive). Progress lines and what this
// engine's client was told are printed.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "client_hooks.h"
#include "matelink.h"
#include "mgdkit.h"
#include "mgmt_session.h"

namespace {

// What the client session received so far, then forgotten.
std::string take(std::FILE *out) {
    std::fflush(out);
    std::string text;
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::rewind(out);
    if (ftruncate(fileno(out), 0) != 0) text += " (not forgotten)";
    return text;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string engine = argc == 4 ? argv[2] : "";
    const std::size_t eq = engine.find('=');
    if (argc != 4 || eq == std::string::npos || eq == 0) {
        std::fprintf(stderr, "usage: %s SCRIPTS_DIR NAME=ADDRESS ROOT\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::string name = engine.substr(0, eq);
    peersim::set_engine_addresses({{name, engine.substr(eq + 1)}});
    peersim::set_engine_roots({{name, argv[3]}});
    if (const std::string failed = peersim::register_client_hooks(false); !failed.empty()) {
        std::fprintf(stderr, "%s: cannot register the hook %s\n", argv[0], failed.c_str());
        return 1;
    }
    // The client session: what this engine's user would see, kept in a file.
    std::FILE *shown = std::tmpfile();
    std::FILE *none = std::fopen("/dev/null", "r");
    mgmt_peer *client = mgmt_peer_create(none, shown, "client", 0);
    void *progress = commit_progress_stream(stdout);
    if (client == nullptr || progress == nullptr) return 1;
    mgmt_client_set(client);

    re_conn array[2] = {};
    connect_all_re(array, name.data(), 1);
    re_push_options options = {RE_PUSH_CONNECTED, progress, argv[1], 0};
    std::printf("pushing the scripts below %s to %s:\n", argv[1], name.c_str());
    const int pushed = push_all_scripts_to_other_re(client, argv[1], array, 0, &options);
    std::printf("push result %d; the client was told: \"%s\"\n", pushed, take(shown).c_str());
    if (array[0].rc_session != nullptr) re_close(client, array[0].rc_session);

    std::printf("\nasking %s to reboot in 5 minutes:\n", name.c_str());
    cs_client_data.cc_login = "demo";
    const int rebooted = re_reboot_halt(client, name.data(), 0, 0, nullptr, "5", "scripts updated",
                                        0, nullptr, nullptr, 0, 1, nullptr);
    std::printf("reboot result %d; the client was told: \"%s\"\n", rebooted, take(shown).c_str());

    mgmt_client_set(nullptr);
    mgmt_peer_close(client);
    commit_progress_stream_free(progress);
    return pushed == 0 && rebooted == 0 ? 0 : 1;
}
