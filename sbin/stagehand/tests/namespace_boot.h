// Booting the real program as process 1: a new PID and mount namespace, a
// tmpfs root holding a copy of a staged tree, the host's /dev bound in, a FIFO
// as the console, and the program started in a chroot there.
#pragma once

#include <string>
#include <vector>

struct NamespaceBoot {
    std::string work;               // scratch directory of the test
    std::string stage;              // tree copied into the root
    std::vector<std::string> args;  // the program's argument vector
    std::string emulator;           // path inside the root of a user-mode emulator that
                                    // runs the program, or "" to run it directly
    int timeout_ms = 15000;

    std::string console;   // everything written to the console
    int wait_status = -1;  // of process 1
    bool timed_out = false;
};

// Why this machine cannot run the boot as process 1, or "" when it can.
std::string namespace_boot_unavailable();

// Runs the boot; false with `error` set when the namespace could not be made.
// Process 1 is killed when the time is up; the namespace, its mounts and (by
// auto-clear) its loop devices end with it. `wait_status` is an exit status,
// 128 plus the signal number when process 1 was killed.
bool namespace_boot(NamespaceBoot &boot, std::string &error);

// Loop devices attached to a file whose name ends with `suffix`.
std::vector<int> loop_devices_backed_by(const std::string &suffix);
// Detaches a loop device.
bool detach_loop_device(int unit);
