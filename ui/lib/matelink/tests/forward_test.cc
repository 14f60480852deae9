// Forwarding commands to an engine played by an in-process peer: the exact
// request, what the client receives, time limits, broken and stalled replies,
// the selection of engines on multi-chassis systems, and one element of a
// reply captured into a file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cfgdb.h"
#include "chassis.h"
#include "grapnel.h"
#include "ibus.h"
#include "matelink.h"
#include "mgmt_session.h"
#include "peer_fixture.h"

namespace {

using peertest::ScriptedPeer;
using Clock = std::chrono::steady_clock;

using peertest::engine;
using peertest::kGoodbye;
using peertest::reply;

using peertest::reports;

// SetUp skips the test when peertest::enter_private_net returns a reason, and resets the chassis
// profile, reports and client data before installing the client session, so each test starts from
// the default profile with nothing reported.
class ForwardTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = peertest::enter_private_net();
        if (!why.empty()) GTEST_SKIP() << why;
        signal(SIGPIPE, SIG_IGN);
        chassis_profile_set(nullptr);
        mgmt_report_clear();
        cs_client_data = cs_client{};
        peertest::register_loopback_hooks();
        client_ = client_pair_.session();
        ASSERT_NE(client_, nullptr);
        mgmt_client_set(client_);
    }
    void TearDown() override {
        // client_ stays null when SetUp skipped or stopped before assigning it, and then there is
        // nothing to undo.
        if (client_ == nullptr) return;
        mgmt_client_set(nullptr);
        cfgdb_request_free(request_);
        chassis_profile_set(nullptr);
        EXPECT_EQ(mgmt_peer_methods_installed(), 0) << "peer mode left on";
        EXPECT_EQ(mgmt_report_in_peer_mode(), 0) << "a report went out in peer mode";
    }
    // Frees the previous request before making the next, so the fixture holds at most one and
    // TearDown frees the last; a pointer from an earlier call is no longer valid afterwards.
    ddl_request *request(const char *command) {
        cfgdb_request_free(request_);
        request_ = cfgdb_request_new(client_, command);
        return request_;
    }
    // Returns what the client session has been sent; some tests call it only to clear that out
    // before the next case.
    std::string client_heard() { return client_pair_.written(); }

    peertest::SessionPair client_pair_{"client"};
    mgmt_peer *client_ = nullptr;
    ddl_request *request_ = nullptr;
};

TEST_F(ForwardTest, CommandIsEscapedAndTheReplyRelayedInsideTheEnginesItem) {
    ScriptedPeer peer(RE_MGMT_PORT,
                      {engine(reply("<output>a&lt;b</output><output>x<!-- c -->y</output>"))});
    ASSERT_TRUE(peer.ok());
    char name[] = "re1";
    // The command is escaped into the command element, the transcript ends with the goodbye, and
    // the client receives the results wrapper and one item named after the engine, where the XML
    // comment inside the second output arrives as a newline ("x\ny"), with the wrapper left open.
    EXPECT_EQ(re_forward_command(request("show"), name, "show route <x> & y", 1, 5), RE_DONE);
    EXPECT_EQ(peer.transcripts().at(0),
              std::string("<rpc><command>show route &lt;x&gt; &amp; y</command></rpc>\n") +
                  kGoodbye);
    EXPECT_EQ(client_heard(), "<multi-engine-results><multi-engine-item><item-name>re1</item-name>"
                              "<output>a&lt;b</output><output>x\ny</output></multi-engine-item>");
    EXPECT_TRUE(reports().empty()) << ::testing::PrintToString(reports());
}

