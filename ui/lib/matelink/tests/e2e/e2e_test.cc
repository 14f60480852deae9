// This engine's connections to other engines played by the peer-engine simulator,
// for real: TCP on 127.0.0.N of a private network namespace, and one transport test
// across a veth pair between two named namespaces.
#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../session_pair.h"
#include "chassis.h"
#include "client_hooks.h"
#include "grapnel.h"
#include "matelink.h"
#include "mgdkit.h"
#include "mgmt_session.h"
#include "netns.h"
#include "peersim.h"
#include "peersim_process.h"
#include "simulator_fixture.h"
#include "streamkit.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Keeps its default text until main stores what netns::enter_private returned. "" means the tests
// can run.
std::string &skip_reason() {
    static std::string reason = "the test program did not enter its network namespace";
    return reason;
}

std::vector<std::string> reports() {
    std::vector<std::string> out;
    for (int i = 0; i < mgmt_report_count(); ++i) out.emplace_back(mgmt_report_text(i, nullptr));
    return out;
}

// Reads one reply: true when its end tag arrived. *tokens gets the tokens in a
// short form ("<output>", "text", "</output>"), *outputs the text of output elements
// (its lines arrive as separate tokens).
bool read_reply(mgmt_peer *s, std::vector<std::string> *tokens, std::string *outputs = nullptr) {
    std::string parent;
    bool after_text = false;
    for (;;) {
        int type = 0, options = 0;
        char *name = nullptr;
        // A 0 from the matcher means no further token came, because of end of input or the time
        // limit, so the reply is incomplete.
        if (xml_input_match(s, 0, &type, &name, nullptr, &options) == 0) return false;
        const std::string text = name ? name : "";
        // Only data whose latest open tag is "output" is collected. parent is a single tag, so any
        // nested open tag or close tag stops the collection.
        if (outputs && type == FBUF_XML_DATA && parent == "output") {
            *outputs += (after_text ? "\n" : "") + text;
        }
        after_text = type == FBUF_XML_DATA;
        switch (type) {
        case FBUF_XML_OPEN:
            tokens->push_back("<" + text + ">");
            parent = text;
            break;
        case FBUF_XML_CLOSE:
            tokens->push_back("</" + text + ">");
            // The reply ends only at the closing rpc-reply tag. Any other close clears parent.
            if (text == "rpc-reply") return true;
            parent.clear();
            break;
        case FBUF_XML_EMPTY_TAG:
            tokens->push_back("<" + text + "/>");
            break;
        case FBUF_XML_DATA:
            tokens->push_back(text);
            break;
        default:
            // Token types not listed here are kept by number so an unexpected token still shows in
            // the failure output.
            tokens->push_back("type " + std::to_string(type));
            break;
        }
    }
}

class MatelinkEndToEnd : public peertest::SimulatorFixture {
protected:
    void SetUp() override {
        if (!skip_reason().empty()) GTEST_SKIP() << skip_reason();
        peersim::clear_rcmd_log();
        // Engines get their own loopback addresses in a private root made from this template.
        ASSERT_NO_FATAL_FAILURE(set_up_simulator("/tmp/matelink-e2e-XXXXXX",
                                                 {{"re0", "127.0.0.1"}, {"re1", "127.0.0.2"}}));
    }
    void TearDown() override { tear_down_simulator(skip_reason().empty()); }

    // Number of places in the simulator's log that contain text.
    int log_count(const std::string &text) {
        const std::string log = sim_.log();
        int n = 0;
        // Scans the log from the start, moving past each match found.
        for (std::size_t at = log.find(text); at != std::string::npos;
             at = log.find(text, at + 1)) {
            ++n;
        }
        return n;
    }
};

