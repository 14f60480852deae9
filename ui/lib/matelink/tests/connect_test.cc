// Connections to another engine played by an in-process peer: the exact text of
// the opening exchange, the credentials and the goodbye, the transports and
// their retries, refusals, time-outs and broken connections.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "chassis.h"
#include "grapnel.h"
#include "ibus.h"
#include "matelink.h"
#include "mgmt_session.h"
#include "scripted_peer.h"

namespace {

using peertest::ScriptedPeer;

std::map<std::string, uint32_t> g_addresses;  // engine name -> IPv4 address, network order
int g_iri_sockets = 0;
int g_ibus_lookups = 0;
std::vector<std::string> g_rcmd_commands;

// Counts each call, then hands back a real, unconnected TCP socket, so every internal attempt
// makes a genuine connect to whatever listens on loopback. The count lets tests tell internal
// attempts from bus and remote-command ones.
int hook_iri_socket(platform_hook_tlv *) {
    ++g_iri_sockets;
    return socket(AF_INET, SOCK_STREAM, 0);
}

// Reads the "re_name" field as a pointer to a C string and returns that name's address from
// g_addresses, still in network order and cast to int. A missing field, a null name or a name not
// in the table gives 0.
int hook_re_address(platform_hook_tlv *args) {
    auto *name = static_cast<const char *const *>(
        platform_hook_data_tlv_get(args, "re_name", PLATFORM_HOOK_TYPE_OPAQUE));
    if (name == nullptr || *name == nullptr) return 0;
    auto it = g_addresses.find(*name);
    return it == g_addresses.end() ? 0 : static_cast<int>(it->second);
}

// Counts each internal-bus lookup and writes the fixed bus address into the caller's buffer.
// ConnectsOverTheInternalBus listens on that same 0x80000002 address, so a bus connection made
// through this hook lands on its listener.
int hook_ibus_gethostbyname(platform_hook_tlv *args) {
    ++g_ibus_lookups;
    auto *addr = static_cast<uint32_t *const *>(
        platform_hook_data_tlv_get(args, "addr", PLATFORM_HOOK_TYPE_PTR));
    if (addr != nullptr && *addr != nullptr) **addr = htonl(0x80000002u);  // 128.0.0.2
    return 0;
}

// Records each remote command, or "" when the field is absent, and fails every call. Every
// remote-command attempt therefore counts as a connection that could not be made, and
// g_rcmd_commands shows which command string each attempt used.
int hook_rcmd(platform_hook_tlv *args) {
    auto *cmd = static_cast<const char *const *>(
        platform_hook_data_tlv_get(args, "cmd", PLATFORM_HOOK_TYPE_STRING));
    g_rcmd_commands.push_back(cmd != nullptr && *cmd != nullptr ? *cmd : "");
    // errno is set before returning so the library sees the same error as a refused TCP connect.
    errno = ECONNREFUSED;
    return -1;
}

// Returns the newest report's text, or "" when there is none. When kind is given it receives that
// report's kind; with no reports it is left as the caller set it.
std::string last_report(int *kind = nullptr) {
    const int n = mgmt_report_count();
    const char *text = n > 0 ? mgmt_report_text(n - 1, kind) : nullptr;
    return text != nullptr ? text : "";
}

// All report texts, oldest first, so a test can check both their order and their count.
std::vector<std::string> reports() {
    std::vector<std::string> out;
    for (int i = 0; i < mgmt_report_count(); ++i) out.emplace_back(mgmt_report_text(i, nullptr));
    return out;
}

// Makes the plain chassis, changed by f, the process's profile.
void use_profile(void (*f)(chassis_profile &)) {
    chassis_profile p;
    chassis_profile_default(&p);
    f(p);
    // The profile stays in force for the rest of the test; reset_state's
    // chassis_profile_set(nullptr) puts back the plain chassis at the next SetUp.
    chassis_profile_set(&p);
}

// Every test starts from a plain chassis with no reports and peer mode off.
void reset_state() {
    chassis_profile_set(nullptr);
    mgmt_report_clear();
    // Clears the client fields that single tests set, such as cc_abort and cc_rcmd_user, so one
    // test's flag cannot change how the next one closes or connects.
    cs_client_data = cs_client{};
    g_iri_sockets = 0;
    g_ibus_lookups = 0;
    g_rcmd_commands.clear();
    // Only re1 is known to hook_re_address. "nowhere", "node1" and any other name resolve to 0.
    g_addresses = {{"re1", htonl(INADDR_LOOPBACK)}};
    // Hooks are registered again for every test because some tests replace one of them, for
    // example the remote-command hook.
    platform_hook_register("iri_socket", hook_iri_socket);
    platform_hook_register("re_address", hook_re_address);
    platform_hook_register("ui_hook_ibus_gethostbyname", hook_ibus_gethostbyname);
    platform_hook_register("ui_hook_rcmd_rt", hook_rcmd);
}

class ConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A non-empty answer says why the tests cannot run here, and the test is skipped before
        // any state changes.
        const std::string why = peertest::enter_private_net();
        if (!why.empty()) GTEST_SKIP() << why;
        // With SIGPIPE ignored, writing to a peer that has closed returns an error instead of
        // killing the test process.
        signal(SIGPIPE, SIG_IGN);
        reset_state();
    }
    void TearDown() override {
        EXPECT_EQ(mgmt_peer_methods_installed(), 0) << "peer mode left on";
        EXPECT_EQ(mgmt_report_in_peer_mode(), 0) << "a report went out in peer mode";
    }
};

