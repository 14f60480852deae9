// Ephemeral instances on another engine: the revision query and its reply, the
// export request and the patch decision, byte for byte.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "cfgdb.h"
#include "matelink.h"
#include "mgmt_session.h"
#include "session_pair.h"

namespace {

using peertest::SessionPair;

using peertest::reply;

// Takes ownership of a malloc'd C string, frees it and returns a copy, turning a null pointer into
// the text "(null)" so that an output the code under test set to null can be compared like any
// other string.
std::string taken(char *text) {
    std::string out = text != nullptr ? text : "(null)";
    std::free(text);
    return out;
}

// Each test starts with no reports, a reset cs_client_data and the client session installed as the
// management client; TearDown then checks that peer mode was switched off again and that no report
// was sent while it was on.
class EphemeralTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With SIGPIPE ignored, writing to a peer that has hung up fails with an error instead of
        // ending the test process.
        signal(SIGPIPE, SIG_IGN);
        mgmt_report_clear();
        cs_client_data = cs_client{};
        mgmt_client_set(client_.session());
    }
    void TearDown() override {
        mgmt_client_set(nullptr);
        EXPECT_EQ(mgmt_peer_methods_installed(), 0) << "peer mode left on";
        EXPECT_EQ(mgmt_report_in_peer_mode(), 0) << "a report went out in peer mode";
    }
    SessionPair client_{"client"};
};

TEST_F(EphemeralTest, RevisionQueryAndReply) {
    const std::string info_open = "<ephemeral-information>";
    // Each case scripts the peer's answer and gives the exact request expected (null skips that
    // check), the return value, and the revision and version expected back, where "(null)" means
    // the output was set to null.
    struct Case {
        const char *what;
        const char *instance;
        bool want_version;
        std::string answer;
        const char *sent;
        int result;
        const char *revision, *version;
    } cases[] = {
        {"default instance with version", "default", true,
         reply(info_open + "<revision>default-3</revision><version>2.1</version>"
                           "</ephemeral-information>"),
         "<rpc> <get-ephemeral-commit-information>  <revision/> <version/> "
         "</get-ephemeral-commit-information> </rpc>",
         0, "default-3", "2.1"},
        {"named instance, escaped, without version", "eph<1>&", false,
         reply(info_open + "<revision>e-1</revision><version>2.1</version>"
                           "</ephemeral-information>"),
         "<rpc> <get-ephemeral-commit-information> <ephemeral-instance>eph&lt;1&gt;&amp;"
         "</ephemeral-instance> <revision/>  </get-ephemeral-commit-information> </rpc>",
         0, "e-1", "(null)"},
        {"error before the revision", "default", true,
         reply("<xnm:error><message>no such instance</message></xnm:error>" + info_open +
               "<revision>late</revision></ephemeral-information>"),
         nullptr, 1, "(null)", "(null)"},
        {"error after the revision", "default", false,
         reply(info_open + "<revision>r-9</revision></ephemeral-information>"
                           "<error><message>later trouble</message></error>"),
         nullptr, 1, "r-9", "(null)"},
        {"each text taken once, and only inside the information", "default", true,
         reply("<revision>outside</revision>" + info_open +
               "<revision>first</revision><revision>second</revision><version>v1</version>"
               "<version>v2</version></ephemeral-information>"),
         nullptr, 0, "first", "v1"},
        {"no revision in the reply", "default", true, reply(info_open + "</ephemeral-information>"),
         nullptr, 0, "(null)", "(null)"},
    };
    // The cases show an error element before or after the information giving 1 while a revision
    // read before the error is kept ("r-9"), and only the first revision and version inside the
    // information element being taken ("first", "v1", not "outside" or "second").
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh peer per case, so each request transcript holds only that case's traffic.
        SessionPair peer("re1");
        peer.says(c.answer);
        // Non-null sentinels make it visible that the function assigns both outputs on every path,
        // including the null it stores when nothing was found.
        char *revision = reinterpret_cast<char *>(1);
        char *version = reinterpret_cast<char *>(1);
        EXPECT_EQ(re_get_ephemeral_commit_revision(client_.session(), peer.session(), c.instance,
                                                   &revision, c.want_version ? &version : nullptr),
                  c.result);
        EXPECT_EQ(taken(revision), c.revision);
        if (c.want_version) {
            EXPECT_EQ(taken(version), c.version);
        }
        const std::string sent = peer.written();
        if (c.sent != nullptr) {
            EXPECT_EQ(sent, c.sent);
        }
    }
    // Across every case, errors included, nothing reaches the client session.
    EXPECT_TRUE(client_.written().empty()) << "the revision reply is not relayed";
}

