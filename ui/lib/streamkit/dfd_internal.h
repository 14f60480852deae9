// dfd_internal.h - the descriptor table shared by its bookkeeping and its wrappers.
#pragma once

#include "streamkit.h"

namespace streamkit {

// A call site of a wrapper.
struct CallSite {
    const char *label;
    int line;
    const char *function;
    const char *file;
};

// Record that fd was opened or closed at the call site, through the hooks.
void record_open(const CallSite &at, int fd, const char *operation);
void record_close(const CallSite &at, int fd, const char *operation);
// True when the table holds fd as open.
bool tracked_open(int fd);

}  // namespace streamkit

namespace streamkit {

// The report hooks (dfd_report.cc): the daemon's function or the default report.
void hook_open(int fd, const dfd_record *r);
void hook_already_open(int fd, const dfd_record *old, const dfd_record *r);
void hook_close(int fd, const dfd_record *open, const dfd_record *close);
void hook_already_close(int fd, const dfd_record *open, const dfd_record *previous_close,
                        const dfd_record *close);
void hook_never_open(int fd, const dfd_record *close);

}  // namespace streamkit
