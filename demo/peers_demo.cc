// demo_peers: this engine connects to other engines by name, runs one command on
// each of them and prints each engine's answer.
//
//   demo_peers COMMAND NAME=ADDRESS...
//
// Names resolve to the addresses through the "re_address" hook (the engines being
// those of the peer-engine simulator); the sessions are matelink's.
#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "client_hooks.h"
#include "matelink.h"
#include "mgmt_session.h"
#include "streamkit.h"

namespace {

// Reads one reply; prints the text of its output elements (one line per line)
// and of its error messages. False when the reply did not end.
bool print_reply(mgmt_peer *s) {
    std::string element;
    for (;;) {
        int type = 0, options = 0;
        char *name = nullptr;
        if (xml_input_match(s, 0, &type, &name, nullptr, &options) == 0) return false;
        const std::string text = name ? name : "";
        if (type == FBUF_XML_OPEN) {
            element = text;
        } else if (type == FBUF_XML_CLOSE) {
            if (text == "rpc-reply") return true;
            element.clear();
        } else if (type == FBUF_XML_DATA) {
            std::printf("  %s%s\n", element == "message" ? "error: " : "", text.c_str());
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s COMMAND NAME=ADDRESS...\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const std::string command = argv[1];
    std::vector<std::pair<std::string, std::string>> engines;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t eq = arg.find('=');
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

    int status = 0;
    for (const auto &[name, address] : engines) {
        std::string target = name;
        mgmt_peer *s = nullptr;
        const int rc = re_connect(&s, target.data());
        if (rc != RE_CONNECT_OK) {
            const int n = mgmt_report_count();
            const char *why = n > 0 ? mgmt_report_text(n - 1, nullptr) : nullptr;
            std::printf("%s (%s): no session (%d): %s\n", name.c_str(), address.c_str(), rc,
                        why ? why : "");
            status = 1;
            continue;
        }
        std::printf("%s (%s) answered \"%s\":\n", name.c_str(), address.c_str(), command.c_str());
        if (xml_send_rpc(s, XML_OPT_TAG, "command", nullptr, "%s", command.c_str()) != 0 ||
            !print_reply(s)) {
            std::printf("  (the reply did not arrive)\n");
            status = 1;
        }
        re_close(nullptr, s);
    }
    return status;
}
