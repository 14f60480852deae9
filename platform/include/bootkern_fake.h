// bootkern_fake.h - the recording fake of the boot program's kernel interfaces,
// for unit tests (C++ only).
//
// The fake stands a real directory in for "/" (file-system calls are made under
// it), records every kernel call byte for byte, and answers as a test scripts:
// the process id, the boot file, the units of attached disks, and an error
// number for any recorded call. exit() and a successful execve() end the run
// by throwing, so that a test sees the outcome and everything recorded up to it.
#pragma once

#include <bootkern.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bootkern_fake {

// One recorded call. `op` names it: "nmount", "mdctl_open", "md_attach",
// "close" (of a control descriptor), "bootfile", "mkdir", "close_from",
// "execve" or "exit".
struct Call {
    std::string op;
    std::vector<std::optional<std::string>> iov;  // nmount: each entry's bytes; nullopt for null
    int flags = 0;     // nmount flags, mkdir mode, exit status, close_from's first descriptor
    std::string path;  // mdctl_open, mkdir and execve path; md_attach file
    std::vector<std::string> argv;  // execve
    std::vector<std::string> envp;  // execve
    bootkern_md_ioctl md{};         // md_attach request as the caller gave it
    std::string fstype() const;     // nmount: value of "fstype" without its NUL
};

// Thrown by the fake's exit().
struct Exit {
    int status;
};

// Thrown by an execve() that succeeds: the path names a regular file under the
// root and the script lets it pass.
struct Exec {
    std::string path;
    std::vector<std::string> argv;
    std::vector<std::string> envp;
};

struct Fake {
    std::string root;                     // real directory standing for "/"
    pid_t pid = 1;                        // what getpid() answers
    std::optional<std::string> bootfile;  // the boot file; none: unknown
    uint32_t next_unit = 0;               // unit of the next attached disk
    // Error number that a recorded call fails with; 0 (or no script) lets it run.
    std::function<int(const Call &)> fail;
    std::vector<Call> calls;
    // Every open() as (path, flags), in order; kept apart from the kernel calls.
    std::vector<std::pair<std::string, int>> opens;

    // The recorded calls named `op`, in order.
    std::vector<Call> named(const std::string &op) const;
    // The names of all recorded calls, in order.
    std::vector<std::string> ops() const;
};

// Makes `fake` the state behind the fake table and returns the table. One fake
// is installed at a time; installing another replaces it.
const bootkern_ops *install(Fake *fake);

}  // namespace bootkern_fake
