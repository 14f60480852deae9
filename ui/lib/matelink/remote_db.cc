// The other engines' configuration databases: locking and unlocking, rollback,
// the committed revision, and the end of a multi-engine operation.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cfgdb.h"
#include "chassis.h"
#include "mgmt_tags.h"
#include "remote_config_internal.h"
#include "streamkit.h"
#include "strutil.h"

using namespace matelink;

namespace {

constexpr int kLockWait = 300;       // seconds for lock and unlock replies
constexpr int kRollbackWait = 3600;  // a rollback loads a whole configuration
// Seconds to wait for each token of the revision reply.
constexpr int kRevisionWait = 60;

// Sends text to the peer (option 4) in peer mode; the status after the client's
// interruption check.
int send_checked(mgmt_peer *client, mgmt_peer *peer, const char *fmt, const char *a,
                 const char *b) {
    // Leaves peer mode on, whatever the status.
    re_xml_enter_peer(peer);
    return re_check_interrupted(client, xml_send(peer, XML_OPT_TAG, fmt, a, b));
}

// One request and its reply, errors relayed; a failure is told with failure_fmt.
int request(mgmt_peer *client, mgmt_peer *peer, const char *rpc, int seconds,
            const char *failure_fmt) {
    // The interruption check runs before sending too, so an interrupted client sends nothing.
    re_xml_enter_peer(peer);
    int result = re_check_interrupted(client, 0);
    if (result == 0) {
        result = re_check_interrupted(client, xml_send(peer, XML_OPT_TAG, "%s", rpc));
        if (result == 0) result = read_response(client, peer, seconds, kReadErrors);
    }
    if (result != 0) {
        report_failure(client, peer, failure_fmt);
        return result;
    }
    // Only success leaves peer mode here; report_failure does it on the failure path.
    re_xml_leave_peer();
    return 0;
}

bool is_error_element(const char *name) {
    return std::strcmp(name, MGMT_TAG_ERROR) == 0 || std::strcmp(name, MGMT_TAG_XNM_ERROR) == 0;
}

}  // namespace

extern "C" CORVO_EXPORT int re_db_lock(mgmt_peer *client, mgmt_peer *peer,
                                       unsigned long long flags) noexcept {
    re_xml_enter_peer(peer);
    // force both adds the force element and suppresses the synchronize-force hint below.
    const bool force = (flags & RE_COMMIT_FORCE) != 0;
    int result = re_check_interrupted(client, 0);
    if (result == 0) {
        re_xml_enter_peer(peer);
        result = re_check_interrupted(
            client, xml_send(peer, XML_OPT_TAG,
                             "<%s><lock-configuration %s=\"%s\"> %s </lock-configuration></%s>",
                             "rpc", "reason", "commit-sync", force ? "<force/>" : "", "rpc"));
        if (result == 0) result = read_response(client, peer, kLockWait, kReadErrors);
        // The status request is sent only after a failed lock. Its reply is relayed but its result
        // is ignored.
        if (result != 0 && send_checked(client, peer, "<%s><get-database-status-information/></%s>",
                                        "rpc", "rpc") == 0) {
            // Shows the client who holds the database; the lock's result stands.
            read_response(client, peer, kLockWait, RE_READ_COMMIT_RESULTS);
        }
    }
    if (result == 0) {
        re_xml_leave_peer();
        return 0;
    }
    // The hint about commit synchronize force is shown only for a synchronize commit that was not
    // already forced.
    if ((flags & RE_COMMIT_SYNCHRONIZE) != 0 && !force) {
        report_failure(client, peer,
                       "remote lock-configuration failed on %s\n\nnote: consider using 'commit "
                       "synchronize force' to\nterminate remote edit sessions and force the "
                       "commit");
    } else {
        report_failure(client, peer, "remote lock-configuration failed on %s\n");
    }
    return result;
}

extern "C" CORVO_EXPORT int re_db_unlock(mgmt_peer *client, mgmt_peer *peer) noexcept {
    return request(client, peer, "<rpc><unlock-configuration/></rpc>", kLockWait,
                   "remote unlock-configuration failed on %s");
}

extern "C" CORVO_EXPORT int re_db_rollback(mgmt_peer *client, mgmt_peer *peer,
                                           unsigned number) noexcept {
    char rpc[64];
    // 64 bytes holds the fixed text plus the at most 10 digits of an unsigned rollback number.
    std::snprintf(rpc, sizeof rpc, "<%s><load-configuration rollback=\"%u\"/></%s>", "rpc", number,
                  "rpc");
    return request(client, peer, rpc, kRollbackWait, "remote rollback failed on %s");
}

