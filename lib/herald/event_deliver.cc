// Delivery of finished event messages: one datagram each, never blocking. A full
// event daemon parks messages in the queue; what cannot be delivered at all goes
// to the system logger, so no event is lost silently.
#include <cerrno>
#include <cstdlib>
#include <sys/socket.h>

#include "herald_internal.h"

namespace herald {
namespace {

// Counted resends after the first attempt: at most seven sends per message.
constexpr int kMaxCountedRetries = 6;
// An interrupted send is repeated at once, but a signal storm must not hold the
// caller for ever.
constexpr int kMaxInterrupted = 100;

// Linux answers a full receiver with EAGAIN (BSD with ENOBUFS): both mean "the
// event daemon is busy", to be queued rather than resent in a loop.
bool buffer_full(int err) {
    return err == ENOBUFS || err == ENOMEM || err == EAGAIN || err == EWOULDBLOCK;
}

void give_up(void *msg, int priority, const char *text) {
    syslog(LOG_DEBUG, "Could not send message to eventd");
    syslog(priority, "%s", text);
    g_queue.buff_full = false;
    std::free(msg);
}

}  // namespace

int send_datagram(const void *msg, int len) noexcept {
    iovec iov{const_cast<void *>(msg), static_cast<std::size_t>(len)};
    msghdr hdr{};
    hdr.msg_iov = &iov;
    hdr.msg_iovlen = 1;
    for (int interrupted = 0;; ++interrupted) {
        if (sendmsg(g_client.sock, &hdr, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return 0;
        if (errno != EINTR || interrupted >= kMaxInterrupted) return -1;
    }
}

void deliver_event(void *msg, int len, int priority, const char *text) noexcept {
    if (!g_client.opened) event_open(g_client.sender, g_client.options | LOG_NDELAY, 0);
    connect_eventd();  // a failure shows as a failed send below
    for (int failures = 0;; ++failures) {
        if (send_datagram(msg, len) == 0) {
            g_queue.buff_full = false;
            std::free(msg);
            return;
        }
        if (buffer_full(errno)) {
            g_queue.buff_full = true;
            if (g_queue.used && g_queue.count <= g_queue.max) {
                const int err = errno;
                const int count = event_msgq_insert_evt(msg, len);
                errno = err;
                syslog(LOG_DEBUG, "Event queued at libevent..Total msgs %d(%d)", count, err);
                return;
            }
        } else {
            disconnect_eventd();
            connect_eventd();
        }
        if (failures >= kMaxCountedRetries) {
            give_up(msg, priority, text);
            return;
        }
    }
}

}  // namespace herald

using namespace herald;

extern "C" {

CORVO_EXPORT int event_msgq_process_event(void *evt, int len) noexcept {
    if (send_datagram(evt, len) == 0) {
        g_queue.buff_full = false;
        return 0;
    }
    if (buffer_full(errno)) g_queue.buff_full = true;
    syslog(LOG_DEBUG, "Sending messages to eventd failed");
    return -1;
}

}  // extern "C"
