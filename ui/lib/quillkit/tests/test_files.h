// Helpers of the trace tests: a private temporary folder, file reading, waiting
// for detached work, and running a check in a child inside private namespaces.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace test_files {

// A folder of its own under $TMPDIR, removed with everything in it.
class TempDir {
public:
    TempDir() {
        const char *base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/quillkit.XXXXXX";
        path_ = mkdtemp(tmpl.data()) != nullptr ? tmpl : "";
    }
    ~TempDir() {
        if (!path_.empty()) {
            nftw(
                path_.c_str(),
                [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
                FTW_DEPTH | FTW_PHYS);
        }
    }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline bool exists(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

inline std::string read_file(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string &p, const std::string &text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Output of a shell command (used for gzip -t and zcat).
inline std::string run(const std::string &cmd, int *status = nullptr) {
    std::string out;
    if (FILE *f = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        int rc = pclose(f);
        if (status != nullptr) *status = rc;
    }
    return out;
}

inline std::string shell_quote(const std::string &s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string zcat(const std::string &p) { return run("gzip -dc " + shell_quote(p)); }

inline bool gzip_ok(const std::string &p) {
    int status = -1;
    run("gzip -t " + shell_quote(p) + " 2>&1", &status);
    return status == 0;
}

// Polls until done() holds, for up to `seconds`.
inline bool wait_until(const std::function<bool()> &done, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Checks inside a forked child report through its exit status and standard error.
#define CHILD_CHECK(cond)                                                                          \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);          \
            std::fflush(stderr);                                                                   \
            _exit(1);                                                                              \
        }                                                                                          \
    } while (0)

// Why a test that needs private namespaces cannot run here, or "" when it can.
inline std::string namespace_unavailable() {
    if (geteuid() != 0) return "needs root for private mount and IPC namespaces";
    return "";
}

// Runs body in a forked child that has its own mount and System V IPC
// namespaces, with a small tmpfs mounted at mount_point (size in KiB, 0 for no
// mount). The child's exit status is the result: 0 means every check passed.
inline int in_private_namespace(const std::string &mount_point, int size_kib,
                                const std::function<void()> &body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS | CLONE_NEWIPC) != 0) _exit(90);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(91);
        if (size_kib > 0) {
            std::string opts = "size=" + std::to_string(size_kib) + "k";
            if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, opts.c_str()) != 0) _exit(92);
        }
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace test_files