TEST_F(MatelinkEndToEnd, ConnectsRunsACommandOnEachEngineAndSaysGoodbye) {
    // One empty script per engine, in the order re0, re1.
    start({"", ""});
    mgmt_peer *s0 = nullptr, *s1 = nullptr;
    ASSERT_EQ(re_connect(&s0, const_cast<char *>("re0")), RE_CONNECT_OK)
        << ::testing::PrintToString(reports());
    ASSERT_EQ(re_connect(&s1, const_cast<char *>("iri5:re1")), RE_CONNECT_OK)
        << ::testing::PrintToString(reports());
    EXPECT_STREQ(mgmt_peer_name(s1), "re1");

    for (mgmt_peer *s : {s0, s1}) {
        const std::string name = mgmt_peer_name(s);
        ASSERT_EQ(xml_send_rpc(s, XML_OPT_TAG, "command", nullptr, "%s", "show version"), 0);
        std::vector<std::string> tokens;
        std::string output;
        ASSERT_TRUE(read_reply(s, &tokens, &output)) << ::testing::PrintToString(tokens);
        EXPECT_EQ(output, "Hostname: " + name + "\nModel: peersim\nCorvo version: 1.0-sim");
        EXPECT_EQ(re_close(nullptr, s), 0);
    }
    EXPECT_TRUE(reports().empty()) << ::testing::PrintToString(reports());

    // Each engine saw the credentials, the command and the goodbye; re1 on the
    // internal-network port.
    for (const char *engine : {"re0", "re1"}) {
        SCOPED_TRACE(engine);
        // Waits for the goodbye to show up, since the engines write their transcripts on their own
        // schedule.
        const std::string t = wait_transcript(engine, "<request-end-session/>");
        EXPECT_EQ(t.rfind("<rpc><command>.set auth environment user \"", 0), 0u) << t;
        EXPECT_NE(t.find(" agent \"opsd\""), std::string::npos) << t;
        // Here every rpc, including the goodbye, ends with a newline.
        const std::string tail = "</command></rpc>\n<rpc><command>show version</command></rpc>\n"
                                 "<rpc><request-end-session/></rpc>\n";
        ASSERT_GE(t.size(), tail.size());
        EXPECT_EQ(t.substr(t.size() - tail.size()), tail);
    }
    // Each engine logged exactly one connection, and each of the two port lines appears exactly
    // once.
    EXPECT_EQ(log_count("re0: connection 1 from 127.0.0.1"), 1) << sim_.log();
    EXPECT_EQ(log_count("on port 38\n"), 1) << sim_.log();
    EXPECT_EQ(log_count("re1: connection 2 from"), 1) << sim_.log();
    EXPECT_EQ(log_count("on port 33190\n"), 1) << sim_.log();
}

TEST_F(MatelinkEndToEnd, ConnectAllKeepsTheConnectedEnginesTogether) {
    start({"", ""});
    // Four zeroed records for three names, so a null session always ends the list.
    re_conn array[4] = {};
    char names[3][RE_NAME_SIZE] = {"re0", "nosuch", "re1"};
    // "nosuch" fails and is skipped. re1 moves up into slot 1, and slot 2 stays empty.
    EXPECT_EQ(connect_all_re(array, &names[0][0], 3), 0);
    ASSERT_NE(array[0].rc_session, nullptr);
    ASSERT_NE(array[1].rc_session, nullptr);
    EXPECT_EQ(array[2].rc_session, nullptr);
    EXPECT_STREQ(mgmt_peer_name(array[0].rc_session), "re0");
    EXPECT_STREQ(mgmt_peer_name(array[1].rc_session), "re1");
    EXPECT_EQ(array[1].rc_connected, 1);
    const std::vector<std::string> r = reports();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back(), "Could not connect to re: nosuch");
    for (re_conn &rc : array) {
        if (rc.rc_session) {
            EXPECT_EQ(re_close(nullptr, rc.rc_session), 0);
        }
    }
    for (const char *engine : {"re0", "re1"}) {
        EXPECT_NE(wait_transcript(engine, "<request-end-session/>")
                      .find("<rpc><request-end-session/></rpc>\n"),
                  std::string::npos);
    }
}

