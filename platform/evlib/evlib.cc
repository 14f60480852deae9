// The event library over poll(2): watches and timers live in the context;
// entries removed from inside a callback are only marked and swept afterwards.
#include "evlib.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <poll.h>
#include <vector>

struct ev_file {
    int fd;
    int mask;
    evFileFunc func;
    void *uap;
    bool dead;
};

struct ev_timer {
    timespec due;
    timespec interval;
    evTimerFunc func;
    void *uap;
    bool dead;
};

struct ev_context {
    std::vector<ev_file *> files;
    std::vector<ev_timer *> timers;
    // The poll list of a dispatch round and the watch behind each entry: kept from
    // round to round and only cleared, so that a round allocates nothing once the
    // lists have grown to the number of watches.
    std::vector<pollfd> round_fds;
    std::vector<ev_file *> round_files;
};

evContext global_ctx;

namespace {

bool before(const timespec &a, const timespec &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

int ms_until(const timespec &due) {
    const timespec now = evNowTime();
    if (!before(now, due)) return 0;
    const long long ms =
        (due.tv_sec - now.tv_sec) * 1000LL + (due.tv_nsec - now.tv_nsec) / 1000000 + 1;
    return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

template <typename T> void sweep(std::vector<T *> &v) {
    std::size_t keep = 0;
    for (T *e : v) {
        if (e->dead) {
            delete e;
        } else {
            v[keep++] = e;
        }
    }
    v.resize(keep);
}

short poll_events(int mask) {
    short ev = 0;
    if (mask & EV_READ) ev |= POLLIN;
    if (mask & EV_WRITE) ev |= POLLOUT;
    if (mask & EV_EXCEPT) ev |= POLLPRI;
    return ev;
}

// What the callback is told: an error or hang-up counts as readable and
// writable so that the owner finds out by its next call.
int ready_mask(int mask, short revents) {
    int m = 0;
    if ((mask & EV_READ) && (revents & (POLLIN | POLLHUP | POLLERR))) m |= EV_READ;
    if ((mask & EV_WRITE) && (revents & (POLLOUT | POLLHUP | POLLERR))) m |= EV_WRITE;
    if ((mask & EV_EXCEPT) && (revents & POLLPRI)) m |= EV_EXCEPT;
    return m;
}

// Adds a new entry to a context's list; false with errno ENOMEM.
template <typename T> bool add_entry(std::vector<T *> &list, const T &value, T **id) {
    try {
        list.reserve(list.size() + 1);  // the push_back below cannot throw then
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    }
    auto *e = new (std::nothrow) T(value);
    if (e == nullptr) {
        errno = ENOMEM;
        return false;
    }
    list.push_back(e);
    if (id != nullptr) *id = e;
    return true;
}

// Marks a live entry removed (it is freed after the dispatch round); 0, or
// -1 with errno EINVAL when the id is unknown.
template <typename T> int remove_entry(const std::vector<T *> &list, const T *id) {
    for (T *e : list) {
        if (e == id && !e->dead) {
            e->dead = true;
            return 0;
        }
    }
    errno = EINVAL;
    return -1;
}

int run_timers(evContext ctx) {
    int ran = 0;
    const timespec now = evNowTime();
    const std::size_t n = ctx->timers.size();  // timers armed by callbacks wait a round
    for (std::size_t i = 0; i < n; ++i) {
        ev_timer *t = ctx->timers[i];
        if (t->dead || before(now, t->due)) continue;
        const timespec due = t->due;
        if (t->interval.tv_sec == 0 && t->interval.tv_nsec == 0) {
            t->dead = true;
        } else {
            t->due = evAddTime(t->due, t->interval);
        }
        t->func(ctx, t->uap, due, t->interval);
        ++ran;
    }
    return ran;
}

}  // namespace

extern "C" PLATFORM_EXPORT int evCreate(evContext *ctx) noexcept {
    *ctx = new (std::nothrow) ev_context;
    if (*ctx == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    return 0;
}

extern "C" PLATFORM_EXPORT int evDestroy(evContext ctx) noexcept {
    for (ev_file *f : ctx->files) delete f;
    for (ev_timer *t : ctx->timers) delete t;
    delete ctx;
    return 0;
}

extern "C" PLATFORM_EXPORT int evSelectFD(evContext ctx, int fd, int mask, evFileFunc func,
                                          void *uap, evFileID *id) noexcept {
    if (ctx == nullptr || fd < 0 || func == nullptr ||
        (mask & (EV_READ | EV_WRITE | EV_EXCEPT)) == 0) {
        errno = EINVAL;
        return -1;
    }
    return add_entry(ctx->files, ev_file{fd, mask, func, uap, false}, id) ? 0 : -1;
}

extern "C" PLATFORM_EXPORT int evDeselectFD(evContext ctx, evFileID id) noexcept {
    return remove_entry(ctx->files, id);
}

extern "C" PLATFORM_EXPORT int evSetTimer(evContext ctx, evTimerFunc func, void *uap, timespec due,
                                          timespec interval, evTimerID *id) noexcept {
    if (ctx == nullptr || func == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return add_entry(ctx->timers, ev_timer{due, interval, func, uap, false}, id) ? 0 : -1;
}

extern "C" PLATFORM_EXPORT int evClearTimer(evContext ctx, evTimerID id) noexcept {
    return remove_entry(ctx->timers, id);
}

extern "C" PLATFORM_EXPORT timespec evConsTime(time_t seconds, long nanoseconds) noexcept {
    timespec t{};
    t.tv_sec = seconds;
    t.tv_nsec = nanoseconds;
    return t;
}

extern "C" PLATFORM_EXPORT timespec evAddTime(timespec a, timespec b) noexcept {
    timespec t{};
    t.tv_sec = a.tv_sec + b.tv_sec;
    t.tv_nsec = a.tv_nsec + b.tv_nsec;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

extern "C" PLATFORM_EXPORT timespec evNowTime(void) noexcept {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

extern "C" PLATFORM_EXPORT int evDispatchOnce(evContext ctx, int timeout_ms) noexcept {
    int wait = timeout_ms;
    for (const ev_timer *t : ctx->timers) {
        if (t->dead) continue;
        const int ms = ms_until(t->due);
        if (wait < 0 || ms < wait) wait = ms;
    }
    std::vector<pollfd> &fds = ctx->round_fds;
    std::vector<ev_file *> &watched = ctx->round_files;
    fds.clear();
    watched.clear();
    try {
        for (ev_file *f : ctx->files) {
            if (f->dead) continue;
            fds.push_back(pollfd{f->fd, poll_events(f->mask), 0});
            watched.push_back(f);
        }
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
    const int rc = poll(fds.data(), fds.size(), wait);
    if (rc < 0 && errno != EINTR) return -1;
    int ran = 0;
    for (std::size_t i = 0; rc > 0 && i < fds.size(); ++i) {
        ev_file *f = watched[i];
        const int m = ready_mask(f->mask, fds[i].revents);
        if (f->dead || m == 0) continue;
        f->func(ctx, f->uap, f->fd, m);
        ++ran;
    }
    ran += run_timers(ctx);
    sweep(ctx->files);
    sweep(ctx->timers);
    return ran;
}

extern "C" PLATFORM_EXPORT int get_ev_write_value(void) noexcept { return EV_WRITE; }
