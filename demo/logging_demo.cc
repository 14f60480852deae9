// A daemon's start-up, in miniature: it registers a log function for tagged
// messages, selects both outputs, and logs one tagged message and one plain one.
#include <cstdarg>
#include <cstdio>

#include "quillkit.h"

namespace {

// Stands in for the event client: shows what the front end hands over.
void show_event(int priority, const char *tag, const char *extra, const char *const *param_names,
                const char *fmt, va_list ap) {
    char text[512];
    vsnprintf(text, sizeof text, fmt, ap);
    std::printf("  log function got: priority %d, tag %s, extra %s\n", priority, tag,
                extra != nullptr ? extra : "(none)");
    std::printf("    parameters:");
    for (const char *const *name = param_names; name != nullptr && *name != nullptr; ++name) {
        std::printf(" %s", *name);
    }
    std::printf("\n    text: %s\n", text);
    std::fflush(stdout);
}

}  // namespace

int main() {
    static const char *const kCopyParams[] = {"source-filename", "destination-filename", nullptr};
    logging_register_logfunc(show_event);
    logging_set_mode(LOGGING_MODE_STDERR | LOGGING_MODE_SYSLOG);

    std::printf("tagged message, mode 0x3 (standard error and the registered function):\n");
    std::fflush(stdout);
    logging_event(LOG_ERR, "LIBVRX_FILE_COPY_FAILED", kCopyParams,
                  "LIBVRX_FILE_COPY_FAILED: Failed to copy from %s to %s", "/var/tmp/a.conf",
                  "/config/ostrand.conf");

    std::printf("debug message at the default level 6: filtered, nothing printed\n");
    std::fflush(stdout);
    logging(LOG_DEBUG, "never shown");
    logging_set_level(LOG_DEBUG);
    logging_set_mode(LOGGING_MODE_STDERR);
    std::printf("after logging_set_level(7), mode 0x1:\n");
    std::fflush(stdout);
    logging(LOG_DEBUG, "debug line with %%m: %m");
    return 0;
}