TEST_F(MatelinkEndToEnd, RefusedOpeningExchangeIsRetriedOnce) {
    // re0 refuses only its first hello, while re1 refuses every hello.
    start({"hello refuse times 1\n", "hello refuse\n"});
    mgmt_peer *s = nullptr;
    EXPECT_EQ(re_connect(&s, const_cast<char *>("re0")), RE_CONNECT_OK)
        << ::testing::PrintToString(reports());
    EXPECT_EQ(log_count(" from 127.0.0.1 port "), 2) << sim_.log();  // refused, then accepted
    EXPECT_EQ(re_close(nullptr, s), 0);

    // Refused every time: the second refusal ends the connection attempts.
    mgmt_peer *t = nullptr;
    EXPECT_EQ(re_connect(&t, const_cast<char *>("re1")), RE_CONNECT_REFUSED);
    EXPECT_EQ(t, nullptr);
    const std::vector<std::string> r = reports();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back(), "communication error while exchanging credentials with re1");
    EXPECT_EQ(transcript("re1"), "");  // no request reached a refused engine
}

TEST_F(MatelinkEndToEnd, RefusedOpeningExchangeRetriesOverTheRemoteCommandService) {
    // true also installs the remote-command hook, so the second attempt can reach the simulator.
    ASSERT_EQ(peersim::register_client_hooks(true), "");
    start({"hello refuse times 1\n"});
    mgmt_peer *s = nullptr;
    ASSERT_EQ(re_connect_af(&s, const_cast<char *>("re0"), AF_INET, 2), RE_CONNECT_OK)
        << ::testing::PrintToString(reports());
    // The second attempt is the remote-command connection, in pass-through mode.
    EXPECT_EQ(peersim::rcmd_log(), (std::vector<std::string>{"re0: xml-mode pass-thru"}));
    EXPECT_EQ(log_count("remote command \"xml-mode pass-thru\""), 1) << sim_.log();
    ASSERT_EQ(xml_send_rpc(s, XML_OPT_TAG, "command", nullptr, "%s", "show chassis"), 0);
    std::vector<std::string> tokens;
    std::string output;
    ASSERT_TRUE(read_reply(s, &tokens, &output));
    EXPECT_EQ(output, "re0: show chassis");
    EXPECT_EQ(re_close(nullptr, s), 0);
    // A remote-command session carries no credentials request.
    EXPECT_EQ(wait_transcript("re0", "<request-end-session/>"),
              "<rpc><command>show chassis</command></rpc>\n"
              "<rpc><request-end-session/></rpc>\n");
}

// A switch chassis dials the internal bus first and the remote-command service second.
void be_switch_chassis() {
    chassis_profile p;
    chassis_profile_default(&p);
    p.cp_switch_chassis = 1;
    chassis_profile_set(&p);
}

// On a switch chassis the internal bus is tried first. Because it answers here, no remote command
// is run, and that session does carry credentials.
TEST_F(MatelinkEndToEnd, SwitchChassisTakesTheInternalBus) {
    ASSERT_EQ(peersim::register_client_hooks(true), "");
    be_switch_chassis();
    start({""});
    mgmt_peer *s = nullptr;
    ASSERT_EQ(re_connect_af(&s, const_cast<char *>("re0"), AF_INET, 2), RE_CONNECT_OK)
        << ::testing::PrintToString(reports());
    EXPECT_EQ(re_close(nullptr, s), 0);
    EXPECT_EQ(log_count("re0: connection 1 on the internal bus"), 1) << sim_.log();
    EXPECT_TRUE(peersim::rcmd_log().empty());
    EXPECT_NE(wait_transcript("re0", "<request-end-session/>").find(".set auth environment"),
              std::string::npos);
}

