// The agent's clock: up time, cache freshness, date and time, and the timers.
// By default time is fake: it moves only when the host advances it, and timers
// fall due on that clock, so tests run the 5-second waits of the plug-ins in no
// time. A host with a real loop installs a backend whose timers it serves.
#include "host_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace agenthost {
namespace {

constexpr uint64_t kUsPerSec = 1000000;

uint64_t clock_us = kUsPerSec;  // up time starts at 1 s: a zero stamp is never "now"
// Freshness window for cache_valid: a stamp stays fresh while now minus stamp is below it. It is 5
// s at start and after reset_clock, and agenthost_set_cache_window replaces it.
uint64_t window_us = 5 * kUsPerSec;
uint8_t datetime[AGENTD_DATETIME_SIZE] = {0x07, 0xea, 12, 18, 3, 30, 0, 0, '+', 0, 0};

// A timer of the default backend. due_us is on the fake clock, an interval_us of 0 makes it
// one-shot, and fake_disarm matches on id. Ids come from next_timer_id, which starts at 1, so 0
// can mean failure.
struct FakeTimer {
    unsigned id;
    uint64_t due_us;
    uint64_t interval_us;
    agenthost_fire_fn fire;
    void *token;
};

// Created on the first arm and kept afterwards; reset_clock only empties it. Order is arming
// order, not due order, so agenthost_clock_advance searches for the earliest timer each round.
std::vector<FakeTimer> *fake_timers;
unsigned next_timer_id = 1;

// Truncates nanoseconds to microseconds, so {2, 500000000} gives 2500000. A negative second count
// gives 0, which makes such a delay fall due at once.
uint64_t to_us(timespec t) noexcept {
    if (t.tv_sec < 0) return 0;
    return static_cast<uint64_t>(t.tv_sec) * kUsPerSec + static_cast<uint64_t>(t.tv_nsec) / 1000;
}

// Arms a timer due at the current fake time plus delay: at clock 3 s a 5 s delay falls due at 8 s.
// Returns 0 when allocation throws, which evSetTimer reads as failure.
unsigned fake_arm(void *, timespec delay, timespec interval, agenthost_fire_fn fire,
                  void *token) noexcept {
    try {
        if (fake_timers == nullptr) fake_timers = new std::vector<FakeTimer>();
        const unsigned id = next_timer_id++;
        fake_timers->push_back(
            FakeTimer{id, clock_us + to_us(delay), to_us(interval), fire, token});
        return id;
    } catch (...) {
        return 0;
    }
}

// ENOENT for an id never armed or already gone, including a one-shot timer that
// agenthost_clock_advance has erased.
int fake_disarm(void *, unsigned id) noexcept {
    if (fake_timers == nullptr) return ENOENT;
    auto it = std::find_if(fake_timers->begin(), fake_timers->end(),
                           [id](const FakeTimer &t) { return t.id == id; });
    if (it == fake_timers->end()) return ENOENT;
    fake_timers->erase(it);
    return 0;
}

// The fake loop watches no descriptors but reports success. default_backend lets the host side see
// this and read descriptors itself.
int fake_watch(void *, int, agenthost_ready_fn, void *) noexcept { return 0; }
void fake_unwatch(void *, int) noexcept {}

// The backend argument is null here because every fake function ignores it. default_backend
// recognises this table by its watch function.
const agenthost_backend kDefaultBackend = {nullptr,     capture_trap, fake_arm,
                                           fake_disarm, fake_watch,   fake_unwatch};
agenthost_backend current = kDefaultBackend;

// evSetTimer's record; its address is the timer id the plug-in keeps.
struct TimerRecord {
    // Id returned by ab_timer_arm and needed to disarm; evSetTimer forgets the record when the
    // backend returns 0.
    unsigned backend_id;
    evTimerFunc func;
    void *uap;
    timespec due;
    timespec interval;
};

// Every record evSetTimer handed out and not yet forgotten. An evTimerID is looked up here before
// use, so a stale or foreign id is refused instead of followed.
std::vector<TimerRecord *> *ev_timers;

// Compares addresses only, so a pointer from a plug-in is never dereferenced unless it is one of
// the listed records.
bool ev_live(const TimerRecord *r) noexcept {
    return ev_timers != nullptr &&
           std::find(ev_timers->begin(), ev_timers->end(), r) != ev_timers->end();
}

// Precondition: r is listed. It is erased and freed, so r must not be used afterwards.
void ev_forget(TimerRecord *r) noexcept {
    ev_timers->erase(std::find(ev_timers->begin(), ev_timers->end(), r));
    delete r;
}

// Runs when a backend timer falls due, with the record as token. A record already cleared, or
// freed by reset_clock, is not live, so a late firing does nothing.
void ev_fire(void *token) noexcept {
    auto *r = static_cast<TimerRecord *>(token);
    if (!ev_live(r)) return;
    // Fields are copied out first because ev_forget below frees a one-shot record before func
    // runs.
    const evTimerFunc func = r->func;
    void *uap = r->uap;
    const timespec due = r->due;
    const timespec interval = r->interval;
    // A one-shot timer is over once it fires: forget it first, so that the callback
    // may arm a new one (or wrongly clear this one, which then fails cleanly).
    if (interval.tv_sec == 0 && interval.tv_nsec == 0) ev_forget(r);
    // Passes the due time and interval given to evSetTimer, not the time of firing. A repeating
    // record stays live, so its callback may clear it.
    func(global_ctx, uap, due, interval);
}

}  // namespace

