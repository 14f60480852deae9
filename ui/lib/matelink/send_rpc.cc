// One request to a peer and its reply; telling the peer who the client is.
#include "peer_internal.h"
#include "quillkit.h"

namespace matelink {
namespace {

constexpr int kReplySeconds = 300;
constexpr uint32_t kDebugCommit = 0x20;

// A NETCONF client: its first indication, or its second and third together.
bool client_speaks_netconf() {
    const int *n = cs_client_data.cc_netconf;
    return n[0] != 0 || (n[1] != 0 && n[2] != 0);
}

}  // namespace
}  // namespace matelink

using namespace matelink;

extern "C" CORVO_EXPORT int re_send_rpc(mgmt_peer *client, mgmt_peer *peer, const char *rpc,
                                        int read_reply, int mode) noexcept {
    if (peer == nullptr || rpc == nullptr) return RE_DONE;
    re_xml_enter_peer(peer);
    int status = xml_send(peer, XML_OPT_TAG, "%s", rpc) != 0 ? RE_FAILED : RE_DONE;
    status = re_check_interrupted(client, status);
    if (status == RE_DONE && read_reply != 0)
        status = read_response(client, peer, kReplySeconds, mode);
    re_xml_leave_peer();
    return status;
}

extern "C" CORVO_EXPORT int set_login_name_other_re(mgmt_peer *client, mgmt_peer *peer,
                                                    unsigned long long flags) noexcept {
    const char *effective =
        (flags & RE_COMMIT_UNATTENDED) != 0 ? "root" : cs_client_data.cc_effective_login;
    // Login names come from the client's session: escaped, so that no name can end
    // the element or add requests of its own.
    const Escaped login(cs_client_data.cc_login);
    const Escaped effective_login(effective);
    re_xml_enter_peer(peer);
    const bool netconf = client_speaks_netconf();
    if (netconf && (ddl_debug.categories & kDebugCommit) != 0)
        cs_traceout("commit", "set_login_name_other_re: client_mode_netconf is TRUE");
    int status = RE_FAILED;
    if (peer != nullptr && login.ok() && effective_login.ok()) {
        status = xml_send(peer, 0,
                          "<%s><set-login-name><name>%s</name><effective-login-name>%s"
                          "</effective-login-name>%s</set-login-name></%s>",
                          "rpc", login.c_str(), effective_login.c_str(),
                          netconf ? "<client-mode-netconf/>" : "", "rpc") != 0
                     ? RE_FAILED
                     : RE_DONE;
    }
    if (status == RE_DONE) {
        status = read_response(client, peer, kReplySeconds, RE_READ_SILENT);
        re_check_interrupted(client, status);
    }
    re_xml_leave_peer();
    return status;
}
