// The console: where progress and diagnostics go while the package is mounted.
#include "stagehand.h"

#include <cstdarg>
#include <fcntl.h>

namespace stagehand {

void console_open() {
    // No O_NOCTTY would make the console process 1's controlling terminal.
    int fd = g.kernel->open("/dev/console", O_WRONLY | O_NOCTTY, 0);
    if (fd < 0) fatal_errno(ExitStatus::kConsole, "Can't open /dev/console");
    FILE *stream = fdopen(fd, "w");
    if (stream == nullptr) {
        g.kernel->close(fd);
        fatal_errno(ExitStatus::kConsole, "Can't open /dev/console");
    }
    g.console = stream;
    diag_set_file(stream);
}

void progress(const char *fmt, ...) {
    if (g.console == nullptr) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(g.console, fmt, ap);
    va_end(ap);
}

// Init must start with no inherited descriptor, so every one is closed.
void console_close() {
    if (g.console != nullptr) {
        std::fclose(g.console);
        g.console = nullptr;
    }
    diag_set_file(nullptr);
    g.kernel->close_from(0);
}

}  // namespace stagehand