TEST_F(MatelinkEndToEnd, SwitchChassisFallsBackToTheRemoteCommandService) {
    ASSERT_EQ(peersim::register_client_hooks(true), "");
    be_switch_chassis();
    // With no bus port, the bus attempt fails, and the remote-command attempt uses plain
    // "xml-mode".
    config_.ibus_port = 0;  // nobody on the bus
    start({""});
    mgmt_peer *s = nullptr;
    ASSERT_EQ(re_connect_af(&s, const_cast<char *>("re0"), AF_INET, 2), RE_CONNECT_OK)
        << ::testing::PrintToString(reports());
    EXPECT_EQ(re_close(nullptr, s), 0);
    EXPECT_EQ(peersim::rcmd_log(), (std::vector<std::string>{"re0: xml-mode"}));
    EXPECT_EQ(log_count("remote command \"xml-mode\""), 1) << sim_.log();
    // The remote-command session carries no credentials request.
    EXPECT_EQ(wait_transcript("re0", "<request-end-session/>"),
              "<rpc><request-end-session/></rpc>\n");
}

TEST_F(MatelinkEndToEnd, SilentPeerEndsAtTheTimeLimitAndIsAborted) {
    start({"command ~\"slow\" hang\n"});
    mgmt_peer *s = nullptr;
    ASSERT_EQ(re_connect(&s, const_cast<char *>("re0")), RE_CONNECT_OK);
    // A 1 s read limit makes the hanging engine end the read quickly.
    mgmt_peer_set_stream_in_timeout(s, 1);
    ASSERT_EQ(xml_send_rpc(s, XML_OPT_TAG, "command", nullptr, "%s", "show slow"), 0);
    std::vector<std::string> tokens;
    const auto t0 = Clock::now();
    EXPECT_FALSE(read_reply(s, &tokens));
    const auto waited = Clock::now() - t0;
    // The lower bound shows the read waited for the limit, and the upper bound shows it did not
    // wait much longer.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_TRUE(tokens.empty()) << ::testing::PrintToString(tokens);
    // An abandoned session is ended with an abort, not a goodbye.
    s->mp_state = MGMT_PEER_STATE_ABANDONED;
    EXPECT_EQ(re_close(nullptr, s), 0);
    const std::string t = wait_transcript("re0", "<abort/>");
    EXPECT_NE(t.find("<rpc><command>show slow</command></rpc>\n<abort/>\n"), std::string::npos)
        << t;
}

TEST_F(MatelinkEndToEnd, PeerClosingMidReplyEndsTheReadAtOnce) {
    // The reply is cut after 19 bytes and the connection is closed. That is exactly "<rpc-reply>"
    // (11) plus "<output>" (8), the two tokens expected below.
    start({"command ~\"show x\" cut 19 close\n"});
    mgmt_peer *s = nullptr;
    ASSERT_EQ(re_connect(&s, const_cast<char *>("re0")), RE_CONNECT_OK);
    // The 30 s limit is far above the 5 s bound, so a quick return can only come from the end of
    // input.
    mgmt_peer_set_stream_in_timeout(s, 30);
    ASSERT_EQ(xml_send_rpc(s, XML_OPT_TAG, "command", nullptr, "%s", "show x"), 0);
    std::vector<std::string> tokens;
    const auto t0 = Clock::now();
    EXPECT_FALSE(read_reply(s, &tokens));
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));  // the end of input, not the limit
    EXPECT_EQ(tokens, (std::vector<std::string>{"<rpc-reply>", "<output>"}));
    re_close(nullptr, s);
}

