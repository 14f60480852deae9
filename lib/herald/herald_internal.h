// Internals of the event client shared by its files: the client's process-wide
// state, connection and delivery, and the event message layout.
#pragma once

#include <sys/types.h>
#include <syslog.h>

#include <cstddef>
#include <cstdint>

#include "herald.h"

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

// The queue of messages waiting while the event daemon's buffer is full.
struct Queue {
    event_msgq_entry *head = nullptr;
    event_msgq_entry **tail = &head;  // the link to fill by the next append
    int count = 0;                    // evq_count
    int max = 0;                      // evq_max
    bool used = false;                // evq_used
    bool buff_full = false;           // evq_buff_full
};
extern Queue g_queue;

// Puts a message back at the head of the queue.
void msgq_insert_at_head(void *evt, int len) noexcept;

// The process id, kept between events.
pid_t process_id() noexcept;
// The sender name in force: the one set, or else (now set) the process name.
const char *current_sender() noexcept;
// Creates and connects the socket as far as it can; false when not connected.
bool connect_eventd() noexcept;
// Sends one finished message: retries, queueing, fall-back to the system logger.
// Takes ownership of msg. text is what the system logger gets when all fails.
void deliver_event(void *msg, int len, int priority, const char *text) noexcept;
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
// Writes header and TLVs into buf (40 + layout.tlv_total bytes); returns the TLV
// bytes written.
std::size_t write_event_message(const EventFields &fields, const EventLayout &layout,
                                unsigned char *buf) noexcept;

// Copies format with every "%m" replaced by the error text (a '%' in it doubled);
// "%%" pairs and other conversions are kept whole, never cut. Fits out (size > 0).
void expand_percent_m(const char *format, const char *error_text, char *out,
                      std::size_t size) noexcept;

}  // namespace herald