TEST_F(ForwardTest, PeersOwnMultiEngineResultsGoIntoTheClientsWrapper) {
    ScriptedPeer peer(RE_MGMT_PORT,
                      {engine(reply("<multi-engine-results><multi-engine-item><item-name>lcc0-re0"
                                    "</item-name><output>x</output></multi-engine-item>"
                                    "</multi-engine-results>"))});
    ASSERT_TRUE(peer.ok());
    char name[] = "re1";
    // RESET before and CLOSE after the forward; the peer's own results wrapper is dropped and its
    // item appears inside the single wrapper the client gets, with a newline after the item's
    // opening tag.
    re_multi_chassis_result_emit(client_, RE_MULTI_RESET);
    EXPECT_EQ(re_forward_command(request("show"), name, "show chassis", 1, 5), RE_DONE);
    re_multi_chassis_result_emit(client_, RE_MULTI_CLOSE);
    EXPECT_EQ(client_heard(), "<multi-engine-results><multi-engine-item>\n<item-name>lcc0-re0"
                              "</item-name><output>x</output></multi-engine-item>"
                              "</multi-engine-results>");
}

// silent picks re_forward_command_silent, told is the first report expected, and goodbye is the
// expected tail of the peer's transcript, where an empty tail matches any transcript.
struct FailureCase {
    const char *what;
    const char *after_command;  // what the engine does; "" says nothing more
    bool silent;
    int result;
    const char *told;
    const char *goodbye;  // the last thing the engine received
};

// With a one-second limit every case must end within four seconds: a time-out in the normal
// forward ends by sending "<abort/>", the silent one still sends the goodbye, a reply cut inside a
// tag fails after the goodbye, and a close fails with no tail checked.
TEST_F(ForwardTest, TimeLimitsBrokenAndStalledRepliesEndTheForward) {
    const FailureCase cases[] = {
        {"no reply within the limit", "", false, RE_TIMED_OUT,
         "timeout waiting for response from re1", "<abort/>"},
        {"silent: a time-out still ends with a goodbye", "", true, RE_TIMED_OUT,
         "timeout waiting for response from re1", kGoodbye},
        {"a reply that stops in the middle of a tag", "<rpc-reply><output>a</output><outp", false,
         RE_FAILED, "error communicating with re1", kGoodbye},
        {"a reply cut off by a close", "close", false, RE_FAILED, "error communicating with re1",
         ""},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case, since told.front() must be the first report of this case.
        mgmt_report_clear();
        ScriptedPeer peer(RE_MGMT_PORT, {engine(c.after_command)});
        ASSERT_TRUE(peer.ok());
        char name[] = "re1";
        const auto start = Clock::now();
        const int rc = c.silent ? re_forward_command_silent(request("show"), name, "show", 0, 1)
                                : re_forward_command(request("show"), name, "show", 0, 1);
        EXPECT_EQ(rc, c.result);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
        const std::vector<std::string> told = reports();
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.front(), c.told) << ::testing::PrintToString(told);
        const std::string t = peer.transcripts().at(0);
        const std::string goodbye = c.goodbye;
        // std::min keeps substr in range when the transcript is shorter than the expected tail.
        EXPECT_EQ(t.substr(t.size() - std::min(t.size(), goodbye.size())), goodbye) << t;
        // Discards what the client was sent so it does not carry into the next case.
        client_heard();
    }
}

TEST_F(ForwardTest, NoConnectionGivesOne) {
    char name[] = "nosuch";
    // An engine name with no connection gives 1 from both the normal and the silent forward.
    EXPECT_EQ(re_forward_command(request("show"), name, "show", 0, 1), 1);
    EXPECT_EQ(re_forward_command_silent(request("show"), name, "show", 0, 1), 1);
}

TEST_F(ForwardTest, RebuiltCommandCarriesItsExtraWord) {
    // Two scripted engines, one for each re_build_fwd_cmd call, taken in order.
    ScriptedPeer peer(RE_MGMT_PORT, {engine(reply("")), engine(reply(""))});
    ASSERT_TRUE(peer.ok());
    char name[] = "re1";
    ddl_request *req = request("show version");
    ASSERT_EQ(cfgdb_request_add_arg(req, "detail", nullptr), 0);
    // The rebuilt command is the original text, its argument, then the extra word and a space;
    // with no extra word two spaces are left before the closing tag.
    EXPECT_EQ(re_build_fwd_cmd(req, name, 0, "no-forwarding", 5), 0);
    EXPECT_EQ(re_build_fwd_cmd(req, name, 0, nullptr, 5), 0);
    const std::vector<std::string> t = peer.transcripts();
    EXPECT_EQ(t.at(0), std::string("<rpc><command>show version detail no-forwarding </command>"
                                   "</rpc>\n") +
                           kGoodbye);
    EXPECT_EQ(t.at(1),
              std::string("<rpc><command>show version detail  </command></rpc>\n") + kGoodbye);
}