// Built from this host's name because the library puts the local host name into its hello. The
// expected bytes include the trailing newline.
std::string expected_hello() {
    char host[256];
    gethostname(host, sizeof host);
    return std::string("<?xml version=\"1.0\" encoding=\"us-ascii\"?>\n<session-hello host=\"") +
           host + "\" version=\"1\"/>\n";
}

TEST_F(ConnectTest, SpeaksTheOpeningExchangeCredentialsAndGoodbye) {
    ScriptedPeer peer(RE_MGMT_PORT, {peertest::accept_session});
    ASSERT_TRUE(peer.ok());
    mgmt_peer *s = nullptr;
    ASSERT_EQ(re_connect_af(&s, const_cast<char *>("re1"), AF_INET, 2), RE_CONNECT_OK)
        << last_report();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(mgmt_peer_name(s), "re1");
    EXPECT_EQ(mgmt_peer_methods_installed(), 0);
    EXPECT_EQ(re_close(nullptr, s), 0);

    // One connection was made, so the peer holds exactly one transcript. It holds hello,
    // credentials and goodbye in that order.
    const auto t = peer.transcripts();
    ASSERT_EQ(t.size(), 1u);
    const std::string &got = t[0];
    // The credentials carry the login name of the real user id, so the expectation is built the
    // same way.
    const passwd *pw = getpwuid(getuid());
    const std::string env_start =
        expected_hello() + "<rpc><command>.set auth environment user \"" + pw->pw_name + "\"";
    EXPECT_EQ(got.substr(0, env_start.size()), env_start);
    EXPECT_NE(got.find(" agent \"opsd\""), std::string::npos);
    // The environment ends with this process's pid and ppid, and the goodbye follows at once with
    // no newline after it.
    const std::string tail = " pid " + std::to_string(getpid()) + " ppid " +
                             std::to_string(getppid()) +
                             "</command></rpc>\n<rpc><request-end-session/></rpc>";
    ASSERT_GE(got.size(), tail.size());
    EXPECT_EQ(got.substr(got.size() - tail.size()), tail);
    // A successful connection and close must report nothing at all.
    EXPECT_TRUE(reports().empty());
}

TEST_F(ConnectTest, StoredEnvironmentIsSentEscapedAndNeverReported) {
    ScriptedPeer peer(RE_MGMT_PORT, {peertest::accept_session});
    ASSERT_TRUE(peer.ok());
    // A stored environment replaces the built-in one. The check below shows that < and & are
    // escaped, while quotes are sent as they are.
    set_auth_env(" user \"a<b&c\" secret \"s3cr3t\"");
    mgmt_peer *s = nullptr;
    ASSERT_EQ(re_connect_af(&s, const_cast<char *>("re1"), AF_INET, 2), RE_CONNECT_OK);
    re_close(nullptr, s);
    // Cleared at once so later tests send the built-in environment again.
    clear_auth_env();
    const auto t = peer.transcripts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_NE(t[0].find("<rpc><command>.set auth environment user \"a&lt;b&amp;c\" secret "
                        "\"s3cr3t\"</command></rpc>\n"),
              std::string::npos)
        << t[0];
    // The secret value must not appear in any report, on success or on failure.
    for (const std::string &r : reports()) EXPECT_EQ(r.find("s3cr3t"), std::string::npos);
}

