// Lock files: exclusive across processes, created 0640, never through a link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "mgdkit.h"

namespace {

// Each test gets a fresh temporary directory; TearDown removes the lock file and any link target
// inside it.
class FileLock : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(mkdtemp(dir_), nullptr);
        path_ = std::string(dir_) + "/satellite-sync.lock";
    }
    void TearDown() override {
        unlink(path_.c_str());
        unlink((std::string(dir_) + "/target").c_str());
        rmdir(dir_);
    }
    // Whether another open file description can take the lock now.
    bool free_for_others() {
        // flock locks belong to an open file description, so this new open is refused even in the
        // same process while file_lock's descriptor holds the lock; LOCK_NB makes it answer at
        // once.
        int fd = ::open(path_.c_str(), O_RDWR);
        bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return ok;
    }
    // mkdtemp rewrites the X characters in place, so each fixture needs its own writable copy.
    char dir_[32] = "/tmp/mgdkit_lock_XXXXXX";
    std::string path_;
};

TEST_F(FileLock, HoldsTheLockUntilUnlocked) {
    // With umask 022 the requested 0640 survives unchanged (0640 & ~022 = 0640), so the mode check
    // tests file_lock and not the caller's umask.
    mode_t old = umask(022);
    int fd = file_lock(path_.c_str());
    umask(old);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_FALSE(free_for_others());
    EXPECT_EQ(file_unlock(fd), 0);
    EXPECT_TRUE(free_for_others());
    // A negative descriptor fails with EBADF without touching any file.
    EXPECT_EQ(file_unlock(-1), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(FileLock, ASecondLockerWaitsForTheFirst) {
    int fd = file_lock(path_.c_str());
    ASSERT_GE(fd, 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // The child's lock must wait until the parent unlocks.
        int mine = file_lock(path_.c_str());
        char c = 'L';
        (void)!write(ready[1], &c, 1);
        _exit(mine >= 0 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    close(ready[1]);
    pollfd p = {ready[0], POLLIN, 0};
    // No byte within 200 ms means the child has not yet returned from file_lock.
    EXPECT_EQ(poll(&p, 1, 200), 0);  // still waiting while the parent holds it
    ASSERT_EQ(file_unlock(fd), 0);
    char c = 0;
    // The byte arrives only after the unlock, showing the child was waiting on the lock.
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Status 0 means the child's file_lock succeeded once it got the lock.
    EXPECT_EQ(status, 0);
    close(ready[0]);
}

TEST_F(FileLock, RefusesALinkPlantedAtThePath) {
    std::string target = std::string(dir_) + "/target";
    // A dangling link: without O_NOFOLLOW the open with O_CREAT would create the target; instead
    // it fails with ELOOP.
    ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
    errno = 0;
    EXPECT_EQ(file_lock(path_.c_str()), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_NE(access(target.c_str(), F_OK), 0);  // nothing created through the link
}

}  // namespace
