// The remote configuration operations against a peer played on a socket pair:
// the exact text of every request, the replies' results, the failure reports
// and the log's copy of a load request.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdarg>
#include <cstdlib>
#include <string>
#include <vector>

#include "cfgdb.h"
#include "matelink.h"
#include "mgdkit.h"
#include "mgmt_session.h"
#include "quillkit.h"
#include "session_pair.h"

namespace {

using peertest::error_reply;
using peertest::reply;
using peertest::reports;
using peertest::SessionPair;
using peertest::told;

// Tagged messages as the daemon's log function receives them.
struct Logged {
    int priority;
    std::string tag;
    std::vector<std::string> names;
    std::string text;
};
std::vector<Logged> g_logged;

void keep_log(int priority, const char *tag, const char *, const char *const *names,
              const char *fmt, va_list ap) {
    Logged l{priority, tag != nullptr ? tag : "", {}, {}};
    for (const char *const *n = names; n != nullptr && *n != nullptr; ++n) l.names.emplace_back(*n);
    char text[4096];
    vsnprintf(text, sizeof text, fmt, ap);
    l.text = text;
    g_logged.push_back(l);
}

class RemoteConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        ASSERT_NE(client_.session(), nullptr);
        ASSERT_NE(peer_.session(), nullptr);
        mgmt_client_set(client_.session());
        mgmt_report_clear();
        cs_client_data = cs_client{};
        g_logged.clear();
        logging_register_logfunc(keep_log);
        saved_mode_ = logging_set_mode(LOGGING_MODE_SYSLOG);
    }
    void TearDown() override {
        EXPECT_EQ(mgmt_peer_methods_installed(), 0) << "peer mode left on";
        EXPECT_EQ(mgmt_report_in_peer_mode(), 0) << "a report went out in peer mode";
        logging_set_mode(saved_mode_);
        logging_register_logfunc(nullptr);
        mgmt_client_set(nullptr);
    }
    mgmt_peer *client() { return client_.session(); }
    mgmt_peer *peer() { return peer_.session(); }

    SessionPair client_{"client"};
    SessionPair peer_{"re1"};
    int saved_mode_ = 0;
};

const std::string kOk = reply("<ok/>");
const std::string kLockLong =
    "remote lock-configuration failed on re1\n\nnote: consider using 'commit synchronize force' "
    "to\nterminate remote edit sessions and force the commit";
const std::string kLockShort = "remote lock-configuration failed on re1\n";

TEST_F(RemoteConfigTest, LockRequestsAndTheirFailureTexts) {
    const std::string lock = "<rpc><lock-configuration reason=\"commit-sync\">  "
                             "</lock-configuration></rpc>";
    const std::string forced = "<rpc><lock-configuration reason=\"commit-sync\"> <force/> "
                               "</lock-configuration></rpc>";
    const std::string status = "<rpc><get-database-status-information/></rpc>";
    const std::string held = error_reply("configuration database locked by admin");
    const std::string holder =
        reply("<database-status-information><user>admin</user></database-status-information>");
    struct Case {
        const char *what;
        unsigned long long flags;
        std::string replies;
        int result;
        std::string sent;
        std::string report;  // "" for none
    } cases[] = {
        {"locked", 0, kOk, 0, lock, ""},
        {"forced", RE_COMMIT_FORCE, kOk, 0, forced, ""},
        // A failed lock asks who holds the database, for the client to see.
        {"held, synchronizing", RE_COMMIT_SYNCHRONIZE, held + holder, 1, lock + status, kLockLong},
        {"held, forced", RE_COMMIT_SYNCHRONIZE | RE_COMMIT_FORCE, held + holder, 1, forced + status,
         kLockShort},
        {"held, plain commit", 0, held + holder, 1, lock + status, kLockShort},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mgmt_report_clear();
        client_.written();
        ASSERT_TRUE(peer_.says(c.replies));
        EXPECT_EQ(re_db_lock(client(), peer(), c.flags), c.result);
        EXPECT_EQ(peer_.written(), c.sent);
        if (c.report.empty()) {
            EXPECT_TRUE(reports().empty()) << ::testing::PrintToString(reports());
            continue;
        }
        // The peer's section and error, the holder, then this engine's section and report.
        const std::vector<std::string> want = {"512 re1", "512 ", c.report};
        EXPECT_EQ(reports(), want);
        const std::string shown = client_.written();
        EXPECT_NE(shown.find("configuration database locked by admin"), std::string::npos) << shown;
        EXPECT_NE(shown.find("<user>admin</user>"), std::string::npos) << shown;
    }
}