TEST_F(MatelinkEndToEnd, LinkDownMidReplyOverVethIsATimeOut) {
    netns::VethPair pair;
    const std::string why = pair.create();
    // Only "Operation not supported" skips the test; any other failure to create the pair fails
    // it.
    if (why.find("Operation not supported") != std::string::npos) GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    // The engine lives in namespace 1 behind the link; this engine in namespace 0.
    // Its answer stops after the first output element and resumes 1.5 s later.
    start({"command reply \"<output>first</output><output>second</output>\" cut 33 resume 1500\n"},
          {pair.address(1)}, pair.ns_fd(1));
    // Points re0 at the engine's address across the link instead of loopback.
    peersim::set_engine_addresses({{"re0", pair.address(1)}});
    {
        // Connecting from namespace 0 makes the traffic cross the veth link. Leaving the scope
        // returns to the test's own namespace.
        netns::Enter inside(pair.ns_fd(0));
        ASSERT_EQ(inside.error(), "");
        mgmt_peer *s = nullptr;
        ASSERT_EQ(re_connect(&s, const_cast<char *>("re0")), RE_CONNECT_OK)
            << ::testing::PrintToString(reports());
        mgmt_peer_set_stream_in_timeout(s, 3);
        ASSERT_EQ(xml_send_rpc(s, XML_OPT_TAG, "command", nullptr, "%s", "show x"), 0);
        // The first part of the reply arrives ...
        std::vector<std::string> tokens;
        std::string parent;
        // Reads exactly the four tokens of the part sent before the cut. The close tag comes back
        // as its bare name.
        for (int i = 0; i < 4; ++i) {
            int type = 0, options = 0;
            char *name = nullptr;
            ASSERT_NE(xml_input_match(s, 0, &type, &name, nullptr, &options), 0);
            tokens.emplace_back(name ? name : "");
        }
        EXPECT_EQ(tokens, (std::vector<std::string>{"rpc-reply", "output", "first", "output"}));
        // ... then the link goes down under the rest.
        ASSERT_EQ(pair.set_link(1, false), "");
        const auto t0 = Clock::now();
        tokens.clear();
        EXPECT_FALSE(read_reply(s, &tokens)) << ::testing::PrintToString(tokens);
        const auto waited = Clock::now() - t0;
        // With the link down, the read ends only at the 3 s limit, and 2.9 s allows for timer
        // slack.
        EXPECT_GE(waited, std::chrono::milliseconds(2900));
        EXPECT_LT(waited, std::chrono::seconds(8));
        EXPECT_TRUE(tokens.empty()) << ::testing::PrintToString(tokens);
        s->mp_state = MGMT_PEER_STATE_ABANDONED;
        re_close(nullptr, s);  // the abort cannot cross the link either: nothing waits for it
    }
    // The simulator must still stop cleanly after its engine lost the link.
    EXPECT_EQ(sim_.stop(), 0) << sim_.log();
    pair.destroy();
}

// Scripts, packages, free space, reboots and ephemeral revisions against simulated
// engines: real archives, real copies into the engines' roots, real unpacking.
class PeerOperationsEndToEnd : public MatelinkEndToEnd {
protected:
    void SetUp() override {
        MatelinkEndToEnd::SetUp();
        // The base SetUp may skip, and then nothing here should be set up.
        if (IsSkipped()) return;
        mgdkit_progress_clear();
        progress_ = commit_progress_stream(nullptr);
        // Messages for the client go to the session pair, where client_.written() can read them.
        mgmt_client_set(client_.session());
        scripts_ = dir_ + "/local/scripts";
        // Each script holds its own relative path as its only line, so unpacked() can tell which
        // file landed where.
        for (const char *file : {"op/show-it.slax", "commit/check.slax", "lib/util/x.slax"}) {
            fs::create_directories(fs::path(scripts_ + "/" + file).parent_path());
            std::ofstream(scripts_ + "/" + file) << file << "\n";
        }
        // Maps each engine to its root directory, where copies land and archives are unpacked.
        peersim::set_engine_roots({{"re0", dir_ + "/re0"}, {"re1", dir_ + "/re1"}});
    }
    void TearDown() override {
        mgmt_client_set(nullptr);
        commit_progress_stream_free(progress_);
        MatelinkEndToEnd::TearDown();
    }
    std::vector<std::string> progress() {
        std::vector<std::string> out;
        for (int i = 0; i < mgdkit_progress_count(); ++i) out.emplace_back(mgdkit_progress_text(i));
        return out;
    }
    // Connects re0 and re1 into array (3 records).
    void connect_both(re_conn *array) {
        char names[2][RE_NAME_SIZE] = {"re0", "re1"};
        // Two names into three zeroed records, so a null session ends the list for close_all.
        ASSERT_EQ(connect_all_re(array, &names[0][0], 2), 0);
        ASSERT_NE(array[1].rc_session, nullptr) << ::testing::PrintToString(reports());
    }
    void close_all(re_conn *array) {
        // Walks until the first null session, so sessions must sit packed at the front of the
        // array.
        for (int i = 0; array[i].rc_session != nullptr; ++i) re_close(nullptr, array[i].rc_session);
    }
    std::string archive_rpc() const {
        // The archive name includes this process's pid. The request asks for the archive to be
        // deleted after it is unpacked.
        return "<rpc><extract-file><source>/var/tmp/scripts_" + std::to_string(getpid()) +
               ".tgz</source><delete/><destination>/var/run/scripts</destination></extract-file>"
               "</rpc>";
    }
    // Returns the first line of a file unpacked on the engine, or "" when the file is missing.
    std::string unpacked(const std::string &engine, const std::string &file) const {
        std::ifstream in(dir_ + "/" + engine + "/var/run/scripts/" + file);
        std::string line;
        std::getline(in, line);
        return line;
    }

