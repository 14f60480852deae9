// child_spawn_internal.h - starting a pipeline of child processes whose last output is
// read through a pipe.
#pragma once

namespace streamkit {

struct Pipeline {
    int out_fd;  // read end of the last command's standard output
    int err_fd;  // read end of the shared standard-error pipe, or -1
    int pid;     // the child, or the negated process group of a pipeline
};

// Starts commands given as path, argv..., NULL, repeated, ended by one more
// NULL; a single command when `group` is false. With `group`, the children form
// one process group and the first reads /dev/null; otherwise the child keeps the
// caller's standard input. With `side`, standard error goes to err_fd. Every
// descriptor made here is close-on-exec in the parent. False with errno set;
// children already started are then killed and reaped.
bool spawn_pipeline(const char *const *commands, bool side, bool group, Pipeline *out);

// Closes the pipeline's descriptors, kills its children and reaps them.
void abandon_pipeline(Pipeline *p);

// Waits for the child or the whole group (pid < 0) to end; returns the status of
// the last child reaped (0 when none was).
int reap_children(int pid);

}  // namespace streamkit
