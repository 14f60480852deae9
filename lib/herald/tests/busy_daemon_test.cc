// A busy event daemon: while its receive queue is full (Linux answers EAGAIN),
// messages wait in the client's queue, are delivered in order once the daemon
// reads again, and the one past the queue's limit goes to the system logger. A
// daemon that goes away while messages wait: they go to a restarted daemon, or
// else to the system logger.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

#include "herald_fixture.h"

namespace herald_test {
namespace {

using Sink = tool_support::ChildServer;

void send_numbered(int n) { event_send_syslog(LOG_ERR, "T", nullptr, "msg %d", n); }

// The numbers of the "msg N" texts in the order the sink printed them.
std::vector<int> received_order(const Sink &sink) {
    std::vector<int> order;
    std::istringstream in(sink.output());
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find("text=\"msg ");
        if (at != std::string::npos)
            order.push_back(std::stoi(line.substr(at + 10)));
        else if (line.find("text=\"late\"") != std::string::npos)
            order.push_back(0);
    }
    return order;
}

void queue_fills_and_drains_in_order() {
    Sink sink;
    ASSERT_TRUE(start_eventd(sink));
    event_msgq_init_queue();
    EXPECT_EQ(event_get_max_msgs(), 20);
    EXPECT_EQ(event_is_syslog_queue_used(), 1);
    event_open("busy", LOG_NDELAY, 0);
    sink.signal(SIGSTOP);

    int n = 0;
    while (event_get_num_msgs() == 0 && n < 5000) send_numbered(++n);
    ASSERT_EQ(event_get_num_msgs(), 1) << "the daemon's queue never filled";
    const int first_queued = n;
    while (event_get_num_msgs() < 21) send_numbered(++n);
    EXPECT_EQ(syslog_count("Event queued at libevent..Total msgs 21("), 1);
    EXPECT_TRUE(syslog_lines().back().priority == LOG_DEBUG);
    // One past the limit: seven sends, then the system logger.
    send_numbered(++n);
    EXPECT_EQ(event_get_num_msgs(), 21);
    EXPECT_EQ(syslog_count("Could not send message to eventd"), 1);
    EXPECT_EQ(syslog_count("msg " + std::to_string(n)), 1);
    // While the buffer is known full, a flush sends nothing.
    event_set_eventd_buff_full(1);
    event_process_msg_queue();
    EXPECT_EQ(event_get_num_msgs(), 21);

    sink.signal(SIGCONT);
    ASSERT_TRUE(sink.wait_for("text=\"msg " + std::to_string(first_queued - 1) + "\""));
    // A new event goes out directly, ahead of the ones still queued.
    event_send_syslog(LOG_ERR, "T", nullptr, "late");
    for (int round = 0; round < 1000 && event_is_msgq_empty(event_msgq_head()) == 0; ++round) {
        event_set_eventd_buff_full(0);  // what the daemon's loop does when it may send again
        event_process_msg_queue();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(event_get_num_msgs(), 0);
    ASSERT_TRUE(sink.wait_for("text=\"msg " + std::to_string(n - 1) + "\""));
    std::vector<int> expected;
    for (int i = 1; i < first_queued; ++i) expected.push_back(i);
    expected.push_back(0);
    for (int i = first_queued; i < n; ++i) expected.push_back(i);
    EXPECT_EQ(received_order(sink), expected);
    EXPECT_EQ(sink.count("bad event"), 0);
}

TEST_F(Herald, BusyDaemonQueuesAndThenDeliversInOrder) {
    RUN_IN_CHILD(queue_fills_and_drains_in_order());
}

void without_queue_full_buffer_goes_to_the_system_logger() {
    Sink sink;
    ASSERT_TRUE(start_eventd(sink));
    event_open("busy", LOG_NDELAY, 0);
    sink.signal(SIGSTOP);
    int n = 0;
    while (syslog_lines().empty() && n < 5000) send_numbered(++n);
    sink.signal(SIGCONT);
    ASSERT_EQ(syslog_lines().size(), 2u);
    EXPECT_EQ(syslog_lines()[0].text, "Could not send message to eventd");
    EXPECT_EQ(syslog_lines()[1].text, "msg " + std::to_string(n));
    EXPECT_EQ(event_get_num_msgs(), 0);
    EXPECT_EQ(syslog_count("Event queued"), 0);
}

TEST_F(Herald, WithoutTheQueueAFullDaemonMeansTheSystemLogger) {
    RUN_IN_CHILD(without_queue_full_buffer_goes_to_the_system_logger());
}

// Stops the sink's reading and sends until `queued` messages wait in the client's
// queue; returns the number of the last message sent.
int fill_the_queue(Sink &sink, int queued) {
    event_msgq_init_queue();
    event_open("busy", LOG_NDELAY, 0);
    sink.signal(SIGSTOP);
    int n = 0;
    while (event_get_num_msgs() < queued && n < 5000) send_numbered(++n);
    return n;
}

enum class DaemonEnd { stopped, killed, restarted };

void daemon_goes_away_while_events_wait(DaemonEnd end) {
    auto sink = std::make_unique<Sink>();
    ASSERT_TRUE(start_eventd(*sink));
    const int last = fill_the_queue(*sink, 3);
    ASSERT_EQ(event_get_num_msgs(), 3) << "the daemon's queue never filled";
    if (end == DaemonEnd::killed) {
        sink->signal(SIGKILL);  // its socket file stays: connecting is refused
    } else {
        sink->signal(SIGCONT);  // a clean stop removes the socket file
    }
    sink.reset();
    std::unique_ptr<Sink> restarted;
    if (end == DaemonEnd::restarted) {
        restarted = std::make_unique<Sink>();
        ASSERT_TRUE(start_eventd(*restarted));
    }
    syslog_lines().clear();

    event_set_eventd_buff_full(0);  // the daemon's loop may send again
    event_process_msg_queue();
    EXPECT_EQ(event_get_num_msgs(), 0) << "no event waits for a daemon that is gone";

    std::vector<std::string> logged;
    for (const SyslogLine &line : syslog_lines()) {
        if (line.text.rfind("msg ", 0) == 0) {
            EXPECT_EQ(line.priority, LOG_ERR | LOG_USER) << line.text;
            logged.push_back(line.text);
        }
    }
    std::vector<std::string> waiting;
    for (int i = last - 2; i <= last; ++i) waiting.push_back("msg " + std::to_string(i));
    if (end == DaemonEnd::restarted) {
        for (const std::string &text : waiting) EXPECT_TRUE(restarted->wait_for(text + "\""));
        EXPECT_TRUE(logged.empty());
        EXPECT_EQ(syslog_count("Could not send message to eventd"), 0);
    } else {
        EXPECT_EQ(logged, waiting) << "each waiting event in the system log, in order";
        EXPECT_EQ(syslog_count("Could not send message to eventd"), 3);
    }
}

TEST_F(Herald, WaitingEventsOfAStoppedDaemonGoToTheSystemLogger) {
    RUN_IN_CHILD(daemon_goes_away_while_events_wait(DaemonEnd::stopped));
}

TEST_F(Herald, WaitingEventsOfAKilledDaemonGoToTheSystemLogger) {
    RUN_IN_CHILD(daemon_goes_away_while_events_wait(DaemonEnd::killed));
}

TEST_F(Herald, WaitingEventsGoToARestartedDaemon) {
    RUN_IN_CHILD(daemon_goes_away_while_events_wait(DaemonEnd::restarted));
}

}  // namespace
}  // namespace herald_test
