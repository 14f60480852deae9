// A peer's replies on a socket pair: what of each reply reaches the client in
// every read mode, the outcome the readers give, the commit-results sections,
// broken and cut-off replies, aborts from either side, and the requests' text.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "grapnel.h"
#include "matelink.h"
#include "mgmt_session.h"
#include "quillkit.h"
#include "session_pair.h"

namespace {

constexpr const char *kEnd = "\n]]>]]>\n";

std::vector<std::string> reports(int only_kind = 0) {
    std::vector<std::string> out;
    for (int i = 0; i < mgmt_report_count(); ++i) {
        int kind = 0;
        const char *text = mgmt_report_text(i, &kind);
        if (only_kind == 0 || kind == only_kind) out.emplace_back(text);
    }
    return out;
}

class ReplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        mgmt_report_clear();
        cs_client_data = cs_client{};
        clear_other_re_url();
        ddl_debug.categories = 0;
        mgmt_client_set(client_.session());
    }
    void TearDown() override {
        mgmt_client_set(nullptr);
        EXPECT_EQ(mgmt_peer_methods_installed(), 0) << "peer mode left on";
        EXPECT_EQ(mgmt_report_in_peer_mode(), 0) << "a report went out in peer mode";
    }
    peertest::SessionPair client_{"client"};
    peertest::SessionPair peer_{"re1"};
};

struct ModeCase {
    const char *what;
    int mode;
    const char *reply;  // inside the reply element
    int result;
    const char *client;  // what the client receives
};

TEST_F(ReplyTest, EachReadModeRelaysAndJudgesTheReply) {
    const ModeCase cases[] = {
        {"an empty reply relays nothing", 0, "", RE_DONE, ""},
        {"output is relayed as it came", 0, "<output>up 3 days</output>", RE_DONE,
         "<output>up 3 days</output>"},
        {"attributes travel with their tag", 0, "<route-information style=\"brief\"/>", RE_DONE,
         "<route-information style=\"brief\"/>"},
        {"an error fails the reply", 0, "<xnm:error><message>bad</message></xnm:error>", RE_FAILED,
         "<xnm:error><message>bad</message></xnm:error>"},
        {"a warning fails it too", 0, "<warning><message>w</message></warning>", RE_FAILED,
         "<warning><message>w</message></warning>"},
        {"ok after a warning makes it a success", 0,
         "<xnm:warning><message>w</message></xnm:warning><ok/>", RE_DONE,
         "<xnm:warning><message>w</message></xnm:warning><ok/>"},
        {"errors only: nothing before the failure, not even its text", RE_READ_ERRORS_ONLY,
         "<output>fine</output><ok/>", RE_DONE, ""},
        {"errors only: the error and its message, then only error content", RE_READ_ERRORS_ONLY,
         "<output>x</output><xnm:error><message>bad</message></xnm:error><output>y</output>",
         RE_FAILED, "<xnm:error><message>bad</message></xnm:error>"},
        {"silent: nothing relayed and an error does not count", RE_READ_SILENT,
         "<output>x</output><xnm:error><message>bad</message></xnm:error>", RE_DONE, ""},
        {"commit results: an error opens the section first",
         RE_READ_ERRORS_ONLY | RE_READ_COMMIT_RESULTS,
         "<xnm:error><message>locked</message></xnm:error>", RE_FAILED,
         "<results-section engine-name=\"re1\"/>\n"
         "<xnm:error><message>locked</message></xnm:error>"},
        {"commit results: sections named by each engine item", RE_READ_COMMIT_RESULTS,
         "<commit-results><engine-item><engine-name>re0</engine-name><commit-ok/>"
         "</engine-item></commit-results>",
         RE_DONE,
         "<results-section engine-name=\"re1\"/>\n<commit-results>"
         "<results-section engine-name=\"re0\"/>\n<commit-ok/></commit-results>"},
        {"translate: a syntax error becomes an unsupported command", RE_READ_TRANSLATE,
         "<xnm:warning><message>syntax error</message></xnm:warning>", RE_FAILED,
         "<xnm:warning><message>unsupported command</message></xnm:warning>"},
        {"translate: a plain error is relayed as a warning", RE_READ_TRANSLATE,
         "<error><message>syntax error</message></error>", RE_FAILED,
         "<xnm:warning><message>unsupported command</message></xnm:warning>"},
        {"translate: other texts stay", RE_READ_TRANSLATE,
         "<xnm:warning><message>syntax error, expecting x</message></xnm:warning>", RE_FAILED,
         "<xnm:warning><message>syntax error, expecting x</message></xnm:warning>"},
        {"entities stay as the peer wrote them", 0, "<output>a &lt; b &amp; c</output>", RE_DONE,
         "<output>a &lt; b &amp; c</output>"},
        {"the wrapper elements are not relayed", 0, "<reply-body><output>in</output></reply-body>",
         RE_DONE, "<output>in</output>"},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.what);
        mgmt_report_clear();
        peer_.says(std::string("<rpc-reply>") + c.reply + "</rpc-reply>" + kEnd);
        EXPECT_EQ(re_send_rpc(client_.session(), peer_.session(), "<rpc><x/></rpc>", 1, c.mode),
                  c.result);
        EXPECT_EQ(client_.written(), c.client);
        EXPECT_EQ(peer_.written(), "<rpc><x/></rpc>");
        EXPECT_EQ(mgmt_peer_methods_installed(), 0);
    }
}

