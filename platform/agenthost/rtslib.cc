// The agent's routing-socket library: handles over real socket pairs (so that
// descriptor calls on a handle's first word work), statistics replies and file
// statistics answers scripted by the host, asynchronous messages handed to the
// registered handlers, and a count of every message handed out until it is
// released, so that a message released twice or never is seen.
#include "host_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <new>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace agenthost {
namespace {

// pub comes first, and handle_of maps a public pointer back by comparing &pub.
struct Handle {
    rtslib_handle pub;  // first: its first word is the descriptor
    int peer;           // the library's end of the pair
    // slave is only recorded; nothing here reads it.
    bool slave;
    rtslib_seq_error_fn seq_fn;
    void *seq_arg;
};

// opaque is true only for rtslib_async_opaque_register, and filter is read only then.
struct AsyncHandler {
    rtslib_handle *handle;
    void *arg;
    rtslib_async_fn fn;
    bool opaque;
    rtslib_opaque_filter filter;
};

// A scripted reply for one ifd index. A non-zero error is returned in place of a message. delay_ms
// advances the clock before the reply. The script is not consumed.
struct StatsReply {
    std::vector<uint8_t> bytes;
    int error;
    uint32_t delay_ms;
};

// One of possibly several scripted answers to a file-stats request, each sent delay_ms after the
// request.
struct Answer {
    std::vector<uint8_t> bytes;
    uint32_t delay_ms;
};

// A message on its way: delivered when its timer fires.
struct Delivery {
    std::vector<uint8_t> bytes;
};

// The agent's own handles: static, so that plug-ins find them before any reset.
Handle async_handle{{-1}, -1, false, nullptr, nullptr};
// Like async_handle, it is never freed. Only its callbacks are cleared on reset.
Handle track_handle{{-1}, -1, false, nullptr, nullptr};

// Every block from block_new until msg_release; its size is what agenthost_rts_live reports.
std::unordered_set<const void *> *live_blocks;
// Releases of a pointer not in live_blocks: a second release, or one this library never handed
// out.
long bad_releases;
// Handles from rtslib_open; owned here, and closed and deleted by reset_rtslib.
std::vector<Handle *> *opened;
std::vector<AsyncHandler> *handlers;
// Keyed by ifd index. A later set replaces an earlier one.
std::map<uint32_t, StatsReply> *stats_replies;
std::map<std::string, int> *file_results;
// Taken out whole by the first request for that name, so a second request gets no answers.
std::map<std::string, std::vector<Answer>> *file_answers;
// Every name asked for, in order, including requests that failed.
std::vector<std::string> *file_requests;
// Scheduled deliveries whose timer has not fired. deliver_later looks its token up here, so a
// timer that fires after reset_rtslib deleted the delivery does nothing.
std::vector<Delivery *> *in_flight;
int reports;

// An unscripted statistics request skips 5000 ms, that is 5,000,000 µs of clock.
constexpr uint32_t kReplyTimeoutMs = 5000;

// Creates each container on first use. Callers turn false into ENOMEM or EINVAL.
bool ensure() noexcept {
    try {
        if (live_blocks == nullptr) live_blocks = new std::unordered_set<const void *>();
        if (opened == nullptr) opened = new std::vector<Handle *>();
        if (handlers == nullptr) handlers = new std::vector<AsyncHandler>();
        if (stats_replies == nullptr) stats_replies = new std::map<uint32_t, StatsReply>();
        if (file_results == nullptr) file_results = new std::map<std::string, int>();
        if (file_answers == nullptr)
            file_answers = new std::map<std::string, std::vector<Answer>>();
        if (file_requests == nullptr) file_requests = new std::vector<std::string>();
        if (in_flight == nullptr) in_flight = new std::vector<Delivery *>();
    } catch (...) {
        return false;
    }
    return true;
}

bool open_pair(Handle &h) noexcept {
    int fds[2];
    // SEQPACKET keeps message boundaries, so each send on the peer is read back as one whole
    // message.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return false;
    // The library's sockets start non-blocking, as the agent's are.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    h.pub.rh_fd = fds[0];
    h.peer = fds[1];
    return true;
}

// Each descriptor is set to -1, so a second close does nothing.
void close_pair(Handle &h) noexcept {
    if (h.pub.rh_fd >= 0) close(h.pub.rh_fd);
    if (h.peer >= 0) close(h.peer);
    h.pub.rh_fd = -1;
    h.peer = -1;
}

// A failed open leaves the descriptor at -1, and the next call tries again.
void ensure_agent_handles() noexcept {
    if (async_handle.pub.rh_fd < 0) open_pair(async_handle);
    if (track_handle.pub.rh_fd < 0) open_pair(track_handle);
}

// Only the two agent handles and those from rtslib_open are known; any other pointer gives null,
// and callers report EINVAL.
Handle *handle_of(const rtslib_handle *h) noexcept {
    if (h == nullptr) return nullptr;
    if (h == &async_handle.pub) return &async_handle;
    if (h == &track_handle.pub) return &track_handle;
    if (opened == nullptr) return nullptr;
    for (Handle *o : *opened) {
        if (&o->pub == h) return o;
    }
    return nullptr;
}

bool is_opaque(const std::vector<uint8_t> &m) noexcept { return m.size() > 5 && m[5] == 'O'; }

// A subtype of 0 takes every opaque message. Otherwise byte 24 must match, so a message of 24
// bytes or fewer only reaches subtype-0 filters.
bool filter_takes(const rtslib_opaque_filter &f, const std::vector<uint8_t> &m) noexcept {
    return f.of_enable != 0 && (f.of_subtype == 0 || (m.size() > 24 && m[24] == f.of_subtype));
}

// Hands a message to every handler that takes it, each its own copy to own.
int dispatch(const std::vector<uint8_t> &m) noexcept {
    // Only handlers on the asynchronous handle are considered. Opaque messages go to opaque
    // handlers whose filter takes them; all others go to non-opaque handlers. Working from a copy
    // lets a handler register more.
    if (handlers == nullptr) return 0;
    std::vector<AsyncHandler> chosen;
    try {
        for (const AsyncHandler &h : *handlers) {
            if (h.handle != &async_handle.pub) continue;
            if (is_opaque(m) ? (h.opaque && filter_takes(h.filter, m)) : !h.opaque)
                chosen.push_back(h);
        }
    } catch (...) {
        return -1;
    }
    int n = 0;
    for (const AsyncHandler &h : chosen) {
        // Each handler owns its copy and must release it, or agenthost_rts_live keeps counting it.
        // A failed allocation stops here; earlier handlers have already run.
        rts_msg *msg = msg_new(m.data(), static_cast<uint32_t>(m.size()));
        if (msg == nullptr) return -1;
        h.fn(h.handle, h.arg, msg);
        ++n;
    }
    return n;
}

// Puts a message on the agent's asynchronous socket, as the kernel would.
int post(const std::vector<uint8_t> &m) noexcept {
    ensure_agent_handles();
    // Sent on the peer so that the agent's end reads it. MSG_NOSIGNAL keeps a closed pair from
    // raising SIGPIPE.
    if (send(async_handle.peer, m.data(), m.size(), MSG_NOSIGNAL) < 0) return errno;
    return 0;
}

// Reads every message waiting on the agent's asynchronous socket and hands each
// to the handlers; how many handler calls were made.
int drain() noexcept {
    int n = 0;
    try {
        // 65536 bytes, which holds any message, since every length is capped at UINT16_MAX.
        std::vector<uint8_t> buf(UINT16_MAX + 1);
        for (;;) {
            const ssize_t got = recv(async_handle.pub.rh_fd, buf.data(), buf.size(), MSG_DONTWAIT);
            // With MSG_DONTWAIT an empty socket fails at once, which ends the loop.
            if (got < 0) break;
            const int r = dispatch(std::vector<uint8_t>(buf.begin(), buf.begin() + got));
            if (r > 0) n += r;
        }
    } catch (...) {
        return -1;
    }
    return n;
}

// The backend's readiness callback; the descriptor and argument are not needed.
void async_ready(int, void *) noexcept { drain(); }

// Sends a message on its way now: with the default backend nothing watches the
// socket, so it is read back at once; a host's loop reads it when it is readable.
int deliver_now(const std::vector<uint8_t> &m) noexcept {
    if (const int rc = post(m); rc != 0) {
        errno = rc;
        return -1;
    }
    // Any other backend gets 0 here, and the handler calls happen later from its loop.
    return default_backend() ? drain() : 0;
}

// The timer callback. The token is only dereferenced once it is found in in_flight.
void deliver_later(void *token) noexcept {
    auto *d = static_cast<Delivery *>(token);
    if (in_flight == nullptr) return;
    auto it = std::find(in_flight->begin(), in_flight->end(), d);
    if (it == in_flight->end()) return;
    in_flight->erase(it);
    deliver_now(d->bytes);
    delete d;
}

// Callers have run ensure(), so in_flight exists. For example, 1500 ms becomes 1 s and 500,000,000
// ns. When arming returns 0, d is the last entry pushed, so pop_back removes exactly it.
int schedule(const uint8_t *bytes, uint32_t length, uint32_t delay_ms) noexcept {
    auto *d = new (std::nothrow) Delivery{};
    if (d == nullptr) return ENOMEM;
    try {
        d->bytes.assign(bytes, bytes + length);
        in_flight->push_back(d);
    } catch (...) {
        delete d;
        return ENOMEM;
    }
    const agenthost_backend &b = backend();
    const timespec delay =
        evConsTime(delay_ms / 1000, static_cast<long>(delay_ms % 1000) * 1000000L);
    if (b.ab_timer_arm(b.ab_arg, delay, evConsTime(0, 0), deliver_later, d) == 0) {
        in_flight->pop_back();
        delete d;
        return ENOMEM;
    }
    return 0;
}

// For the entry points that report through -1 and errno.
int fail_errno(const char *name) noexcept {
    const int code = enter(name);
    if (code != 0) errno = code;
    return code;
}

}  // namespace