// With no revision output, or with a null instance name, the call returns 0, sets the other output
// to null and sends nothing; the peer here has no scripted answer at all.
TEST_F(EphemeralTest, RevisionQueryWithoutWhereToPutItSendsNothing) {
    SessionPair peer("re1");
    char *version = reinterpret_cast<char *>(1);
    EXPECT_EQ(re_get_ephemeral_commit_revision(client_.session(), peer.session(), "default",
                                               nullptr, &version),
              0);
    EXPECT_EQ(version, nullptr);
    char *revision = reinterpret_cast<char *>(1);
    EXPECT_EQ(re_get_ephemeral_commit_revision(client_.session(), peer.session(), nullptr,
                                               &revision, nullptr),
              0);
    EXPECT_EQ(revision, nullptr);
    EXPECT_EQ(peer.written(), "");
}

// The reply stops before its closing tags and the peer hangs up, so the read fails with 1.
TEST_F(EphemeralTest, RevisionReplyCutShortFails) {
    SessionPair peer("re1");
    peer.says("<rpc-reply><ephemeral-information><revision>r-1</revision>");
    peer.hang_up();
    char *revision = nullptr;
    EXPECT_EQ(re_get_ephemeral_commit_revision(client_.session(), peer.session(), "default",
                                               &revision, nullptr),
              1);
    // Freed whatever the result, since a revision may have been taken before the reply was cut
    // off.
    std::free(revision);
}

TEST_F(EphemeralTest, ExportRequestNamesWhereTheFileGoes) {
    // Only to_local 1 with no path gives an empty local-file-path element; once a path is given it
    // goes out as remote-re-file-path whatever to_local says, with "&" escaped to "&amp;".
    const struct {
        int to_local;
        const char *path;
        const char *sent;
    } cases[] = {
        {1, nullptr,
         "<rpc> <export-ephemeral-configuration> <instance-name>eph1</instance-name> "
         "<local-file-path></local-file-path> </export-ephemeral-configuration> </rpc>"},
        {1, "/var/tmp/e&1",
         "<rpc> <export-ephemeral-configuration> <instance-name>eph1</instance-name> "
         "<remote-re-file-path>/var/tmp/e&amp;1</remote-re-file-path> "
         "</export-ephemeral-configuration> </rpc>"},
        {0, "/var/tmp/e1",
         "<rpc> <export-ephemeral-configuration> <instance-name>eph1</instance-name> "
         "<remote-re-file-path>/var/tmp/e1</remote-re-file-path> "
         "</export-ephemeral-configuration> </rpc>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sent);
        SessionPair peer("re1");
        peer.says(reply("<ok/>"));
        EXPECT_EQ(get_ephemeral_configuration_from_re(client_.session(), peer.session(), "eph1",
                                                      c.to_local, c.path),
                  0);
        EXPECT_EQ(peer.written(), c.sent);
    }
    // The peer's error is the result.
    SessionPair peer("re1");
    // An error element from the peer makes the call return 1 and its message is passed on to the
    // client.
    peer.says(reply("<xnm:error><message>cannot write</message></xnm:error>"));
    EXPECT_EQ(
        get_ephemeral_configuration_from_re(client_.session(), peer.session(), "eph1", 0, "/x"), 1);
    EXPECT_NE(client_.written().find("cannot write"), std::string::npos);
    // Reads what the failed request sent, so the empty check at the end covers only the three
    // calls below.
    peer.written();
    // Nothing to send.
    EXPECT_EQ(
        get_ephemeral_configuration_from_re(client_.session(), peer.session(), nullptr, 1, "/x"),
        1);
    EXPECT_EQ(
        get_ephemeral_configuration_from_re(client_.session(), peer.session(), "eph1", 0, nullptr),
        1);
    EXPECT_EQ(get_ephemeral_configuration_from_re(client_.session(), nullptr, "eph1", 1, nullptr),
              1);
    EXPECT_EQ(peer.written(), "");
}

// The patch answer is 1 only when the handle's revision string equals the peer's; a null local
// revision or a different one gives 0.
TEST(EphemeralPatch, PatchOnlyWhenThePeerHasTheLocalRevision) {
    const struct {
        const char *local;
        const char *peer;
        int result;
    } cases[] = {
        {"eph1-4", "eph1-4", 1},
        {"eph1-4", "eph1-3", 0},
        {nullptr, "eph1-4", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.peer);
        // The handle carries a revision string and the number 4.
        db_ephemeral_handle handle = {c.local, 4};
        char *number = nullptr;
        EXPECT_EQ(re_can_use_ephemeral_patch_sync(&handle, c.peer, &number), c.result);
        // The number output receives "4" as text in every case, whether the answer is 1 or 0, and
        // passing null for it leaves the answer unchanged.
        EXPECT_EQ(taken(number), "4");
        EXPECT_EQ(re_can_use_ephemeral_patch_sync(&handle, c.peer, nullptr), c.result);
    }
    db_ephemeral_handle handle = {"eph1-4", 4};
    char *number = reinterpret_cast<char *>(1);
    // With no peer revision the answer is 0 and the number output is set to null; a null handle
    // also gives 0.
    EXPECT_EQ(re_can_use_ephemeral_patch_sync(&handle, nullptr, &number), 0);
    EXPECT_EQ(number, nullptr);
    EXPECT_EQ(re_can_use_ephemeral_patch_sync(nullptr, "eph1-4", nullptr), 0);
}

}  // namespace