    peertest::SessionPair client_{"client"};
    void *progress_ = nullptr;
    std::string scripts_;
};

TEST_F(PeerOperationsEndToEnd, ScriptsArrivePackedAndAreUnpackedOnEveryEngine) {
    start({"", ""});
    re_conn array[3] = {};
    connect_both(array);
    re_push_options options = {RE_PUSH_CONNECTED, progress_, scripts_.c_str(), 0};
    EXPECT_EQ(push_all_scripts_to_other_re(client_.session(), scripts_.c_str(), array, 0, &options),
              0)
        << ::testing::PrintToString(reports());
    for (const char *engine : {"re0", "re1"}) {
        SCOPED_TRACE(engine);
        EXPECT_EQ(unpacked(engine, "op/show-it.slax"), "op/show-it.slax");
        EXPECT_EQ(unpacked(engine, "commit/check.slax"), "commit/check.slax");
        EXPECT_EQ(unpacked(engine, "lib/util/x.slax"), "lib/util/x.slax");
        // An empty /var/tmp shows the archive was deleted after unpacking.
        EXPECT_TRUE(fs::is_empty(dir_ + "/" + engine + "/var/tmp")) << "the archive stays";
        EXPECT_NE(transcript(engine).find(archive_rpc()), std::string::npos);
    }
    EXPECT_EQ(progress(), (std::vector<std::string>{"started pushing scripts to re0",
                                                    "finished pushing scripts to re0",
                                                    "started pushing scripts to re1",
                                                    "finished pushing scripts to re1"}));
    EXPECT_TRUE(reports().empty()) << ::testing::PrintToString(reports());
    // rc_failed is kept for each engine, so a sum of 0 means no engine failed.
    EXPECT_EQ(array[0].rc_failed + array[1].rc_failed, 0);
    close_all(array);  // the caller's sessions are still open
}

TEST_F(PeerOperationsEndToEnd, OneEnginesFailedUnpackingIsTheResult) {
    start({"extract-file error \"no space left on device\"", ""});
    re_conn array[3] = {};
    connect_both(array);
    re_push_options options = {RE_PUSH_ALL, progress_, scripts_.c_str(), 0};
    // The result is 1 because one engine failed, even though the other succeeded.
    EXPECT_EQ(push_all_scripts_to_other_re(client_.session(), scripts_.c_str(), array, 0, &options),
              1);
    // The later engine's success does not hide the earlier one's failure.
    EXPECT_EQ(unpacked("re1", "op/show-it.slax"), "op/show-it.slax");
    EXPECT_EQ(array[0].rc_failed, 1);
    EXPECT_EQ(array[1].rc_failed, 0);
    // The engine's error text is passed on to the client.
    EXPECT_NE(client_.written().find("no space left on device"), std::string::npos);
    close_all(array);
}