TEST_F(ReplyTest, LoadUrlIsStoredFromTheTextAfterIt) {
    peer_.says(std::string("<rpc-reply><load-url/>/var/tmp/cfg.1</rpc-reply>") + kEnd);
    EXPECT_EQ(
        re_send_rpc(client_.session(), peer_.session(), "<rpc><p/></rpc>", 1, RE_READ_ERRORS_ONLY),
        RE_DONE);
    ASSERT_NE(get_other_re_url(), nullptr);
    EXPECT_STREQ(get_other_re_url(), "/var/tmp/cfg.1");
    EXPECT_EQ(client_.written(), "");
}

TEST_F(ReplyTest, EngineNameMustBeTextClosedAtOnce) {
    struct {
        const char *reply;
        const char *told;
    } cases[] = {
        {"<engine-item><engine-name><x/>", "Expected name, received x"},
        {"<engine-item><engine-name>re0<x/>", "Unexpected tag x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        mgmt_report_clear();
        peer_.says(std::string("<rpc-reply>") + c.reply);
        EXPECT_EQ(re_send_rpc(client_.session(), peer_.session(), "<rpc/>", 1, 0), RE_FAILED);
        EXPECT_EQ(reports(), std::vector<std::string>{c.told});
        peer_.written();
        client_.written();
    }
}

TEST_F(ReplyTest, ReplyCutOffMidWayIsAFailureToldToTheClient) {
    peer_.says("<rpc-reply><output>first line</output><output>sec");
    peer_.hang_up();
    EXPECT_EQ(re_send_rpc(client_.session(), peer_.session(), "<rpc/>", 1, 0), RE_FAILED);
    EXPECT_EQ(reports(), std::vector<std::string>{"error communicating with re1"});
    const std::string heard = client_.written();
    EXPECT_EQ(heard.rfind("<output>first line</output>", 0), 0u) << heard;
    EXPECT_NE(heard.find("<xnm:error><message>error communicating with re1</message>"),
              std::string::npos)
        << heard;
}

TEST_F(ReplyTest, ReplyEndingWithoutItsEndTagIsAFailureEvenWhenSilent) {
    peer_.says("<rpc-reply><ok/>");
    peer_.hang_up();
    EXPECT_EQ(re_send_rpc(client_.session(), peer_.session(), "<rpc/>", 1, RE_READ_SILENT),
              RE_FAILED);
    EXPECT_EQ(reports(), std::vector<std::string>{"error communicating with re1"});
}

TEST_F(ReplyTest, AbortFromThePeerMarksTheClientAborted) {
    peer_.says("<rpc-reply><output>a</output><abort/>");
    EXPECT_EQ(re_send_rpc(client_.session(), peer_.session(), "<rpc/>", 1, 0), RE_FAILED);
    EXPECT_EQ(cs_client_data.cc_abort, 1);
    EXPECT_EQ(client_.written(), "<output>a</output>");
}

TEST_F(ReplyTest, ClientAbortEndsTheWaitAtOnce) {
    client_.says("<abort/>\n");  // the peer says nothing; the wait would last 300 s
    EXPECT_EQ(re_send_rpc(client_.session(), peer_.session(), "<rpc/>", 1, 0), RE_FAILED);
    EXPECT_EQ(cs_client_data.cc_abort, 1);
    EXPECT_TRUE(reports().empty()) << ::testing::PrintToString(reports());
}

TEST_F(ReplyTest, ClientThatHungUpDoesNotStopTheRemoteOperation) {
    client_.hang_up();
    peer_.says(std::string("<rpc-reply><ok/></rpc-reply>") + kEnd);
    EXPECT_EQ(re_send_rpc(client_.session(), peer_.session(), "<rpc/>", 1, 0), RE_DONE);
}

TEST_F(ReplyTest, SendRpcSendsTheTextAsItStandsAndNothingForNullArguments) {
    EXPECT_EQ(re_send_rpc(client_.session(), nullptr, "<rpc/>", 1, 0), RE_DONE);
    EXPECT_EQ(re_send_rpc(client_.session(), peer_.session(), nullptr, 1, 0), RE_DONE);
    // A per-cent sign is no format.
    EXPECT_EQ(re_send_rpc(client_.session(), peer_.session(), "<rpc><c>100%s</c></rpc>", 0, 0),
              RE_DONE);
    EXPECT_EQ(peer_.written(), "<rpc><c>100%s</c></rpc>");
}

TEST_F(ReplyTest, BrokenPeerFailsItsOwnRequestOnly) {
    peertest::SessionPair lost("re2");
    lost.break_off();
    EXPECT_EQ(re_send_rpc(client_.session(), lost.session(), "<rpc/>", 1, 0), RE_FAILED);
    EXPECT_EQ(reports(), std::vector<std::string>{"Connection to re2 has been broken"});
    // The next engine's request is not taken for interrupted by the earlier break.
    peer_.says(std::string("<rpc-reply><ok/></rpc-reply>") + kEnd);
    EXPECT_EQ(re_send_rpc(client_.session(), peer_.session(), "<rpc/>", 1, 0), RE_DONE);
    EXPECT_EQ(reports().size(), 1u);
}

struct LoginCase {
    const char *what;
    const char *login;
    const char *effective;
    unsigned long long flags;
    int netconf[3];
    const char *rpc;
};

TEST_F(ReplyTest, LoginNamesAreSentEscapedWithTheClientMode) {
    const LoginCase cases[] = {
        {"plain names",
         "alice",
         "ops",
         0,
         {0, 0, 0},
         "<rpc><set-login-name><name>alice</name><effective-login-name>ops"
         "</effective-login-name></set-login-name></rpc>"},
        {"an unattended commit is root's",
         "alice",
         "ops",
         RE_COMMIT_UNATTENDED,
         {0, 0, 0},
         "<rpc><set-login-name><name>alice</name><effective-login-name>root"
         "</effective-login-name></set-login-name></rpc>"},
        {"markup in a name stays text",
         "a</name><x>",
         "b&c",
         0,
         {0, 0, 0},
         "<rpc><set-login-name><name>a&lt;/name&gt;&lt;x&gt;</name><effective-login-name>b&amp;c"
         "</effective-login-name></set-login-name></rpc>"},
        {"NETCONF by the first indication",
         "alice",
         "ops",
         0,
         {1, 0, 0},
         "<rpc><set-login-name><name>alice</name><effective-login-name>ops"
         "</effective-login-name><client-mode-netconf/></set-login-name></rpc>"},
        {"NETCONF by the second and third",
         "alice",
         "ops",
         0,
         {0, 1, 1},
         "<rpc><set-login-name><name>alice</name><effective-login-name>ops"
         "</effective-login-name><client-mode-netconf/></set-login-name></rpc>"},
        {"the second alone is not",
         "alice",
         "ops",
         0,
         {0, 1, 0},
         "<rpc><set-login-name><name>alice</name><effective-login-name>ops"
         "</effective-login-name></set-login-name></rpc>"},
    };
    for (const LoginCase &c : cases) {
        SCOPED_TRACE(c.what);
        cs_client_data.cc_login = c.login;
        cs_client_data.cc_effective_login = c.effective;
        for (int i = 0; i < 3; ++i) cs_client_data.cc_netconf[i] = c.netconf[i];
        // The reply is read silently: its error neither fails nor reaches the client.
        peer_.says(std::string("<rpc-reply><xnm:error><message>no</message></xnm:error>"
                               "</rpc-reply>") +
                   kEnd);
        EXPECT_EQ(set_login_name_other_re(client_.session(), peer_.session(), c.flags), RE_DONE);
        EXPECT_EQ(peer_.written(), c.rpc);
        EXPECT_EQ(client_.written(), "");
    }
}

TEST_F(ReplyTest, NetconfClientIsTracedUnderTheCommitCategory) {
    cs_client_data.cc_login = "alice";
    cs_client_data.cc_effective_login = "alice";
    cs_client_data.cc_netconf[0] = 1;
    ddl_debug.categories = 0x20;
    peer_.says(std::string("<rpc-reply></rpc-reply>") + kEnd);
    EXPECT_EQ(set_login_name_other_re(client_.session(), peer_.session(), 0), RE_DONE);
    EXPECT_EQ(
        reports(MGMT_REPORT_TRACE),
        std::vector<std::string>{"commit: set_login_name_other_re: client_mode_netconf is TRUE"});
}

TEST_F(ReplyTest, MultiEngineWrapperOpensAndClosesOncePerCommand) {
    re_multi_chassis_result_emit(client_.session(), RE_MULTI_RESET);
    re_multi_chassis_result_emit(client_.session(), RE_MULTI_CLOSE);  // not open: nothing
    re_multi_chassis_result_emit(client_.session(), RE_MULTI_OPEN);
    re_multi_chassis_result_emit(client_.session(), RE_MULTI_OPEN);
    re_multi_chassis_result_emit(client_.session(), RE_MULTI_CLOSE);
    re_multi_chassis_result_emit(client_.session(), RE_MULTI_CLOSE);
    re_multi_chassis_result_emit(client_.session(), RE_MULTI_OPEN);  // done until the next reset
    EXPECT_EQ(client_.written(), "<multi-engine-results></multi-engine-results>");
    re_multi_chassis_result_emit(client_.session(), RE_MULTI_RESET);
    re_multi_chassis_result_emit(client_.session(), RE_MULTI_OPEN);
    EXPECT_EQ(client_.written(), "<multi-engine-results>");
}

}  // namespace
