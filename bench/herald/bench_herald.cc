// Events built and sent per second: the event client to "/var/run/eventd_events"
// against glibc's syslog(3) to "/dev/log", both in the same run, each socket
// drained by its own receiver thread. Both paths are fixed, so the program runs
// as root in a private mount namespace: a tmpfs on /var, and a tmpfs on /dev that
// holds the receiver's /dev/log (the host's device nodes stay reachable through a
// bind mount and symbolic links), in a private network namespace whose local
// datagram queues are long.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "herald.h"

namespace {

const char *const kCopyParams[] = {"source-filename", "destination-filename", nullptr};

bool private_paths() {
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench_herald: needs root for a private mount namespace; skipped\n");
        return false;
    }
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/var", "tmpfs", 0, "mode=0755") != 0) {
        std::perror("bench_herald: private /var");
        return false;
    }
    mkdir("/var/run", 0755);
    // Room for bursts in both receivers' queues, so that neither sender waits
    // (syslog(3)) nor falls back (the event client) while a receiver catches up.
    if (FILE *qlen = std::fopen("/proc/sys/net/unix/max_dgram_qlen", "w")) {
        std::fputs("4096", qlen);
        std::fclose(qlen);
    }
    mkdir("/var/host-dev", 0755);
    if (mount("/dev", "/var/host-dev", nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) {
        std::perror("bench_herald: private /dev");
        return false;
    }
    for (const char *node : {"null", "zero", "random", "urandom", "tty", "pts", "shm"}) {
        const std::string target = std::string("/var/host-dev/") + node;
        symlink(target.c_str(), (std::string("/dev/") + node).c_str());
    }
    symlink("/proc/self/fd", "/dev/fd");
    return true;
}

// A receiver that reads datagrams as fast as they come and counts them.
struct Receiver {
    int fd = -1;
    std::atomic<long> received{0};
    std::thread thread;

    bool start(const char *path) {
        fd = socket(AF_LOCAL, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_LOCAL;
        std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
        const int big = 4 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) return false;
        thread = std::thread([this] {
            char buf[70000];
            while (recv(fd, buf, sizeof buf, 0) > 0)
                received.fetch_add(1, std::memory_order_relaxed);
        });
        return true;
    }
};

Receiver g_eventd, g_syslogd;

void BM_Ours_EventWithData(benchmark::State &state) {
    for (auto _ : state) {
        event_send_syslog(LOG_ERR, "LIBVRX_FILE_COPY_FAILED", kCopyParams,
                          "LIBVRX_FILE_COPY_FAILED: Failed to copy from %s to %s",
                          "/var/tmp/upload.conf", "/config/ostrand.conf");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PeerGlibcSyslog_EventWithData(benchmark::State &state) {
    for (auto _ : state) {
        syslog(LOG_ERR, "LIBVRX_FILE_COPY_FAILED: Failed to copy from %s to %s",
               "/var/tmp/upload.conf", "/config/ostrand.conf");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Ours_PlainText(benchmark::State &state) {
    for (auto _ : state) event_send_syslog(LOG_INFO, "UI_COMMIT", nullptr, "commit %d done", 42);
    state.SetItemsProcessed(state.iterations());
}

void BM_PeerGlibcSyslog_PlainText(benchmark::State &state) {
    for (auto _ : state) syslog(LOG_INFO, "commit %d done", 42);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Ours_EventWithData);
BENCHMARK(BM_PeerGlibcSyslog_EventWithData);
BENCHMARK(BM_Ours_PlainText);
BENCHMARK(BM_PeerGlibcSyslog_PlainText);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!private_paths()) return 0;
    if (!g_eventd.start("/var/run/eventd_events") || !g_syslogd.start("/dev/log")) {
        std::perror("bench_herald: receivers");
        return 1;
    }
    // Both clients connected once, as a daemon's would be.
    openlog("bench", LOG_NDELAY, LOG_USER);
    event_open("bench", LOG_NDELAY, LOG_USER);
    benchmark::RunSpecifiedBenchmarks();
    std::fprintf(stderr, "bench_herald: received %ld events, %ld syslog lines\n",
                 g_eventd.received.load(), g_syslogd.received.load());
    std::fflush(nullptr);
    _exit(0);  // the receiver threads block in recv for good
}
