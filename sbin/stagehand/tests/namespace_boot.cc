#include "namespace_boot.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/loop.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

[[noreturn]] void fail(int status, const char *what) {
    std::fprintf(stderr, "namespace boot: %s: %s\n", what, std::strerror(errno));
    _exit(status);
}

// In the new namespaces, as process 1: builds the root and starts the program.
// Never returns; the exit status names the step that failed.
[[noreturn]] void become_boot(const NamespaceBoot &boot, const std::string &root,
                              const std::string &fifo) {
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail(120, "private mounts");
    if (mount("tmpfs", root.c_str(), "tmpfs", 0, "size=64m,mode=0755") != 0)
        fail(121, "tmpfs root");
    std::error_code ec;
    fs::copy(boot.stage, root, fs::copy_options::recursive, ec);
    if (ec) {
        std::fprintf(stderr, "namespace boot: copy: %s\n", ec.message().c_str());
        _exit(122);
    }
    fs::create_directories(root + "/dev", ec);
    fs::create_directories(root + "/proc", ec);
    if (mount("/dev", (root + "/dev").c_str(), nullptr, MS_BIND, nullptr) != 0)
        fail(123, "bind /dev");
    if (mount(fifo.c_str(), (root + "/dev/console").c_str(), nullptr, MS_BIND, nullptr) != 0) {
        fail(124, "console FIFO");
    }
    if (mount("proc", (root + "/proc").c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC,
              nullptr)) {
        fail(125, "proc");
    }
    // The kernel hands over a read-only root.
    if (mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        fail(126, "read-only root");
    }
    if (chroot(root.c_str()) != 0 || chdir("/") != 0) fail(127, "chroot");
    std::vector<char *> argv;
    if (!boot.emulator.empty()) argv.push_back(const_cast<char *>(boot.emulator.c_str()));
    argv.push_back(const_cast<char *>("/sbin/stagehand"));
    for (size_t i = 1; i < boot.args.size(); ++i)
        argv.push_back(const_cast<char *>(boot.args[i].c_str()));
    argv.push_back(nullptr);
    char term[] = "TERM=dumb";
    char *envp[] = {term, nullptr};
    execve(argv[0], argv.data(), envp);
    fail(128, "exec /sbin/stagehand");
}

// Between the test and process 1: makes the namespaces, starts process 1 in
// them and ends with its status. Process 1 dies with it (SIGKILL on the
// parent's death), so killing this process ends the whole boot. A user-mode
// emulator refuses clone() with namespace flags, so unshare() and fork() it is.
[[noreturn]] void supervise(const NamespaceBoot &boot, const std::string &root,
                            const std::string &fifo) {
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) fail(119, "unshare");
    pid_t first = fork();
    if (first < 0) fail(118, "fork");
    if (first == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        become_boot(boot, root, fifo);
    }
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

void drain(int fd, std::string &out) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
}

}  // namespace

std::string namespace_boot_unavailable() {
    if (geteuid() != 0) return "needs root for namespaces, loop devices and mounts";
    if (access("/dev/loop-control", R_OK | W_OK) != 0) return "no /dev/loop-control";
    std::ifstream filesystems("/proc/filesystems");
    std::string text((std::istreambuf_iterator<char>(filesystems)),
                     std::istreambuf_iterator<char>());
    if (text.find("squashfs") == std::string::npos) return "the kernel has no squashfs";
    if (system("command -v mksquashfs >/dev/null 2>&1") != 0) return "mksquashfs is not installed";
    return "";
}

bool namespace_boot(NamespaceBoot &boot, std::string &error) {
    std::string root = boot.work + "/root";
    std::string fifo = boot.work + "/console";
    fs::create_directories(root);
    if (mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST) {
        error = std::string("mkfifo: ") + std::strerror(errno);
        return false;
    }
    // Read and write: the program's open of the console never blocks, and a
    // read never sees the end of the FIFO between two writers.
    int console = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (console < 0) {
        error = std::string("open FIFO: ") + std::strerror(errno);
        return false;
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) supervise(boot, root, fifo);
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(console);
        return false;
    }
    long long deadline = now_ms() + boot.timeout_ms;
    for (;;) {
        struct pollfd wait_for = {console, POLLIN, 0};
        poll(&wait_for, 1, 50);
        drain(console, boot.console);
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            boot.wait_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (now_ms() > deadline) {
            // Process 1 ignores every signal it has no handler for, but not
            // the SIGKILL that its parent's death sends it.
            boot.timed_out = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
    }
    drain(console, boot.console);
    close(console);
    return true;
}

std::vector<int> loop_devices_backed_by(const std::string &suffix) {
    std::vector<int> units;
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator("/sys/block", ec)) {
        std::string name = entry.path().filename();
        if (!name.starts_with("loop")) continue;
        std::ifstream in(entry.path() / "loop" / "backing_file");
        std::string backing;
        if (!std::getline(in, backing)) continue;
        if (backing.ends_with(suffix) || backing.ends_with(suffix + " (deleted)")) {
            units.push_back(std::atoi(name.c_str() + 4));
        }
    }
    return units;
}

bool detach_loop_device(int unit) {
    std::string path = "/dev/loop" + std::to_string(unit);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ioctl(fd, LOOP_CLR_FD, 0) == 0;
    close(fd);
    return ok;
}
