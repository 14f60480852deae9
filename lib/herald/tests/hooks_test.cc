// The event client's platform hooks: registered with the hook registry, called by
// name with typed arguments, and the handlers on their own with incomplete lists.
#include "herald_fixture.h"

namespace herald_test {
namespace {

using Sink = tool_support::ChildServer;

void hooks_drive_the_client() {
    Sink sink;
    ASSERT_TRUE(start_eventd(sink));
    // A name without a hook directory still creates the registry, and event_hooks_register needs
    // that registry.
    platform_hooks_init("herald-test-none");  // creates the registry; the directory is absent
    ASSERT_EQ(platform_hooks_initialized(), 1);
    event_hooks_register();
    int found = 0;
    // The 3 gives the count of TLVs, each written as type, name and value; found is set when the
    // hook exists. The open hook passes its values to event_open, so the ident reaches openlog.
    EXPECT_EQ(platform_hook_vcall("ui_hook_event_open", 3, PLATFORM_HOOK_TYPE_DATA, "daemon_name",
                                  "hooked", PLATFORM_HOOK_TYPE_INT32, "log_pid", LOG_PID,
                                  PLATFORM_HOOK_TYPE_INT32, "log_daemon", LOG_LOCAL2, &found),
              0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(syslog_state().ident, "hooked");
    logging_logfunc_t func = nullptr;
    EXPECT_EQ(platform_hook_vcall("ui_hook_get_event_send_vsyslog", 1, PLATFORM_HOOK_TYPE_PTR,
                                  "logger_func", &func, &found),
              0);
    // The get hook stores the client's send function through the PTR argument.
    EXPECT_EQ(func, &event_send_vsyslog);
    // The hook's result is the previous mask.
    EXPECT_EQ(platform_hook_vcall("ui_hook_event_setmask", 1, PLATFORM_HOOK_TYPE_INT32, "pmask",
                                  LOG_UPTO(LOG_ERR), &found),
              0xff);
    // The mask LOG_UPTO(LOG_ERR) set through the hook drops the LOG_WARNING event, so UI_HOOKED is
    // event 1; 147 is LOG_LOCAL2 (144) plus LOG_ERR (3).
    logging_register_logfunc(func);
    logging_set_mode(LOGGING_MODE_SYSLOG);
    static const char *const names[] = {"what", nullptr};
    logging_event(LOG_WARNING, "UI_MASKED", names, "UI_MASKED: %s", "dropped");
    logging_event(LOG_ERR, "UI_HOOKED", names, "UI_HOOKED: %s", "through hooks");
    ASSERT_TRUE(sink.wait_for("event 1:"));
    EXPECT_EQ(sink.count("pri=147 flags=1 tag=UI_HOOKED sender=hooked text=\"UI_HOOKED: through "
                         "hooks\" data={what=\"through hooks\"}"),
              1)
        << sink.output();
    // A call with no arguments; the close reaches closelog exactly once.
    EXPECT_EQ(platform_hook_vcall("ui_hook_event_close", 0, &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(syslog_state().closes, 1);
}

TEST_F(Herald, HooksOpenMaskLogAndClose) { RUN_IN_CHILD(hooks_drive_the_client()); }

// Called directly, each handler returns 1 for a null list, a zero-filled terminator alone, a list
// missing an entry, or an entry of the wrong type, and changes no state. Here "two" lacks
// log_daemon, so the ident never becomes "half".
TEST(Hooks, IncompleteArgumentListsChangeNothing) {
    platform_hook_tlv empty[1] = {};
    EXPECT_EQ(event_hook_open(nullptr), 1);
    EXPECT_EQ(event_hook_open(empty), 1);
    platform_hook_tlv two[3] = {};
    two[0].tlv_type = PLATFORM_HOOK_TYPE_DATA;
    two[0].tlv_name = "daemon_name";
    two[0].tlv_value.tlv_ptr = const_cast<char *>("half");
    two[1].tlv_type = PLATFORM_HOOK_TYPE_INT32;
    two[1].tlv_name = "log_pid";
    EXPECT_EQ(event_hook_open(two), 1);
    EXPECT_NE(syslog_state().ident, "half");
    EXPECT_EQ(event_hook_get_send_vsyslog(nullptr), 1);
    EXPECT_EQ(event_hook_get_send_vsyslog(empty), 1);
    EXPECT_EQ(event_hook_setmask(nullptr), 1);
    // "pmask" of another type is not the mask.
    platform_hook_tlv wrong[2] = {};
    wrong[0].tlv_type = PLATFORM_HOOK_TYPE_INT16;
    wrong[0].tlv_name = "pmask";
    EXPECT_EQ(event_hook_setmask(wrong), 1);
    EXPECT_EQ(event_setmask(0), 0xff);
}

}  // namespace
}  // namespace herald_test