// Zero-filled, at least one byte, and registered before anything is copied in.
void *block_new(const void *bytes, uint32_t length) noexcept {
    if (!ensure()) return nullptr;
    void *block = std::calloc(1, length == 0 ? 1 : length);
    if (block == nullptr) return nullptr;
    try {
        live_blocks->insert(block);
    } catch (...) {
        std::free(block);
        return nullptr;
    }
    if (bytes != nullptr && length > 0) std::memcpy(block, bytes, length);
    return block;
}

// The block is at least sizeof(rts_msg), so rtsm_len can be written even for a short message. A
// 3-byte message gets a full-header block with rtsm_len 3. Longer than UINT16_MAX cannot fit the
// 16-bit length.
rts_msg *msg_new(const uint8_t *bytes, uint32_t length) noexcept {
    if (length > UINT16_MAX) return nullptr;
    const uint32_t size = std::max<uint32_t>(length, sizeof(rts_msg));
    auto *msg = static_cast<rts_msg *>(block_new(nullptr, size));
    if (msg == nullptr) return nullptr;
    if (bytes != nullptr && length > 0) std::memcpy(msg, bytes, length);
    msg->rtsm_len = static_cast<uint16_t>(length);
    return msg;
}

// Null counts as released. An unknown pointer is counted in bad_releases and never freed.
bool msg_release(const void *msg) noexcept {
    if (msg == nullptr) return true;
    if (live_blocks == nullptr || live_blocks->erase(msg) == 0) {
        ++bad_releases;
        return false;
    }
    std::free(const_cast<void *>(msg));
    return true;
}

