// The tests use the audit daemon's fixed paths: they run in a private /var.
#include <gtest/gtest.h>

#include <cstdio>

#include "tollgate_fixture.h"

namespace tollgate_test {

std::string &logged() {
    static std::string text;
    return text;
}

namespace {
void append(const char *fmt, va_list ap) {
    char line[2048];
    std::vsnprintf(line, sizeof line, fmt, ap);
    logged() += line;
    logged() += '\n';
}
}  // namespace

void Tollgate::record_tagged(int, const char *, const char *, const char *const *, const char *fmt,
                             va_list ap) {
    append(fmt, ap);
}

}  // namespace tollgate_test

// Untagged messages of the front end go to the system log: seen here instead.
extern "C" __attribute__((visibility("default"))) void vsyslog(int, const char *fmt, va_list ap) {
    tollgate_test::append(fmt, ap);
}

int main(int argc, char **argv) {
    tool_support::skip_reason() = tool_support::enter_private_var();
    ::testing::InitGoogleTest(&argc, argv);
    tool_support::report_failures_on_stderr();
    return RUN_ALL_TESTS();
}
