// event-road: a daemon's start-up and one library failure, as the event daemon
// gets it. The daemon routes tagged messages of the logging front end to the
// event client, then a library reports that it could not copy a file.
#include <cstdio>

#include "herald.h"
#include "quillkit.h"

int main(int argc, char **argv) {
    const char *from = argc > 1 ? argv[1] : "/var/tmp/upload.conf";
    const char *to = argc > 2 ? argv[2] : "/config/ostrand.conf";
    static const char *const params[] = {"source-filename", "destination-filename", nullptr};

    event_open("demo-daemon", LOG_NDELAY, LOG_DAEMON);
    logging_register_logfunc(event_send_vsyslog);
    logging_set_mode(LOGGING_MODE_STDERR | LOGGING_MODE_SYSLOG);
    std::printf("demo-daemon: logging_event(LOG_ERR, \"LIBVRX_FILE_COPY_FAILED\", ...)\n");
    std::fflush(stdout);
    logging_event(LOG_ERR, "LIBVRX_FILE_COPY_FAILED", params,
                  "LIBVRX_FILE_COPY_FAILED: Failed to copy from %s to %s", from, to);
    event_close();
    return 0;
}
