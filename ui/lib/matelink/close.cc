// Ending sessions, and connecting the engines of a multi-engine operation.
#include <cstring>

#include "grapnel.h"
#include "peer_internal.h"
#include "strutil.h"

using namespace matelink;

// Sends the peer a goodbye in blocking mode, aborting when the client aborted or the peer was
// abandoned and otherwise ending the session, then puts back the earlier blocking mode and closes
// the peer; returns 1 only when sending failed.
extern "C" CORVO_EXPORT int re_close(mgmt_peer *client, mgmt_peer *peer) noexcept {
    (void)client;
    re_xml_enter_peer(peer);
    int result = 0;
    if (peer != nullptr) {
        const int was_nonblocking = mgmt_peer_set_nonblocking(peer, 0);
        const bool abort =
            cs_client_data.cc_abort != 0 || peer->mp_state == MGMT_PEER_STATE_ABANDONED;
        const char *goodbye = abort ? "<abort/>" : "<rpc><request-end-session/></rpc>";
        if (xml_send(peer, XML_OPT_TAG, "%s", goodbye) != 0) {
            // The name is copied while still in peer mode, before leaving it to report the error.
            char name[kNameSize];
            strlcpy(name, connected_name(), sizeof name);
            re_xml_leave_peer();
            cs_error("error sending xml to %s", name);
            result = 1;
        }
        // Put back before closing, whether or not the goodbye went out.
        mgmt_peer_set_nonblocking(peer, was_nonblocking);
        mgmt_peer_close(peer);
    }
    re_xml_leave_peer();
    return result;
}

// names is count packed entries of kNameSize bytes each; new connections are added after the first
// record whose session is null, so the array needs such a record and room for count more. It
// always returns 0; each failed name is reported on its own.
extern "C" CORVO_EXPORT int connect_all_re(re_conn *array, char *names, int count) noexcept {
    if (array == nullptr || names == nullptr || count <= 0) return 0;
    re_conn *rc = array;
    while (rc->rc_session != nullptr) ++rc;
    for (int i = 0; i < count; ++i) {
        // Entry i starts i * kNameSize bytes in; for i = 2 that is 2 * kNameSize.
        char *name = names + static_cast<size_t>(i) * kNameSize;
        std::memset(rc, 0, sizeof *rc);
        if (re_connect(&rc->rc_session, name) != 0) {
            cs_error("Could not connect to re: %s", name);
            rc->rc_session = nullptr;
            continue;  // the record is used by the next name: no gap ends the array early
        }
        rc->rc_connected = 1;
        ++rc;
    }
    return 0;
}

// Connects slot 0 to the other engine when its name is known, then passes the array to the
// "get_re" platform hook and returns that hook's status.
extern "C" CORVO_EXPORT int get_all_re(re_conn *array) noexcept {
    if (array != nullptr) {
        // Cleared first, so the slot's session stays null when no name is known.
        array[0].rc_session = nullptr;
        const char *other = re_get_other_full_name(nullptr);
        if (other == nullptr) {
            cs_error("Could not connect to re: %s", "unknown");
        } else {
            char name[kNameSize];
            strlcpy(name, other, sizeof name);
            if (re_connect(&array[0].rc_session, name) != 0)
                cs_error("Could not connect to re: %s", name);
            else
                array[0].rc_connected = 1;
        }
    }
    // The null found pointer means nobody asks whether a "get_re" hook is registered.
    return platform_hook_vcall("get_re", 1, PLATFORM_HOOK_TYPE_PTR, "re_conn", array,
                               static_cast<int *>(nullptr));
}
