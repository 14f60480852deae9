/*
 * evlib.h - the event library of the daemons' main loops: descriptor watches
 * and timers, driven by poll(2). Callbacks run from evDispatchOnce, on the
 * thread that calls it; nothing is locked.
 */
#ifndef CORVO_PLATFORM_EVLIB_H
#define CORVO_PLATFORM_EVLIB_H

#include <time.h>

#include "platform_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ev_context *evContext; /* one word */
typedef struct ev_file *evFileID;     /* one word */
typedef struct ev_timer *evTimerID;   /* one word */

#define EV_READ 0x1
#define EV_WRITE 0x2
#define EV_EXCEPT 0x4

typedef void (*evFileFunc)(evContext ctx, void *uap, int fd, int eventmask);
typedef void (*evTimerFunc)(evContext ctx, void *uap, struct timespec due,
                            struct timespec interval);

/* Makes a context; 0, or -1 with errno. */
PLATFORM_EXPORT int evCreate(evContext *ctx) PLATFORM_NOEXCEPT;
/* Frees a context with all its watches and timers; 0. */
PLATFORM_EXPORT int evDestroy(evContext ctx) PLATFORM_NOEXCEPT;
/* Watches fd for the events of mask; func is called while they hold. 0, or -1 with errno. */
PLATFORM_EXPORT int evSelectFD(evContext ctx, int fd, int mask, evFileFunc func, void *uap,
                               evFileID *id) PLATFORM_NOEXCEPT;
/* Ends a watch; 0, or -1 with errno EINVAL for an unknown id. */
PLATFORM_EXPORT int evDeselectFD(evContext ctx, evFileID id) PLATFORM_NOEXCEPT;
/* Arms a timer due at `due` (interval 0: once); 0, or -1 with errno. */
PLATFORM_EXPORT int evSetTimer(evContext ctx, evTimerFunc func, void *uap, struct timespec due,
                               struct timespec interval, evTimerID *id) PLATFORM_NOEXCEPT;
/* Disarms a timer; 0, or -1 with errno EINVAL for an unknown id. */
PLATFORM_EXPORT int evClearTimer(evContext ctx, evTimerID id) PLATFORM_NOEXCEPT;
/* A time value of seconds and nanoseconds. */
PLATFORM_EXPORT struct timespec evConsTime(time_t seconds, long nanoseconds) PLATFORM_NOEXCEPT;
/* The sum of two time values. */
PLATFORM_EXPORT struct timespec evAddTime(struct timespec a, struct timespec b) PLATFORM_NOEXCEPT;
/* The current time (monotonic clock, the timers' clock). */
PLATFORM_EXPORT struct timespec evNowTime(void) PLATFORM_NOEXCEPT;
/*
 * Waits up to timeout_ms (-1: until something happens) and runs the callbacks
 * of ready descriptors and due timers; returns how many ran, or -1 with errno.
 */
PLATFORM_EXPORT int evDispatchOnce(evContext ctx, int timeout_ms) PLATFORM_NOEXCEPT;
/* The mask that means "writable". */
PLATFORM_EXPORT int get_ev_write_value(void) PLATFORM_NOEXCEPT;

/* The daemon's context. */
PLATFORM_EXPORT extern evContext global_ctx;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_EVLIB_H */
