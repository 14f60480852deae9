// Running a test body in a child process: signal dispositions, masks and the
// library's signal tables are process-wide, and each case needs fresh ones.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace flagman_test {

// Runs body in a forked child; the child's failures are printed there and make
// its exit status 1.
inline void in_child(const std::function<void()> &body) {
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

}  // namespace flagman_test
