// Rebooting, halting and powering off other engines.
#include "chassis.h"
#include "peer_internal.h"
#include "remote_config_internal.h"

using namespace matelink;

namespace {

// Seconds to wait for each of the two replies, the login-name one and the request one.
constexpr int kReplySeconds = 60;
// Read mode passed to both read_response calls.
constexpr int kSilent = 0x2;

struct RebootKind {
    const char *request;
    const char *verb;
};

// power_off wins over halt: halt=1 with power_off=1 gives a power-off request, and neither set
// gives a reboot.
RebootKind reboot_kind(int halt, int power_off, bool host) {
    if (power_off) return {host ? "request-vmhost-power-off" : "request-power-off", "Powering-off"};
    if (halt) return {host ? "request-vmhost-halt" : "request-halt", "Halting"};
    return {host ? "request-vmhost-reboot" : "request-reboot", "Rebooting"};
}

// Adds <tag>text</tag> with the text escaped.
void add_element(RpcText &rpc, const char *tag, const char *text) {
    rpc.format("<%s>", tag).append_escaped(text).format("</%s>", tag);
}

}  // namespace

// Returns 1 on a null client or name, on a build or escape failure, or when the connection fails.
// Otherwise it returns the first nonzero send status, or 0. Reply outcomes pass through
// re_check_interrupted but do not change the return.
extern "C" CORVO_EXPORT int re_reboot_halt(mgmt_peer *client, char *name, int halt, int power_off,
                                           const char *at, const char *in, const char *message,
                                           int force, const char *media, const char *slice,
                                           int host_flags, int no_forwarding,
                                           const char *extra) noexcept {
    if (client == nullptr || name == nullptr) return 1;
    const bool host_model = product_model_in_set(CHASSIS_MODELS_HOST_REBOOT) != 0;
    // The vmhost request names are used only when the model is in the host-reboot set and bit 0x1
    // of host_flags is set.
    const RebootKind kind =
        reboot_kind(halt, power_off, host_flags != 0 && host_model && (host_flags & 0x1) != 0);

    RpcText rpc;
    rpc.format("<rpc><%s>", kind.request);
    if (extra != nullptr) rpc.append(extra);
    if (force) rpc.append("<force/>");
    if (media != nullptr) add_element(rpc, "media", media);
    if (slice != nullptr) add_element(rpc, "slice", slice);
    if (no_forwarding) rpc.append("<no-forwarding/>");
    // When both are given, in wins and at is dropped.
    if (in != nullptr)
        add_element(rpc, "in", in);
    else if (at != nullptr)
        add_element(rpc, "at", at);
    // On other models the host flags become child elements instead: 0x1 adds hypervisor and 0x2
    // adds fast-boot.
    if (host_flags != 0 && !host_model) {
        if (host_flags & 0x1) rpc.append("<hypervisor/>");
        if (host_flags & 0x2) rpc.append("<fast-boot/>");
    }
    if (message != nullptr) add_element(rpc, "message", message);
    rpc.format("</%s></rpc>", kind.request);
    // With no client login, an empty name is sent.
    const char *login = cs_client_data.cc_login != nullptr ? cs_client_data.cc_login : "";
    const Escaped login_text(login);
    if (!rpc.ok() || !login_text.ok()) {
        cs_error("%s failed on %s", kind.request, name);
        return 1;
    }

    mgmt_peer *peer = nullptr;
    if (re_connect(&peer, name) != 0) {
        cs_error("Couldn't connect to re %s", name);
        return 1;
    }
    re_xml_enter_peer(peer);
    // The login name is set first and its reply is read before the announcement and the request
    // itself.
    int status = xml_send(peer, 0, "<rpc><set-login-name><name>%s</name></set-login-name></rpc>",
                          login_text.c_str());
    if (status == 0)
        re_check_interrupted(client, read_response(client, peer, kReplySeconds, kSilent));
    if (status == 0) {
        // The announcement is the client's: written with the client's methods.
        re_xml_leave_peer();
        xml_output(client, "%s %s", kind.verb, name);
        re_xml_enter_peer(peer);
        status = xml_send(peer, XML_OPT_TAG, "%s", rpc.c_str());
    }
    // A failed send closes the peer, leaves peer mode and reports the request by name.
    if (status != 0) {
        re_close(client, peer);
        re_xml_leave_peer();
        cs_error("%s failed on %s", kind.request, name);
        return status;
    }
    re_check_interrupted(client, read_response(client, peer, kReplySeconds, kSilent));
    re_close(client, peer);
    re_xml_leave_peer();
    return 0;
}

extern "C" CORVO_EXPORT int opsd_reboot_other_command(mgmt_peer *client,
                                                      const re_reboot_request *request) noexcept {
    if (request == nullptr) return 1;
    // No other engine name means nothing is sent and 1 is returned.
    const char *other = re_get_other_full_name(nullptr);
    if (other == nullptr) return 1;
    char name[kNameSize];
    // Copied into a local buffer, truncated to kNameSize, because re_reboot_halt takes a non-const
    // name.
    snprintf(name, sizeof name, "%s", other);
    char extra[32] = "";
    // extra carries an scc element, or an sfc element with the request's sfc number, or stays
    // empty.
    if (mchassis_is_scc())
        snprintf(extra, sizeof extra, "<scc/>");
    else if (nmchassis_is_sfc())
        snprintf(extra, sizeof extra, "<sfc>%d</sfc>", request->rr_sfc_number);
    // no_forwarding is 0 only on scc, and any nonzero result is reported as 1.
    const int result =
        re_reboot_halt(client, name, request->rr_halt, request->rr_power_off, request->rr_at,
                       request->rr_in, request->rr_message, request->rr_force, request->rr_media,
                       request->rr_slice, request->rr_host_flags, mchassis_is_scc() ? 0 : 1, extra);
    return result != 0 ? 1 : 0;
}
