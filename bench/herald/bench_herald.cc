// Events built and sent per second: the event client to "/var/run/eventd_events"
// against glibc's syslog(3) to "/dev/log" carrying the same information, both in
// the same run, each socket drained by its own receiver thread. Both paths are
// fixed, so the program runs as root in a private mount namespace: a tmpfs on /var,
// and a tmpfs on /dev that holds the receiver's /dev/log (the host's device nodes
// stay reachable through a bind mount and symbolic links), in a private network
// namespace whose local datagram queues are long. Events go out in bursts that the
// receivers take in full before the next (the clock stopped meanwhile), so that
// neither sender waits for (syslog(3)) nor falls back past (the event client) a
// receiver that fell behind; the program reports any event that fell back.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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
// The line the event client logs before it hands an event to the system logger.
constexpr char kFallback[] = "Could not send message to eventd";

struct Receiver {
    int fd = -1;
    std::atomic<long> received{0};
    std::atomic<long> fallbacks{0};  // events the event client handed to the system logger
    std::thread thread;

    bool start(const char *path, const cpu_set_t &cpus) {
        fd = socket(AF_LOCAL, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_LOCAL;
        std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
        const int big = 4 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) return false;
        // Drains in batches, to stay ahead of either sender.
        thread = std::thread([this, cpus] {
            if (CPU_COUNT(&cpus) > 0) pthread_setaffinity_np(pthread_self(), sizeof cpus, &cpus);
            // Woken receivers run at once, ahead of other work on their processor.
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -20);
            constexpr unsigned kBatch = 64;
            static thread_local char bufs[kBatch][2048];
            iovec iov[kBatch];
            mmsghdr msgs[kBatch]{};
            for (unsigned i = 0; i < kBatch; ++i) {
                iov[i] = {bufs[i], sizeof bufs[i]};
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
            }
            for (;;) {
                const int n = recvmmsg(fd, msgs, kBatch, MSG_WAITFORONE, nullptr);
                if (n < 0 && errno != EINTR) break;
                for (int i = 0; i < n; ++i) {
                    if (memmem(bufs[i], msgs[i].msg_len, kFallback, sizeof kFallback - 1))
                        fallbacks.fetch_add(1, std::memory_order_relaxed);
                }
                if (n > 0) received.fetch_add(n, std::memory_order_relaxed);
            }
        });
        return true;
    }
};

Receiver g_eventd, g_syslogd;

// Events go out in bursts that both clients' socket buffers hold; between bursts the
// clock stops until the receiver has taken the whole burst. A receiver that falls
// behind makes syslog(3) wait on its socket and the event client fall back to the
// system logger, and the benchmark would time the receiver instead of the sender.
constexpr long kBurst = 64;

// What has reached a receiver: events for the event daemon (or handed to the system
// logger by the event client), and lines for the system logger.
long events_landed() { return g_eventd.received.load() + g_syslogd.fallbacks.load(); }
long lines_landed() { return g_syslogd.received.load(); }

template <typename Landed> void wait_until(Landed landed, long expected) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (landed() < expected && std::chrono::steady_clock::now() < give_up) sched_yield();
}