TEST_F(ConnectTest, Iri5NameIsDialledOnItsPortAndNamedWithoutPrefix) {
    // The peer listens only on the iri5 port, so a successful connect proves the prefixed name was
    // dialled there.
    ScriptedPeer peer(RE_IRI5_PORT, {peertest::accept_session});
    ASSERT_TRUE(peer.ok());
    mgmt_peer *s = nullptr;
    ASSERT_EQ(re_connect_af(&s, const_cast<char *>("iri5:re1"), AF_INET, 2), RE_CONNECT_OK)
        << last_report();
    EXPECT_STREQ(mgmt_peer_name(s), "re1");
    re_close(nullptr, s);
}

TEST_F(ConnectTest, RefusedExchangeRetriesOnceInPassThruModeThenGives4) {
    // Attempt 1 (internal) is refused; attempt 2 is a remote command in pass-thru
    // mode; attempt 3 (internal, the same port as the first) is refused again.
    ScriptedPeer peer(RE_MGMT_PORT, {peertest::refuse_session, peertest::refuse_session});
    ASSERT_TRUE(peer.ok());
    // Starts as a non-null value so the test can show that a failed connect writes nullptr into
    // it.
    mgmt_peer *s = reinterpret_cast<mgmt_peer *>(1);
    EXPECT_EQ(re_connect_af(&s, const_cast<char *>("re1"), AF_INET, 2), RE_CONNECT_REFUSED);
    EXPECT_EQ(s, nullptr);
    // The only remote command is the pass-thru one, sent after the first exchange was refused.
    EXPECT_EQ(g_rcmd_commands, std::vector<std::string>{"xml-mode pass-thru"});
    EXPECT_EQ(last_report(), "communication error while exchanging credentials with re1");
    // Attempts 1 and 3 reached the peer and were refused. Attempt 2 went through hook_rcmd and
    // never touched the socket.
    EXPECT_EQ(peer.transcripts().size(), 2u);
}

TEST_F(ConnectTest, RefusedExchangeOfIri5EngineRetriesOnItsOwnPort) {
    ScriptedPeer peer(RE_IRI5_PORT, {peertest::refuse_session, peertest::accept_session});
    ASSERT_TRUE(peer.ok());
    mgmt_peer *s = nullptr;
    EXPECT_EQ(re_connect_af(&s, const_cast<char *>("iri5:re1"), AF_INET, 2), RE_CONNECT_OK)
        << last_report();
    re_close(nullptr, s);
}

TEST_F(ConnectTest, NothingListeningGives2WithTheConnectError) {
    mgmt_peer *s = nullptr;
    EXPECT_EQ(re_connect_af(&s, const_cast<char *>("re1"), AF_INET, 2), RE_CONNECT_NO_CONNECTION);
    // Here nothing refused an exchange, so every attempt failed at connect time and the retries
    // run their full course.
    EXPECT_EQ(g_iri_sockets, 3);  // attempts 1, 3 and 5
    // Both remote-command attempts use plain "xml-mode". A refused exchange leads to "xml-mode
    // pass-thru" instead.
    EXPECT_EQ(g_rcmd_commands, (std::vector<std::string>{"xml-mode", "xml-mode"}));
    int kind = 0;
    EXPECT_EQ(last_report(&kind), "Could not connect to re1 : Connection refused");
    EXPECT_EQ(kind, MGMT_REPORT_ERROR);
}

TEST_F(ConnectTest, ReportSelectsHowFailuresAreTold) {
    struct Case {
        const char *name;
        int report;
        int result;
        int kind;  // 0: nothing told
        const char *text;
    } cases[] = {
        {"", 0, RE_CONNECT_BAD_NAME, 0, nullptr},
        {"", 1, RE_CONNECT_BAD_NAME, MGMT_REPORT_WARNING, "invalid re name"},
        {"", 2, RE_CONNECT_BAD_NAME, MGMT_REPORT_ERROR, "invalid re name"},
        {"unknown", 2, RE_CONNECT_BAD_NAME, 0, nullptr},
        {"nowhere", 0, RE_CONNECT_NO_CONNECTION, 0, nullptr},
        {"nowhere", 1, RE_CONNECT_NO_CONNECTION, MGMT_REPORT_WARNING,
         "Could not connect to nowhere : Connection refused"},
    };
    // report chooses how failures are told: at 0 nothing, at 1 a warning, at 2 an error. The name
    // "unknown" is rejected as a bad name and stays silent even at 2, while "nowhere" fails like
    // an unreachable engine.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " report " + std::to_string(c.report));
        // Cleared for each case so the count and the last report belong to this case alone.
        mgmt_report_clear();
        mgmt_peer *s = nullptr;
        EXPECT_EQ(re_connect_af(&s, const_cast<char *>(c.name), AF_INET, c.report), c.result);
        if (c.kind == 0) {
            EXPECT_EQ(mgmt_report_count(), 0);
        } else {
            int kind = 0;
            EXPECT_EQ(last_report(&kind), c.text);
            EXPECT_EQ(kind, c.kind);
        }
    }
}

