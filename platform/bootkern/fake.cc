// The recording fake of the kernel interfaces: see bootkern_fake.h.
#include <bootkern_fake.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace bootkern_fake {

namespace {

// The fake that install() made current; every fake_ entry reads and writes it, so install must run
// before any entry of the table is called.
Fake *current = nullptr;
// Descriptors handed out by fake_mdctl_open; fake_close records a "close" only for these, so
// closing ordinary files leaves the log alone.
std::set<int> control_fds;

// Plain concatenation, so paths are taken as absolute: root "/tmp/r" and "/sbin/init" give
// "/tmp/r/sbin/init".
std::string under_root(const char *path) { return current->root + path; }

// Records `call`; returns the scripted error number, or 0.
int record(Call call) {
    // The call is stored before `fail` is asked, so a scripted failure still shows up in `calls`.
    current->calls.push_back(std::move(call));
    const Call &last = current->calls.back();
    return current->fail ? current->fail(last) : 0;
}

int failed(int error) {
    errno = error;
    return -1;
}

// A null list gives an empty vector; copying stops at the first null entry.
std::vector<std::string> strings(char *const list[]) {
    std::vector<std::string> out;
    for (size_t i = 0; list != nullptr && list[i] != nullptr; ++i) out.emplace_back(list[i]);
    return out;
}

// Null base with zero length is kept as nullopt, null base with a length as a note, anything else
// as its raw bytes including any NUL, which is why fstype() matches "fstype" as 7 bytes.
int fake_nmount(struct iovec *iov, unsigned niov, int flags) {
    Call call{.op = "nmount", .flags = flags};
    for (unsigned i = 0; i < niov; ++i) {
        if (iov[i].iov_base == nullptr && iov[i].iov_len == 0) {
            call.iov.emplace_back(std::nullopt);
        } else if (iov[i].iov_base == nullptr) {
            call.iov.emplace_back("(null pointer, length " + std::to_string(iov[i].iov_len) + ")");
        } else {
            call.iov.emplace_back(
                std::string(static_cast<const char *>(iov[i].iov_base), iov[i].iov_len));
        }
    }
    int error = record(std::move(call));
    return error ? failed(error) : 0;
}

int fake_mdctl_open(const char *path) {
    int error = record(Call{.op = "mdctl_open", .path = path});
    if (error) return failed(error);
    // A real descriptor, so the code under test can close it like the loop controller.
    int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd >= 0) control_fds.insert(fd);
    return fd;
}

int fake_md_attach(int, struct bootkern_md_ioctl *req) {
    Call call{.op = "md_attach", .path = req->md_file ? req->md_file : "", .md = *req};
    int error = record(std::move(call));
    if (error) return failed(error);
    // Units are handed out in sequence: two attaches from next_unit 0 get 0 and 1.
    req->md_unit = current->next_unit++;
    return 0;
}

int fake_bootfile(char *buf, size_t len) {
    record(Call{.op = "bootfile"});
    // Ignores `fail`; size() >= len keeps room for the NUL, so len 10 takes at most 9 characters.
    if (!current->bootfile || current->bootfile->size() >= len) return -1;
    std::memcpy(buf, current->bootfile->c_str(), current->bootfile->size() + 1);
    return 0;
}

int fake_execve(const char *path, char *const argv[], char *const envp[]) {
    Call call{.op = "execve", .path = path, .argv = strings(argv), .envp = strings(envp)};
    // Copied rather than moved, because the fields go on into Exec.
    int error = record(call);
    if (error) return failed(error);
    struct stat st;
    if (stat(under_root(path).c_str(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) return failed(EACCES);
    // Success throws instead of returning, as a real execve never comes back; a missing file
    // returns -1 with stat's errno.
    throw Exec{call.path, call.argv, call.envp};
}

pid_t fake_getpid() { return current->pid; }

void fake_exit(int status) {
    record(Call{.op = "exit", .flags = status});
    throw Exit{status};
}

// Recorded only; no descriptor is closed.
int fake_close_from(unsigned first) {
    record(Call{.op = "close_from", .flags = static_cast<int>(first)});
    return 0;
}

// stat, access, opendir and readdir pass through under the root without being recorded.
int fake_stat(const char *path, struct stat *st) { return stat(under_root(path).c_str(), st); }

int fake_mkdir(const char *path, mode_t mode) {
    int error = record(Call{.op = "mkdir", .flags = static_cast<int>(mode), .path = path});
    if (error) return failed(error);
    return mkdir(under_root(path).c_str(), mode);
}

int fake_access(const char *path, int mode) { return access(under_root(path).c_str(), mode); }

// Writes append, so that a reopened console keeps what was written before.
int fake_open(const char *path, int flags, mode_t mode) {
    // The path and flags are logged as asked, before O_APPEND is added.
    current->opens.emplace_back(path, flags);
    if ((flags & O_ACCMODE) != O_RDONLY) flags |= O_APPEND;
    return open(under_root(path).c_str(), flags | O_CLOEXEC, mode);
}

ssize_t fake_read(int fd, void *buf, size_t len) { return read(fd, buf, len); }

int fake_close(int fd) {
    if (control_fds.erase(fd) != 0) record(Call{.op = "close"});
    return close(fd);
}

DIR *fake_opendir(const char *path) { return opendir(under_root(path).c_str()); }
struct dirent *fake_readdir(DIR *dir) {
    return readdir(dir);
}
int fake_closedir(DIR *dir) { return closedir(dir); }

constexpr bootkern_ops kFakeOps = {
    .nmount = fake_nmount,
    .mdctl_open = fake_mdctl_open,
    .md_attach = fake_md_attach,
    .md_device_prefix = "/dev/md",
    .bootfile = fake_bootfile,
    .execve = fake_execve,
    .getpid = fake_getpid,
    .exit = fake_exit,
    .close_from = fake_close_from,
    .stat = fake_stat,
    .mkdir = fake_mkdir,
    .access = fake_access,
    .open = fake_open,
    .read = fake_read,
    .close = fake_close,
    .opendir = fake_opendir,
    .readdir = fake_readdir,
    .closedir = fake_closedir,
};

}  // namespace

std::string Call::fstype() const {
    for (size_t i = 0; i + 1 < iov.size(); i += 2) {
        // Entries are taken in name/value pairs; the value is cut at its first NUL, and an empty
        // string means no fstype pair.
        if (iov[i] && *iov[i] == std::string("fstype", 7) && iov[i + 1]) {
            return std::string(iov[i + 1]->c_str());
        }
    }
    return {};
}

std::vector<Call> Fake::named(const std::string &op) const {
    std::vector<Call> out;
    for (const Call &call : calls) {
        if (call.op == op) out.push_back(call);
    }
    return out;
}

std::vector<std::string> Fake::ops() const {
    std::vector<std::string> out;
    for (const Call &call : calls) out.push_back(call.op);
    return out;
}

const bootkern_ops *install(Fake *fake) {
    // Replaces the current fake without clearing control_fds.
    current = fake;
    return &kFakeOps;
}

}  // namespace bootkern_fake