// Moves the watch on the agent's asynchronous socket from the old backend to the current one.
void rtslib_backend_changed(const agenthost_backend &old) noexcept {
    ensure_agent_handles();
    old.ab_fd_unwatch(old.ab_arg, async_handle.pub.rh_fd);
    const agenthost_backend &b = backend();
    b.ab_fd_watch(b.ab_arg, async_handle.pub.rh_fd, async_ready, nullptr);
}

// Opened handles are closed and freed. The agent's two handles stay open, so the published cookies
// remain valid, but their callbacks are cleared. live_blocks and bad_releases are kept, so
// messages a plug-in still holds stay counted.
void reset_rtslib() noexcept {
    if (opened != nullptr) {
        for (Handle *h : *opened) {
            close_pair(*h);
            delete h;
        }
        opened->clear();
    }
    for (Handle *h : {&async_handle, &track_handle}) {
        h->slave = false;
        h->seq_fn = nullptr;
    }
    ensure_agent_handles();
    char sink[1];
    // A one-byte read takes a whole SEQPACKET record and discards the rest, so each pass drops one
    // queued message without dispatching it.
    while (recv(async_handle.pub.rh_fd, sink, sizeof sink, MSG_DONTWAIT) >= 0) {
        // messages of the forgotten state
    }
    if (handlers != nullptr) handlers->clear();
    if (stats_replies != nullptr) stats_replies->clear();
    if (file_results != nullptr) file_results->clear();
    if (file_answers != nullptr) file_answers->clear();
    if (file_requests != nullptr) file_requests->clear();
    if (in_flight != nullptr) {
        for (Delivery *d : *in_flight) delete d;
        in_flight->clear();
    }
    reports = 0;
}

}  // namespace agenthost