TEST_F(ConnectTest, SwitchChassisAlternatesInternalBusAndRemoteCommand) {
    use_profile([](chassis_profile &p) { p.cp_switch_chassis = 1; });
    mgmt_peer *s = nullptr;
    EXPECT_EQ(re_connect_af(&s, const_cast<char *>("re1"), AF_INET, 2), RE_CONNECT_NO_CONNECTION);
    // On a switch chassis, attempts 1, 3 and 5 go over the internal bus and 2 and 4 are remote
    // commands. No internal-network socket is ever made.
    EXPECT_EQ(g_ibus_lookups, 3);  // attempts 1, 3 and 5
    EXPECT_EQ(g_rcmd_commands.size(), 2u);
    EXPECT_EQ(g_iri_sockets, 0);
}

TEST_F(ConnectTest, NodeVirtualizedPlatformMakesExactlyOneAttempt) {
    use_profile([](chassis_profile &p) { p.cp_node_virt = 1; });
    mgmt_peer *s = nullptr;
    // A node-virtualized platform makes one internal attempt with no bus lookup and no remote
    // command.
    EXPECT_EQ(re_connect_af(&s, const_cast<char *>("re1"), AF_INET, 2), RE_CONNECT_NO_CONNECTION);
    EXPECT_EQ(g_iri_sockets, 1);
    EXPECT_EQ(g_ibus_lookups, 0);
    EXPECT_TRUE(g_rcmd_commands.empty());
}

TEST_F(ConnectTest, ConnectsOverTheInternalBus) {
    use_profile([](chassis_profile &p) { p.cp_cluster = 1; });  // clusters take the internal bus
    // Listens on the same address that hook_ibus_gethostbyname hands out, with a backlog of 4.
    const int listener = ibus_listen(0x80000002u, RE_MGMT_PORT, 4);
    ASSERT_GE(listener, 0) << std::strerror(errno);
    std::string received;
    // Accepts one connection and plays an accepting engine into received. If accept fails the
    // thread returns, so join cannot hang.
    std::thread engine([&] {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        peertest::accept_session(fd, received);
        close(fd);
    });
    mgmt_peer *s = nullptr;
    EXPECT_EQ(re_connect_af(&s, const_cast<char *>("node1"), AF_INET, 2), RE_CONNECT_OK)
        << last_report();
    re_close(nullptr, s);
    // Joined before received is read, so the thread's writes are complete and are not read while
    // it runs.
    engine.join();
    close(listener);
    EXPECT_EQ(received.substr(0, expected_hello().size()), expected_hello());
}

TEST_F(ConnectTest, SilentListenerTimesOutWithinTheConnectLimit) {
    use_profile(
        [](chassis_profile &p) { p.cp_node_virt = 1; });  // one attempt: one connect time limit
    // A listener whose accept queue is full drops further connection requests.
    ScriptedPeer peer(RE_MGMT_PORT, {}, 0);
    ASSERT_TRUE(peer.ok());
    std::vector<int> fillers;
    // Four non-blocking connects fill the accept queue, and none of them is ever accepted.
    for (int i = 0; i < 4; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(RE_MGMT_PORT);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        fillers.push_back(fd);
    }
    // Gives the filler connections time to settle before the real connect is tried.
    usleep(100 * 1000);
    mgmt_peer *s = nullptr;
    EXPECT_EQ(re_connect_af(&s, const_cast<char *>("re1"), AF_INET, 2), RE_CONNECT_NO_CONNECTION);
    // With the queue full the connect gets no answer, so the one attempt ends at the time limit
    // rather than with a refusal.
    EXPECT_EQ(last_report(), "Could not connect to re1 : Connection timed out");
    for (int fd : fillers) close(fd);
}