TEST_F(PeerOperationsEndToEnd, FailedCopyStopsThePushAtThatEngine) {
    start({"", ""});
    // Only re1 has a root, so copying the archive to re0 fails.
    peersim::set_engine_roots({{"re1", dir_ + "/re1"}});  // re0 cannot be copied to
    re_conn array[3] = {};
    connect_both(array);
    re_push_options options = {RE_PUSH_CONNECTED, progress_, scripts_.c_str(), 0};
    EXPECT_EQ(push_all_scripts_to_other_re(client_.session(), scripts_.c_str(), array, 0, &options),
              1);
    EXPECT_EQ(progress(), (std::vector<std::string>{"started pushing scripts to re0",
                                                    "failed to push scripts to re0"}));
    EXPECT_EQ(reports(), std::vector<std::string>{"Unable to copy scripts to re: re0"});
    EXPECT_EQ(array[0].rc_failed, 1);
    // The push stopped at re0, so re1 never received an extract request.
    EXPECT_EQ(transcript("re1").find("extract-file"), std::string::npos);
    // The failed engine's session is still the caller's to close.
    EXPECT_EQ(re_close(nullptr, array[0].rc_session), 0);
    // Moves re1's session into slot 0 so that close_all, which stops at the first null session,
    // still reaches it after re0 was closed above.
    array[0].rc_session = array[1].rc_session;
    array[1].rc_session = nullptr;
    close_all(array);
}

// Names that tar would read as options in its list ("-C" changes its folder) are
// packed as the files they are.
TEST_F(PeerOperationsEndToEnd, ScriptNamesThatLookLikeOptionsArePackedAsFiles) {
    start({"", ""});
    const std::string flat = dir_ + "/local/flat";
    fs::create_directories(flat);
    for (const char *name : {"-C", "--checkpoint=1", "plain.slax"})
        std::ofstream(flat + "/" + name) << name << "\n";
    re_conn array[3] = {};
    connect_both(array);
    re_push_options options = {RE_PUSH_CONNECTED, progress_, flat.c_str(), 0};
    EXPECT_EQ(push_all_scripts_to_other_re(client_.session(), flat.c_str(), array, 0, &options), 0)
        << ::testing::PrintToString(reports());
    for (const char *name : {"-C", "--checkpoint=1", "plain.slax"})
        EXPECT_EQ(unpacked("re1", name), name);
    close_all(array);
}

int hook_names(platform_hook_tlv *args) {
    // Fills both name buffers the hook is given, so the library takes itself to be re0 and the
    // other engine to be re1.
    for (const auto &[field, value] :
         {std::pair{"my_full_name", "re0"}, std::pair{"other_full_name", "re1"}}) {
        auto *buf = static_cast<char *const *>(
            platform_hook_data_tlv_get(args, field, PLATFORM_HOOK_TYPE_PTR));
        if (buf != nullptr && *buf != nullptr) std::strcpy(*buf, value);
    }
    return 0;
}

TEST_F(PeerOperationsEndToEnd, WithoutAnArrayTheOtherEngineIsConnectedAndLetGo) {
    platform_hook_register("get_current_nodename", hook_names);
    start({"", ""});
    re_push_options options = {RE_PUSH_CONNECTED, progress_, scripts_.c_str(), 1};
    EXPECT_EQ(
        push_all_scripts_to_other_re(client_.session(), scripts_.c_str(), nullptr, 0, &options), 0)
        << ::testing::PrintToString(reports());
    // With the base as destination the scripts land where they came from, on re1.
    std::ifstream in(dir_ + "/re1" + scripts_ + "/op/show-it.slax");
    std::string line;
    EXPECT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "op/show-it.slax");
    // re0 is this engine, so it was never contacted. re1 was connected for the push and let go
    // with a goodbye.
    EXPECT_EQ(transcript("re0"), "");
    const std::string t = wait_transcript("re1", "<request-end-session/>");
    EXPECT_NE(t.find("<rpc><request-end-session/></rpc>"), std::string::npos) << t;
}