using namespace agenthost;

// Both point at static handles, valid from load time and across resets.
PLATFORM_EXPORT rtslib_handle *conv_async_cookie = &agenthost::async_handle.pub;
PLATFORM_EXPORT rtslib_handle *if_track_cookie = &agenthost::track_handle.pub;

// The argument is ignored. A socketpair failure keeps its own errno.
extern "C" PLATFORM_EXPORT rtslib_handle *rtslib_open(int) noexcept {
    if (fail_errno("rtslib_open") != 0) return nullptr;
    if (!ensure()) {
        errno = ENOMEM;
        return nullptr;
    }
    auto *h = new (std::nothrow) Handle{{-1}, -1, false, nullptr, nullptr};
    if (h == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    if (!open_pair(*h)) {
        const int saved = errno;
        delete h;
        errno = saved;
        return nullptr;
    }
    try {
        opened->push_back(h);
    } catch (...) {
        close_pair(*h);
        delete h;
        errno = ENOMEM;
        return nullptr;
    }
    return &h->pub;
}

extern "C" PLATFORM_EXPORT int set_rtsock_slave_mode(rtslib_handle *handle) noexcept {
    if (fail_errno("set_rtsock_slave_mode") != 0) return -1;
    Handle *h = handle_of(handle);
    if (h == nullptr) {
        errno = EINVAL;
        return -1;
    }
    h->slave = true;
    return 0;
}

// Only the handle's own end is sized. A setsockopt failure returns -1 with its errno.
extern "C" PLATFORM_EXPORT int rtslib_set_buffers(rtslib_handle *handle, int receive,
                                                  int send) noexcept {
    if (fail_errno("rtslib_set_buffers") != 0) return -1;
    Handle *h = handle_of(handle);
    if (h == nullptr || receive < 0 || send < 0) {
        errno = EINVAL;
        return -1;
    }
    if (setsockopt(h->pub.rh_fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive) != 0 ||
        setsockopt(h->pub.rh_fd, SOL_SOCKET, SO_SNDBUF, &send, sizeof send) != 0)
        return -1;
    return 0;
}

// One callback per handle; a later registration replaces the earlier one.
extern "C" PLATFORM_EXPORT int rtslib_seq_error_register(rtslib_handle *handle, void *arg,
                                                         rtslib_seq_error_fn fn) noexcept {
    if (fail_errno("rtslib_seq_error_register") != 0) return -1;
    Handle *h = handle_of(handle);
    if (h == nullptr || fn == nullptr) {
        errno = EINVAL;
        return -1;
    }
    h->seq_fn = fn;
    h->seq_arg = arg;
    return 0;
}

namespace {
// Reports error codes directly instead of -1 and errno. Registering twice gives two entries, and
// both are called.
int register_async(const char *name, rtslib_handle *handle, void *arg, rtslib_async_fn fn,
                   const rtslib_opaque_filter *filter) noexcept {
    if (const int code = enter(name); code != 0) return code;
    if (handle_of(handle) == nullptr || fn == nullptr) return EINVAL;
    if (!ensure()) return ENOMEM;
    try {
        handlers->push_back(AsyncHandler{handle, arg, fn, filter != nullptr,
                                         filter != nullptr ? *filter : rtslib_opaque_filter{}});
    } catch (...) {
        return ENOMEM;
    }
    return 0;
}
}  // namespace

extern "C" PLATFORM_EXPORT int rtslib_cp_pic_async_register(rtslib_handle *handle, void *arg,
                                                            rtslib_async_fn fn) noexcept {
    return register_async("rtslib_cp_pic_async_register", handle, arg, fn, nullptr);
}

extern "C" PLATFORM_EXPORT int
rtslib_async_opaque_register(rtslib_handle *handle, void *arg, rtslib_async_fn fn,
                             const rtslib_opaque_filter *filter) noexcept {
    // Without a filter the handler would be stored as non-opaque, so a missing filter is refused
    // here.
    if (filter == nullptr) return EINVAL;
    return register_async("rtslib_async_opaque_register", handle, arg, fn, filter);
}

extern "C" PLATFORM_EXPORT int rtslib_cp_stats_get_by_index(rtslib_handle *handle,
                                                            uint32_t ifd_index, int,
                                                            rts_msg **reply) noexcept {
    // *reply is cleared before anything else, so it is null on every error.
    if (const int code = enter("rtslib_cp_stats_get_by_index"); code != 0) return code;
    if (handle_of(handle) == nullptr || reply == nullptr) return EINVAL;
    *reply = nullptr;
    auto it = stats_replies == nullptr ? decltype(stats_replies->end()){}
                                       : stats_replies->find(ifd_index);
    // stats_replies may never have been created, because ensure() is not called on this path.
    if (stats_replies == nullptr || it == stats_replies->end()) {
        // Nobody answers: the request waits out its time-out.
        clock_skip_us(uint64_t{kReplyTimeoutMs} * 1000);
        return ETIMEDOUT;
    }
    clock_skip_us(uint64_t{it->second.delay_ms} * 1000);
    // The delay has already been spent when a scripted error is returned.
    if (it->second.error != 0) return it->second.error;
    *reply = msg_new(it->second.bytes.data(), static_cast<uint32_t>(it->second.bytes.size()));
    return *reply == nullptr ? ENOMEM : 0;
}

extern "C" PLATFORM_EXPORT int rtslib_cp_file_stats_get_by_name(rtslib_handle *handle,
                                                                const char *ifname, int) noexcept {
    // The name is recorded first, so even requests that fail appear in file_requests.
    if (const int code = enter("rtslib_cp_file_stats_get_by_name"); code != 0) return code;
    if (handle_of(handle) == nullptr || ifname == nullptr) return EINVAL;
    if (!ensure()) return ENOMEM;
    try {
        file_requests->push_back(ifname);
        auto r = file_results->find(ifname);
        // A scripted error of 0 means go on to the answers.
        if (r != file_results->end() && r->second != 0) return r->second;
        auto a = file_answers->find(ifname);
        if (a == file_answers->end()) return 0;  // an answer that never comes
        const std::vector<Answer> answers = std::move(a->second);
        file_answers->erase(a);
        // Each delay counts from this request. Delays 10 and 20 arrive 10 ms and 20 ms later. If
        // scheduling fails part-way, the remaining answers are lost, since they were already taken
        // out.
        for (const Answer &ans : answers) {
            // Answers come later, from the loop, never inside the request call.
            const int rc =
                schedule(ans.bytes.data(), static_cast<uint32_t>(ans.bytes.size()), ans.delay_ms);
            if (rc != 0) return rc;
        }
    } catch (...) {
        return ENOMEM;
    }
    return 0;
}

extern "C" PLATFORM_EXPORT void check_rtsock_rc(const char *what, int code,
                                                const char *ifname) noexcept {
    ++reports;
    daemon_trace(0, 3, 0, "check_rtsock_rc: %s failed for %s: %d", what != nullptr ? what : "",
                 ifname != nullptr ? ifname : "", code);
}

// The handle is not used; the release goes through the live-block count.
extern "C" PLATFORM_EXPORT void rtslib_msg_free(rtslib_handle *, rts_msg *msg) noexcept {
    if (msg != nullptr) msg_release(msg);
}

extern "C" PLATFORM_EXPORT void rtslib_msg_idl_release(rtslib_handle *, void *msg,
                                                       void *idl) noexcept {
    if (msg != nullptr) msg_release(msg);
    if (idl != nullptr) msg_release(idl);
}

extern "C" PLATFORM_EXPORT int agenthost_rts_set_stats_reply(uint32_t ifd_index,
                                                             const uint8_t *reply, uint32_t length,
                                                             int error,
                                                             uint32_t delay_ms) noexcept {
    // reply may be null only together with a non-zero error.
    if ((reply == nullptr && error == 0) || length > UINT16_MAX || !ensure()) return EINVAL;
    try {
        StatsReply r{{}, error, delay_ms};
        if (reply != nullptr) r.bytes.assign(reply, reply + length);
        (*stats_replies)[ifd_index] = std::move(r);
    } catch (...) {
        return ENOMEM;
    }
    return 0;
}

extern "C" PLATFORM_EXPORT int agenthost_rts_set_file_stats_result(const char *ifname,
                                                                   int error) noexcept {
    if (ifname == nullptr || !ensure()) return EINVAL;
    try {
        (*file_results)[ifname] = error;
    } catch (...) {
        return ENOMEM;
    }
    return 0;
}

extern "C" PLATFORM_EXPORT int agenthost_rts_add_file_answer(const char *ifname, const uint8_t *msg,
                                                             uint32_t length,
                                                             uint32_t delay_ms) noexcept {
    if (ifname == nullptr || msg == nullptr || length > UINT16_MAX || !ensure()) return EINVAL;
    try {
        (*file_answers)[ifname].push_back(Answer{{msg, msg + length}, delay_ms});
    } catch (...) {
        return ENOMEM;
    }
    return 0;
}

// The pointer lasts until file_requests grows or is cleared.
extern "C" PLATFORM_EXPORT const char *agenthost_rts_file_stats_request(int i) noexcept {
    if (file_requests == nullptr || i < 0 || static_cast<std::size_t>(i) >= file_requests->size())
        return nullptr;
    return (*file_requests)[static_cast<std::size_t>(i)].c_str();
}

extern "C" PLATFORM_EXPORT int agenthost_rts_deliver(const uint8_t *msg, uint32_t length,
                                                     uint32_t delay_ms) noexcept {
    if (msg == nullptr || length > UINT16_MAX || !ensure()) {
        errno = EINVAL;
        return -1;
    }
    // With a delay, it returns 0 once the timer is armed. Without one, the default backend returns
    // how many handler calls were made.
    if (delay_ms != 0) {
        const int rc = schedule(msg, length, delay_ms);
        if (rc != 0) {
            errno = rc;
            return -1;
        }
        return 0;
    }
    try {
        return deliver_now(std::vector<uint8_t>(msg, msg + length));
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

// Calls the callback of each handle that has one: the agent's two handles first, then opened
// handles in the order they were opened. Returns how many were called.
extern "C" PLATFORM_EXPORT int agenthost_rts_seq_mismatch(int expected, int received) noexcept {
    int n = 0;
    std::vector<Handle *> all{&async_handle, &track_handle};
    if (opened != nullptr) all.insert(all.end(), opened->begin(), opened->end());
    for (Handle *h : all) {
        if (h->seq_fn != nullptr) {
            h->seq_fn(&h->pub, h->seq_arg, expected, received);
            ++n;
        }
    }
    return n;
}

extern "C" PLATFORM_EXPORT long agenthost_rts_live(void) noexcept {
    return live_blocks == nullptr ? 0 : static_cast<long>(live_blocks->size());
}

extern "C" PLATFORM_EXPORT long agenthost_rts_bad_releases(void) noexcept { return bad_releases; }

extern "C" PLATFORM_EXPORT int agenthost_rts_reports(void) noexcept { return reports; }
