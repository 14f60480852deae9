// Forwarding an operational command to other engines: to one engine with its
// reply relayed at once, or to several engines that all work before their
// replies are read one after the other.
#include <cstdio>
#include <cstring>

#include "cfgdb.h"
#include "peer_internal.h"
#include "strutil.h"

namespace matelink {
namespace {

constexpr int kDefaultSeconds = 60;
constexpr size_t kCommandSize = 4096;
constexpr size_t kFullCommandSize = 5120;
constexpr int kMaxEngines = 32;

// Sends the command to peer in peer mode; 0, or non-zero when it could not be
// sent or the client aborted.
int send_command(mgmt_peer *client, mgmt_peer *peer, const char *command) {
    re_xml_enter_peer(peer);
    const Escaped text(command);
    if (!text.ok()) return RE_FAILED;
    const int sent =
        xml_send(peer, XML_OPT_TAG, "<%s><command>%s</command></%s>\n", "rpc", text.c_str(), "rpc");
    return re_check_interrupted(client, sent != 0 ? RE_FAILED : RE_DONE);
}

// Ends the session; one that did not answer in time is told to abort.
void end_session(mgmt_peer *client, mgmt_peer *peer, int result) {
    if (result == RE_TIMED_OUT) peer->mp_state = MGMT_PEER_STATE_ABANDONED;
    re_close(client, peer);
    re_xml_leave_peer();
}

int forward(ddl_request *request, char *name, const char *command, int wrap, int timeout,
            bool quiet) {
    if (name == nullptr) return RE_FAILED;
    if (timeout < 0) timeout = kDefaultSeconds;
    mgmt_peer *client = ddl_request_client(request);
    mgmt_peer *peer = nullptr;
    if (re_connect(&peer, name) != RE_CONNECT_OK) return RE_FAILED;
    int result = send_command(client, peer, command != nullptr ? command : "");
    if (result == RE_DONE)
        result = relay_response(client, peer, timeout, wrap, name, nullptr, nullptr, quiet);
    else
        result = RE_FAILED;
    // A silent forward ends with a goodbye even after a time-out.
    end_session(client, peer, quiet ? RE_DONE : result);
    return result;
}

// The command text rebuilt from the request, and the same followed by extra.
int rebuild(ddl_request *request, const char *extra, char *plain, char *full) {
    const int rc = ddl_build_original_command(request, plain, kCommandSize);
    if (rc != 0) return rc;
    std::snprintf(full, kFullCommandSize, "%s %s ", plain, extra != nullptr ? extra : "");
    return 0;
}

}  // namespace
}  // namespace matelink

using namespace matelink;

extern "C" CORVO_EXPORT int re_forward_command(ddl_request *request, char *name,
                                               const char *command, int wrap,
                                               int timeout) noexcept {
    return forward(request, name, command, wrap, timeout, false);
}

extern "C" CORVO_EXPORT int re_forward_command_silent(ddl_request *request, char *name,
                                                      const char *command, int wrap,
                                                      int timeout) noexcept {
    return forward(request, name, command, wrap, timeout, true);
}

extern "C" CORVO_EXPORT int re_build_fwd_cmd(ddl_request *request, char *name, int wrap,
                                             const char *extra, int timeout) noexcept {
    char plain[kCommandSize];
    char full[kFullCommandSize];
    const int rc = rebuild(request, extra, plain, full);
    if (rc != 0) return rc;
    re_forward_command(request, name, full, wrap, timeout);
    return 0;
}

extern "C" CORVO_EXPORT int re_build_fwd_cmd_async(ddl_request *request, char *names, int count,
                                                   int wrap, const char *extra, int extra_to_all,
                                                   int timeout) noexcept {
    char plain[kCommandSize];
    char full[kFullCommandSize];
    const int rc = rebuild(request, extra, plain, full);
    if (rc != 0) return rc;
    if (timeout < 0) timeout = kDefaultSeconds;
    if (names == nullptr || count <= 0) return 0;
    if (count > kMaxEngines) count = kMaxEngines;
    mgmt_peer *client = ddl_request_client(request);
    const auto name_of = [names](int i) { return names + static_cast<size_t>(i) * kNameSize; };

    mgmt_peer *sessions[kMaxEngines] = {};
    for (int i = 0; i < count; ++i) {
        const int connected = re_connect(&sessions[i], name_of(i));
        if (connected != RE_CONNECT_OK) {
            for (int j = 0; j < i; ++j) re_close(client, sessions[j]);
            cs_error("Couldn't connect to re %s", name_of(i));
            return connected;
        }
    }
    // Every engine gets its command before any reply is read, so they work at once.
    for (int i = 0; i < count; ++i) {
        const char *command = i == 0 || extra_to_all != 0 ? full : plain;
        if (send_command(client, sessions[i], command) != RE_DONE) {
            re_xml_leave_peer();
            cs_warning("Error communicating with re %s", name_of(i));
            re_close(client, sessions[i]);
            sessions[i] = nullptr;
        }
        re_xml_leave_peer();
    }
    for (int i = 0; i < count; ++i) {
        if (sessions[i] == nullptr) continue;
        const int result =
            relay_response(client, sessions[i], timeout, wrap, name_of(i), nullptr, nullptr, 0);
        end_session(client, sessions[i], result);
    }
    return 0;
}
