// The agent's trace and configuration calls: traces are captured as text with
// their handle and level, so that hosts and tests read what a plug-in reported.
#include "host_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace agenthost {
namespace {

// One call to daemon_trace: the handle and level exactly as passed, and the text after formatting,
// cut to at most 2047 characters by the fixed buffer.
struct Trace {
    int handle;
    int level;
    std::string text;
};

// Allocated on the first trace and never freed; while it is null, the readers report no traces
// (count 0, find -1, get null).
std::vector<Trace> *traces;
bool echo;
int config_result;
int trace_handle = 1;

}  // namespace

// Restores the defaults a fresh host starts with; the trace list is emptied but stays allocated.
void reset_trace() noexcept {
    if (traces != nullptr) traces->clear();
    echo = false;
    config_result = 0;
    trace_handle = 1;
}

}  // namespace agenthost

using namespace agenthost;

extern "C" PLATFORM_EXPORT int agentd_config_check(int, char **) noexcept {
    enter("agentd_config_check");
    return config_result;
}

extern "C" PLATFORM_EXPORT int agentd_get_trace_handle(void) noexcept { return trace_handle; }

extern "C" PLATFORM_EXPORT void daemon_trace(int handle, int level, int, const char *format,
                                             ...) noexcept {
    if (format == nullptr) return;
    char line[2048];
    va_list ap;
    va_start(ap, format);
    // vsnprintf truncates rather than overflows, so a longer message is stored cut at 2047 bytes
    // plus its terminator.
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (echo) std::fprintf(stderr, "trace %d/%d: %s\n", handle, level, line);
    try {
        // The lazy allocation sits inside the try, so a failure here is swallowed like a failed
        // push_back.
        if (traces == nullptr) traces = new std::vector<Trace>();
        traces->push_back(Trace{handle, level, line});
    } catch (...) {
        // A trace lost to memory shortage must not take the agent down.
    }
}

extern "C" PLATFORM_EXPORT void agenthost_set_config_check(int result) noexcept {
    config_result = result;
}

extern "C" PLATFORM_EXPORT void agenthost_set_trace_handle(int handle) noexcept {
    trace_handle = handle;
}

extern "C" PLATFORM_EXPORT int agenthost_trace_count(void) noexcept {
    return traces == nullptr ? 0 : static_cast<int>(traces->size());
}

extern "C" PLATFORM_EXPORT const char *agenthost_trace_get(int i, int *handle,
                                                           int *level) noexcept {
    if (traces == nullptr || i < 0 || static_cast<std::size_t>(i) >= traces->size()) return nullptr;
    const Trace &t = (*traces)[static_cast<std::size_t>(i)];
    if (handle != nullptr) *handle = t.handle;
    if (level != nullptr) *level = t.level;
    // The pointer stays valid only until the next trace reallocates the list, or until a clear or
    // reset.
    return t.text.c_str();
}

extern "C" PLATFORM_EXPORT int agenthost_trace_find(int from, const char *text) noexcept {
    if (traces == nullptr || text == nullptr) return -1;
    // A negative start counts as 0; passing a previous hit plus one walks every trace that
    // contains the text, in order.
    for (std::size_t i = from < 0 ? 0 : static_cast<std::size_t>(from); i < traces->size(); ++i) {
        if ((*traces)[i].text.find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
}

extern "C" PLATFORM_EXPORT void agenthost_trace_clear(void) noexcept {
    if (traces != nullptr) traces->clear();
}

extern "C" PLATFORM_EXPORT void agenthost_trace_echo(int on) noexcept { echo = on != 0; }
