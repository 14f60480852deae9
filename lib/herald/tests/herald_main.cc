// The tests use the event daemon's fixed path: they run in a private /var. The
// system logger is this program's own syslog, so nothing reaches the host's.
#include <cstdio>

#include "herald_fixture.h"

namespace herald_test {

// Function-local statics are built on first use and shared by the syslog replacements below and by
// the tests; Herald's SetUp empties the lines.
std::vector<SyslogLine> &syslog_lines() {
    static std::vector<SyslogLine> lines;
    return lines;
}

SyslogState &syslog_state() {
    static SyslogState state;
    return state;
}

int syslog_count(const std::string &text) {
    int n = 0;
    // A line holding text several times is still counted once.
    for (const SyslogLine &line : syslog_lines()) n += line.text.find(text) != std::string::npos;
    return n;
}

char *avlist(const char *const *names, int *flags, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    char *list = event_create_avlist(names, format, ap, flags);
    va_end(ap);
    return list;
}

}  // namespace herald_test

using herald_test::syslog_lines;
using herald_test::syslog_state;

extern "C" {

// These extern "C" definitions with default visibility take the place of the C library's syslog
// functions in this program. Output is recorded in syslog_lines, and text longer than 4095
// characters is cut.
__attribute__((visibility("default"))) void vsyslog(int priority, const char *fmt, va_list ap) {
    char text[4096];
    std::vsnprintf(text, sizeof text, fmt, ap);
    syslog_lines().push_back({priority, text});
}

__attribute__((visibility("default"))) void syslog(int priority, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsyslog(priority, fmt, ap);
    va_end(ap);
}

__attribute__((visibility("default"))) void openlog(const char *ident, int options, int facility) {
    // A null ident keeps the earlier ident and marks it as unset.
    syslog_state().ident_set = ident != nullptr;
    if (ident != nullptr) syslog_state().ident = ident;
    syslog_state().options = options;
    syslog_state().facility = facility;
}

__attribute__((visibility("default"))) void closelog(void) { ++syslog_state().closes; }

__attribute__((visibility("default"))) int setlogmask(int mask) {
    const int previous = syslog_state().mask;
    // Mask 0 only reads, as with the standard setlogmask; before any set the result is -1.
    if (mask != 0) syslog_state().mask = mask;
    return previous;
}

}  // extern "C"

int main(int argc, char **argv) {
    // Stored before any test runs; Herald's SetUp skips every fixture test when the reason is not
    // empty.
    tool_support::skip_reason() = tool_support::enter_private_var();
    ::testing::InitGoogleTest(&argc, argv);
    tool_support::report_failures_on_stderr();
    return RUN_ALL_TESTS();
}
