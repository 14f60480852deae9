// The formatters a daemon may replace: its own formatter can give meaning to
// conversions the C library does not know.
#include <cstdio>

#include "herald.h"

CORVO_EXPORT libevent_snprintf_t libevent_snprintf_func = std::snprintf;
CORVO_EXPORT libevent_vsnprintf_t libevent_vsnprintf_func = std::vsnprintf;
CORVO_EXPORT libevent_vfprintf_t libevent_vfprintf_func = std::vfprintf;

extern "C" CORVO_EXPORT void libevent_set_snprintf_func(libevent_snprintf_t func) noexcept {
    libevent_snprintf_func = func;
}

extern "C" CORVO_EXPORT void libevent_set_vsnprintf_func(libevent_vsnprintf_t func) noexcept {
    libevent_vsnprintf_func = func;
}

extern "C" CORVO_EXPORT void libevent_set_vfprintf_func(libevent_vfprintf_t func) noexcept {
    libevent_vfprintf_func = func;
}
