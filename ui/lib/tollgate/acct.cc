// The accounting calls: stamp the record's own fields, then deliver it to the
// shared ring and over the socket.
#include <cstdint>
#include <cstring>

#include "corvo/byte_order.h"
#include "insist.h"
#include "tollgate_internal.h"

static_assert(sizeof(audit_msg) == AUDIT_MSG_SIZE, "a record is 19889 bytes on every platform");
static_assert(AUDIT_MSG_OFF_NAME2 + AUDIT_MSG_NAME_SIZE <= AUDIT_MSG_SIZE);

namespace tollgate {
namespace {

// Names are NUL-terminated within their 65 bytes, whatever the caller left there.
void cut_name(audit_msg *record, std::size_t offset) {
    record->am_bytes[offset + AUDIT_MSG_NAME_SIZE - 1] = '\0';
}

int notify_auditd(audit_msg *msg) {
    ring_deliver(msg);
    return socket_deliver(msg);
}

// The caller's record stays untouched: the library works on its own copy.
int send_record(const audit_msg *msg, int type, bool cut_second_name) {
    INSIST(msg != NULL);
    if (msg->am_bytes[AUDIT_MSG_OFF_NAME] == '\0') return 0;
    static audit_msg copy;  // 19.9 KB: too large for a daemon thread's stack
    std::memcpy(&copy, msg, sizeof copy);
    corvo::store_native32(copy.am_bytes + AUDIT_MSG_OFF_MAGIC, AUDIT_MSG_MAGIC);
    if (type != 0)
        corvo::store_native32(copy.am_bytes + AUDIT_MSG_OFF_TYPE, static_cast<std::uint32_t>(type));
    cut_name(&copy, AUDIT_MSG_OFF_NAME);
    if (cut_second_name) cut_name(&copy, AUDIT_MSG_OFF_NAME2);
    return notify_auditd(&copy);
}

}  // namespace
}  // namespace tollgate

using namespace tollgate;

extern "C" CORVO_EXPORT int acct_login(audit_msg *record) noexcept {
    return send_record(record, AUDIT_MSG_TYPE_LOGIN, false);
}

extern "C" CORVO_EXPORT int acct_logout(audit_msg *record) noexcept {
    return send_record(record, AUDIT_MSG_TYPE_LOGOUT, true);
}

extern "C" CORVO_EXPORT int acct_cmd(audit_msg *record) noexcept {
    return send_record(record, 0, false);
}
