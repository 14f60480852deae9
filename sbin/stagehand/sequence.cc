// The boot sequence: as process 1 mount one package with the console open,
// then in any case hand over to init.
#include "stagehand.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace stagehand {

State g;

namespace {

void init_state(int argc, char **argv, const bootkern_ops *kernel, FILE *errstream) {
    g = State{};
    g.kernel = kernel;
    g.errstream = errstream;
    g.diag = errstream;
    // Captured now: argument zero is replaced before the last message.
    const char *name =
        argc >= 1 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : "stagehand";
    const char *slash = std::strrchr(name, '/');
    std::snprintf(g.progname, sizeof g.progname, "%s", slash != nullptr ? slash + 1 : name);
}

}  // namespace

void run(int argc, char **argv, char **envp, const bootkern_ops *kernel, FILE *errstream) {
    init_state(argc, argv, kernel, errstream);
    if (g.kernel->getpid() == 1) {
        console_open();
        const pkg_desc *list[4];
        build_alternatives(list);
        mount_first_package(list);
        console_close();
    }
    set_root_rw(0);
    if (is_directory("/cf") && is_directory("/corvo/cf")) {
        mount_cf_nullfs("/corvo/cf");
        g.init_args = corvo_init_args(argc, argv, std::malloc);
        int error = mount_devfs("/corvo/dev/", BOOTKERN_MNT_RDONLY | BOOTKERN_MNT_NOEXEC);
        if (error != 0) {
            errno = error;
            warn_errno("remount of devfs failed.");
        }
    }
    exec_init(g.init_args, argc, argv, envp);
    int error = errno;
    if (g.kernel->getpid() == 1) console_open();
    errno = error;
    fatal_errno(ExitStatus::kExecInit, "exec of %s failed", "/sbin/init");
}

}  // namespace stagehand
