// The boot program's internals: its state, the package descriptors and the
// steps of the boot sequence. The program reaches the kernel only through the
// bootkern table held in its state.
#pragma once

#include <bootkern.h>

#include <cstdio>

namespace stagehand {

// A package that the boot sequence can mount.
struct pkg_desc {
    const char *pd_name;       // named in the progress message
    const char *pd_file;       // default package file
    const char *pd_pattern;    // searched for in "/packages" when the default is missing or empty
    const char *pd_mount;      // mount point
    const char *pd_alt_mount;  // used instead of pd_mount when it is a directory; may be null
};

extern const pkg_desc kCorvo;
extern const pkg_desc kCorvoOld;
extern const pkg_desc kRootpak;
extern const pkg_desc kCorvoBirch;

// Everything the program keeps between steps.
struct State {
    const bootkern_ops *kernel = nullptr;
    int root_rw = 0;             // the kernel mounts the root read-only
    FILE *console = nullptr;     // "/dev/console" while it is open
    FILE *errstream = nullptr;   // standard error
    FILE *diag = nullptr;        // where diagnostics go now
    char progname[256] = {};     // last component of the original argument zero
    char found[1024] = {};       // the last package file found by pattern
    char **init_args = nullptr;  // the vector built for init, if any
};
extern State g;

// Exit statuses: every fatal step ends the program with its own, so that the status
// alone names the step that failed.
enum class ExitStatus : int {
    kExecInit = 5,        // no init candidate could be executed
    kNotDirectory = 10,   // a tested path exists and is no directory
    kStat = 11,           // stat of a tested path failed other than with ENOENT
    kConsole = 20,        // the console cannot be opened
    kMkdir = 22,          // mkdir failed other than with EEXIST
    kMdctlOpen = 31,      // the memory-disk control device cannot be opened
    kAttach = 33,         // attach failed and no readable ".old" file is left to try
    kMount = 34,          // the cd9660 mount of the package failed
    kNoPackage = 40,      // no descriptor of the list yields a package file
    kNoPackagesDir = 41,  // "/packages" cannot be opened during a pattern search
    kRootReadWrite = 60,  // remount of "/" read-write failed
    kRootReadOnly = 61,   // remount of "/" read-only failed
};

// Runs the boot sequence; ends in an exec of init or an exit.
[[noreturn]] void run(int argc, char **argv, char **envp, const bootkern_ops *kernel,
                      FILE *errstream);

// Diagnostics: "<progname>: <message>[: <error text>]\n" on the current stream.
void warn_errno(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void warn_plain(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal_errno(ExitStatus status, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
[[noreturn]] void fatal_plain(ExitStatus status, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
// Flushes every stream and ends the process with `status`.
[[noreturn]] void terminate(ExitStatus status);
// Sends diagnostics to `stream`, or back to standard error for null.
void diag_set_file(FILE *stream);

void console_open();
// Progress message on the console, without a prefix; nothing when it is closed.
void progress(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void console_close();

// Root file system and directories.
void set_root_rw(int writable);
void make_path(const char *path);
int is_directory(const char *path);
int mount_devfs(const char *path, int flags);
void mount_cf_nullfs(const char *path);

// Package files.
off_t image_offset(const char *file);
// True when `block` (`len` bytes at offset `at` of a file) opens with a marker
// that names `at`. The stored offset is 32 bits wide: past 4 GiB none matches.
bool is_marker(const unsigned char *block, size_t len, off_t at);
void attach_package(int mdctl, const char *file, const pkg_desc *desc);
const char *find_package_file(const char *file, const char *pattern);
void mount_first_package(const pkg_desc *const *list);
// Fills `list` (four slots) with the alternatives to try, null-terminated.
void build_alternatives(const pkg_desc *list[4]);

// Hand-over to init.
// A fresh vector: a slot for argument zero, "-D/corvo" when `corvo_option`,
// argv[1..argc-1], null. Null when `alloc` fails.
char **init_args(int argc, char *const *argv, bool corvo_option, void *(*alloc)(size_t));
// init_args() with "-D/corvo"; warns and returns null when it cannot allocate.
char **corvo_init_args(int argc, char *const *argv, void *(*alloc)(size_t));
// Tries every init candidate with `args` (or the received vector when null);
// returns only when all of them failed, with errno of the last exec.
void exec_init(char **args, int argc, char **argv, char **envp);

}  // namespace stagehand
