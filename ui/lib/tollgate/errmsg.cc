// The audit client's tagged messages: the exported parameter-name table and the two
// forms every delivery failure is logged in.
#include "messages_internal.h"
#include "tollgate_internal.h"

CORVO_MESSAGE_TABLE(errmsg_tollgate_tags, TOLLGATE_MESSAGE_MAP);

namespace tollgate {

void log_audit_error(const char *function, const char *what) noexcept {
    TOLLGATE_LOG(LOG_ERR, LIBVRX_AUDIT_ERROR, "%s: %s", function, what);
}

void log_tacplus_error(const char *function, const char *what, const char *error_text) noexcept {
    TOLLGATE_LOG(LOG_ERR, LIBVRX_AUDIT_TACPLUS_ERROR, "%s: %s %s", function, what, error_text);
}

}  // namespace tollgate
