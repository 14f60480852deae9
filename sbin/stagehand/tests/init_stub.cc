// A stand-in for init in the packages that the boot tests mount: it reports on
// the console what it was started with (arguments, process id, descriptors it
// inherited, the mount table) and exits.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv) {
    char inherited[256] = "";
    for (int fd = 0; fd < 64; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) {
            size_t used = std::strlen(inherited);
            std::snprintf(inherited + used, sizeof inherited - used, " %d", fd);
        }
    }
    int console = open("/dev/console", O_WRONLY | O_NOCTTY);
    if (console < 0) return 2;
    FILE *out = fdopen(console, "w");
    if (out == nullptr) return 2;
    std::fprintf(out, "init: pid %d\n", static_cast<int>(getpid()));
    std::fprintf(out, "init: argc %d\n", argc);
    for (int i = 0; i < argc; ++i) std::fprintf(out, "init: argv[%d] %s\n", i, argv[i]);
    std::fprintf(out, "init: inherited descriptors:%s\n", inherited);
    FILE *mounts = std::fopen("/proc/self/mounts", "r");
    char line[1024];
    while (mounts != nullptr && std::fgets(line, sizeof line, mounts) != nullptr) {
        std::fprintf(out, "init: mount %s", line);
    }
    if (mounts != nullptr) std::fclose(mounts);
    std::fprintf(out, "init: end\n");
    std::fclose(out);
    return 0;
}