TEST_F(ConnectTest, ConnectAllKeepsTheArrayWithoutGaps) {
    ScriptedPeer peer(RE_MGMT_PORT, {peertest::accept_session});
    ASSERT_TRUE(peer.ok());
    char names[2][RE_NAME_SIZE] = {"nowhere", "re1"};
    // Three zeroed records for two names, so at least one record always keeps a null session after
    // the used ones.
    re_conn array[3] = {};
    // "nowhere" fails and is skipped. re1 then takes slot 0, so connected sessions stay packed at
    // the front and slot 1 stays empty.
    EXPECT_EQ(connect_all_re(array, names[0], 2), 0);
    ASSERT_NE(array[0].rc_session, nullptr);
    EXPECT_STREQ(mgmt_peer_name(array[0].rc_session), "re1");
    EXPECT_EQ(array[0].rc_connected, 1);
    EXPECT_EQ(array[1].rc_session, nullptr);
    EXPECT_EQ(last_report(), "Could not connect to re: nowhere");
    re_close(nullptr, array[0].rc_session);
}

re_conn *g_seen_array = nullptr;
// Records the array pointer the library passes and returns 7, so the test can see both the
// argument and that the hook's result is passed back.
int hook_get_re(platform_hook_tlv *args) {
    auto *p = static_cast<re_conn *const *>(
        platform_hook_data_tlv_get(args, "re_conn", PLATFORM_HOOK_TYPE_PTR));
    g_seen_array = p != nullptr ? *p : nullptr;
    return 7;
}

TEST_F(ConnectTest, GetAllWithoutAnOtherNameTellsUnknownAndAsksThePlatform) {
    platform_hook_register("get_re", hook_get_re);
    re_conn array[2] = {};
    // With no other-engine URL stored, get_all_re reports the engine as unknown and returns what
    // the platform hook returns.
    EXPECT_EQ(get_all_re(array), 7);
    EXPECT_EQ(g_seen_array, array);
    EXPECT_EQ(array[0].rc_session, nullptr);
    EXPECT_EQ(last_report(), "Could not connect to re: unknown");
}

// Sessions on a socket pair: the goodbye and a broken connection, no network needed.
class CloseTest : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        reset_state();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
        // The session reads from fds_[0] and writes through a duplicate of it, so its two streams
        // have separate descriptors. The test reads what the session sent from fds_[1].
        FILE *in = fdopen(fds_[0], "r");
        FILE *out = fdopen(dup(fds_[0]), "w");
        session_ = mgmt_peer_create(in, out, "re1", 0);
        ASSERT_NE(session_, nullptr);
    }
    void TearDown() override {
        // Only the test's end is closed here, since the session's side belongs to the session.
        close(fds_[1]);
        EXPECT_EQ(mgmt_peer_methods_installed(), 0);
        EXPECT_EQ(mgmt_report_in_peer_mode(), 0);
    }
    std::string read_other_end() {
        std::string got;
        peertest::read_to_end(fds_[1], got);
        return got;
    }
    int fds_[2] = {-1, -1};
    mgmt_peer *session_ = nullptr;
};

TEST_F(CloseTest, GoodbyeEndsTheSession) {
    EXPECT_EQ(re_close(nullptr, session_), 0);
    // A normal close sends only the goodbye.
    EXPECT_EQ(read_other_end(), "<rpc><request-end-session/></rpc>");
}

TEST_F(CloseTest, AbandonedSessionIsAborted) {
    // Marking the session abandoned makes re_close send an abort instead of the goodbye.
    session_->mp_state = MGMT_PEER_STATE_ABANDONED;
    EXPECT_EQ(re_close(nullptr, session_), 0);
    EXPECT_EQ(read_other_end(), "<abort/>");
}

TEST_F(CloseTest, ClientAbortAbortsThePeerToo) {
    // An abort on the client side ends the peer session with an abort too.
    cs_client_data.cc_abort = 1;
    EXPECT_EQ(re_close(nullptr, session_), 0);
    EXPECT_EQ(read_other_end(), "<abort/>");
}