// Multi-chassis systems: the selection arguments decide where the command goes.
void use_profile(void (*f)(chassis_profile &)) {
    // Starts from chassis_profile_default, lets the caller change fields, then installs the
    // result.
    chassis_profile p;
    chassis_profile_default(&p);
    f(p);
    chassis_profile_set(&p);
}

// On the default profile the request is run locally: it returns 0, the command text keeps
// "all-chassis" and the client is sent nothing.
TEST_F(ForwardTest, PlainChassisRunsTheCommandItself) {
    ddl_request *req = request("show chassis");
    ASSERT_EQ(cfgdb_request_add_arg(req, "all-chassis", nullptr), 0);
    EXPECT_EQ(re_run_command(req, 1, 1, 0, 0, 5), 0);
    char text[128];
    ASSERT_EQ(ddl_build_original_command(req, text, sizeof text), 0);
    EXPECT_STREQ(text, "show chassis all-chassis");
    EXPECT_EQ(client_heard(), "");
}

// On a switch chassis, "scc-dont-forward" is removed together with "scc", leaving "show chassis
// lcc 1", while "no-forwarding" is removed on its own and "scc" stays.
TEST_F(ForwardTest, ArgumentsThatStopForwardingAreRemoved) {
    use_profile([](chassis_profile &p) { p.cp_switch_chassis = 1; });
    struct {
        const char *arg;
        const char *value;
        const char *left;
    } cases[] = {{"scc-dont-forward", nullptr, "show chassis lcc 1"},
                 {"no-forwarding", nullptr, "show chassis scc lcc 1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arg);
        ddl_request *req = request("show chassis");
        ASSERT_EQ(cfgdb_request_add_arg(req, "scc", nullptr), 0);
        ASSERT_EQ(cfgdb_request_add_arg(req, c.arg, c.value), 0);
        ASSERT_EQ(cfgdb_request_add_arg(req, "lcc", "1"), 0);
        EXPECT_EQ(re_run_command(req, 1, 1, 0, 0, 5), 0);
        char text[128];
        ASSERT_EQ(ddl_build_original_command(req, text, sizeof text), 0);
        EXPECT_STREQ(text, c.left);
    }
}

// A switch chassis reaches its line-card chassis over the internal bus.
int hook_ibus_gethostbyname(platform_hook_tlv *args) {
    // Writes into the address pointer passed in the hook arguments the same value given to
    // ibus_listen below, so looking up the line-card chassis reaches the scripted peer; a missing
    // pointer is ignored.
    auto *addr = static_cast<uint32_t *const *>(
        platform_hook_data_tlv_get(args, "addr", PLATFORM_HOOK_TYPE_PTR));
    if (addr != nullptr && *addr != nullptr) **addr = htonl(0x80000002u);
    return 0;
}

TEST_F(ForwardTest, LineCardChassisByNumber) {
    // Bit 2 of cp_lcc_present marks line-card chassis 2 as present, and bit 3 is clear.
    use_profile([](chassis_profile &p) {
        p.cp_switch_chassis = 1;
        p.cp_lcc_present = 1u << 2;
    });
    platform_hook_register("ui_hook_ibus_gethostbyname", hook_ibus_gethostbyname);
    ScriptedPeer peer(ScriptedPeer::Listener{ibus_listen(0x80000002u, RE_MGMT_PORT, 4)},
                      {engine(reply("<output>lcc2</output>"))});
    ASSERT_TRUE(peer.ok());
    ddl_request *req = request("show chassis");
    ASSERT_EQ(cfgdb_request_add_arg(req, "lcc", "2"), 0);
    // Forwarding to chassis 2 returns 1, sends the command without the "lcc 2" argument (two
    // spaces remain), and wraps the engine's output in a closed wrapper whose item is named
    // "lcc2-re0".
    EXPECT_EQ(re_run_command(req, 1, 0, 0, 0, 5), 1);
    EXPECT_EQ(peer.transcripts().at(0),
              std::string("<rpc><command>show chassis  </command></rpc>\n") + kGoodbye);
    EXPECT_EQ(client_heard(), "<multi-engine-results><multi-engine-item><item-name>lcc2-re0"
                              "</item-name><output>lcc2</output></multi-engine-item>"
                              "</multi-engine-results>");

    req = request("show chassis");
    ASSERT_EQ(cfgdb_request_add_arg(req, "lcc", "3"), 0);
    // Chassis 3 has no presence bit, so the call returns 1 with the single report "LCC 3 is not
    // reachable".
    EXPECT_EQ(re_run_command(req, 1, 0, 0, 0, 5), 1);
    EXPECT_EQ(reports(), std::vector<std::string>{"LCC 3 is not reachable"});
}

TEST_F(ForwardTest, MissingMemberIsNamedByTheKindOfSystem) {
    use_profile([](chassis_profile &p) {
        p.cp_virtual_chassis = 1;
        p.cp_vc_master = 1;
    });
    ddl_request *req = request("show interfaces");
    ASSERT_EQ(cfgdb_request_add_arg(req, "member", "4"), 0);
    // On a virtual-chassis master the missing member is reported as "VC Member 4".
    EXPECT_EQ(re_run_command(req, 1, 0, 0, 0, 5), 1);
    EXPECT_EQ(reports(), std::vector<std::string>{"VC Member 4 is not reachable"});
}

TEST_F(ForwardTest, SelectionArgumentsAreRead) {
    use_profile([](chassis_profile &p) {
        p.cp_switch_chassis = 1;
        p.cp_sfc = 1;
    });
    ddl_request *req = request("show");
    for (const char *a : {"all-chassis", "both-routing-engines", "no-forwarding", "all-members"})
        ASSERT_EQ(cfgdb_request_add_arg(req, a, nullptr), 0);
    ASSERT_EQ(cfgdb_request_add_arg(req, "lcc", "7"), 0);
    ASSERT_EQ(cfgdb_request_add_arg(req, "sfc", "1"), 0);
    ASSERT_EQ(cfgdb_request_add_arg(req, "member", "3"), 0);
    // Every output starts at -9 so the check shows each of the eight passed outputs was written;
    // v[8] is not passed.
    int v[9] = {-9, -9, -9, -9, -9, -9, -9, -9, -9};
    re_member_args m = {};
    re_get_mchassis_args(req, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &m);
    // With all four flags, "lcc 7", "sfc 1" and "member 3" given, the eight outputs read
    // 1,0,1,7,1,1,1,1, and the member fields record all-members and member 3.
    EXPECT_EQ(std::vector<int>(v, v + 8), (std::vector<int>{1, 0, 1, 7, 1, 1, 1, 1}));
    EXPECT_EQ(m.rm_all_members, 1);
    EXPECT_EQ(m.rm_member, 1);
    EXPECT_EQ(m.rm_member_number, 3);
    // Null for every output is accepted.
    re_get_mchassis_args(req, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);

    // On a switch chassis without cp_sfc, "scc" alone sets the sixth output to 1 and the seventh
    // to -1.
    chassis_profile_set(nullptr);  // a switch-card chassis without fabric names "scc"
    use_profile([](chassis_profile &p) { p.cp_switch_chassis = 1; });
    req = request("show");
    ASSERT_EQ(cfgdb_request_add_arg(req, "scc", nullptr), 0);
    int chassis = 0, number = 0;
    re_get_mchassis_args(req, nullptr, nullptr, nullptr, nullptr, nullptr, &chassis, &number,
                         nullptr, nullptr);
    EXPECT_EQ(chassis, 1);
    EXPECT_EQ(number, -1);
}

// One element of a reply captured into a file.
class StoreTagTest : public ForwardTest {
protected:
    // Each test gets a fresh directory from mkdtemp with path_ inside it, and no directory when
    // the base setup skipped.
    void SetUp() override {
        ForwardTest::SetUp();
        if (IsSkipped()) return;
        char dir[] = "/tmp/matelink-store-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/sys_info";
    }
    void TearDown() override {
        // Removes the directory and everything in it before the base teardown runs.
        if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
        ForwardTest::TearDown();
    }
    // Reads the whole file at path_; a missing file reads as "".
    std::string file() {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir_;
    std::string path_;
};

TEST_F(StoreTagTest, ContentOfTheElementIsWrittenOneTokenALine) {
    ScriptedPeer peer(RE_MGMT_PORT, {engine(reply("<system-information><host-name>re1"
                                                  "</host-name><os-version>1.2R3</os-version>"
                                                  "</system-information>"))});
    ASSERT_TRUE(peer.ok());
    char name[] = "re1";
    // Only the named element's text is written, one token per line, the file is created with mode
    // 0600, and the request is sent wrapped in rpc followed by a newline.
    EXPECT_EQ(re_store_tag_output_to_file(name, "<get-system-information/>", "os-version",
                                          path_.c_str(), 5),
              RE_DONE);
    EXPECT_EQ(file(), "1.2R3\n");
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(peer.transcripts().at(0), "<rpc><get-system-information/></rpc>\n");
}

TEST_F(StoreTagTest, NestedContentKeepsItsAttributes) {
    ScriptedPeer peer(RE_MGMT_PORT,
                      {engine(reply("<info><item kind=\"a\">x</item><flag/></info><after/>"))});
    ASSERT_TRUE(peer.ok());
    char name[] = "re1";
    // Inside the element, a start tag becomes a line with its attributes, text its own line, and
    // the end tag a line with the bare name; the empty "flag" gives one line and "<after/>"
    // outside the element is not written.
    EXPECT_EQ(re_store_tag_output_to_file(name, "<get-info/>", "info", path_.c_str(), 5), RE_DONE);
    EXPECT_EQ(file(), "item kind=\"a\"\nx\nitem\nflag\n");
}

TEST_F(StoreTagTest, LinkAtThePathIsNeverFollowed) {
    const std::string target = dir_ + "/precious";
    { std::ofstream(target) << "keep"; }
    // The path is a symbolic link to a file holding "keep"; the call must fail with that file's
    // content unchanged.
    ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
    char name[] = "re1";
    EXPECT_EQ(re_store_tag_output_to_file(name, "<get-system-information/>", "os-version",
                                          path_.c_str(), 5),
              RE_FAILED);
    std::ifstream in(target);
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "keep");
}

TEST_F(StoreTagTest, FailuresCloseTheSessionAndTheFile) {
    struct {
        const char *what;
        const char *after;
        int result;
        const char *last;  // what the engine received last
    } cases[] = {
        {"silent past the limit: the session is aborted", "", RE_TIMED_OUT, "<abort/>"},
        {"stopped inside a tag", "<rpc-reply><os-version>1.2</os-ver", RE_FAILED, "\n"},
        {"closed before the end", "close", RE_FAILED, "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer(RE_MGMT_PORT, {engine(c.after)});
        ASSERT_TRUE(peer.ok());
        char name[] = "re1";
        // With a one-second limit, silence ends with "<abort/>" sent to the engine, while a reply
        // cut inside a tag or closed early fails with the newline after the request as the last
        // thing sent.
        EXPECT_EQ(re_store_tag_output_to_file(name, "<get-system-information/>", "os-version",
                                              path_.c_str(), 1),
                  c.result);
        // The session ended: the engine's reading ended and the handler returned.
        const std::string t = peer.transcripts().at(0);
        const std::string last = c.last;
        EXPECT_EQ(t.substr(t.size() - last.size()), last) << t;
    }
    char name[] = "re1";
    // A null request or a null path fails with RE_FAILED.
    EXPECT_EQ(re_store_tag_output_to_file(name, nullptr, "os-version", path_.c_str(), 1),
              RE_FAILED);
    EXPECT_EQ(re_store_tag_output_to_file(name, "<x/>", "os-version", nullptr, 1), RE_FAILED);
}

}  // namespace