uint64_t now_us() noexcept { return clock_us; }

// Runs no timers, even ones whose due time this passes. They fire on the next
// agenthost_clock_advance, which does not move the clock back for an overdue timer.
void clock_skip_us(uint64_t us) noexcept { clock_us += us; }

const agenthost_backend &backend() noexcept { return current; }

// Compares one function pointer, so a host backend that reuses fake_watch also counts as default.
bool default_backend() noexcept { return current.ab_fd_watch == fake_watch; }

// Restores boot time and the 5 s window, drops every fake timer and frees every evSetTimer record,
// so old evTimerIDs stop being live. The backend change is announced last, from the old backend.
void reset_clock() noexcept {
    clock_us = kUsPerSec;
    window_us = 5 * kUsPerSec;
    if (fake_timers != nullptr) fake_timers->clear();
    if (ev_timers != nullptr) {
        for (TimerRecord *r : *ev_timers) delete r;
        ev_timers->clear();
    }
    const agenthost_backend old = current;
    current = kDefaultBackend;
    rtslib_backend_changed(old);
}

}  // namespace agenthost

using namespace agenthost;

evContext global_ctx;

extern "C" PLATFORM_EXPORT int agentd_system_time_up(agentd_time *now) noexcept {
    if (now == nullptr) return EINVAL;
    // Splits the microsecond clock; at the starting 1 s this gives 1 and 0.
    now->at_sec = static_cast<uint32_t>(clock_us / kUsPerSec);
    now->at_usec = static_cast<uint32_t>(clock_us % kUsPerSec);
    return 0;
}

extern "C" PLATFORM_EXPORT int cache_valid(const agentd_time *now,
                                           const agentd_time *stamp) noexcept {
    if (now == nullptr || stamp == nullptr) return 0;
    // A zero stamp counts as never filled; up time starting at 1 s keeps a real stamp from being
    // zero.
    if (stamp->at_sec == 0 && stamp->at_usec == 0) return 0;
    // Example with a 5 s window and a stamp at 1.0 s: now 5.9 s differs by 4.9 s and is fresh,
    // while now 6.0 s differs by exactly 5 s and is stale.
    const uint64_t n = uint64_t{now->at_sec} * kUsPerSec + now->at_usec;
    const uint64_t s = uint64_t{stamp->at_sec} * kUsPerSec + stamp->at_usec;
    // A stamp from the future (a clock set back) is stale, not fresh for ever.
    return s <= n && n - s < window_us ? 1 : 0;
}

extern "C" PLATFORM_EXPORT int get_datetime_binary(uint8_t *out) noexcept {
    if (out != nullptr) std::memcpy(out, datetime, sizeof datetime);
    // Returns the size even when out is null, so a caller can ask for it first.
    return AGENTD_DATETIME_SIZE;
}

// Age of the stamp in hundredths of a second: stamp 1 s at clock 3.5 s gives 250. A stamp at or
// after now gives 0, and ages beyond 32 bits are clamped to UINT32_MAX.
extern "C" PLATFORM_EXPORT uint32_t convert_to_lastchange(const agentd_time *stamp) noexcept {
    if (stamp == nullptr) return 0;
    const uint64_t s = uint64_t{stamp->at_sec} * kUsPerSec + stamp->at_usec;
    if (s >= clock_us) return 0;
    const uint64_t ticks = (clock_us - s) / 10000;
    return ticks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ticks);
}

extern "C" PLATFORM_EXPORT struct timespec evConsTime(time_t seconds, long nanoseconds) noexcept {
    timespec t{};
    t.tv_sec = seconds;
    t.tv_nsec = nanoseconds;
    return t;
}

