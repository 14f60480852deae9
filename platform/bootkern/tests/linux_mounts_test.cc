// The Linux backend's mounts, for real, inside a user and mount namespace of a
// child process: a tmpfs stands in for the root, so nothing of the host moves.
// In a user namespace devtmpfs is refused, which exercises the /dev bind; in
// a plain mount namespace as root devtmpfs itself is mounted.
#include <bootkern.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exit statuses of a child that could not set up its namespace.
constexpr int kNoUserNamespace = 97;
constexpr int kNoIdMaps = 98;
constexpr int kNoScratchRoot = 99;

struct iovec text(const char *value) {
    return {const_cast<char *>(value), value != nullptr ? std::strlen(value) + 1 : 0};
}

bool write_file(const char *path, const std::string &content) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    close(fd);
    return ok;
}

// Enters a user and mount namespace as its root, over a tmpfs root; returns
// 0 or the status that says what could not be made. Where no user namespace
// can be made (a multi-threaded process, such as one under a user-mode
// emulator), root makes do with a mount namespace.
int enter_scratch_root(const std::string &dir) {
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        write_file("/proc/self/setgroups", "deny");
        if (!write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return kNoIdMaps;
        }
    } else if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0) {
        return kNoUserNamespace;
    }
    bool ready = mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                 mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4m") == 0 &&
                 chroot(dir.c_str()) == 0 && chdir("/") == 0;
    return ready ? 0 : kNoScratchRoot;
}

unsigned long flags_of(const char *path) {
    struct statvfs st;
    return statvfs(path, &st) == 0 ? st.f_flag : ~0UL;
}

#define CHECK(step, cond)                                                                          \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "step %d: %s (errno %s)\n", step, #cond, std::strerror(errno));   \
            return step;                                                                           \
        }                                                                                          \
    } while (0)

// The checks, run as the namespace's root; returns the failed step or 0.
int check_mounts() {
    const bootkern_ops *k = bootkern_linux();
    char errmsg[255] = {};
    struct iovec root[] = {text("fstype"), text("ufs"),   text("fspath"), text("/"),
                           text("from"),   text(nullptr), text("errmsg"), {errmsg, sizeof errmsg}};
    CHECK(1,
          k->nmount(root, 8, BOOTKERN_MNT_UPDATE | BOOTKERN_MNT_FORCE | BOOTKERN_MNT_RDONLY) == 0);
    CHECK(2, flags_of("/") & ST_RDONLY);
    CHECK(3, k->nmount(root, 8, BOOTKERN_MNT_UPDATE | BOOTKERN_MNT_FORCE) == 0);
    CHECK(4, !(flags_of("/") & ST_RDONLY));

    CHECK(5, mkdir("/cf", 0755) == 0 && mkdir("/null", 0755) == 0 && mkdir("/dev", 0755) == 0 &&
                 mkdir("/devfs", 0755) == 0 && mkdir("/pkg", 0755) == 0);
    struct iovec null[] = {text("fstype"), text("nullfs"), text("fspath"),
                           text("/null"),  text("target"), text("/cf")};
    CHECK(6, k->nmount(null, 6, BOOTKERN_MNT_NOATIME) == 0);
    CHECK(7, flags_of("/null") & ST_NOATIME);

    struct iovec dev[] = {text("fstype"), text("devfs"), text("fspath"), text("/devfs")};
    CHECK(8, k->nmount(dev, 4, BOOTKERN_MNT_RDONLY | BOOTKERN_MNT_NOEXEC) == 0);
    CHECK(9, (flags_of("/devfs") & (ST_RDONLY | ST_NOEXEC)) == (ST_RDONLY | ST_NOEXEC));

    // An image that is neither ISO 9660 nor squashfs is refused, with the
    // reason in the caller's buffer.
    int fd = open("/image", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    CHECK(10, fd >= 0 && ftruncate(fd, 40000) == 0 && close(fd) == 0);
    struct iovec image[] = {text("fstype"), text("cd9660"),         text("fspath"),
                            text("/pkg"),   text("from"),           text("/image"),
                            text("errmsg"), {errmsg, sizeof errmsg}};
    CHECK(11, k->nmount(image, 8, BOOTKERN_MNT_RDONLY) == -1 && errno == EINVAL);
    CHECK(12, std::string(errmsg) == std::strerror(EINVAL));

    struct iovec unknown[] = {text("fstype"), text("zfs"), text("fspath"), text("/pkg")};
    CHECK(13, k->nmount(unknown, 4, 0) == -1 && errno == ENODEV);
    return 0;
}

TEST(LinuxMounts, RootRemountNullfsDevfsAndImageChecks) {
    char tmpl[] = "/tmp/bootkern-mounts-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (int missing = enter_scratch_root(dir)) _exit(missing);
        setenv("BOOTKERN_ALLOW_MOUNTS", "1", 1);
        _exit(check_mounts());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    rmdir(dir.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    switch (WEXITSTATUS(status)) {
    case kNoUserNamespace:
        GTEST_SKIP() << "cannot make a user namespace here, nor a mount namespace as root";
    case kNoIdMaps:
        GTEST_SKIP() << "cannot map the user and group into the user namespace";
    case kNoScratchRoot:
        GTEST_SKIP() << "cannot mount a tmpfs root inside the user namespace";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed; its reason is on standard error";
}

}  // namespace
