// corvo::ErrnoGuard - keeps errno across cleanup.
//
// Contract: the guard reads errno when it is made and writes that value back
// when it is destroyed, whatever the calls in between did to it. Use it on an
// error path that closes, unlinks or logs before returning the error, so the
// caller sees the cause and not the cleanup's result. saved() is the value kept;
// set() replaces it (for an error found after the guard was made). Async-signal-
// safe; no allocation.
#pragma once

#include <cerrno>

namespace corvo {

class ErrnoGuard {
public:
    ErrnoGuard() noexcept : saved_(errno) {}
    ~ErrnoGuard() { errno = saved_; }
    ErrnoGuard(const ErrnoGuard &) = delete;
    ErrnoGuard &operator=(const ErrnoGuard &) = delete;

    // The value errno gets back.
    int saved() const noexcept { return saved_; }
    // Makes err the value errno gets back.
    void set(int err) noexcept { saved_ = err; }

private:
    int saved_;
};

}  // namespace corvo
