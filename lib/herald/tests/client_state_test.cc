// The client's sender name, options and facility as the event daemon sees them.
#include "herald_fixture.h"

namespace herald_test {
namespace {

using Sink = tool_support::ChildServer;

void facility_rules() {
    Sink sink;
    ASSERT_TRUE(start_eventd(sink));
    event_open("fac", 0, 0);
    event_send_syslog(LOG_ERR, "T", nullptr, "one");  // LOG_USER stays
    event_open("fac", 0, LOG_LOCAL0);
    event_send_syslog(LOG_ERR, "T", nullptr, "two");
    event_open("fac", 0, 0x1234);  // bits outside the facility field: ignored
    event_send_syslog(LOG_ERR, "T", nullptr, "three");
    EXPECT_EQ(syslog_state().facility, 0x1234) << "the system logger gets what it was given";
    ASSERT_TRUE(sink.wait_for("event 3:"));
    EXPECT_EQ(sink.count("pri=11 flags=0 tag=T sender=fac text=\"one\""), 1) << sink.output();
    EXPECT_EQ(sink.count("pri=131 flags=0 tag=T sender=fac text=\"two\""), 1) << sink.output();
    EXPECT_EQ(sink.count("pri=131 flags=0 tag=T sender=fac text=\"three\""), 1) << sink.output();
}

TEST_F(Herald, FacilityOnlyFromTheFacilityField) { RUN_IN_CHILD(facility_rules()); }

void sender_names() {
    Sink sink;
    ASSERT_TRUE(start_eventd(sink));
    event_open("keep", 0, 0);
    event_close();  // never connected: the name stays
    event_send_syslog(LOG_ERR, "T", nullptr, "a");
    ASSERT_TRUE(sink.wait_for("sender=keep text=\"a\""));
    event_open(nullptr, LOG_NDELAY, 0);  // no name given: the current one stays
    EXPECT_FALSE(syslog_state().ident_set);
    event_send_syslog(LOG_ERR, "T", nullptr, "b");
    ASSERT_TRUE(sink.wait_for("sender=keep text=\"b\""));
    event_close();  // connected: the name is forgotten, the process name is next
    event_send_syslog(LOG_ERR, "T", nullptr, "c");
    ASSERT_TRUE(
        sink.wait_for(std::string("sender=") + program_invocation_short_name + " text=\"c\""))
        << sink.output();
    char name[] = "mine";
    event_sender_set(name);
    event_send_syslog(LOG_ERR, "T", nullptr, "d");
    name[0] = 'w';  // not copied: the client uses the caller's string as it is now
    event_send_syslog(LOG_ERR, "T", nullptr, "e");
    ASSERT_TRUE(sink.wait_for("sender=wine text=\"e\""));
    EXPECT_EQ(sink.count("sender=mine text=\"d\""), 1);
    event_sender_set(nullptr);
    event_send_syslog(LOG_ERR, "T", nullptr, "f");
    ASSERT_TRUE(sink.wait_for("sender=wine text=\"f\""));
    EXPECT_EQ(disconnect_eventd(), 0);
    event_send_syslog(LOG_ERR, "T", nullptr, "g");  // reconnects by itself
    ASSERT_TRUE(sink.wait_for("sender=wine text=\"g\""));
}

TEST_F(Herald, SenderNameSetCopiedKeptAndForgotten) { RUN_IN_CHILD(sender_names()); }

}  // namespace
}  // namespace herald_test