TEST_F(CloseTest, BrokenConnectionIsToldOnceToTheClient) {
    // With the far end shut down, the goodbye cannot be written, so re_close returns 1 and tells
    // the client twice, in the order shown.
    shutdown(fds_[1], SHUT_RDWR);
    EXPECT_EQ(re_close(nullptr, session_), 1);
    EXPECT_EQ(reports(), (std::vector<std::string>{"Connection to re1 has been broken",
                                                   "error sending xml to re1"}));
    // SetUp ignored SIGPIPE, so finding SIG_IGN here shows re_close put back the disposition it
    // found.
    struct sigaction now = {};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << "the broken-pipe disposition was not restored";
}

TEST(IsIri5Target, RecognisesAndStripsThePrefix) {
    char text[] = "iri5:re1";
    char *name = text;
    // With 0 as the second argument the prefix is only recognised and the pointer is left alone.
    // With 1 the pointer is moved past "iri5:".
    EXPECT_EQ(is_iri5_target(&name, 0), 1);
    EXPECT_EQ(name, text);
    EXPECT_EQ(is_iri5_target(&name, 1), 1);
    EXPECT_STREQ(name, "re1");
    // After stripping, "re1" has no prefix, so it gives 0. A null name and a null pointer also
    // give 0.
    EXPECT_EQ(is_iri5_target(&name, 1), 0);
    char *null_name = nullptr;
    EXPECT_EQ(is_iri5_target(&null_name, 1), 0);
    EXPECT_EQ(is_iri5_target(nullptr, 1), 0);
}

TEST(Settings, PrivilegeUserAndEnvironmentAreCopies) {
    char user[] = "operator";
    // The first set returns the previous value, here null. Changing user afterwards does not
    // affect the stored copy.
    EXPECT_EQ(set_cmd_privilege_user(user), nullptr);
    user[0] = 'X';
    EXPECT_STREQ(get_cmd_privilege_user(), "operator");
    char *previous = set_cmd_privilege_user("admin");
    EXPECT_STREQ(previous, "operator");
    // Passing the saved previous value restores it, and passing nullptr clears the setting.
    clear_cmd_privilege_user(previous);  // back to the saved value
    EXPECT_STREQ(get_cmd_privilege_user(), "operator");
    clear_cmd_privilege_user(nullptr);
    EXPECT_EQ(get_cmd_privilege_user(), nullptr);

    const char *stored = set_auth_env(" user \"x\"");
    EXPECT_STREQ(get_auth_env(), " user \"x\"");
    // set_auth_env returns the very pointer that get_auth_env later hands out.
    EXPECT_EQ(get_auth_env(), stored);
    clear_auth_env();
    EXPECT_EQ(get_auth_env(), nullptr);
    // No other-engine URL is stored by default, and clearing when none is set is allowed.
    EXPECT_EQ(get_other_re_url(), nullptr);
    clear_other_re_url();
}

}  // namespace

