// UniqueFd and ErrnoGuard: one close per descriptor, and errno kept across it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "corvo/errno_guard.h"
#include "corvo/unique_fd.h"

namespace {

// F_GETFD fails on a descriptor that is not open, so it probes openness without changing anything.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceAndFollowsOwnership) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Only the read end is put under test; the write end is closed at once.
    close(ends[1]);
    {
        corvo::UniqueFd a(ends[0]);
        corvo::UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), ends[0]);
        corvo::UniqueFd c;
        // Assigning into an empty holder closes nothing, so the descriptor is still open inside
        // the block.
        c = std::move(b);
        EXPECT_TRUE(is_open(ends[0]));
    }
    // a and b hold -1 by now, so c's destructor is the one close.
    EXPECT_FALSE(is_open(ends[0]));

    ASSERT_EQ(pipe(ends), 0);
    corvo::UniqueFd kept(ends[0]);
    const int fd = kept.release();
    EXPECT_EQ(fd, ends[0]);
    // After release the holder keeps -1, so this reset closes nothing and fd stays open.
    kept.reset(ends[1]);
    EXPECT_TRUE(is_open(fd)) << "released: not the holder's to close";
    kept.reset();
    EXPECT_FALSE(is_open(ends[1]));
    close(fd);
}

TEST(UniqueFd, ClosingKeepsTheCallersErrno) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[1]);
    corvo::UniqueFd fd(ends[0]);
    // Closed behind the holder's back, so the close inside reset fails and sets errno to EBADF.
    close(ends[0]);  // closing it again inside reset fails with EBADF...
    errno = ENOSPC;
    fd.reset();
    EXPECT_EQ(errno, ENOSPC);  // ...which the caller never sees
}

TEST(ErrnoGuard, PutsBackTheSavedOrTheSetValue) {
    errno = EACCES;
    {
        corvo::ErrnoGuard keep;
        EXPECT_EQ(keep.saved(), EACCES);
        close(-1);
        EXPECT_EQ(errno, EBADF);
    }
    EXPECT_EQ(errno, EACCES);
    {
        corvo::ErrnoGuard keep;
        keep.set(ENOENT);
        errno = 0;
    }
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