extern "C" PLATFORM_EXPORT struct timespec evAddTime(struct timespec a,
                                                     struct timespec b) noexcept {
    timespec t{};
    t.tv_sec = a.tv_sec + b.tv_sec;
    t.tv_nsec = a.tv_nsec + b.tv_nsec;
    // Carries one second when the nanosecond sum reaches a second: 0.7 s plus 0.6 s gives 1 s and
    // 300000000 ns. With both inputs below a second of nanoseconds, one carry is enough.
    if (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
    return t;
}

extern "C" PLATFORM_EXPORT struct timespec evNowTime(void) noexcept {
    timespec t{};
    // Reads the fake clock, so due times a plug-in derives from it line up with evSetTimer and
    // agenthost_clock_advance.
    t.tv_sec = static_cast<time_t>(clock_us / kUsPerSec);
    t.tv_nsec = static_cast<long>(clock_us % kUsPerSec) * 1000;
    return t;
}

extern "C" PLATFORM_EXPORT int evSetTimer(evContext, evTimerFunc func, void *uap,
                                          struct timespec due, struct timespec interval,
                                          evTimerID *id) noexcept {
    // An injected error is reported through errno like the other failures, before anything is
    // allocated.
    if (const int code = enter("evSetTimer"); code != 0) {
        errno = code;
        return -1;
    }
    if (func == nullptr) {
        errno = EINVAL;
        return -1;
    }
    auto *r = new (std::nothrow) TimerRecord{0, func, uap, due, interval};
    if (r == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    try {
        // The record is listed before it is armed, so it is live whenever the backend runs ev_fire
        // with it.
        if (ev_timers == nullptr) ev_timers = new std::vector<TimerRecord *>();
        ev_timers->push_back(r);
    } catch (...) {
        delete r;
        errno = ENOMEM;
        return -1;
    }
    const uint64_t due_us = to_us(due);
    // evSetTimer takes an absolute due time, but backends take a delay. Due 8 s at clock 3 s gives
    // 5 s, and a due time already passed gives 0. The interval is passed through unchanged.
    const uint64_t delay = due_us > clock_us ? due_us - clock_us : 0;
    const timespec d = evConsTime(static_cast<time_t>(delay / kUsPerSec),
                                  static_cast<long>(delay % kUsPerSec) * 1000);
    // The record itself is the token, so ev_fire can check that it is still live.
    r->backend_id = current.ab_timer_arm(current.ab_arg, d, interval, ev_fire, r);
    if (r->backend_id == 0) {
        ev_forget(r);
        errno = ENOMEM;
        return -1;
    }
    // The evTimerID is the record's address, which evClearTimer checks with ev_live.
    if (id != nullptr) *id = reinterpret_cast<evTimerID>(r);
    return 0;
}

extern "C" PLATFORM_EXPORT int evClearTimer(evContext, evTimerID id) noexcept {
    if (const int code = enter("evClearTimer"); code != 0) {
        errno = code;
        return -1;
    }
    auto *r = reinterpret_cast<TimerRecord *>(id);
    // A cleared id, one from before reset_clock, or any foreign value fails with EINVAL.
    if (!ev_live(r)) {
        errno = EINVAL;
        return -1;
    }
    // The disarm result is ignored and the record is forgotten either way; a later firing is then
    // dropped by ev_live.
    current.ab_timer_disarm(current.ab_arg, r->backend_id);
    ev_forget(r);
    return 0;
}

extern "C" PLATFORM_EXPORT void agenthost_set_backend(const agenthost_backend *b) noexcept {
    const agenthost_backend old = current;
    // A null pointer restores the fake backend. The caller's table is copied, so it need not
    // outlive the call.
    current = b == nullptr ? kDefaultBackend : *b;
    rtslib_backend_changed(old);
}

extern "C" PLATFORM_EXPORT void agenthost_clock_set(uint32_t sec, uint32_t usec) noexcept {
    // Sets the clock directly without running timers and may move it backward.
    clock_us = uint64_t{sec} * kUsPerSec + usec;
}

extern "C" PLATFORM_EXPORT int agenthost_clock_advance(uint32_t ms) noexcept {
    // Fires every fake timer due at or before now plus ms, earliest first with ties in arming
    // order, then leaves the clock at the target. Returns the number of firings.
    const uint64_t target = clock_us + uint64_t{ms} * 1000;
    int ran = 0;
    // The earliest timer is searched again each round because a callback may arm or disarm timers,
    // and a repeating timer may fire several times in one advance.
    while (fake_timers != nullptr && !fake_timers->empty()) {
        auto it = std::min_element(
            fake_timers->begin(), fake_timers->end(), [](const FakeTimer &a, const FakeTimer &b) {
                return a.due_us < b.due_us || (a.due_us == b.due_us && a.id < b.id);
            });
        if (it->due_us > target) break;
        // Copied before the vector changes, because the erase or a callback's push_back
        // invalidates the iterator.
        const FakeTimer t = *it;
        if (t.interval_us == 0) {
            fake_timers->erase(it);
        } else {
            // Rescheduled from its due time, not from now, so firings keep their spacing: due 3 s
            // with interval 2 s fires at 3, 5 and 7 s.
            it->due_us += t.interval_us;
        }
        // During the callback the clock shows the due time. A timer left overdue by clock_skip_us
        // or agenthost_clock_set does not move the clock back.
        if (t.due_us > clock_us) clock_us = t.due_us;
        t.fire(t.token);
        ++ran;
    }
    clock_us = target;
    return ran;
}

extern "C" PLATFORM_EXPORT void agenthost_set_cache_window(uint32_t sec, uint32_t usec) noexcept {
    window_us = uint64_t{sec} * kUsPerSec + usec;
}

extern "C" PLATFORM_EXPORT void agenthost_set_datetime(const uint8_t *octets) noexcept {
    if (octets != nullptr) std::memcpy(datetime, octets, sizeof datetime);
}

extern "C" PLATFORM_EXPORT int agenthost_timer_count(void) noexcept {
    // Counts fake timers only, one-shot and repeating; timers of a host backend are not counted.
    return fake_timers == nullptr ? 0 : static_cast<int>(fake_timers->size());
}