template <typename Landed, typename Send>
void in_bursts(benchmark::State &state, Landed landed, Send send) {
    long expected = landed();
    long in_burst = 0;
    for (auto _ : state) {
        send();
        ++expected;
        if (++in_burst == kBurst) {
            state.PauseTiming();
            wait_until(landed, expected);
            expected = landed();
            in_burst = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

const char kFrom[] = "/var/tmp/upload.conf";
const char kTo[] = "/config/ostrand.conf";

void BM_Ours_EventWithData(benchmark::State &state) {
    in_bursts(state, events_landed, [] {
        event_send_syslog(LOG_ERR, "LIBVRX_FILE_COPY_FAILED", kCopyParams,
                          "LIBVRX_FILE_COPY_FAILED: Failed to copy from %s to %s", kFrom, kTo);
    });
}

// The same information as the event: sender and process id (in the ident), tag, the
// two values under their names as structured data, and the text.
void BM_PeerGlibcSyslog_EventWithData(benchmark::State &state) {
    in_bursts(state, lines_landed, [] {
        syslog(LOG_ERR,
               "LIBVRX_FILE_COPY_FAILED [corvo@32473 source-filename=\"%s\" "
               "destination-filename=\"%s\"] Failed to copy from %s to %s",
               kFrom, kTo, kFrom, kTo);
    });
}

// Less than the event carries: the text alone, without the values' names.
void BM_PeerGlibcSyslogTextOnly_EventWithData(benchmark::State &state) {
    in_bursts(state, lines_landed, [] {
        syslog(LOG_ERR, "LIBVRX_FILE_COPY_FAILED: Failed to copy from %s to %s", kFrom, kTo);
    });
}

void BM_Ours_PlainText(benchmark::State &state) {
    in_bursts(state, events_landed,
              [] { event_send_syslog(LOG_INFO, "UI_COMMIT", nullptr, "commit %d done", 42); });
}

// The tag and the text, "-" standing for no structured data.
void BM_PeerGlibcSyslog_PlainText(benchmark::State &state) {
    in_bursts(state, lines_landed, [] { syslog(LOG_INFO, "UI_COMMIT - commit %d done", 42); });
}

// Less than the event carries: the text without the tag.
void BM_PeerGlibcSyslogTextOnly_PlainText(benchmark::State &state) {
    in_bursts(state, lines_landed, [] { syslog(LOG_INFO, "commit %d done", 42); });
}

BENCHMARK(BM_Ours_EventWithData);
BENCHMARK(BM_PeerGlibcSyslog_EventWithData);
BENCHMARK(BM_PeerGlibcSyslogTextOnly_EventWithData);
BENCHMARK(BM_Ours_PlainText);
BENCHMARK(BM_PeerGlibcSyslog_PlainText);
BENCHMARK(BM_PeerGlibcSyslogTextOnly_PlainText);

// The sender keeps one processor and the receivers get the others. A receiver woken
// by a send is otherwise often placed on the sender's processor, where it runs only
// when the sender stops: syslog(3) stops (it waits on a full socket), the event
// client does not (it never waits), so the receiver starves and every event falls
// back to the system logger.
void separate_sender_from_receivers(cpu_set_t &receivers) {
    cpu_set_t allowed;
    CPU_ZERO(&receivers);
    const int cpu = sched_getcpu();
    if (cpu < 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return;
    receivers = allowed;
    CPU_CLR(cpu, &receivers);
    cpu_set_t sender;
    CPU_ZERO(&sender);
    CPU_SET(cpu, &sender);
    sched_setaffinity(0, sizeof sender, &sender);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!private_paths()) return 0;
    cpu_set_t receiver_cpus;
    separate_sender_from_receivers(receiver_cpus);
    if (!g_eventd.start("/var/run/eventd_events", receiver_cpus) ||
        !g_syslogd.start("/dev/log", receiver_cpus)) {
        std::perror("bench_herald: receivers");
        return 1;
    }
    // Both clients connected once, as a daemon's would be. Every event carries the
    // process id; syslog(3) adds it with LOG_PID by asking the kernel on every line,
    // so its lines get it in the ident instead, as one more system call per line would
    // be timed otherwise. The system logger keeps the ident pointer: static storage.
    event_open("bench", LOG_NDELAY, LOG_USER);
    static char ident[32];
    std::snprintf(ident, sizeof ident, "bench[%d]", static_cast<int>(getpid()));
    openlog(ident, LOG_NDELAY, LOG_USER);
    benchmark::RunSpecifiedBenchmarks();
    std::fprintf(stderr,
                 "bench_herald: received %ld events, %ld syslog lines (%ld events the event "
                 "client could not send)\n",
                 g_eventd.received.load(), g_syslogd.received.load(), g_syslogd.fallbacks.load());
    std::fflush(nullptr);
    _exit(0);  // the receiver threads block in recv for good
}
