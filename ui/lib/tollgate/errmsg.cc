// Structured-data parameter names of the audit client's tagged messages.
#include "tollgate_internal.h"

namespace {
const char *const kNoParams[] = {nullptr};
const char *const kAuditError[] = {"function-name", "error-message", nullptr};
const char *const kTacplusError[] = {"function-name", "message", "error-message", nullptr};
}  // namespace

extern "C" CORVO_EXPORT const char *const *const errmsg_tollgate_tags[] = {
    kNoParams,      // TOLLGATE_MSG_NONE
    kAuditError,    // TOLLGATE_MSG_AUDIT_ERROR
    kTacplusError,  // TOLLGATE_MSG_AUDIT_TACPLUS_ERROR
    kNoParams,      // TOLLGATE_MSG_LAST
};

namespace tollgate {

void log_audit_error(const char *function, const char *what) noexcept {
    logging_event(LOG_ERR, "LIBVRX_AUDIT_ERROR", errmsg_tollgate_tags[TOLLGATE_MSG_AUDIT_ERROR],
                  "LIBVRX_AUDIT_ERROR: %s: %s", function, what);
}

void log_tacplus_error(const char *function, const char *what, const char *error_text) noexcept {
    logging_event(LOG_ERR, "LIBVRX_AUDIT_TACPLUS_ERROR",
                  errmsg_tollgate_tags[TOLLGATE_MSG_AUDIT_TACPLUS_ERROR],
                  "LIBVRX_AUDIT_TACPLUS_ERROR: %s: %s %s", function, what, error_text);
}

}  // namespace tollgate
