// child_test.h - GoogleTest glue for tests that run servers in child processes and
// use a private /var (private_var.h).
//
// The test program's main sets skip_reason() from enter_private_var() before
// InitGoogleTest and calls report_failures_on_stderr(); fixtures skip with
// skip_reason() when it is not empty. RUN_IN_CHILD(body) runs a test body in a
// child process, so that a library's process-wide state (open connections, an
// attached ring) starts fresh in every test and dies with it.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tool_support/private_var.h"

namespace tool_support {

// Why the private /var is missing ("" when present); set by the test program's main.
inline std::string &skip_reason() {
    static std::string reason = "the test program did not set up its private /var";
    return reason;
}

// Failures are also written to standard error: of a test body run in a child
// process (RUN_IN_CHILD) the parent shows only what the child wrote there.
class StderrFailures : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult &r) override {
        if (r.failed()) {
            std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?",
                         r.line_number(), r.message());
        }
    }
};

inline void report_failures_on_stderr() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new StderrFailures);
}

}  // namespace tool_support

// Runs `body` in a child process; the test fails when any check in it failed.
#define RUN_IN_CHILD(body)                                                                         \
    EXPECT_EXIT(                                                                                   \
        {                                                                                          \
            body;                                                                                  \
            std::fflush(nullptr);                                                                  \
            _exit(::testing::Test::HasFailure() ? 1 : 0);                                          \
        },                                                                                         \
        ::testing::ExitedWithCode(0), "")
