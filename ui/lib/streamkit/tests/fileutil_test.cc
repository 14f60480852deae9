// Transfer names and file utilities on real files, links and file systems.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include <climits>
#include <cstring>
#include <string>

#include "streamkit.h"
#include "test_util.h"

using streamkit_test::read_file;
using streamkit_test::TempDir;

namespace {

// The buffer is zeroed and its last byte is never passed to gethostname, so the name stays
// terminated even if truncated.
std::string host_name() {
    char h[256] = {};
    gethostname(h, sizeof h - 1);
    return h;
}

TEST(TransferName, HostTimeAndNameInEitherOrder) {
    const time_t when = 1236261723;  // 2009-03-05 14:02:03 UTC
    char buf[256];
    // Argument 1 selects UTC, per the gmtime_r case of the death test, and the last argument puts
    // the name before the stamp. With an 8-byte buffer the name is cut to 7 characters plus the
    // terminator, and the call still returns 0.
    EXPECT_EQ(make_transfer_name_time(buf, sizeof buf, "config", &when, 1, 0), 0);
    EXPECT_EQ(std::string(buf), host_name() + "_20090305_140203_config");
    EXPECT_EQ(make_transfer_name_time(buf, sizeof buf, "config", &when, 1, 1), 0);
    EXPECT_EQ(std::string(buf), host_name() + "_config_20090305_140203");
    EXPECT_EQ(make_transfer_name_time(buf, 8, "config", &when, 1, 0), 0);
    EXPECT_EQ(strlen(buf), 7u);  // cut to the buffer
    EXPECT_EQ(make_transfer_name(buf, sizeof buf, "x", 0, 0), 0);
    // With the current time, only the host prefix can be checked.
    EXPECT_EQ(std::string(buf).rfind(host_name() + "_", 0), 0u);
}

// A time gmtime_r or localtime_r cannot convert has no name: the process ends as
// it does when the stamp cannot be formatted, instead of naming a file 1900.
TEST(TransferNameDeath, TimeOutsideTheCalendarEndsTheProcess) {
    // 2^60 seconds is far beyond the years a struct tm can hold, so both conversions fail.
    const time_t far = time_t{1} << 60;
    char buf[256];
    EXPECT_DEATH(make_transfer_name_time(buf, sizeof buf, "config", &far, 1, 0),
                 "ui/lib/streamkit/transfer:make_transfer_name_time:[0-9]+: insist "
                 "'!\"Error in gmtime_r\"' failed");
    EXPECT_DEATH(make_transfer_name_time(buf, sizeof buf, "config", &far, 0, 0),
                 "insist '!\"Error in localtime_r\"' failed");
}

TEST(FileCopy, ZeroRunsBecomeHolesAndTheSizeIsKept) {
    TempDir dir;
    // 4 bytes, then 1 MiB of zeros, then 4 bytes, then 100000 trailing zeros. The trailing run
    // checks that the size is kept even though no data follows it.
    std::string data = "head" + std::string(1 << 20, '\0') + "tail" + std::string(100000, '\0');
    const std::string src = dir.write("src", data);
    const std::string dst = dir.file("dst");
    ASSERT_EQ(file_copy(dst.c_str(), src.c_str(), 0640), 0);
    EXPECT_TRUE(read_file(dst) == data);
    struct stat st;
    ASSERT_EQ(stat(dst.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(data.size()));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Fewer than 200000 bytes allocated for a file of over 1 MiB means the zero runs were not
    // written as data.
    EXPECT_LT(st.st_blocks * 512, 200000);  // the zero runs take no space
    const int fd = open(dst.c_str(), O_RDONLY);
    // A hole is found before the end of the file.
    EXPECT_LT(lseek(fd, 0, SEEK_HOLE), static_cast<off_t>(data.size()));
    close(fd);
}

TEST(FileCopy, NeverDestroysTheSourceOrAnExistingDestination) {
    TempDir dir;
    const std::string src = dir.write("src", "precious");
    ASSERT_EQ(link(src.c_str(), dir.file("hard").c_str()), 0);
    ASSERT_EQ(symlink(src.c_str(), dir.file("soft").c_str()), 0);
    // Copying onto the source itself, onto a hard link to it, or onto a symlink to it returns 1
    // and leaves "precious" intact.
    for (const char *onto : {"src", "hard", "soft"}) {
        EXPECT_EQ(file_copy(dir.file(onto).c_str(), src.c_str(), 0644), 1) << onto;
        EXPECT_EQ(read_file(src), "precious") << onto;
    }
    const std::string dst = dir.write("dst", "old contents");
    EXPECT_EQ(file_copy(dst.c_str(), dir.file("missing").c_str(), 0644), 1);
    EXPECT_EQ(file_copy(dst.c_str(), dir.path().c_str(), 0644), 1);  // a directory cannot be read
    EXPECT_EQ(read_file(dst), "old contents");
    // A link planted at the destination is replaced, not followed.
    const std::string victim = dir.write("victim", "victim");
    ASSERT_EQ(symlink(victim.c_str(), dir.file("planted").c_str()), 0);
    // The planted link is replaced by a regular copy, while its former target keeps its contents.
    EXPECT_EQ(file_copy(dir.file("planted").c_str(), src.c_str(), 0644), 0);
    EXPECT_EQ(read_file(victim), "victim");
    EXPECT_EQ(read_file(dir.file("planted")), "precious");
    // Six entries (src, hard, soft, dst, victim, planted) means that no stray file is left in the
    // directory.
    EXPECT_EQ(std::system(("test $(ls " + dir.path() + " | wc -l) -eq 6").c_str()), 0);
}

// Every umask call of the process passes here, so that a test can see whether the
// library ever set the process-wide mask, even for an instant.
std::atomic<int> g_umask_zero_calls{0};

}  // namespace

// Counts calls that set the mask to 0, then forwards to the raw syscall, because calling umask
// here would call this function again.
extern "C" __attribute__((visibility("default"))) mode_t umask(mode_t mask) noexcept {
    if (mask == 0) ++g_umask_zero_calls;
    return static_cast<mode_t>(syscall(SYS_umask, mask));
}

namespace {

// The mask belongs to every thread of the daemon: a copy that cleared it for a
// moment let another thread's new file come out world-writable.
TEST(FileCopy, ModeLessTheUmaskWithoutTouchingTheUmask) {
    // Traced: 0666 under 022 gives 0644, 0644 under 077 gives 0600, 0604 under mask 0 is kept, and
    // 0444 under 022 stays 0444.
    TempDir dir;
    const std::string src = dir.write("src", "data");
    struct Case {
        mode_t mask;
        int mode;
        mode_t want;
    } cases[] = {{022, 0666, 0644},
                 {027, 0640, 0640},
                 {077, 0644, 0600},
                 {0, 0604, 0604},
                 {022, 0444, 0444}};
    // The caller's mask is saved and restored so that later tests see the original umask.
    const mode_t saved = umask(022);
    for (const Case &c : cases) {
        umask(c.mask);
        g_umask_zero_calls = 0;
        const std::string dst = dir.file("dst");
        ASSERT_EQ(file_copy(dst.c_str(), src.c_str(), c.mode), 0);
        EXPECT_EQ(g_umask_zero_calls, 0) << "the process-wide umask was cleared";
        struct stat st;
        ASSERT_EQ(stat(dst.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.want) << std::oct << c.mode << " under " << c.mask;
        EXPECT_EQ(read_file(dst), "data");
        // The copy is removed so that each case starts with no destination.
        unlink(dst.c_str());
    }
    umask(saved);
}

TEST(SecureTmp, FreshPrivateFilesAndRefusedNames) {
    char path[256];
    // Names with a slash, the dot names and the empty name are refused with 1. So are a null
    // buffer and a 12-byte buffer too short for the directory plus the name.
    for (const char *bad : {"../etc/shadow", "a/b", "..", ".", ""}) {
        EXPECT_EQ(get_secure_tmp_file_path(path, sizeof path, bad), 1) << bad;
    }
    EXPECT_EQ(get_secure_tmp_file_path(nullptr, 10, "x"), 1);
    const std::string name = "streamkit-tmp-" + std::to_string(getpid());
    EXPECT_EQ(get_secure_tmp_file_path(path, 12, name.c_str()), 1);
    ASSERT_EQ(get_secure_tmp_file_path(path, sizeof path, name.c_str()), 0);
    // The file is made under /tmp/root/ when running as root, else under /tmp/.
    const std::string dir = geteuid() == 0 ? "/tmp/root/" : "/tmp/";
    EXPECT_EQ(std::string(path), dir + name);
    struct stat st;
    ASSERT_EQ(lstat(path, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The file is a fresh regular file, mode 0600, owned by the effective user.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    // Something planted under the name is removed, never followed.
    TempDir victims;
    const std::string victim = victims.write("victim", "keep");
    unlink(path);
    ASSERT_EQ(symlink(victim.c_str(), path), 0);
    // A symlink planted under the name is replaced by a regular file, and the victim keeps "keep".
    ASSERT_EQ(get_secure_tmp_file_path(path, sizeof path, name.c_str()), 0);
    ASSERT_EQ(lstat(path, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file(victim), "keep");
    unlink(path);
}

TEST(Directories, MkdirPAndNotADirectory) {
    TempDir dir;
    // Every missing level is created. Repeating the call with a trailing slash on an existing path
    // still succeeds.
    EXPECT_EQ(mkdir_p(dir.file("a/b/c").c_str(), 0755), 0);
    struct stat st;
    EXPECT_EQ(stat(dir.file("a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(mkdir_p(dir.file("a/b/c/").c_str(), 0755), 0);  // already there
    dir.write("x", "file");
    // A regular file in the middle of the path stops the call with ENOTDIR.
    EXPECT_EQ(mkdir_p(dir.file("x/y/z").c_str(), 0755), -1);
    EXPECT_EQ(errno, ENOTDIR);
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // A relative path is resolved from the current directory, which is restored afterwards.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EQ(mkdir_p("r1/r2/r3", 0700), 0);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(stat(dir.file("r1/r2/r3").c_str(), &st), 0);
}

TEST(Directories, MakeSymlinkReplacesWhatIsThere) {
    TempDir dir;
    const std::string link = dir.file("sub/dir/link");
    EXPECT_EQ(make_symlink("/target/one", link.c_str()), 0);  // parents made
    struct stat before, after;
    ASSERT_EQ(lstat(link.c_str(), &before), 0);
    EXPECT_EQ(make_symlink("/target/one", link.c_str()), 0);
    ASSERT_EQ(lstat(link.c_str(), &after), 0);
    // An unchanged inode shows that a link already pointing at the target is not recreated.
    EXPECT_EQ(before.st_ino, after.st_ino);  // a correct link is left alone
    EXPECT_EQ(make_symlink("/target/two", link.c_str()), 0);
    char got[256] = {};
    ASSERT_GT(readlink(link.c_str(), got, sizeof got - 1), 0);
    EXPECT_STREQ(got, "/target/two");
    dir.write("plain", "x");
    // A regular file and an empty directory at the link path are both replaced by the link.
    EXPECT_EQ(make_symlink("/t", dir.file("plain").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("emptydir").c_str(), 0755), 0);
    EXPECT_EQ(make_symlink("/t", dir.file("emptydir").c_str()), 0);
    ASSERT_EQ(lstat(dir.file("emptydir").c_str(), &after), 0);
    EXPECT_TRUE(S_ISLNK(after.st_mode));
}

TEST(Directories, EmptyDirectoryKeepsSubdirectories) {
    TempDir dir;
    dir.write("a", "1");
    dir.write(".hidden", "2");
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    // Removes plain and hidden files but keeps the subdirectory. A null path gives -1 with EINVAL,
    // and a missing directory gives -1.
    EXPECT_EQ(empty_directory(dir.path().c_str()), 0);
    EXPECT_EQ(access(dir.file("a").c_str(), F_OK), -1);
    EXPECT_EQ(access(dir.file(".hidden").c_str(), F_OK), -1);
    EXPECT_EQ(access(dir.file("sub").c_str(), F_OK), 0);
    EXPECT_EQ(empty_directory(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(empty_directory(dir.file("none").c_str()), -1);
}

TEST(Iovcpy, CopiesAcrossElementsFromOffsets) {
    char a[] = "abc", b[] = "defgh";
    struct iovec src[] = {{a, 3}, {b, 5}};
    char x[4] = {}, y[6] = {};
    struct iovec dst[] = {{x, 3}, {y, 5}};
    // Skip 2 source bytes and 1 destination byte. The 6 remaining bytes "cdefgh" fill x[1..2] with
    // "cd" and y[0..3] with "efgh", while x[0] and y[4] stay zero.
    EXPECT_EQ(iovcpy(dst, 2, 1, src, 2, 2), 6);
    EXPECT_EQ(std::string(x, 3), std::string("\0cd", 3));
    EXPECT_EQ(std::string(y, 5), "efgh" + std::string(1, '\0'));
    // An offset past the end of the source copies nothing, and a null destination gives 0.
    EXPECT_EQ(iovcpy(dst, 2, 0, src, 2, 100), 0);
    EXPECT_EQ(iovcpy(nullptr, 2, 0, src, 2, 0), 0);
}

TEST(FreeSpace, PercentOfTheFileSystem) {
    // The result is a percentage from 0 to 100, and -1 for a path that does not exist.
    const int pct = check_fs_space_avail("/");
    EXPECT_GE(pct, 0);
    EXPECT_LE(pct, 100);
    EXPECT_EQ(check_fs_space_avail("/nonexistent/path"), -1);
    const std::string name = get_config_file_name();
    EXPECT_EQ(name.rfind("/config/ostrand.conf", 0), 0u);
}

// In a private mount namespace: a 1 MiB tmpfs filled to leave `free_blocks`
// blocks; the exit status is copy_file_to_transfer_dir's result.
int copy_with_free_blocks(const std::string &dir, const std::string &src, int free_blocks) {
    // The parent waits for the child and returns its exit status, or -1 if the child did not exit
    // normally.
    const pid_t pid = fork();
    if (pid != 0) {
        int status = -1;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A private mount namespace with / made recursively private keeps the tmpfs mount out of the
    // parent's view. Exit 99 marks that this setup failed.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") != 0) {
        _exit(99);
    }
    const std::string filler = dir + "/filler";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(4096, 'f');
    // 1 MiB is 256 blocks of 4096 bytes, so writing 256 - free_blocks of them leaves free_blocks
    // blocks. A short write exits with 98.
    for (int i = 0; i < 256 - free_blocks; ++i) {
        if (write(fd, block.data(), block.size()) != 4096) _exit(98);
    }
    close(fd);
    // _exit ends the child without running the test framework's exit handlers, and passes the
    // copy's result as the status.
    _exit(copy_file_to_transfer_dir(src.c_str(), dir.c_str()));
}

TEST(TransferDir, CopiesOnlyWithTenPercentFree) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir dir;
    const std::string src = dir.write("config.txt", "system { }\n");
    ASSERT_EQ(mkdir(dir.file("xfer").c_str(), 0755), 0);
    // 26 of 256 free blocks is about 10.2 %, and the copy succeeds. 24 of 256 is about 9.4 %, and
    // the copy is refused with 1.
    const int ten = copy_with_free_blocks(dir.file("xfer"), src, 26);  // 26 of 256: 10 %
    if (ten == 99) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(ten, 0);
    EXPECT_EQ(copy_with_free_blocks(dir.file("xfer"), src, 24), 1);  // 9 %
    // A null source is refused with 1.
    EXPECT_EQ(copy_file_to_transfer_dir(nullptr, "/tmp"), 1);
    // Into a real directory: the copy carries the transfer name.
    ASSERT_EQ(copy_file_to_transfer_dir(src.c_str(), dir.file("xfer").c_str()), 0);
    // This copy lands in the real xfer directory, since the tmpfs existed only in the child's
    // namespace. The name must be host, 8-digit date, 6-digit time, then the source name.
    EXPECT_EQ(std::system(("ls " + dir.file("xfer") + " | grep -q '^" + host_name() +
                           "_[0-9]\\{8\\}_[0-9]\\{6\\}_config.txt$'")
                              .c_str()),
              0);
}

}  // namespace
