// Kernel variables in the process's table and shared through files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "sysctl.h"

namespace {

// Asks for the old value only, with room for one int.
int read_int(const char *name, int *value) {
    size_t len = sizeof *value;
    return sysctlbyname(name, value, &len, nullptr, 0);
}

class SysctlTest : public ::testing::Test {
protected:
    // Every test starts with no shared directory and an empty table.
    void SetUp() override {
        unsetenv(SYSCTL_DIR_ENV);
        sysctl_clear();
    }
    void TearDown() override { unsetenv(SYSCTL_DIR_ENV); }
};

TEST_F(SysctlTest, TableReadsWritesAndRefuses) {
    int v = 7;
    errno = 0;
    EXPECT_EQ(read_int("hw.vc.member_id", &v), -1);
    EXPECT_EQ(errno, ENOENT);
    // A failed read leaves v untouched.
    EXPECT_EQ(v, 7);

    ASSERT_EQ(sysctl_set_int("hw.vc.member_id", 3), 0);
    EXPECT_EQ(read_int("hw.vc.member_id", &v), 0);
    EXPECT_EQ(v, 3);

    // Old and new value in one call.
    const int next = 9;
    size_t len = sizeof v;
    // One call returns the old value 3 and stores 9.
    EXPECT_EQ(sysctlbyname("hw.vc.member_id", &v, &len, &next, sizeof next), 0);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(read_int("hw.vc.member_id", &v), 0);
    EXPECT_EQ(v, 9);

    char small[2];
    len = sizeof small;
    errno = 0;
    EXPECT_EQ(sysctlbyname("hw.vc.member_id", small, &len, nullptr, 0), -1);
    EXPECT_EQ(errno, ENOMEM);
    len = 0;
    // A null buffer with a length only reports the value's size.
    EXPECT_EQ(sysctlbyname("hw.vc.member_id", nullptr, &len, nullptr, 0), 0);
    EXPECT_EQ(len, sizeof(int));

    errno = 0;
    // The slash is refused before any file or table is touched.
    EXPECT_EQ(sysctl_set_int("../etc/passwd", 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(sysctl_unset("hw.vc.member_id"), 0);
    EXPECT_EQ(read_int("hw.vc.member_id", &v), -1);
}

TEST_F(SysctlTest, FilesAreSharedBetweenProcesses) {
    char tmpl[] = "/tmp/sysctl-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    setenv(SYSCTL_DIR_ENV, dir.c_str(), 1);

    const pid_t pid = fork();
    // The child writes through a file and exits with _exit, so it runs no test teardown.
    if (pid == 0) _exit(sysctl_set_int("hw.re.config_sync_error", 42) == 0 ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    int v = 0;
    EXPECT_EQ(read_int("hw.re.config_sync_error", &v), 0);
    EXPECT_EQ(v, 42);
    // All 32 bits set is accepted and reads back as 0xffffffff.
    std::ofstream(dir + "/hw.vc.member_presence_bitmap") << "4294967295\n";
    EXPECT_EQ(read_int("hw.vc.member_presence_bitmap", &v), 0);
    EXPECT_EQ(static_cast<unsigned>(v), 0xffffffffu);
    // "one" is not a number.
    std::ofstream(dir + "/hw.vc.mixed_mode") << "one";
    errno = 0;
    EXPECT_EQ(read_int("hw.vc.mixed_mode", &v), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(read_int("hw.vc.fabric_mode", &v), -1);
    EXPECT_EQ(errno, ENOENT);

    for (const char *f :
         {"hw.re.config_sync_error", "hw.vc.member_presence_bitmap", "hw.vc.mixed_mode"})
        EXPECT_EQ(sysctl_unset(f), 0);
    // rmdir succeeds only if sysctl_unset removed every file and no temporary file was left.
    EXPECT_EQ(rmdir(dir.c_str()), 0) << "files left behind";
}

}  // namespace