namespace {

TEST(ConnectDeath, MissingOutputOrNameEndsTheProcess) {
    char name[] = "re1";
    mgmt_peer *s = nullptr;
    // A null output pointer or a null name fails an insist, and that ends the process. The pattern
    // accepts any line number.
    EXPECT_DEATH(re_connect_af(nullptr, name, 41, 2),
                 "ui/lib/matelink/other-re:re_connect_af:[0-9]+: insist 'other_re != NULL' failed");
    EXPECT_DEATH(re_connect_af(&s, nullptr, 41, 2),
                 "ui/lib/matelink/other-re:re_connect_af:[0-9]+: insist 're_name != NULL' failed");
}

TEST(RttiMethods, EachRecordKindGetsItsOwnMethods) {
    register_rtti_xml_methods();
    // After registration, each chooser maps a record to the method for its kind, which the chooser
    // reads from the record's leading kind field.
    xml_rtti_send_chooser_t send = xml_set_rtti_send_metod(nullptr);
    xml_rtti_get_chooser_t get = xml_set_rtti_get_method(nullptr);
    xml_rtti_eof_chooser_t eof = xml_set_rtti_eof_method(nullptr);
    ASSERT_NE(send, nullptr);
    ASSERT_NE(get, nullptr);
    ASSERT_NE(eof, nullptr);
    mgmt_sock sock = {MGMT_IF_CLIENT_SOCKET, nullptr, nullptr};
    mgmt_peer peer = {};
    peer.mp_kind = MGMT_IF_PEER;
    int other_kind = 7;
    EXPECT_EQ(send(&sock), ms_peer_send_line);
    EXPECT_EQ(get(&sock), mgmt_sock_get_xml);
    EXPECT_EQ(send(&peer), mgmt_peer_send_line);
    EXPECT_EQ(get(&peer), mgmt_peer_get_xml);
    EXPECT_EQ(eof(&peer), mgmt_peer_eof);
    // A record of any other kind gets no method.
    EXPECT_EQ(send(&other_kind), nullptr);
    EXPECT_EQ(eof(&other_kind), nullptr);

    // The end-of-input method of client socket records.
    xml_eof_method_t sock_eof = eof(&sock);
    ASSERT_NE(sock_eof, nullptr);
    errno = 0;
    // With a null record the socket end-of-input method returns 1 and sets EINVAL. A socket record
    // with no buffer fails an insist instead.
    EXPECT_EQ(sock_eof(nullptr), 1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_DEATH(sock_eof(&sock), "insist 'msp->ms_fbp != NULL' failed");
}

}  // namespace

namespace {

// Filled by hook_rcmd_to_peer so the test can check the user and address family passed to the
// remote command.
std::string g_rcmd_user;
int g_rcmd_af = -1;

// A remote-command connection that lands on the scripted peer's port.
int hook_rcmd_to_peer(platform_hook_tlv *args) {
    auto *user = static_cast<const char *const *>(
        platform_hook_data_tlv_get(args, "remuser", PLATFORM_HOOK_TYPE_STRING));
    auto *af = static_cast<const int32_t *>(
        platform_hook_data_tlv_get(args, "af", PLATFORM_HOOK_TYPE_INT32));
    g_rcmd_user = user != nullptr && *user != nullptr ? *user : "";
    g_rcmd_af = af != nullptr ? *af : -1;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(RE_MGMT_PORT);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads the hello, answers it and reads to the end: no environment comes on this path.
void hello_only(int fd, std::string &received) {
    // Gives up without replying if the hello never arrives, leaving whatever was read in received.
    if (!peertest::read_until(fd, received, "version=\"1\"/>\n")) return;
    peertest::write_all(fd, peertest::kHelloReply);
    peertest::read_to_end(fd, received);
}

TEST_F(ConnectTest, RemoteCommandSessionSendsNoEnvironment) {
    platform_hook_register("ui_hook_rcmd_rt", hook_rcmd_to_peer);
    // With no addresses known, the internal attempt cannot be made, so the remote-command attempt
    // is the one that reaches the peer.
    g_addresses.clear();  // the internal network knows no address: attempt 2 is the remote command
    ScriptedPeer peer(RE_MGMT_PORT, {hello_only});
    ASSERT_TRUE(peer.ok());
    // This user name reaches the hook as "remuser".
    cs_client_data.cc_rcmd_user = "remote-op";
    mgmt_peer *s = nullptr;
    ASSERT_EQ(re_connect_af(&s, const_cast<char *>("re1"), AF_INET, 2), RE_CONNECT_OK)
        << last_report();
    EXPECT_EQ(g_rcmd_user, "remote-op");
    EXPECT_EQ(g_rcmd_af, AF_INET);
    re_close(nullptr, s);
    const auto t = peer.transcripts();
    ASSERT_EQ(t.size(), 1u);
    // The exact transcript shows that a remote-command session sends no credentials request.
    EXPECT_EQ(t[0], expected_hello() + "<rpc><request-end-session/></rpc>");
    // Puts back the refusing remote-command hook for the rest of this test.
    platform_hook_register("ui_hook_rcmd_rt", hook_rcmd);
}

int hook_one(platform_hook_tlv *) { return 1; }
int hook_refuse_sa(platform_hook_tlv *) { return -1; }

TEST_F(ConnectTest, FipsTriesNoRemoteCommandAndNoInternalBus) {
    // The fips hook stays registered for the process: the case runs in a child.
    const pid_t pid = fork();
    if (pid == 0) {
        // The fips hook answers 1, and every attempt to set the security association is refused.
        platform_hook_register("zeta_is_fips", hook_one);
        platform_hook_register("iri_set_sa_hook", hook_refuse_sa);
        mgmt_peer *s = nullptr;
        // With report 0, failures are not told, so the child leaves no reports behind.
        const int rc = re_connect_af(&s, const_cast<char *>("re1"), AF_INET, 0);
        const bool ok = rc == RE_CONNECT_NO_CONNECTION && g_iri_sockets == 3 &&
                        g_ibus_lookups == 0 && g_rcmd_commands.empty();
        // _exit ends the child without running the test framework's exit handling a second time.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The case passes only if the child exited normally with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
