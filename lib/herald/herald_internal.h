// Internals of the event client shared by its files: the client's process-wide
// state, connection and delivery, and the event message layout.
#pragma once

#include <sys/types.h>
#include <syslog.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "herald.h"

// One queued message; the entry type of the public queue calls.
struct event_msgq_entry {
    event_msgq_entry *evq_next;
    void *evq_data;  // the event message, owned by the queue until it leaves
    int evq_len;     // its length in bytes
};

namespace herald {

inline constexpr const char kEventdPath[] = "/var/run/eventd_events";

// The client's process-wide state; one per process, not locked.
struct Client {
    const char *sender = nullptr;  // evc_sender
    char *sender_copy = nullptr;   // the private copy event_open made (freed once no one holds it)
    int options = 0;               // evc_options
    int facility = LOG_USER;       // evc_facility
    int mask = 0xff;               // evc_mask
    int sock = -1;                 // evc_sock
    bool connected = false;        // evc_connected
    bool opened = false;           // evc_opened
    int saved_errno = 0;           // evc_errno: errno on entry to the last send
};
extern Client g_client;

// The messages waiting for the event daemon, first in first out, with a tail link so
// that appending takes constant time. A plain holder: it sends nothing, logs nothing
// and knows no policy; delivery (event_deliver.cc) decides what waits and when it
// goes. A failed allocation of an entry is an insist failure.
class MessageQueue {
public:
    // Appends msg (now owned by the queue) at the tail; returns the new count.
    int push(void *msg, int len) noexcept;
    // The first entry, or null when the queue is empty; it stays queued.
    event_msgq_entry *peek() const noexcept { return head_; }
    // Unlinks and returns the first entry with its message (the caller frees both),
    // or null when the queue is empty.
    event_msgq_entry *pop() noexcept;
    // Removes the first entry and frees it and its message: sent, or handed to the
    // system logger.
    void drop() noexcept;
    int count() const noexcept { return count_; }  // evq_count
    // Forgets every entry without freeing any.
    void reset() noexcept;
    // The head link, which the public calls take as the client's queue.
    event_msgq_entry **head() noexcept { return &head_; }

private:
    event_msgq_entry *head_ = nullptr;
    event_msgq_entry **tail_ = &head_;  // the link to fill by the next append
    int count_ = 0;
};
extern MessageQueue g_queue;

// What delivery keeps about the queue and the event daemon.
struct Delivery {
    int max = 0;              // evq_max: a full buffer queues while count() <= max
    bool queue_used = false;  // evq_used: event_msgq_init_queue ran
    bool buff_full = false;   // evq_buff_full: the last send found the daemon's buffer full
};
extern Delivery g_delivery;

// The process id, kept between events.
pid_t process_id() noexcept;
// The sender name in force: the one set, or else (now set) the process name.
const char *current_sender() noexcept;
// Creates and connects the socket as far as it can; false when not connected.
bool connect_eventd() noexcept;
// Sends one finished message: retries, queueing, fall-back to the system logger.
// msg stays the caller's: a message that must wait is copied into the queue. text
// is what the system logger gets when all fails.
void deliver_event(const void *msg, int len, int priority, const char *text) noexcept;
// One datagram on the client's socket without waiting; 0, or -1 with errno.
int send_datagram(const void *msg, int len) noexcept;

// The fields of one event message before it is laid out.
struct EventFields {
    std::uint32_t seconds = 0;
    std::uint32_t microseconds = 0;
    std::uint32_t priority = 0;
    std::uint32_t pid = 0;
    std::uint32_t flags = 0;
    const char *tag = nullptr;     // NULL sends an empty tag
    const char *sender = nullptr;  // NULL sends an empty sender
    const char *text = nullptr;    // NULL sends an empty text
    const char *avlist = nullptr;  // EVENT_TLV_AVLIST only when set
    const char *extra = nullptr;   // EVENT_TLV_EXTRA only when set
};

// TLV types run from EVENT_TLV_TAG to EVENT_TLV_EXTRA, in the order they are written.
inline constexpr int kTlvTypes = EVENT_TLV_EXTRA + 1;

// The string lengths that go on the wire, capped so that no u16 length field and
// no u16 TLV total can wrap; and the TLV total they make.
struct EventLayout {
    std::size_t len[kTlvTypes] = {};
    bool present[kTlvTypes] = {};
    std::size_t tlv_total = 0;
};
EventLayout plan_event_message(const EventFields &fields) noexcept;
// The priority and text of a finished message, for the system logger when it cannot
// be delivered; false when msg is not a whole event message with a text.
bool read_event_text(const void *msg, int len, int &priority, const char *&text) noexcept;
// Writes header and TLVs into buf (40 + layout.tlv_total bytes); returns the TLV
// bytes written.
std::size_t write_event_message(const EventFields &fields, const EventLayout &layout,
                                unsigned char *buf) noexcept;

// The attribute-value list of names (not null) and the format's arguments, written
// into list; returns its length. May or bits into *flags.
std::size_t write_avlist(const char *const *names, const char *format, va_list ap, int *flags,
                         char (&list)[EVENT_AVLIST_SIZE]) noexcept;

// Copies format with every "%m" replaced by the error text (a '%' in it doubled);
// "%%" pairs and other conversions are kept whole, never cut. Fits out (size > 0).
void expand_percent_m(const char *format, const char *error_text, char *out,
                      std::size_t size) noexcept;

}  // namespace herald
