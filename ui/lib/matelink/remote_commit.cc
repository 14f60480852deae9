// Committing on another engine with the options of the local commit, and
// clearing pending or prepared commits there.
#include <cstring>

#include "cfgdb.h"
#include "chassis.h"
#include "remote_config_internal.h"

using namespace matelink;

namespace {

// The commit options and the log text must fit in this many bytes with the terminator.
constexpr std::size_t kOptionsSize = 1024;
// Seconds read_response waits for the commit reply.
constexpr int kCommitWait = 3600;
// Seconds relay_response waits for the reply to each clear request.
constexpr int kClearWait = 3600;

// The options of the commit flags, in the order the peer expects them.
void write_options(RpcText &out, unsigned long long flags, int time) {
    // Appends text only when mask is set in flags.
    const auto opt = [&](unsigned long long mask, const char *text) {
        if ((flags & mask) != 0) out.append(text);
    };
    if ((flags & RE_COMMIT_CONFIRMED) != 0) {
        // time is in seconds and goes out as whole minutes: 600 gives 10, and anything under 60
        // gives 0.
        out.format("<confirmed/> <confirm-timeout>%lu</confirm-timeout>",
                   static_cast<unsigned long>(time) / 60);
    }
    opt(RE_COMMIT_FULL, "<full/>");
    opt(RE_COMMIT_SYNCHRONIZE, "<synchronize/>");
    opt(RE_COMMIT_SCRIPTS, "<scripts/>");
    opt(RE_COMMIT_NETCONF_RPC, "<netconf-commit-rpc/>");
    opt(RE_COMMIT_UNATTENDED, "<unattended-commit/>");
    // no-rollback-translation is written only together with commit-no-check.
    if ((flags & RE_COMMIT_NO_CHECK) != 0) {
        out.append("<commit-no-check/>");
        opt(RE_COMMIT_NO_ROLLBACK_TRANSLATION, "<no-rollback-translation/>");
    }
    opt(RE_COMMIT_NO_LCC, "<no-lcc/>");
    if ((flags & RE_COMMIT_SYNC_REVISION) != 0) {
        out.append("<sync-commit-revision/><commit-revision>");
        out.append_escaped(db_get_revision());
        out.append("</commit-revision>");
    }
    opt(RE_COMMIT_NO_DELTA_SYNC, "<no-delta-sync/>");
    opt(RE_COMMIT_NOTIFY_NAVD, "<notify-navd/>");
    opt(RE_COMMIT_MEMBER_FAST_SYNC, "<mchassis-member-fast-sync/>");
    // time 0 gives "reboot", and any other value gives its ISO string. check is written only when
    // there is no at-time.
    if ((flags & RE_COMMIT_AT_TIME) != 0) {
        out.append("<at-time>");
        out.append_escaped(time == 0 ? "reboot" : corvo_time_isostr_nolocal(time));
        out.append("</at-time>");
    } else {
        opt(RE_COMMIT_CHECK, "<check/>");
    }
    // prepare wins over activate when both flags are set.
    if ((flags & RE_COMMIT_PREPARE) != 0)
        out.append("<prepare/>");
    else
        opt(RE_COMMIT_ACTIVATE, "<activate/>");
    // This synchronize needs both ephemeral bits set.
    if ((flags & RE_COMMIT_EPHEMERAL_SYNCHRONIZE) != 0 && (flags & RE_COMMIT_EPHEMERAL_SYNC) != 0)
        out.append("<synchronize/>");
}

void write_attributes(RpcText &out, unsigned long long flags, const char *notify_list) {
    // Each later attribute carries its own leading space, so the list reads correctly whether or
    // not detail comes first.
    if ((flags & RE_COMMIT_DETAIL) != 0) out.append("detail=\"true\"");
    if ((flags & RE_COMMIT_SYNCED_VIA_PATCH) != 0) out.append(" synced-via-patch=\"true\"");
    if ((flags & RE_COMMIT_EPHEMERAL_SYNC) != 0) {
        out.append(" ephemeral-commit-sync=\"true\"");
        // A daemon notify list is written only for an ephemeral sync, escaped for the attribute
        // value.
        if (notify_list != nullptr) {
            out.append(" daemon-notify-list=\"");
            out.append_escaped(notify_list);
            out.append("\"");
        }
    }
}

// A commit of the names' engines cleared with these requests, each reply relayed.
int clear_commit(mgmt_peer *client, char *name, const char *const *requests, const char *relay) {
    mgmt_peer *peer = nullptr;
    if (re_connect(&peer, name) != 0) {
        cs_error("Couldn't connect to re %s", name);
        return 1;
    }
    // Each request goes out in its own rpc element, in array order up to the null entry, and its
    // reply is relayed without wrapping. Relay results are not checked, so the call returns 0 once
    // connected.
    for (const char *const *request = requests; *request != nullptr; ++request) {
        re_xml_enter_peer(peer);
        xml_send(peer, XML_OPT_TAG, "<%s>%s</%s>\n", "rpc", *request, "rpc");
        relay_response(client, peer, kClearWait, 0, relay, nullptr, nullptr, 0);
    }
    re_close(client, peer);
    re_xml_leave_peer();
    return 0;
}

// The peer is told not to forward the clear any further.
constexpr const char *kClearPending = "<clear-system-commit><no-forwarding/></clear-system-commit>";
constexpr const char *kClearPrepared =
    "<clear-system-commit><prepared/><no-forwarding/></clear-system-commit>";
constexpr const char *kDiscardChanges = "<discard-changes/>";

}  // namespace