TEST_F(RemoteConfigTest, UnlockAndRollbackRequests) {
    struct Case {
        const char *what;
        int (*op)(mgmt_peer *, mgmt_peer *);
        std::string replies;
        bool hang_up;
        int result;
        std::string sent;
        std::string report;
    } cases[] = {
        {"unlock", [](mgmt_peer *c, mgmt_peer *p) { return re_db_unlock(c, p); }, kOk, false, 0,
         "<rpc><unlock-configuration/></rpc>", ""},
        {"unlock refused", [](mgmt_peer *c, mgmt_peer *p) { return re_db_unlock(c, p); },
         error_reply("not locked"), false, 1, "<rpc><unlock-configuration/></rpc>",
         "remote unlock-configuration failed on re1"},
        {"rollback", [](mgmt_peer *c, mgmt_peer *p) { return re_db_rollback(c, p, 3); },
         reply("<load-ok/>"), false, 0, "<rpc><load-configuration rollback=\"3\"/></rpc>", ""},
        {"rollback refused", [](mgmt_peer *c, mgmt_peer *p) { return re_db_rollback(c, p, 49); },
         error_reply("no rollback 49"), false, 1,
         "<rpc><load-configuration rollback=\"49\"/></rpc>", "remote rollback failed on re1"},
        // A reply cut off mid-way is a failure, not a success.
        {"rollback cut off", [](mgmt_peer *c, mgmt_peer *p) { return re_db_rollback(c, p, 1); },
         "<rpc-reply><load-ok/>", true, 1, "<rpc><load-configuration rollback=\"1\"/></rpc>",
         "remote rollback failed on re1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SessionPair peer("re1");
        mgmt_report_clear();
        ASSERT_TRUE(peer.says(c.replies));
        if (c.hang_up) peer.hang_up();
        EXPECT_EQ(c.op(client(), peer.session()), c.result);
        EXPECT_EQ(peer.written(), c.sent);
        const std::vector<std::string> r = reports();
        if (c.report.empty()) {
            EXPECT_TRUE(told().empty()) << ::testing::PrintToString(r);
        } else {
            ASSERT_GE(r.size(), 2u);
            EXPECT_EQ(r[r.size() - 2], "512 ");
            EXPECT_EQ(r.back(), c.report);
        }
    }
}

std::string commit_rpc(const std::string &attributes, const std::string &options) {
    return "<rpc><commit-configuration " + attributes + ">" + options +
           "</commit-configuration></rpc>";
}

TEST_F(RemoteConfigTest, CommitOptionsAndAttributesInTheirOrder) {
    cfgdb_set_revision("re0-41");
    struct Case {
        const char *what;
        unsigned long long flags;
        int time;
        const char *log;
        const char *notify;
        std::string sent;
    } cases[] = {
        {"no options", 0, 0, nullptr, nullptr, commit_rpc("", "")},
        {"confirmed in minutes", RE_COMMIT_CONFIRMED, 600, nullptr, nullptr,
         commit_rpc("", "<confirmed/> <confirm-timeout>10</confirm-timeout>")},
        {"at reboot, no check", RE_COMMIT_AT_TIME | RE_COMMIT_CHECK, 0, nullptr, nullptr,
         commit_rpc("", "<at-time>reboot</at-time>")},
        {"at a time", RE_COMMIT_AT_TIME, 1700000000, nullptr, nullptr,
         commit_rpc("", "<at-time>2023-11-14T22:13:20Z</at-time>")},
        {"check", RE_COMMIT_CHECK, 0, nullptr, nullptr, commit_rpc("", "<check/>")},
        {"prepare wins over activate", RE_COMMIT_PREPARE | RE_COMMIT_ACTIVATE, 0, nullptr, nullptr,
         commit_rpc("", "<prepare/>")},
        {"activate", RE_COMMIT_ACTIVATE, 0, nullptr, nullptr, commit_rpc("", "<activate/>")},
        {"every plain option",
         RE_COMMIT_FULL | RE_COMMIT_SYNCHRONIZE | RE_COMMIT_SCRIPTS | RE_COMMIT_NETCONF_RPC |
             RE_COMMIT_UNATTENDED | RE_COMMIT_NO_CHECK | RE_COMMIT_NO_ROLLBACK_TRANSLATION |
             RE_COMMIT_NO_LCC | RE_COMMIT_SYNC_REVISION | RE_COMMIT_NO_DELTA_SYNC |
             RE_COMMIT_NOTIFY_NAVD | RE_COMMIT_MEMBER_FAST_SYNC,
         0, nullptr, nullptr,
         commit_rpc("", "<full/><synchronize/><scripts/><netconf-commit-rpc/>"
                        "<unattended-commit/><commit-no-check/><no-rollback-translation/>"
                        "<no-lcc/><sync-commit-revision/><commit-revision>re0-41"
                        "</commit-revision><no-delta-sync/><notify-navd/>"
                        "<mchassis-member-fast-sync/>")},
        {"translation only with no-check", RE_COMMIT_NO_ROLLBACK_TRANSLATION, 0, nullptr, nullptr,
         commit_rpc("", "")},
        {"ephemeral synchronize", RE_COMMIT_EPHEMERAL_SYNCHRONIZE | RE_COMMIT_EPHEMERAL_SYNC, 0,
         nullptr, nullptr, commit_rpc(" ephemeral-commit-sync=\"true\"", "<synchronize/>")},
        {"ephemeral synchronize needs its pair", RE_COMMIT_EPHEMERAL_SYNCHRONIZE, 0, nullptr,
         nullptr, commit_rpc("", "")},
        {"attributes", RE_COMMIT_DETAIL | RE_COMMIT_SYNCED_VIA_PATCH | RE_COMMIT_EPHEMERAL_SYNC, 0,
         nullptr, "a \"b\" <c>",
         commit_rpc("detail=\"true\" synced-via-patch=\"true\" ephemeral-commit-sync=\"true\" "
                    "daemon-notify-list=\"a &quot;b&quot; &lt;c&gt;\"",
                    "")},
        {"patch alone", RE_COMMIT_SYNCED_VIA_PATCH, 0, nullptr, nullptr,
         commit_rpc(" synced-via-patch=\"true\"", "")},
        {"log escaped", RE_COMMIT_SYNCHRONIZE, 0, "fix <a> & \"b\"", nullptr,
         commit_rpc("", "<synchronize/><log>fix &lt;a&gt; &amp; &quot;b&quot;</log>")},
        {"empty log", 0, 0, "", nullptr, commit_rpc("", "")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(re_commit_send(client(), peer(), c.flags, c.time, c.log, c.notify), 0);
        EXPECT_EQ(peer_.written(), c.sent);
    }
    EXPECT_TRUE(reports().empty()) << ::testing::PrintToString(reports());
}

TEST_F(RemoteConfigTest, CommitThatDoesNotFitIsNotSent) {
    const std::string log(1000, 'x');
    EXPECT_EQ(re_commit_send(client(), peer(), RE_COMMIT_SYNCHRONIZE, 0, log.c_str(), nullptr), 1);
    EXPECT_EQ(peer_.written(), "");
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             "512 ", "buffer full, remote commit-configuration failed on re1"}));
    // Just below the limit it goes out.
    mgmt_report_clear();
    const std::string fits(1023 - std::string("<synchronize/><log></log>").size(), 'y');
    EXPECT_EQ(re_commit_send(client(), peer(), RE_COMMIT_SYNCHRONIZE, 0, fits.c_str(), nullptr), 0);
    EXPECT_EQ(peer_.written(), commit_rpc("", "<synchronize/><log>" + fits + "</log>"));
}

