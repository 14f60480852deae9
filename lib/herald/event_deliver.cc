// Delivery of finished event messages: one datagram each, never blocking. A busy
// event daemon parks messages in the queue, which delivery drains when the daemon's
// loop asks; what cannot be delivered at all goes to the system logger, so no event
// is lost silently.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>

#include "herald_internal.h"
#include "insist.h"

namespace herald {

Delivery g_delivery;

namespace {

// Counted resends after the first attempt: at most seven sends per message.
constexpr int kMaxCountedRetries = 6;
// An interrupted send is repeated at once, but a signal storm must not hold the
// caller for ever.
constexpr int kMaxInterrupted = 100;

// Linux answers a full receiver with EAGAIN (BSD with ENOBUFS): both mean "the
// event daemon is busy", to be queued rather than resent in a loop. Any other error
// means the daemon is gone or the connection is broken.
bool buffer_full(int err) {
    return err == ENOBUFS || err == ENOMEM || err == EAGAIN || err == EWOULDBLOCK;
}

enum class Sent { yes, busy, no };

// The counted resends after a failed send, errno as that send left it. A full buffer
// sets buff_full and, when stop_when_busy, ends the attempts with the message still
// the caller's; any other error drops and remakes the connection first.
Sent resend(const void *msg, int len, bool stop_when_busy) {
    for (int failures = 0;; ++failures) {
        if (buffer_full(errno)) {
            g_delivery.buff_full = true;
            if (stop_when_busy) return Sent::busy;
        } else {
            disconnect_eventd();
            connect_eventd();
        }
        if (failures >= kMaxCountedRetries) return Sent::no;
        if (send_datagram(msg, len) == 0) {
            g_delivery.buff_full = false;
            return Sent::yes;
        }
    }
}

// The end of every message that cannot be delivered: its text in the system log.
void hand_to_system_logger(int priority, const char *text) {
    syslog(LOG_DEBUG, "Could not send message to eventd");
    syslog(priority, "%s", text);
    g_delivery.buff_full = false;
}

// One send of a queued message; errno survives the failure line.
int send_queued(const void *evt, int len) {
    if (send_datagram(evt, len) == 0) {
        g_delivery.buff_full = false;
        return 0;
    }
    const int err = errno;
    if (buffer_full(err)) g_delivery.buff_full = true;
    syslog(LOG_DEBUG, "Sending messages to eventd failed");
    errno = err;
    return -1;
}

// Sends the first queued message; false when it must stay first in the queue. A
// daemon that is gone gets the resends of a new event, with reconnects, and then
// the message goes to the system logger: it would wait for ever otherwise.
bool flush_first() {
    event_msgq_entry *qentry = g_queue.peek();
    INSIST(qentry->evq_data != NULL);
    const void *evt = qentry->evq_data;
    const int len = qentry->evq_len;
    if (send_queued(evt, len) != 0) {
        if (buffer_full(errno)) return false;
        const Sent sent = resend(evt, len, true);
        if (sent == Sent::busy) return false;
        if (sent == Sent::no) {
            int priority = LOG_ERR;
            const char *text = "";
            read_event_text(evt, len, priority, text);
            hand_to_system_logger(priority, text);
        }
    }
    g_queue.drop();
    return true;
}

}  // namespace

int send_datagram(const void *msg, int len) noexcept {
    // send, not sendmsg with one vector: the same datagram, without the kernel
    // copying in and checking a message header and a vector on every event.
    const auto size = static_cast<std::size_t>(len);
    for (int interrupted = 0;; ++interrupted) {
        if (send(g_client.sock, msg, size, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return 0;
        if (errno != EINTR || interrupted >= kMaxInterrupted) return -1;
    }
}

void deliver_event(const void *msg, int len, int priority, const char *text) noexcept {
    if (!g_client.opened) event_open(g_client.sender, g_client.options | LOG_NDELAY, 0);
    connect_eventd();  // a failure shows as a failed send below
    Sent sent = Sent::yes;
    if (send_datagram(msg, len) == 0) {
        g_delivery.buff_full = false;
    } else {
        // The 21st message may still wait: the queue holds up to max plus one.
        const bool may_queue = g_delivery.queue_used && g_queue.count() <= g_delivery.max;
        sent = resend(msg, len, may_queue);
    }
    if (sent == Sent::busy) {
        const int err = errno;
        // Only a message that has to wait is copied to the heap. Without memory for
        // the copy it cannot wait: its text goes to the system logger.
        void *copy = std::malloc(static_cast<std::size_t>(len));
        if (copy == nullptr) {
            hand_to_system_logger(priority, text);
            return;
        }
        std::memcpy(copy, msg, static_cast<std::size_t>(len));
        const int count = g_queue.push(copy, len);
        errno = err;
        syslog(LOG_DEBUG, "Event queued at libevent..Total msgs %d(%d)", count, err);
        return;
    }
    if (sent == Sent::no) hand_to_system_logger(priority, text);
}

}  // namespace herald

using namespace herald;

extern "C" CORVO_EXPORT void event_msgq_init_queue(void) noexcept {
    g_queue.reset();
    g_delivery.max = EVENT_MSGQ_MAX;
    g_delivery.queue_used = true;
}

extern "C" CORVO_EXPORT int event_msgq_process_event(void *evt, int len) noexcept {
    return send_queued(evt, len);
}

extern "C" CORVO_EXPORT void event_process_msg_queue(void) noexcept {
    if (!g_delivery.queue_used) return;
    while (g_queue.peek() != nullptr && !g_delivery.buff_full) {
        if (!flush_first()) return;
    }
}

extern "C" CORVO_EXPORT void event_set_eventd_buff_full(int full) noexcept {
    g_delivery.buff_full = full != 0;
}

extern "C" CORVO_EXPORT int event_is_syslog_queue_used(void) noexcept {
    return g_delivery.queue_used ? 1 : 0;
}

extern "C" CORVO_EXPORT int event_get_max_msgs(void) noexcept { return g_delivery.max; }
