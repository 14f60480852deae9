// The queue of event messages waiting for the event daemon: a singly linked FIFO
// with a tail link, so that appending takes constant time.
#include <cstdlib>

#include "herald_internal.h"
#include "insist.h"

struct event_msgq_entry {
    event_msgq_entry *evq_next;
    void *evq_data;
    int evq_len;
};

namespace herald {

Queue g_queue;

namespace {

event_msgq_entry *new_entry(void *evt, int len) {
    auto *qentry = static_cast<event_msgq_entry *>(std::malloc(sizeof(event_msgq_entry)));
    INSIST(qentry != NULL);
    qentry->evq_next = nullptr;
    qentry->evq_data = evt;
    qentry->evq_len = len;
    return qentry;
}

}  // namespace

void msgq_insert_at_head(void *evt, int len) noexcept {
    event_msgq_entry **queue_head = &g_queue.head;
    INSIST(evt != NULL && queue_head != NULL);
    event_msgq_entry *qentry = new_entry(evt, len);
    qentry->evq_next = g_queue.head;
    if (g_queue.head == nullptr) g_queue.tail = &qentry->evq_next;
    g_queue.head = qentry;
    ++g_queue.count;
}

}  // namespace herald

using namespace herald;

extern "C" {

CORVO_EXPORT event_msgq_entry **event_msgq_head(void) noexcept { return &g_queue.head; }

CORVO_EXPORT void event_msgq_init_queue(void) noexcept {
    g_queue.head = nullptr;
    g_queue.tail = &g_queue.head;
    g_queue.count = 0;
    g_queue.max = EVENT_MSGQ_MAX;
    g_queue.used = true;
}

CORVO_EXPORT int event_msgq_insert_evt(void *evt, int len) noexcept {
    event_msgq_entry **queue_head = &g_queue.head;
    INSIST(evt != NULL && queue_head != NULL);
    event_msgq_entry *qentry = new_entry(evt, len);
    *g_queue.tail = qentry;
    g_queue.tail = &qentry->evq_next;
    return ++g_queue.count;
}

CORVO_EXPORT event_msgq_entry *event_msgq_remove_evt(event_msgq_entry **queue_head) noexcept {
    if (queue_head == nullptr || *queue_head == nullptr) return nullptr;
    event_msgq_entry *qentry = *queue_head;
    *queue_head = qentry->evq_next;
    if (*queue_head == nullptr && queue_head == &g_queue.head) g_queue.tail = &g_queue.head;
    qentry->evq_next = nullptr;
    if (queue_head == &g_queue.head) --g_queue.count;
    return qentry;
}

CORVO_EXPORT int event_is_msgq_empty(event_msgq_entry **queue_head) noexcept {
    return queue_head == nullptr || *queue_head == nullptr ? 1 : 0;
}

CORVO_EXPORT void *event_msgq_entry_data(const event_msgq_entry *qentry) noexcept {
    return qentry != nullptr ? qentry->evq_data : nullptr;
}

CORVO_EXPORT int event_msgq_entry_len(const event_msgq_entry *qentry) noexcept {
    return qentry != nullptr ? qentry->evq_len : 0;
}

CORVO_EXPORT void event_msgq_free_qentry(event_msgq_entry *qentry) noexcept {
    INSIST(qentry != NULL);
    std::free(qentry);
}

CORVO_EXPORT void event_msgq_free_event(void *evt) noexcept {
    INSIST(evt != NULL);
    std::free(evt);
}

CORVO_EXPORT void event_set_eventd_buff_full(int full) noexcept { g_queue.buff_full = full != 0; }

CORVO_EXPORT int event_is_syslog_queue_used(void) noexcept { return g_queue.used ? 1 : 0; }

CORVO_EXPORT int event_get_num_msgs(void) noexcept { return g_queue.count; }

CORVO_EXPORT int event_get_max_msgs(void) noexcept { return g_queue.max; }

CORVO_EXPORT void event_process_msg_queue(void) noexcept {
    if (!g_queue.used) return;
    while (!event_is_msgq_empty(&g_queue.head) && !g_queue.buff_full) {
        event_msgq_entry *qentry = event_msgq_remove_evt(&g_queue.head);
        INSIST(qentry->evq_data != NULL);
        void *evt = qentry->evq_data;
        const int len = qentry->evq_len;
        if (event_msgq_process_event(evt, len) != 0) {
            // Back in its place at the head: the order of events is kept.
            msgq_insert_at_head(evt, len);
            event_msgq_free_qentry(qentry);
            return;
        }
        event_msgq_free_event(evt);
        event_msgq_free_qentry(qentry);
    }
}

}  // extern "C"