TEST_F(RemoteConfigTest, CommitRepliesAreReadAndRelayed) {
    const std::string results = reply("<commit-results><engine-item><engine-name>re1</engine-name>"
                                      "<commit-ok/></engine-item></commit-results>");
    ASSERT_TRUE(peer_.says(results));
    EXPECT_EQ(re_commit(client(), peer(), RE_COMMIT_SYNCHRONIZE, 0, "sync", 0, nullptr), 0);
    EXPECT_EQ(peer_.written(), commit_rpc("", "<synchronize/><log>sync</log>"));
    EXPECT_NE(client_.written().find("<commit-ok/>"), std::string::npos);

    // Quiet: nothing reaches the client.
    ASSERT_TRUE(peer_.says(results));
    EXPECT_EQ(re_commit_read_reply(client(), peer(), 1), 0);
    EXPECT_EQ(client_.written(), "");

    mgmt_report_clear();
    ASSERT_TRUE(peer_.says(error_reply("commit check failed")));
    EXPECT_EQ(re_commit(client(), peer(), 0, 0, nullptr, 0, nullptr), 1);
    const std::vector<std::string> r = reports();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back(), "remote commit-configuration failed on re1");
    EXPECT_NE(client_.written().find("commit check failed"), std::string::npos);
}

TEST_F(RemoteConfigTest, LoadRequestsAndTheLogCopyWithoutThePassword) {
    struct Case {
        const char *what;
        const char *url;
        int action;
        std::string sent_url;    // as in the request
        std::string logged_url;  // as in the log's copy
        const char *action_text;
    } cases[] = {
        {"update", "/var/tmp/a.conf", RE_LOAD_ACTION_UPDATE, "/var/tmp/a.conf", "/var/tmp/a.conf",
         "update"},
        {"override", "/var/tmp/a.conf", 5, "/var/tmp/a.conf", "/var/tmp/a.conf", "override"},
        {"password", "ftp://admin:s3cret@host/cfg", 5, "ftp://admin:s3cret@host/cfg",
         "ftp://admin:****@host/cfg", "override"},
        {"password with @ and quote", "scp://u:p@ss\"x@10.0.0.1:/c", 5,
         "scp://u:p@ss&quot;x@10.0.0.1:/c", "scp://u:****@10.0.0.1:/c", "override"},
        {"user without password", "ftp://admin@host/cfg", 5, "ftp://admin@host/cfg",
         "ftp://admin@host/cfg", "override"},
        {"colon after the host", "http://host:8080/a@b", 5, "http://host:8080/a@b",
         "http://host:8080/a@b", "override"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_logged.clear();
        const auto rpc = [&](const std::string &url) {
            return std::string("<rpc> <load-configuration action=\"") + c.action_text +
                   "\" url=\"" + url +
                   "\" format=\"text\" ddl-match=\"no\" action-acceptable=\"no\" > "
                   "</load-configuration> </rpc>";
        };
        ASSERT_TRUE(peer_.says(reply("<load-ok/>")));
        EXPECT_EQ(re_send_load_rpc(client(), peer(), c.url, 1, 1, c.action), 0);
        EXPECT_EQ(peer_.written(), rpc(c.sent_url));
        ASSERT_EQ(g_logged.size(), 1u);
        EXPECT_EQ(g_logged[0].priority, 6);
        EXPECT_EQ(g_logged[0].tag, "UI_SEND_LOAD_RPC");
        EXPECT_EQ(g_logged[0].names, (std::vector<std::string>{"peer-name", "message"}));
        EXPECT_EQ(g_logged[0].text, "UI_SEND_LOAD_RPC: Sending load-configuration RPC to re1 [" +
                                        rpc(c.logged_url) + "]");
    }
    // Nothing to send to nobody, or nothing to load.
    EXPECT_EQ(re_send_load_rpc(client(), nullptr, "/x", 1, 1, 6), 0);
    EXPECT_EQ(re_send_load_rpc(client(), peer(), nullptr, 1, 1, 6), 0);
    EXPECT_EQ(peer_.written(), "");
    EXPECT_TRUE(told().empty()) << ::testing::PrintToString(reports());
}

TEST_F(RemoteConfigTest, LoadReplyFailuresAreTold) {
    ASSERT_TRUE(peer_.says(error_reply("syntax error")));
    EXPECT_EQ(re_send_load_rpc(client(), peer(), "/c", 1, 1, 6), 1);
    ASSERT_TRUE(peer_.says(error_reply("syntax error")));
    EXPECT_EQ(re_load_config_read_reply(client(), peer()), 1);
    const std::vector<std::string> r = reports();
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[r.size() - 2], "512 ");
    EXPECT_EQ(r.back(), "remote load-configuration failed on re1");
    mgmt_report_clear();
    ASSERT_TRUE(peer_.says(reply("<load-ok/>")));
    EXPECT_EQ(re_load_config_read_reply(client(), peer()), 0);
    EXPECT_TRUE(told().empty()) << ::testing::PrintToString(reports());
}