TEST_F(PeerOperationsEndToEnd, RebootRequestReachesTheEngine) {
    start({"", ""});
    // The login name is sent to the engine in a set-login-name request before the reboot.
    cs_client_data.cc_login = "ops";
    EXPECT_EQ(re_reboot_halt(client_.session(), const_cast<char *>("re1"), 0, 0, nullptr, "5",
                             "maintenance & more", 0, nullptr, nullptr, 0, 1, nullptr),
              0)
        << ::testing::PrintToString(reports());
    EXPECT_EQ(client_.written(), "Rebooting re1");
    std::ifstream in(dir_ + "/re1/var/run/shutdown");
    std::string line;
    EXPECT_TRUE(std::getline(in, line));
    // The message, ampersand included, reaches the engine unchanged after passing through XML.
    EXPECT_EQ(line, "request-reboot no-forwarding in=5 message=maintenance & more");
    EXPECT_NE(
        transcript("re1").find("<rpc><set-login-name><name>ops</name></set-login-name></rpc>"),
        std::string::npos);
}

TEST_F(PeerOperationsEndToEnd, PackageAddResultAndFreeSpace) {
    start({"", ""});
    fs::create_directories(dir_ + "/re1/var/tmp");
    std::ofstream(dir_ + "/re1/var/tmp/os-2.tgz") << "package\n";
    mgmt_peer *s = nullptr;
    ASSERT_EQ(re_connect(&s, const_cast<char *>("re1")), RE_CONNECT_OK);
    ASSERT_EQ(re_package_add_send(s, "/var/tmp/os-2.tgz", 0, 0), 0);
    // Adding the package that exists succeeds, while verifying a missing one returns 1.
    EXPECT_EQ(re_package_read_reply(client_.session(), s), 0);
    ASSERT_EQ(re_package_verify_send(s, "/var/tmp/missing.tgz"), 0);
    EXPECT_EQ(re_package_read_reply(client_.session(), s), 1);
    std::ifstream in(dir_ + "/re1/var/db/packages");
    std::string line;
    EXPECT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "/var/tmp/os-2.tgz");

    long long size = 0;
    EXPECT_EQ(re_disk_usage(client_.session(), s, "/var/tmp/", &size), 0);
    // The size is filled in through the pointer, and 0 is the call's result.
    EXPECT_EQ(size, 1048576);
    re_close(nullptr, s);
}

TEST_F(PeerOperationsEndToEnd, EphemeralRevisionOfTheEngine) {
    start({"", ""});
    mgmt_peer *s = nullptr;
    ASSERT_EQ(re_connect(&s, const_cast<char *>("re1")), RE_CONNECT_OK);
    char *revision = nullptr, *version = nullptr;
    EXPECT_EQ(re_get_ephemeral_commit_revision(client_.session(), s, "eph1", &revision, &version),
              0);
    EXPECT_STREQ(revision, "eph1-0");
    EXPECT_STREQ(version, "1.0-sim");
    // Both strings belong to the caller once returned, and are released with free.
    std::free(revision);
    std::free(version);
    // The first call names no file and lands in /var/tmp/ephemeral-eph1. The second names a file
    // whose path holds a space and an ampersand.
    EXPECT_EQ(get_ephemeral_configuration_from_re(client_.session(), s, "eph1", 1, nullptr), 0);
    EXPECT_EQ(get_ephemeral_configuration_from_re(client_.session(), s, "eph1", 0,
                                                  "/var/tmp/eph1 & co.conf"),
              0);
    re_close(nullptr, s);
    for (const char *file : {"/var/tmp/ephemeral-eph1", "/var/tmp/eph1 & co.conf"}) {
        std::ifstream in(dir_ + "/re1" + file);
        std::string line;
        EXPECT_TRUE(std::getline(in, line)) << file;
        EXPECT_EQ(line, "# ephemeral instance eph1, revision eph1-0");
    }
    // The first request carries an empty local-file-path element.
    EXPECT_NE(transcript("re1").find("<instance-name>eph1</instance-name> "
                                     "<local-file-path></local-file-path>"),
              std::string::npos);
}

}  // namespace

int main(int argc, char **argv) {
    // Entering the namespace happens before any test runs. What it returns becomes the skip reason
    // for every fixture test.
    skip_reason() = netns::enter_private();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
