// The queue of event messages waiting for the event daemon, and the public calls on
// it. It only holds messages: sending them is delivery's business.
#include <cstdlib>

#include "herald_internal.h"
#include "insist.h"

namespace herald {

// A singly linked list: head_ holds the first entry, tail_ points at the link the next push fills
// (head_ itself when empty), and count_ tracks the number of entries.
MessageQueue g_queue;

namespace {

// The entry keeps the message pointer as given; the bytes are not copied, and an allocation
// failure stops at INSIST.
event_msgq_entry *new_entry(void *evt, int len) {
    auto *qentry = static_cast<event_msgq_entry *>(std::malloc(sizeof(event_msgq_entry)));
    INSIST(qentry != NULL);
    qentry->evq_next = nullptr;
    qentry->evq_data = evt;
    qentry->evq_len = len;
    return qentry;
}

}  // namespace

// Appends at tail_ without walking the list and returns the new count, which deliver_event shows
// in its debug line.
int MessageQueue::push(void *msg, int len) noexcept {
    event_msgq_entry *qentry = new_entry(msg, len);
    *tail_ = qentry;
    tail_ = &qentry->evq_next;
    return ++count_;
}

event_msgq_entry *MessageQueue::pop() noexcept {
    event_msgq_entry *qentry = head_;
    if (qentry == nullptr) return nullptr;
    head_ = qentry->evq_next;
    // Once the last entry leaves, tail_ must aim back at head_, or the next push would write into
    // the link of an entry already handed out.
    if (head_ == nullptr) tail_ = &head_;
    qentry->evq_next = nullptr;
    --count_;
    return qentry;
}

// Frees the message bytes as well as the entry, so every queued message must come from malloc.
void MessageQueue::drop() noexcept {
    event_msgq_entry *qentry = pop();
    if (qentry == nullptr) return;
    std::free(qentry->evq_data);
    std::free(qentry);
}

// Sets an empty queue without freeing any entries still linked.
void MessageQueue::reset() noexcept {
    head_ = nullptr;
    tail_ = &head_;
    count_ = 0;
}

}  // namespace herald

using namespace herald;

extern "C" CORVO_EXPORT event_msgq_entry **event_msgq_head(void) noexcept { return g_queue.head(); }

extern "C" CORVO_EXPORT int event_msgq_insert_evt(void *evt, int len) noexcept {
    event_msgq_entry **queue_head = g_queue.head();
    INSIST(evt != NULL && queue_head != NULL);
    // The queue takes evt as it is; a later drop frees it with free.
    return g_queue.push(evt, len);
}

// The client's queue keeps its tail and count; any other list is only unlinked.
extern "C" CORVO_EXPORT event_msgq_entry *
event_msgq_remove_evt(event_msgq_entry **queue_head) noexcept {
    if (queue_head == g_queue.head()) return g_queue.pop();
    if (queue_head == nullptr || *queue_head == nullptr) return nullptr;
    event_msgq_entry *qentry = *queue_head;
    *queue_head = qentry->evq_next;
    qentry->evq_next = nullptr;
    return qentry;
}

extern "C" CORVO_EXPORT int event_is_msgq_empty(event_msgq_entry **queue_head) noexcept {
    return queue_head == nullptr || *queue_head == nullptr ? 1 : 0;
}

extern "C" CORVO_EXPORT void *event_msgq_entry_data(const event_msgq_entry *qentry) noexcept {
    return qentry != nullptr ? qentry->evq_data : nullptr;
}

extern "C" CORVO_EXPORT int event_msgq_entry_len(const event_msgq_entry *qentry) noexcept {
    return qentry != nullptr ? qentry->evq_len : 0;
}

// Frees only the entry; its message is freed separately through event_msgq_free_event.
extern "C" CORVO_EXPORT void event_msgq_free_qentry(event_msgq_entry *qentry) noexcept {
    INSIST(qentry != NULL);
    std::free(qentry);
}

extern "C" CORVO_EXPORT void event_msgq_free_event(void *evt) noexcept {
    INSIST(evt != NULL);
    std::free(evt);
}

extern "C" CORVO_EXPORT int event_get_num_msgs(void) noexcept { return g_queue.count(); }
