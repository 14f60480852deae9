// corvo::spawn - starts one program in a child process with a clean slate.
//
// Contract: the child starts as if from a fresh login, whatever the caller's
// threads, handlers and descriptors: every signal handler is back to its
// default and no signal is blocked; descriptors 0, 1 and 2 are the ones the
// caller chose (or the caller's own); every other descriptor is closed; it joins
// or leads a process group, or leads a new session, when asked. Between fork
// and exec only async-signal-safe calls run, so spawning from a threaded daemon
// cannot deadlock on a lock another thread held at the fork. Nothing is logged
// or allocated in the child.
//
// An exec that fails is reported to the caller: the child writes its errno on a
// close-on-exec pipe and exits with status 127; spawn reads the pipe (end-of-file
// means the exec succeeded) and returns that errno beside the child's pid. The
// child is not reaped: the caller waits for it as for any child, so a caller that
// must report a failed exec as exit status 127 can.
//
// The caller's signal mask is restored before spawn returns; its descriptors are
// neither closed nor moved. spawn may itself run in a forked child of a threaded
// process: before its fork it only makes a pipe, reads the descriptor limit and
// sets the signal mask, none of which takes a lock.
#pragma once

#include <sys/types.h>

#include <array>

namespace corvo {

struct SpawnRequest {
    const char *path = nullptr;               // executed with execv
    const char *const *argv = nullptr;        // NULL-terminated, argv[0] included
    std::array<int, 3> stdio = {-1, -1, -1};  // put on 0, 1, 2; -1 keeps the caller's
    pid_t process_group = -1;                 // -1 the caller's, 0 a new one, else join it
    bool new_session = false;                 // setsid() in the child (process_group unused)
};

struct SpawnResult {
    pid_t pid;       // the child, or -1 when no child was made (errno set)
    int exec_errno;  // 0 when the program runs, else why execv failed (child exits 127)
};

SpawnResult spawn(const SpawnRequest &request) noexcept;

// The child's reset, for a forked process that goes on without exec. Both are
// async-signal-safe.
//
// Handlers back to their defaults, then an empty signal mask.
void reset_signals() noexcept;
// Closes every descriptor from `first` up; open_max bounds the fallback loop used
// when the kernel lacks close_range (read sysconf(_SC_OPEN_MAX) before fork).
void close_descriptors_from(int first, long open_max) noexcept;

}  // namespace corvo