extern "C" CORVO_EXPORT int re_db_revision_other_re(mgmt_peer *client, mgmt_peer *peer,
                                                    char **revision, int *marker) noexcept {
    // Cleared first, so it reads 0 unless a marker is found.
    if (marker != nullptr) *marker = 0;
    re_xml_enter_peer(peer);
    if (re_check_interrupted(client, 0) == 0) {
        // The send's status is not used: a failed send shows as a failed read below.
        xml_send(peer, XML_OPT_TAG, "<%s><get-commit-revision-information/></%s>", "rpc", "rpc");
    }
    int result = 0;
    bool in_information = false, in_revision = false, failed = false, seen_information = false;
    for (;;) {
        int interrupted = 0;
        if (re_wait_for_response(client, peer, kRevisionWait, &interrupted) != 0) {
            re_xml_leave_peer();
            // Returns 1 when interrupted and 60 otherwise, with peer mode left.
            return interrupted ? 1 : 60;
        }
        re_xml_enter_peer(peer);
        int type = 0, options = 33;
        char *name = nullptr;
        // A failed token read ends the call with 1.
        if (xml_input_match(peer, 0, &type, &name, nullptr, &options) == 0) {
            re_xml_leave_peer();
            return 1;
        }
        // Tokens without a name are skipped.
        if (name == nullptr) continue;
        switch (type) {
        case FBUF_XML_OPEN:
            // After an error element, text and markers are ignored, and 1 is returned when the
            // reply closes.
            if (is_error_element(name)) {
                result = 1;
                failed = true;
            } else if (std::strcmp(name, MGMT_TAG_REVISION_INFO) == 0) {
                in_information = seen_information = true;
            } else if (std::strcmp(name, MGMT_TAG_REVISION) == 0) {
                in_revision = true;
            }
            break;
        case FBUF_XML_CLOSE:
            if (std::strcmp(name, MGMT_TAG_REPLY) == 0) {
                re_xml_leave_peer();
                return result;
            }
            if (std::strcmp(name, MGMT_TAG_REVISION_INFO) == 0) in_information = false;
            if (std::strcmp(name, MGMT_TAG_REVISION) == 0) in_revision = false;
            break;
        case FBUF_XML_DATA:
            // Only text inside a revision inside the revision information is kept. Each such text
            // replaces the previous one, and a failed strdup keeps the old value.
            if (!failed && in_information && in_revision && revision != nullptr) {
                char *copy = strdup(name);
                if (copy != nullptr) {
                    std::free(*revision);
                    *revision = copy;
                }
            }
            break;
        case FBUF_XML_EMPTY_TAG:
            // The marker counts only after revision information has opened, even if that element
            // has since closed.
            if (!failed && seen_information && marker != nullptr &&
                std::strcmp(name, MGMT_TAG_REVISION_MARKER) == 0) {
                *marker = 1;
            }
            break;
        default:
            break;
        }
    }
}

// A null revision or flags does nothing. The text is truncated to the record's revision field, and
// DB_COMMIT_REVISION_SET is added to *flags.
extern "C" CORVO_EXPORT void re_set_db_revision(const char *revision, int *flags, int a,
                                                int b) noexcept {
    if (revision == nullptr || flags == nullptr) return;
    db_commit_revision record;
    db_clear_commit_revision_data(&record, flags, a, b);
    strlcpy(record.dcr_revision, revision, sizeof record.dcr_revision);
    db_set_revision(&record);
    *flags |= DB_COMMIT_REVISION_SET;
}

// Unlocks only a locked record. The record is then zeroed, so its session is null and a second
// call does nothing.
extern "C" CORVO_EXPORT void re_close_unlock(mgmt_peer *client, re_conn *record) noexcept {
    if (record == nullptr || record->rc_session == nullptr) return;
    if (record->rc_locked) re_db_unlock(client, record->rc_session);
    re_close(client, record->rc_session);
    std::memset(record, 0, sizeof *record);
}

extern "C" CORVO_EXPORT void *re_close_unlock_all(mgmt_peer *client, re_conn *array,
                                                  int only_connected) noexcept {
    if (array == nullptr) return nullptr;
    // The walk ends at the first record with a null session. Failed records, and unconnected ones
    // when only_connected is set, are skipped.
    for (re_conn *rc = array; rc->rc_session != nullptr; ++rc) {
        if (rc->rc_failed) continue;
        if (only_connected && !rc->rc_connected) continue;
        re_close_unlock(client, rc);  // clears the record; the walk goes on with the next
    }
    // The return is always nullptr.
    return nullptr;
}
