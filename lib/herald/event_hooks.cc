// The platform hooks through which other libraries open, close, mask and log to
// the event client without linking it. They are registered when the library is
// loaded, if the daemon has initialised platform hooks by then, or later by
// event_hooks_register.
#include <cstdint>
#include <cstring>

#include "herald_internal.h"
#include "quillkit.h"

namespace herald {
namespace {

// Values of the argument list: pointers at full width, 32-bit integers from the
// first four bytes (read with memcpy: the list is the caller's memory).
bool get_pointer(platform_hook_tlv *args, const char *name, unsigned type, void **out) {
    void *value = args != nullptr ? platform_hook_data_tlv_get(args, name, type) : nullptr;
    if (value != nullptr) std::memcpy(out, value, sizeof *out);
    return value != nullptr;
}

bool get_int(platform_hook_tlv *args, const char *name, int *out) {
    void *value = args != nullptr ? platform_hook_data_tlv_get(args, name, PLATFORM_HOOK_TYPE_INT32)
                                  : nullptr;
    if (value != nullptr) std::memcpy(out, value, sizeof *out);
    return value != nullptr;
}

constexpr int kDone = 0;
constexpr int kNotDone = 1;

__attribute__((constructor)) void register_at_load() { event_hooks_register(); }

}  // namespace
}  // namespace herald

using namespace herald;

extern "C" CORVO_EXPORT int event_hook_open(platform_hook_tlv *args) noexcept {
    void *name = nullptr;
    int options = 0, facility = 0;
    if (!get_pointer(args, "daemon_name", PLATFORM_HOOK_TYPE_DATA, &name) ||
        !get_int(args, "log_pid", &options) || !get_int(args, "log_daemon", &facility)) {
        return kNotDone;
    }
    event_open(static_cast<const char *>(name), options, facility);
    return kDone;
}

extern "C" CORVO_EXPORT int event_hook_close(platform_hook_tlv *) noexcept {
    event_close();
    return kDone;
}

extern "C" CORVO_EXPORT int event_hook_get_send_vsyslog(platform_hook_tlv *args) noexcept {
    void *where = nullptr;
    if (!get_pointer(args, "logger_func", PLATFORM_HOOK_TYPE_PTR, &where) || where == nullptr) {
        return kNotDone;
    }
    const logging_logfunc_t func = event_send_vsyslog;
    std::memcpy(where, &func, sizeof func);
    return kDone;
}

extern "C" CORVO_EXPORT int event_hook_setmask(platform_hook_tlv *args) noexcept {
    int mask = 0;
    if (!get_int(args, "pmask", &mask)) return kNotDone;
    return event_setmask(mask);
}

extern "C" CORVO_EXPORT void event_hooks_register(void) noexcept {
    if (!platform_hooks_initialized()) return;
    platform_hook_register("ui_hook_event_open", event_hook_open);
    platform_hook_register("ui_hook_event_close", event_hook_close);
    platform_hook_register("ui_hook_get_event_send_vsyslog", event_hook_get_send_vsyslog);
    platform_hook_register("ui_hook_event_setmask", event_hook_setmask);
}
