// The configuration-file settings, the satellite-controller test and ISO time text.
#include <ctime>

#include "mgdkit.h"

extern "C" {
// Static storage, so every field reads zero until something sets it; the settings test relies on
// that.
PLATFORM_EXPORT ui_conf_settings ui_conf;
}

namespace {

int g_umbrella_controller = 0;

}  // namespace

extern "C" PLATFORM_EXPORT int is_umbrella_controller(void) noexcept {
    return g_umbrella_controller;
}

extern "C" PLATFORM_EXPORT void mgdkit_set_umbrella_controller(int on) noexcept {
    // Normalizes any non-zero value to 1, so setting 5 reads back as 1.
    g_umbrella_controller = on != 0;
}

extern "C" PLATFORM_EXPORT const char *corvo_time_isostr_nolocal(time_t t) noexcept {
    // Per-thread buffer: the returned text stays valid only until the next call on the same
    // thread.
    thread_local char text[32];
    struct tm tm;
    if (::gmtime_r(&t, &tm) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) {
        // On a conversion failure the caller gets an empty string rather than stale text.
        text[0] = '\0';
    }
    return text;
}
