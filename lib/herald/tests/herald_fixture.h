// Shared pieces of the event client tests: the system logger seen by the test,
// the event daemon sink, argument lists.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "eventd_sink.h"
#include "herald.h"
#include "quillkit.h"
#include "tool_support/child_server.h"
#include "tool_support/child_test.h"

namespace herald_test {

// What reached the system logger (the test program's syslog stands in for it).
struct SyslogLine {
    int priority;
    std::string text;
};
std::vector<SyslogLine> &syslog_lines();
// The ident and options of the last openlog, and the last setlogmask.
struct SyslogState {
    std::string ident;
    bool ident_set = false;
    int options = -1;
    int facility = -1;
    int mask = -1;
    int closes = 0;
};
SyslogState &syslog_state();

// Syslog lines whose text contains `text`.
int syslog_count(const std::string &text);

// The attribute-value list of names and the arguments (freed by the caller).
char *avlist(const char *const *names, int *flags, const char *format, ...);

inline bool start_eventd(tool_support::ChildServer &sink) {
    return sink.start([](std::FILE *out) { return eventd_sink::run(out); }, "listening on");
}

class Herald : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_support::skip_reason().empty()) GTEST_SKIP() << tool_support::skip_reason();
        syslog_lines().clear();
    }
};

}  // namespace herald_test
