// Load requests for another engine's candidate configuration: by URL, as an XML
// difference, and the opening of a configuration database.
#include <syslog.h>

#include <cstring>
#include <string_view>

#include "messages_internal.h"
#include "remote_config_internal.h"

using namespace matelink;

namespace {

constexpr int kLoadWait = 3600;

constexpr const char *kMask = "****";

// Appends the load RPC around attributes: the frame both load requests share.
void frame_load(RpcText &rpc, const char *attributes) {
    rpc.format("%s <%s %s> %s %s", "<rpc>", "load-configuration", attributes,
               "</load-configuration>", "</rpc>");
}

void load_attributes(RpcText &out, const char *action, const char *url, const char *format) {
    out.format("%s %s=\"", action, "url");
    out.append_escaped(url);
    out.format("\" format=\"%s\" ", format);
}

// The URL with the password of its user part replaced by "****"
// ("ftp://user:secret@host/f" becomes "ftp://user:****@host/f"); other URLs as they are.
void mask_url_password(const char *url, RpcText &out) {
    const std::string_view text = url;
    const std::size_t scheme = text.find("://");
    const std::size_t host_start = scheme == std::string_view::npos ? 0 : scheme + 3;
    std::size_t host_end = text.find('/', host_start);
    if (host_end == std::string_view::npos) host_end = text.size();
    const std::string_view authority = text.substr(host_start, host_end - host_start);
    const std::size_t at = authority.rfind('@');
    const std::size_t colon = at == std::string_view::npos ? at : authority.find(':');
    if (at == std::string_view::npos || colon == std::string_view::npos || colon > at) {
        out.append(url);
        return;
    }
    const std::string_view before = text.substr(0, host_start + colon + 1);
    out.format("%.*s%s%s", static_cast<int>(before.size()), before.data(), kMask,
               url + host_start + at);
}

}  // namespace

extern "C" CORVO_EXPORT int re_send_load_rpc(mgmt_peer *client, mgmt_peer *peer, const char *url,
                                             int read_reply, int errors_only, int action) noexcept {
    if (peer == nullptr || url == nullptr) return 0;
    const char *action_text =
        action == RE_LOAD_ACTION_UPDATE ? "action=\"update\"" : "action=\"override\"";
    const char *tail = "ddl-match=\"no\" action-acceptable=\"no\" ";

    RpcText attributes, rpc;
    load_attributes(attributes, action_text, url, "text");
    attributes.append(tail);
    frame_load(rpc, attributes.c_str());

    // The log's copy of the request carries no password.
    RpcText masked_url, logged_attributes, logged;
    mask_url_password(url, masked_url);
    load_attributes(logged_attributes, action_text, masked_url.c_str(), "text");
    logged_attributes.append(tail);
    frame_load(logged, logged_attributes.c_str());
    if (!rpc.ok() || !logged.ok()) {
        report_failure(client, peer, "remote load-configuration failed on %s");
        return 1;
    }
    MATELINK_LOG(LOG_INFO, UI_SEND_LOAD_RPC, "Sending load-configuration RPC to %s [%s]",
                 peer_name(peer), logged.c_str());
    return re_send_rpc(client, peer, rpc.c_str(), read_reply, errors_only ? kReadErrors : 0);
}

extern "C" CORVO_EXPORT int re_send_load_xml_diff_rpc(mgmt_peer *client, mgmt_peer *peer,
                                                      const char *url, int read_reply,
                                                      int mode) noexcept {
    if (peer == nullptr || url == nullptr) return 0;
    RpcText attributes, rpc;
    load_attributes(attributes, "action=\"merge\"", url, "xml");
    frame_load(rpc, attributes.c_str());
    if (!rpc.ok()) {
        report_failure(client, peer, "remote load-configuration failed on %s");
        return 1;
    }
    return re_send_rpc(client, peer, rpc.c_str(), read_reply, mode);
}

extern "C" CORVO_EXPORT int re_send_open_config_rpc(mgmt_peer *client, mgmt_peer *peer,
                                                    unsigned type, const char *instance,
                                                    int mode) noexcept {
    if (peer == nullptr) return 0;
    RpcText option;
    switch (type) {
    case 1:
        option.append("<private/>");
        break;
    case 2:
        option.append("<dynamic/>");
        break;
    case 3:
        if (instance != nullptr && std::strcmp(instance, "default") != 0) {
            option.append("<ephemeral-instance>").append_escaped(instance);
            option.append("</ephemeral-instance>");
        } else {
            option.format("<%s/>", "ephemeral");
        }
        break;
    case 4:
        option.append("<batch/>");
        break;
    default:
        break;
    }
    RpcText rpc;
    rpc.format("%s%s%s%s%s", "<rpc>", "<open-configuration>", option.c_str(),
               "</open-configuration>", "</rpc>");
    if (!option.ok() || !rpc.ok()) {
        report_failure(client, peer, "remote open-configuration failed on %s");
        return 1;
    }
    return re_send_rpc(client, peer, rpc.c_str(), 1, mode);
}

extern "C" CORVO_EXPORT int re_load_config_read_reply(mgmt_peer *client, mgmt_peer *peer) noexcept {
    re_xml_enter_peer(peer);
    if (read_response(client, peer, kLoadWait, kReadErrors) != 0) {
        report_failure(client, peer, "remote load-configuration failed on %s");
        return 1;
    }
    re_xml_leave_peer();
    return 0;
}