TEST_F(RemoteConfigTest, XmlDifferenceAndOpenConfigurationRequests) {
    ASSERT_TRUE(peer_.says(reply("<load-ok/>")));
    EXPECT_EQ(re_send_load_xml_diff_rpc(client(), peer(), "/var/tmp/d&1.xml", 1, 5), 0);
    EXPECT_EQ(peer_.written(),
              "<rpc> <load-configuration action=\"merge\" url=\"/var/tmp/d&amp;1.xml\" "
              "format=\"xml\" > </load-configuration> </rpc>");

    struct Case {
        unsigned type;
        const char *instance;
        const char *option;
    } cases[] = {
        {0, nullptr, ""},
        {1, nullptr, "<private/>"},
        {2, nullptr, "<dynamic/>"},
        {3, nullptr, "<ephemeral/>"},
        {3, "default", "<ephemeral/>"},
        {3, "eph<1>", "<ephemeral-instance>eph&lt;1&gt;</ephemeral-instance>"},
        {4, nullptr, "<batch/>"},
        {5, "x", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(peer_.says(kOk));
        EXPECT_EQ(re_send_open_config_rpc(client(), peer(), c.type, c.instance, 5), 0);
        EXPECT_EQ(peer_.written(), std::string("<rpc><open-configuration>") + c.option +
                                       "</open-configuration></rpc>");
    }
    EXPECT_EQ(re_send_open_config_rpc(client(), nullptr, 1, nullptr, 5), 0);
}

TEST_F(RemoteConfigTest, RevisionOfTheOtherEngine) {
    struct Case {
        const char *what;
        std::string replies;
        bool hang_up;
        int result;
        const char *revision;  // nullptr: left alone
        int marker;
    } cases[] = {
        {"revision and marker",
         reply("<revision-information><revision>re1-7</revision><revision-marker/>"
               "</revision-information>"),
         false, 0, "re1-7", 1},
        {"revision only",
         reply("<revision-information><revision>re1-8</revision>"
               "</revision-information>"),
         false, 0, "re1-8", 0},
        {"revision outside the information", reply("<revision>x</revision><revision-marker/>"),
         false, 0, nullptr, 0},
        {"error",
         reply("<xnm:error><message>no</message></xnm:error><revision-information>"
               "<revision>re1-9</revision><revision-marker/></revision-information>"),
         false, 1, nullptr, 0},
        {"cut off", "<rpc-reply><revision-information><revision>re1-10</revision>", true, 1,
         "re1-10", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SessionPair peer("re1");
        ASSERT_TRUE(peer.says(c.replies));
        if (c.hang_up) peer.hang_up();
        char *revision = nullptr;
        int marker = -1;
        EXPECT_EQ(re_db_revision_other_re(client(), peer.session(), &revision, &marker), c.result);
        EXPECT_EQ(peer.written(), "<rpc><get-commit-revision-information/></rpc>");
        if (c.revision == nullptr)
            EXPECT_EQ(revision, nullptr);
        else
            EXPECT_STREQ(revision, c.revision);
        EXPECT_EQ(marker, c.marker);
        std::free(revision);
    }
}

TEST_F(RemoteConfigTest, StoredRevisionIsCutToItsRecord) {
    int flags = 0x10;
    re_set_db_revision("re1-42", &flags, 1, 2);
    EXPECT_STREQ(db_get_revision(), "re1-42");
    EXPECT_EQ(flags, 0x11);
    const std::string longer(200, 'r');
    re_set_db_revision(longer.c_str(), &flags, 1, 2);
    EXPECT_EQ(std::string(db_get_revision()), longer.substr(0, 127));
    re_set_db_revision(nullptr, &flags, 1, 2);  // nothing to store
    EXPECT_EQ(std::string(db_get_revision()), longer.substr(0, 127));
}

TEST_F(RemoteConfigTest, CloseUnlockAllEndsTheChosenEngines) {
    const char *goodbye = "<rpc><request-end-session/></rpc>";
    const std::string unlock = "<rpc><unlock-configuration/></rpc>";
    SessionPair a("re1"), b("re2"), c("re3"), d("re4");
    re_conn array[5] = {};
    array[0] = re_conn{a.session(), 1, 1, 0, {}};  // locked: unlocked, then closed
    array[1] = re_conn{b.session(), 1, 0, 1, {}};  // failed: left alone
    array[2] = re_conn{c.session(), 0, 0, 0, {}};  // not connected: only when all are asked
    array[3] = re_conn{d.session(), 1, 0, 0, {}};
    ASSERT_TRUE(a.says(kOk));
    EXPECT_EQ(re_close_unlock_all(client(), array, 1), nullptr);
    a.forget_session();
    d.forget_session();
    EXPECT_EQ(a.written(), unlock + goodbye);
    EXPECT_EQ(b.written(), "");
    EXPECT_EQ(c.written(), "");
    EXPECT_EQ(d.written(), goodbye);
    EXPECT_EQ(array[0].rc_session, nullptr);
    EXPECT_EQ(array[0].rc_locked, 0);
    EXPECT_EQ(array[1].rc_session, b.session());

    // The walk stops at the first record without a session: rebuild a compact array.
    re_conn rest[3] = {};
    rest[0] = re_conn{c.session(), 0, 0, 0, {}};
    re_close_unlock_all(client(), rest, 0);
    c.forget_session();
    EXPECT_EQ(c.written(), goodbye);
    EXPECT_TRUE(reports().empty()) << ::testing::PrintToString(reports());
}

}  // namespace
