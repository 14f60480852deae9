// Process lookup by pid file: what a pid file may hold, and a process that is gone.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pidlookup.h"

namespace {

// Each test gets a fresh temporary directory holding one pid file path. TearDown removes the file,
// then the directory.
class PidFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pidlookup.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/daemon.pid";
    }
    void TearDown() override {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    // Mode "w" truncates the file, so each lookup sees only the text given. fputs adds no line
    // end.
    void write(const std::string &text) {
        FILE *f = std::fopen(path_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    pid_t lookup(const std::string &text) {
        write(text);
        return pid_get_process(path_.c_str());
    }
    std::string dir_, path_;
};

TEST_F(PidFile, TextOfTheFile) {
    // Our own pid is alive, so every well-formed case must return it.
    const pid_t self = getpid();
    const std::string me = std::to_string(self);
    const struct {
        std::string text;
        pid_t expected;
    } cases[] = {
        {me + "\n", self},
        {me, self},
        {" \t\n" + me + "\n", self},
        {me + " daemon\n", self},  // white space ends the number
        {me + "x\n", -1},
        {"", -1},
        {"\n", -1},
        {"pid\n", -1},
        {"-" + me + "\n", -1},
        {"0\n", -1},  // 0 would signal our own process group
        {"1\n", -1},
        {"2\n", -1},
        {"2147483648\n", -1},  // past the largest process id
        {"99999999999999999999\n", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(lookup(c.text), c.expected) << '"' << c.text << '"';
}

TEST_F(PidFile, GoneProcessOrMissingFileIsMinusOneAndErrnoIsKept) {
    // The child exits at once.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    // Reaping the child matters: an unreaped zombie would still answer kill(pid, 0).
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    write(std::to_string(child) + "\n");
    // EDOM is a marker. Both failing lookups must leave it untouched.
    errno = EDOM;
    EXPECT_EQ(pid_get_process(path_.c_str()), -1);
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(pid_get_process((dir_ + "/missing.pid").c_str()), -1);
    EXPECT_EQ(errno, EDOM);
}

}  // namespace
