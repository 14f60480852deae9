// The audit client over the socket, against the audit daemon sink: records as
// sent, names cut, a stopped or restarted audit daemon.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tollgate_fixture.h"

namespace tollgate_test {
namespace {

using Sink = tool_support::ChildServer;

// The records are built with types 77, 0 and 9. The sink sees 1 for the login and 2 for the
// logout, while the command keeps its 9. So the library sets the type of logins and logouts
// itself.
void sends_login_logout_and_command() {
    Sink sink;
    ASSERT_TRUE(start_auditd(sink, false));
    audit_msg login = make_record("alice", 77);
    // This copy lets the memcmp show that acct_login sent type 1 without writing it into the
    // caller's record.
    const audit_msg before = login;
    EXPECT_EQ(acct_login(&login), AUDIT_MSG_SIZE);
    EXPECT_EQ(std::memcmp(&login, &before, sizeof login), 0) << "the caller's record is changed";
    audit_msg logout = make_record("bob", 0, "bob-session");
    EXPECT_EQ(acct_logout(&logout), AUDIT_MSG_SIZE);
    audit_msg cmd = make_record("carol", 9);
    EXPECT_EQ(acct_cmd(&cmd), AUDIT_MSG_SIZE);
    // The sink reads asynchronously, so all three records are awaited before any count is taken.
    ASSERT_TRUE(sink.wait_for("socket magic=ok", 3)) << sink.output();
    EXPECT_EQ(sink.count("socket magic=ok type=1 name=\"alice\" name2=\"\""), 1) << sink.output();
    EXPECT_EQ(sink.count("socket magic=ok type=2 name=\"bob\" name2=\"bob-session\""), 1);
    EXPECT_EQ(sink.count("socket magic=ok type=9 name=\"carol\""), 1) << "commands keep their type";
}

TEST_F(Tollgate, SendsLoginLogoutAndCommandRecords) {
    RUN_IN_CHILD(sends_login_logout_and_command());
}

// make_record copies min(101, 65) = 65 bytes of each 100-character name, so no terminator is left.
// The client must still send names of 64 characters.
void cuts_long_names() {
    Sink sink;
    ASSERT_TRUE(start_auditd(sink, false));
    const std::string long_name(100, 'n');
    audit_msg logout = make_record(long_name, 0, std::string(100, 'm'));
    // make_record leaves the name unterminated within its 65 bytes.
    EXPECT_EQ(acct_logout(&logout), AUDIT_MSG_SIZE);
    audit_msg cmd = make_record(long_name, 3, std::string(100, 'm'));
    EXPECT_EQ(acct_cmd(&cmd), AUDIT_MSG_SIZE);
    ASSERT_TRUE(sink.wait_for("socket", 2));
    const std::string n64(64, 'n'), m64(64, 'm');
    // For a logout both names are cut to 64 characters plus a terminator.
    EXPECT_EQ(sink.count("type=2 name=\"" + n64 + "\" name2=\"" + m64 + "\""), 1) << sink.output();
    // Only logout records own the second name; a command's bytes there stay the caller's.
    EXPECT_EQ(sink.count("type=3 name=\"" + n64 + "\" name2=\"" + std::string(65, 'm') + "\""), 1)
        << sink.output();
}

TEST_F(Tollgate, CutsNamesTo64Characters) { RUN_IN_CHILD(cuts_long_names()); }

// A record with an empty name makes acct_login return 0 and send nothing. The count is taken only
// once the later record has arrived.
void empty_name_is_not_sent() {
    Sink sink;
    ASSERT_TRUE(start_auditd(sink, false));
    audit_msg empty = make_record("");
    EXPECT_EQ(acct_login(&empty), 0);
    audit_msg real = make_record("dave");
    EXPECT_EQ(acct_login(&real), AUDIT_MSG_SIZE);
    ASSERT_TRUE(sink.wait_for("name=\"dave\""));
    EXPECT_EQ(sink.count("socket"), 1) << sink.output();
}

TEST_F(Tollgate, RecordWithEmptyNameIsNotSent) { RUN_IN_CHILD(empty_name_is_not_sent()); }

TEST_F(Tollgate, NullRecordIsAnInsistFailure) {
    // The insist message reaches standard error only in this mode, and EXPECT_DEATH matches
    // standard error. The pattern accepts any line number.
    logging_set_mode(LOGGING_MODE_STDERR);
    EXPECT_DEATH(acct_login(nullptr),
                 "ui/lib/tollgate/acct:send_record:[0-9]+: insist 'msg != NULL' failed");
}

// A pid that no process has: a child that has been reaped.
pid_t dead_pid() {
    // The pid of a reaped child names no running process, at least until the system hands the pid
    // out again.
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// With the pid file naming a dead process, acct_login returns -1 and logs that the daemon is not
// running, and auditd_running reports 0. The pid file is removed afterwards.
void stopped_daemon_gets_nothing() {
    std::ofstream("/var/run/auditd.pid") << dead_pid() << "\n";
    audit_msg rec = make_record("erin");
    logged().clear();
    EXPECT_EQ(acct_login(&rec), -1);
    const std::string log = logged();
    EXPECT_NE(log.find("auditd not running\n"), std::string::npos) << log;
    EXPECT_EQ(auditd_running(), 0);
    unlink("/var/run/auditd.pid");
}

TEST_F(Tollgate, StoppedAuditDaemonGetsNothing) { RUN_IN_CHILD(stopped_daemon_gets_nothing()); }

void reconnects_after_restart() {
    audit_msg first = make_record("frank");
    audit_msg second = make_record("grace");
    {
        Sink old_daemon;
        ASSERT_TRUE(start_auditd(old_daemon, false));
        EXPECT_EQ(auditd_running(), 1);
        EXPECT_EQ(acct_login(&first), AUDIT_MSG_SIZE);
        ASSERT_TRUE(old_daemon.wait_for("name=\"frank\""));
    }
    Sink new_daemon;
    ASSERT_TRUE(start_auditd(new_daemon, false));
    logged().clear();
    EXPECT_EQ(acct_login(&second), AUDIT_MSG_SIZE);
    const std::string log = logged();
    EXPECT_NE(log.find("auditd was restarted. connecting to the new auditd"), std::string::npos)
        << log;
    ASSERT_TRUE(new_daemon.wait_for("name=\"grace\""));
    // The sink is stopped before counting, so the count covers all of its output. One socket line
    // shows the reconnect did not send the record twice.
    new_daemon.stop();
    EXPECT_EQ(new_daemon.count("socket"), 1) << "the record arrives once: " << new_daemon.output();
}

TEST_F(Tollgate, ReconnectsOnceAfterTheAuditDaemonRestarted) {
    RUN_IN_CHILD(reconnects_after_restart());
}

}  // namespace
}  // namespace tollgate_test
