// The message queue on its own: FIFO order, the tail kept right, the checks on
// null messages and entries.
#include <cstdlib>
#include <cstring>

#include "herald_fixture.h"

namespace herald_test {
namespace {

// Heap copies, released at the end through event_msgq_free_event.
void *message(const char *text) { return strdup(text); }

void fifo_with_tail() {
    // The queue is global state; RUN_IN_CHILD keeps this test's changes out of the other tests.
    event_msgq_init_queue();
    event_msgq_entry **head = event_msgq_head();
    EXPECT_EQ(event_is_msgq_empty(head), 1);
    EXPECT_EQ(event_msgq_remove_evt(head), nullptr);
    EXPECT_EQ(event_msgq_remove_evt(nullptr), nullptr);
    // The insert result is the number of messages now queued; the length includes the NUL, so "a"
    // is 2 and "bb" is 3.
    EXPECT_EQ(event_msgq_insert_evt(message("a"), 2), 1);
    EXPECT_EQ(event_msgq_insert_evt(message("bb"), 3), 2);
    // Removal returns the oldest entry and leaves it to the caller; a null or empty head gives
    // nullptr.
    event_msgq_entry *a = event_msgq_remove_evt(head);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(static_cast<char *>(event_msgq_entry_data(a)), "a");
    EXPECT_EQ(event_msgq_entry_len(a), 2);
    EXPECT_EQ(event_get_num_msgs(), 1);
    event_msgq_entry *b = event_msgq_remove_evt(head);
    EXPECT_STREQ(static_cast<char *>(event_msgq_entry_data(b)), "bb");
    EXPECT_EQ(event_is_msgq_empty(head), 1);
    // The last one left: the tail points back at the head, so appending works.
    EXPECT_EQ(event_msgq_insert_evt(message("c"), 2), 1);
    event_msgq_entry *c = event_msgq_remove_evt(head);
    EXPECT_STREQ(static_cast<char *>(event_msgq_entry_data(c)), "c");
    // Each entry's data is freed before the entry that holds it.
    for (event_msgq_entry *e : {a, b, c}) {
        event_msgq_free_event(event_msgq_entry_data(e));
        event_msgq_free_qentry(e);
    }
    EXPECT_EQ(event_get_num_msgs(), 0);
}

TEST(Queue, FirstInFirstOutWithTheTailKept) { RUN_IN_CHILD(fifo_with_tail()); }

TEST(Queue, DisabledUntilInitialised) {
    // Runs in the main process, where no queue was ever set up, so the queue is off, its limit is
    // 0 and processing does nothing.
    EXPECT_EQ(event_is_syslog_queue_used(), 0);
    EXPECT_EQ(event_get_max_msgs(), 0);
    event_process_msg_queue();  // nothing to do, nothing happens
}

TEST(QueueDeathTest, NullMessagesAndEntriesAreInsistFailures) {
    // Stderr mode sends the insist message to standard error, where EXPECT_DEATH matches its
    // file:function:line pattern.
    logging_set_mode(LOGGING_MODE_STDERR);
    EXPECT_DEATH(event_msgq_insert_evt(nullptr, 1),
                 "lib/herald/event_msg_queue:event_msgq_insert_evt:[0-9]+: insist 'evt != NULL && "
                 "queue_head != NULL' failed");
    EXPECT_DEATH(event_msgq_free_qentry(nullptr),
                 "lib/herald/event_msg_queue:event_msgq_free_qentry:[0-9]+: insist 'qentry != "
                 "NULL' failed");
    EXPECT_DEATH(event_msgq_free_event(nullptr),
                 "lib/herald/event_msg_queue:event_msgq_free_event:[0-9]+: insist 'evt != NULL' "
                 "failed");
    EXPECT_DEATH(snmp_sys_oid_read(nullptr),
                 "lib/libcorvo-snmp-util/snmpfunc:snmp_sys_oid_read:[0-9]+: insist 'sys_oid != "
                 "NULL' failed");
}

}  // namespace
}  // namespace herald_test
