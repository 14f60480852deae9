// corvo::UniqueFd - sole owner of one open descriptor.
//
// Contract: the object holds -1 or a descriptor that it alone closes, once, when
// it is destroyed, reset or assigned over. Closing never changes errno, so an
// owner going out of scope on an error path keeps the error its caller reports.
// Moving transfers ownership and leaves the source empty; copying is not
// allowed. release() hands the descriptor back to the caller without closing it.
// No allocation; every member is noexcept.
#pragma once

#include <unistd.h>

#include "corvo/errno_guard.h"

namespace corvo {

class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    // The descriptor, or -1.
    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives up ownership: returns the descriptor (or -1) and holds -1.
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Closes the held descriptor (errno kept) and holds fd instead.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0 && fd_ != fd) {
            ErrnoGuard keep;
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace corvo