extern "C" CORVO_EXPORT int re_commit_send(mgmt_peer *client, mgmt_peer *peer,
                                           unsigned long long flags, int time, const char *log,
                                           const char *notify_list) noexcept {
    // The attribute list stays empty when no attribute flag is set.
    RpcText attributes;
    re_xml_enter_peer(peer);
    RpcText options;
    write_options(options, flags, time);
    write_attributes(attributes, flags, notify_list);
    // A null or empty log adds no log element.
    if (log != nullptr && log[0] != '\0') {
        options.append("<log>").append_escaped(log).append("</log>");
    }
    if (!options.ok() || !attributes.ok()) {
        report_failure(client, peer, "xml escape failed, remote commit-configuration failed on %s");
        return 1;
    }
    // The limit covers the options and log text only. For example, 1024 bytes or more fails before
    // anything is sent.
    if (options.size() >= kOptionsSize) {
        report_failure(client, peer, "buffer full, remote commit-configuration failed on %s");
        return 1;
    }
    const int sent =
        xml_send(peer, XML_OPT_TAG, "<%s><commit-configuration %s>%s</commit-configuration></%s>",
                 "rpc", attributes.c_str(), options.c_str(), "rpc");
    // The send status passes through the client's interruption check before it decides the
    // outcome.
    const int result = re_check_interrupted(client, sent);
    re_xml_leave_peer();
    if (result != 0) {
        report_failure(client, peer, "remote commit-configuration failed on %s");
        return 1;
    }
    return 0;
}

extern "C" CORVO_EXPORT int re_commit_read_reply(mgmt_peer *client, mgmt_peer *peer,
                                                 int quiet) noexcept {
    re_xml_enter_peer(peer);
    const int result = re_check_interrupted(
        client,
        read_response(client, peer, kCommitWait, quiet ? RE_READ_SILENT : RE_READ_COMMIT_RESULTS));
    re_xml_leave_peer();
    if (result != 0) report_failure(client, peer, "remote commit-configuration failed on %s");
    return result;
}

extern "C" CORVO_EXPORT int re_commit(mgmt_peer *client, mgmt_peer *peer, unsigned long long flags,
                                      int time, const char *log, int quiet,
                                      const char *notify_list) noexcept {
    const int sent = re_commit_send(client, peer, flags, time, log, notify_list);
    // The reply is read only after a successful send; a send failure is returned as is.
    return sent != 0 ? sent : re_commit_read_reply(client, peer, quiet);
}

extern "C" CORVO_EXPORT int re_clear_commit(mgmt_peer *client, char *name) noexcept {
    const char *const requests[] = {kClearPending, nullptr};
    return clear_commit(client, name, requests, nullptr);
}

extern "C" CORVO_EXPORT int re_clear_commit_prepared(mgmt_peer *client, char *name) noexcept {
    // A prepared commit is cleared and the pending changes are discarded, each reply relayed.
    const char *const requests[] = {kClearPrepared, kDiscardChanges, nullptr};
    return clear_commit(client, name, requests, name);
}

extern "C" CORVO_EXPORT void re_vchassis_clear_commit_prepared(mgmt_peer *client) noexcept {
    char names[CHASSIS_MAX_NAMES][RE_NAME_SIZE] = {};
    int count = nmchassis_ui_get_all_remote_vc_members(&names[0][0], CHASSIS_MAX_NAMES);
    // Clamped so the loop never reads past the names array.
    if (count > CHASSIS_MAX_NAMES) count = CHASSIS_MAX_NAMES;
    for (int i = 0; i < count; ++i) {
        mgmt_peer *peer = nullptr;
        if (re_connect(&peer, names[i]) != 0) {
            cs_error("Couldn't connect to re %s", names[i]);
            // The first member that cannot be reached ends the whole walk; members after it are
            // not cleared.
            return;
        }
        re_xml_enter_peer(peer);
        // Fire and forget: a member that cannot clear reports it in its own log.
        xml_send(peer, XML_OPT_TAG,
                 "<%s><clear-system-commit><prepared/></clear-system-commit></%s>\n", "rpc", "rpc");
        xml_send(peer, XML_OPT_TAG, "<%s>%s</%s>\n", "rpc", kDiscardChanges, "rpc");
        re_close(client, peer);
        re_xml_leave_peer();
    }
}
