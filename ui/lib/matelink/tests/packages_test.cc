// Package requests, screened commands, free space, script pushes and reboots on
// another engine, checked byte for byte against an in-process peer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cfgdb.h"
#include "chassis.h"
#include "grapnel.h"
#include "matelink.h"
#include "mgdkit.h"
#include "mgmt_session.h"
#include "progpath.h"
#include "quillkit.h"
#include "scripted_peer.h"
#include "session_pair.h"

namespace {

namespace fs = std::filesystem;
using peertest::reports;
using peertest::ScriptedPeer;
using peertest::SessionPair;

// The end-of-session request that a closing session writes; tests expect it as the last bytes a
// peer receives.
constexpr const char *kGoodbye = "<rpc><request-end-session/></rpc>";

// Hands the library a plain TCP socket; SOCK_CLOEXEC keeps it from being inherited by programs the
// library runs, such as tar.
int hook_iri_socket(platform_hook_tlv *) { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// re1 is on loopback; other names have no address.
int hook_re_address(platform_hook_tlv *args) {
    auto *name = static_cast<const char *const *>(
        platform_hook_data_tlv_get(args, "re_name", PLATFORM_HOOK_TYPE_OPAQUE));
    return name != nullptr && *name != nullptr && std::strcmp(*name, "re1") == 0
               ? static_cast<int>(htonl(INADDR_LOOPBACK))
               : 0;
}

// This engine is re0, the other one re1.
int hook_nodename(platform_hook_tlv *args) {
    // Copies each fixed name into the buffer the caller passed; no size argument is read here.
    for (const auto &[field, value] :
         {std::pair{"my_full_name", "re0"}, {"other_full_name", "re1"}}) {
        auto *buf = static_cast<char *const *>(
            platform_hook_data_tlv_get(args, field, PLATFORM_HOOK_TYPE_PTR));
        if (buf != nullptr && *buf != nullptr) std::strcpy(*buf, value);
    }
    return 0;
}

// The copy hook: what it was asked, and what it answers.
struct CopyCall {
    // hook_rcp overwrites every field, and tlv_value gives 0 for an absent argument, so a zero
    // recorded here may also mean the argument was not passed.
    std::string src, dst;
    int recursive = -1, wait_sec = -1, keepalive = -1, nofork = -1;
};
// Every copy request, in order; SetUp clears it.
std::vector<CopyCall> g_copies;
// What hook_rcp returns; nonzero makes the copy fail, e.g. 5 comes back unchanged from
// push_and_extract_files.
int g_copy_result = 0;

// Copies sizeof(T) bytes out of the argument's data, so for strings T is const char * and only the
// pointer is copied; an absent argument leaves the value-initialized T (0 or nullptr).
template <typename T> T tlv_value(platform_hook_tlv *args, const char *name, unsigned type) {
    T out{};
    if (void *v = platform_hook_data_tlv_get(args, name, type)) std::memcpy(&out, v, sizeof out);
    return out;
}

int hook_rcp(platform_hook_tlv *args) {
    CopyCall c;
    c.src = tlv_value<const char *>(args, "src_path", PLATFORM_HOOK_TYPE_STRING);
    c.dst = tlv_value<const char *>(args, "dst_path", PLATFORM_HOOK_TYPE_STRING);
    c.recursive = tlv_value<uint8_t>(args, "recursive", PLATFORM_HOOK_TYPE_UINT8);
    c.wait_sec = tlv_value<uint32_t>(args, "wait_sec", PLATFORM_HOOK_TYPE_UINT32);
    c.keepalive = tlv_value<uint8_t>(args, "keepalive", PLATFORM_HOOK_TYPE_UINT8);
    c.nofork = tlv_value<uint8_t>(args, "nofork", PLATFORM_HOOK_TYPE_UINT8);
    g_copies.push_back(c);
    return g_copy_result;
}

// The caller's log function of the screened commands.
std::vector<std::string> g_logged;
// Formats into a 512-byte buffer, so longer text is cut; each entry is "priority text", e.g. "6
// re1: Checking p".
void log_fn(int priority, const char *format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    g_logged.push_back(std::to_string(priority) + " " + text);
}

// Tagged messages reach the daemon's log function.
std::vector<std::string> g_tagged;
// Each entry is "tag|text", with an empty tag when none is given.
void tagged_log(int, const char *tag, const char *, const char *const *, const char *format,
                va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, ap);
    g_tagged.push_back(std::string(tag != nullptr ? tag : "") + "|" + text);
}

// Starts from the defaults so that only the fields f sets differ from a default chassis.
void use_profile(void (*f)(chassis_profile &)) {
    chassis_profile p;
    chassis_profile_default(&p);
    f(p);
    chassis_profile_set(&p);
}

// A peer that answers the opening exchange and then each RPC with the next of replies
// (the usual success reply once they run out), until the connection ends.
peertest::Handler answering(std::vector<std::string> replies) {
    // The replies are captured by value because the handler runs after answering() has returned.
    return [replies](int fd, std::string &received) {
        // The client's opening message ends with version="1"/> and a newline; a peer that closes
        // earlier ends the handler.
        if (!peertest::read_until(fd, received, "version=\"1\"/>\n")) return;
        peertest::write_all(fd, peertest::kHelloReply);
        // from marks where the next search for "</rpc>" starts, so each request is answered
        // exactly once.
        size_t from = received.size();
        for (size_t i = 0;; ++i) {
            if (!peertest::read_until(fd, received, "</rpc>", from)) return;
            // 6 is the length of "</rpc>", so the next search starts just past the terminator that
            // was matched.
            from = received.find("</rpc>", from) + 6;
            // With answering({kOkReply, reply}), the first request (the login name) gets the OK
            // reply, the second gets reply, and any later one gets kOkReply again.
            peertest::write_all(fd, i < replies.size() ? replies[i] : peertest::kOkReply);
        }
    };
}

// The requests a peer received after the credentials exchange.
std::string after_credentials(const std::string &transcript) {
    // 17 is the length of "</command></rpc>\n"; what follows it is everything sent after the
    // credentials. With no match, the whole transcript is returned so a failing comparison shows
    // all of it.
    const size_t env = transcript.find("</command></rpc>\n");
    return env == std::string::npos ? transcript : transcript.substr(env + 17);
}

class PackagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With SIGPIPE ignored, writing to a peer that hung up returns an error instead of killing
        // the test process.
        signal(SIGPIPE, SIG_IGN);
        // The profile is reset here and again in TearDown, so a profile set by one test or case
        // does not carry over.
        chassis_profile_set(nullptr);
        mgmt_report_clear();
        mgdkit_progress_clear();
        // The client data is reset so the login name set by the reboot test does not reach other
        // tests.
        cs_client_data = cs_client{};
        g_copies.clear();
        g_copy_result = 0;
        g_logged.clear();
        g_tagged.clear();
        platform_hook_register("iri_socket", hook_iri_socket);
        platform_hook_register("re_address", hook_re_address);
        platform_hook_register("get_current_nodename", hook_nodename);
        // Tagged messages reach tagged_log only while the logging mode is syslog; TearDown
        // unregisters it and restores stderr.
        logging_register_logfunc(tagged_log);
        logging_set_mode(LOGGING_MODE_SYSLOG);
        // client_ is installed as the management client for every test; tests read what it was
        // sent through client_.written().
        mgmt_client_set(client_.session());
    }
    void TearDown() override {
        mgmt_client_set(nullptr);
        logging_register_logfunc(nullptr);
        logging_set_mode(LOGGING_MODE_STDERR);
        chassis_profile_set(nullptr);
        progpath_set(PROGPATH_TAR, nullptr);
        // Every operation must leave peer mode off and send no report while in it; these checks
        // run after each test.
        EXPECT_EQ(mgmt_peer_methods_installed(), 0) << "peer mode left on";
        EXPECT_EQ(mgmt_report_in_peer_mode(), 0) << "a report went out in peer mode";
    }
    // Skips the test without a private network namespace (root).
    bool private_net() {
        // An empty reason means the private network is in place; otherwise why_ becomes the skip
        // message.
        why_ = peertest::enter_private_net();
        return why_.empty();
    }

    SessionPair client_{"client"};
    std::string why_;
};

// A process without a copy hook cannot copy: this case runs before any test of the
// process registers one (ctest runs each test in a process of its own).
TEST_F(PackagesTest, CopyWithoutAHookFails) {
    // platform_hook_vcall sets found to nonzero when a copy hook is already registered, in which
    // case this case cannot be tested here.
    int found = 0;
    platform_hook_vcall("ui_hook_rcp_wait_file", 0, &found);
    if (found) GTEST_SKIP() << "an earlier test of this process registered the copy hook";
    SessionPair peer("re1");
    // With no copy hook the push fails with 1, before any extract request is sent.
    EXPECT_EQ(push_and_extract_files(client_.session(), peer.session(), "s.tgz", "/l", nullptr), 1);
    // The failed push closes the peer session itself, so SessionPair must not close it again.
    peer.forget_session();                // closed by the failure
    EXPECT_EQ(peer.written(), kGoodbye);  // and closed
    EXPECT_EQ(reports(), std::vector<std::string>{"Unable to copy scripts to re: re1"});
}

TEST_F(PackagesTest, PackageRequestsByteForByte) {
    struct Case {
        const char *what;
        void (*shape)(chassis_profile &);
        const char *session;  // the engine the session goes to
        int (*send)(mgmt_peer *);
        const char *sent;
    } cases[] = {
        {"rollback", nullptr, "re1", re_package_rollback_send,
         "<rpc><request-package-rollback><no-forwarding/></request-package-rollback></rpc>"},
        {"cleanup on a control engine", [](chassis_profile &p) { p.cp_switch_chassis = 1; },
         "scc-re1", re_package_storage_cleanup_send,
         "<rpc><request-system-storage-cleanup><scc-dont-forward/>"
         "</request-system-storage-cleanup></rpc>"},
        {"pending install", nullptr, "re1", re_package_check_pending_install_send,
         "<rpc><request-package-check-pending-install><no-forwarding/>"
         "</request-package-check-pending-install></rpc>"},
        {"add to the other engine", nullptr, "re1",
         [](mgmt_peer *s) { return re_package_add_send(s, "os-2.1.tgz", 0, 0); },
         "<rpc><request-package-add><package-name>os-2.1.tgz</package-name>"
         "</request-package-add></rpc>"},
        {"add to this engine", nullptr, "re0",
         [](mgmt_peer *s) { return re_package_add_send(s, "os-2.1.tgz", 1, 1); },
         "<rpc><request-package-add><dont-forward/><delay-restart/><no-validate/><package-name>"
         "os-2.1.tgz</package-name></request-package-add></rpc>"},
        {"add to this engine, control engine", [](chassis_profile &p) { p.cp_switch_chassis = 1; },
         "re0", [](mgmt_peer *s) { return re_package_add_send(s, "p", 0, 1); },
         "<rpc><request-package-add><scc/><no-validate/><package-name>p</package-name>"
         "</request-package-add></rpc>"},
        {"add to this engine, protocol backup of a virtual chassis",
         [](chassis_profile &p) {
             p.cp_mc_alder_vc = 1;
             p.cp_re_protocol_backup = 1;
         },
         "re0", [](mgmt_peer *s) { return re_package_add_send(s, "p", 0, 0); },
         "<rpc><request-package-add><scc/><package-name>p</package-name></request-package-add>"
         "</rpc>"},
        {"a package URL with a query is element text", nullptr, "re1",
         [](mgmt_peer *s) { return re_package_add_send(s, "http://h/p?a=1&b=<2>", 0, 0); },
         "<rpc><request-package-add><package-name>http://h/p?a=1&amp;b=&lt;2&gt;</package-name>"
         "</request-package-add></rpc>"},
        {"validate on this engine", nullptr, "re0",
         [](mgmt_peer *s) { return re_package_verify_send(s, "p"); },
         "<rpc><request-package-validate><dont-forward/><package-name>p</package-name>"
         "</request-package-validate></rpc>"},
        {"validate on the other engine", nullptr, "re1",
         [](mgmt_peer *s) { return re_package_verify_send(s, "p"); },
         "<rpc><request-package-validate><package-name>p</package-name>"
         "</request-package-validate></rpc>"},
        {"a body of the caller's", nullptr, "re1",
         [](mgmt_peer *s) { return re_package_send(s, "<request-package-add/>"); },
         "<rpc><request-package-add/></rpc>"},
    };
    // Each case sets its profile, opens a fresh peer, sends one request, and resets the profile,
    // so the cases do not affect one another.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.shape != nullptr) use_profile(c.shape);
        SessionPair peer(c.session);
        EXPECT_EQ(c.send(peer.session()), 0);
        // Sending a request must not leave peer mode on.
        EXPECT_EQ(mgmt_peer_methods_installed(), 0);
        EXPECT_EQ(peer.written(), c.sent);
        chassis_profile_set(nullptr);
    }
    // A null session is refused with a nonzero result.
    EXPECT_NE(re_package_add_send(nullptr, "p", 0, 0), 0);
}

TEST_F(PackagesTest, PackageReplyIsRelayedAndGivesItsResult) {
    SessionPair peer("re1");
    // The reply ends with the "]]>]]>" marker; only its contents, without the rpc-reply wrapper,
    // are relayed to the client.
    peer.says("<rpc-reply><output>adding p</output><package-result>3</package-result>"
              "<package-name>p-1.tgz</package-name></rpc-reply>\n]]>]]>\n");
    // The package-result value 3 becomes the return value.
    EXPECT_EQ(re_package_read_reply(client_.session(), peer.session()), 3);
    EXPECT_EQ(client_.written(), "<output>adding p</output><package-result>3</package-result>"
                                 "<package-name>p-1.tgz</package-name>");
    EXPECT_TRUE(reports().empty());

    // A reply that never ends is the relay's failure, whatever result it carried.
    peer.says("<rpc-reply><package-result>0</package-result>");
    // The peer closes before the reply ends, so the result is 1 even though the reply carried 0.
    peer.hang_up();
    EXPECT_EQ(re_package_read_reply(client_.session(), peer.session()), 1);
}

TEST_F(PackagesTest, DiskUsageFindsTheMountPoint) {
    const std::string storage =
        "<rpc-reply><storage-information><filesystem><free-size>524288</free-size>"
        "<mount-point>/</mount-point></filesystem><filesystem><free-size>6442450944</free-size>"
        "<mount-point>/var</mount-point></filesystem></storage-information></rpc-reply>\n"
        "]]>]]>\n";
    // A path whose mount point is not listed, such as "/config", gives 1 and leaves size at -1; it
    // does not fall back to "/".
    const struct {
        const char *path;
        int result;
        long long size;
    } cases[] = {
        {"/var/", 0, 6442450944LL},  // beyond 32 bits, and the trailing "/" ignored
        {"/var", 0, 6442450944LL},
        {"/", 0, 524288},
        {"/config", 1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        SessionPair peer("re1");
        peer.says(storage);
        // The seed of -1 shows whether re_disk_usage wrote a size at all.
        long long size = -1;
        EXPECT_EQ(re_disk_usage(client_.session(), peer.session(), c.path, &size), c.result);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(peer.written(),
                  "<rpc><get-system-storage><no-forwarding/></get-system-storage></rpc>");
    }
    // The reply ends before the storage information: the reply could not be read.
    SessionPair peer("re1");
    peer.says("<rpc-reply><storage-information>");
    peer.hang_up();
    long long size = -1;
    // A reply cut off inside storage-information gives EINVAL.
    EXPECT_EQ(re_disk_usage(client_.session(), peer.session(), "/var", &size), EINVAL);
}

TEST_F(PackagesTest, ExtractRequestFollowsTheCopy) {
    platform_hook_register("ui_hook_rcp_wait_file", hook_rcp);
    SessionPair peer("re1");
    // Packs from /var/db/scripts&co with the base as the destination; the & shows up escaped in
    // the extract request below.
    re_push_options options = {RE_PUSH_ALL, nullptr, "/var/db/scripts&co", 1};
    EXPECT_EQ(push_and_extract_files(client_.session(), peer.session(), "scripts_7.tgz",
                                     "/var/tmp/x/scripts_7.tgz", &options),
              0);
    // There is exactly one copy: a non-recursive one with a 60-second wait, no keepalive and no
    // nofork, to re1:/var/tmp/ plus the archive name.
    ASSERT_EQ(g_copies.size(), 1u);
    EXPECT_EQ(g_copies[0].src, "/var/tmp/x/scripts_7.tgz");
    EXPECT_EQ(g_copies[0].dst, "re1:/var/tmp/scripts_7.tgz");
    EXPECT_EQ(g_copies[0].recursive, 0);
    EXPECT_EQ(g_copies[0].wait_sec, 60);
    EXPECT_EQ(g_copies[0].keepalive, 0);
    EXPECT_EQ(g_copies[0].nofork, 0);
    // The extract request names the copied file, asks for it to be deleted, and escapes & as &amp;
    // in the destination.
    EXPECT_EQ(peer.written(), "<rpc><extract-file><source>/var/tmp/scripts_7.tgz</source><delete/>"
                              "<destination>/var/db/scripts&amp;co</destination></extract-file>"
                              "</rpc>");
    // Without "base is the destination" the scripts go to their usual place.
    options.rpo_base_is_dest = 0;
    // The same peer session is reused; with rpo_base_is_dest cleared, the destination becomes
    // /var/run/scripts.
    EXPECT_EQ(push_and_extract_files(client_.session(), peer.session(), "s.tgz", "/l", &options),
              0);
    EXPECT_EQ(peer.written(), "<rpc><extract-file><source>/var/tmp/s.tgz</source><delete/>"
                              "<destination>/var/run/scripts</destination></extract-file></rpc>");
    EXPECT_TRUE(reports().empty());
}

TEST_F(PackagesTest, FailedCopyIsLoggedToldAndEndsTheSession) {
    platform_hook_register("ui_hook_rcp_wait_file", hook_rcp);
    // The copy hook's failure code comes back unchanged as the result.
    g_copy_result = 5;
    SessionPair peer("re1");
    EXPECT_EQ(push_and_extract_files(client_.session(), peer.session(), "s.tgz", "/l", nullptr), 5);
    peer.forget_session();                // closed by the failure
    EXPECT_EQ(peer.written(), kGoodbye);  // and closed
    EXPECT_EQ(reports(), std::vector<std::string>{"Unable to copy scripts to re: re1"});
    // The tag appears both as the tag and as the prefix of the logged text.
    EXPECT_EQ(g_tagged, std::vector<std::string>{"UI_SCRIPTS_COPY_FAILED|UI_SCRIPTS_COPY_"
                                                 "FAILED: Unable to copy scripts to re: re1"});
}

TEST_F(PackagesTest, BrokenSessionFailsTheExtractRequest) {
    platform_hook_register("ui_hook_rcp_wait_file", hook_rcp);
    SessionPair peer("re1");
    // The session is broken before the push, so the extract request cannot be sent after the copy.
    peer.break_off();
    EXPECT_NE(push_and_extract_files(client_.session(), peer.session(), "s.tgz", "/l", nullptr), 0);
    peer.forget_session();  // closed by the failure
    // One broken connection yields three reports, in this order.
    EXPECT_EQ(reports(), (std::vector<std::string>{"Connection to re1 has been broken",
                                                   "Error in communicating with re re1",
                                                   "error sending xml to re1"}));
}

// Script pushes that end before anything reaches an engine.
class ScriptPushTest : public PackagesTest {
protected:
    void SetUp() override {
        PackagesTest::SetUp();
        // Private /tmp and /var/tmp, so that other tests running at the same time
        // cannot add or remove entries under the leftover check.
        const std::string why = private_temporaries();
        // Without the private mounts the test is skipped, because entries made by other processes
        // in /tmp or /var/tmp would make the leftover check unreliable.
        if (!why.empty()) GTEST_SKIP() << why;
        // mkdtemp replaces the X's in place, so the template must be a writable array.
        char tmpl[] = "/tmp/matelink-scripts-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The snapshot is taken after the tmpfs mounts, so only entries this test leaves behind
        // differ from it.
        before_ = temporaries();
    }
    void TearDown() override {
        EXPECT_EQ(temporaries(), before_) << "a temporary file or folder was left behind";
        std::error_code ec;
        fs::remove_all(dir_, ec);
        PackagesTest::TearDown();
    }
    static std::string private_temporaries() {
        // unshare(CLONE_NEWNS) needs CAP_SYS_ADMIN; the error text becomes the skip reason.
        if (unshare(CLONE_NEWNS) != 0)
            return std::string("a private mount namespace needs CAP_SYS_ADMIN: ") +
                   std::strerror(errno);
        // Marking every mount private keeps the tmpfs mounts below from reaching the parent
        // namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("mount: ") + std::strerror(errno);
        for (const char *where : {"/tmp", "/var/tmp"}) {
            // mode=1777 gives the fresh tmpfs the usual sticky, world-writable permissions of a
            // temporary folder.
            if (mount("tmpfs", where, "tmpfs", 0, "mode=1777") != 0)
                return std::string("mount ") + where + ": " + std::strerror(errno);
        }
        return "";
    }
    // This process's archive folders and list files.
    static std::vector<std::string> temporaries() {
        // Only entries whose names start with scripts_ or input_ count. A folder that cannot be
        // read adds nothing, since the error goes to ec instead of throwing.
        std::vector<std::string> out;
        std::error_code ec;
        for (const char *where : {"/var/tmp", "/tmp"}) {
            for (const auto &e : fs::directory_iterator(where, ec)) {
                const std::string name = e.path().filename().string();
                if (name.starts_with("scripts_") || name.starts_with("input_"))
                    out.push_back(e.path().string());
            }
        }
        // Sorting makes the comparison with before_ independent of directory order.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string dir_;
    std::vector<std::string> before_;
};

TEST_F(ScriptPushTest, EmptyScriptFoldersPushNothing) {
    const std::string scripts = dir_ + "/scripts";
    // All of these folders are created empty, so there is nothing to archive.
    for (const char *sub : {"op", "commit", "event", "snmp", "jet"})
        fs::create_directories(scripts + "/" + sub);  // "lib" is missing: no scripts either
    SessionPair peer("re1");
    // Only the first connection is filled in and marked connected; the other stays zeroed.
    re_conn array[2] = {};
    array[0].rc_session = peer.session();
    array[0].rc_connected = 1;
    re_push_options options = {RE_PUSH_CONNECTED, nullptr, dir_.c_str(), 0};
    EXPECT_EQ(push_all_scripts_to_other_re(client_.session(), scripts.c_str(), array, 0, &options),
              0);
    // With nothing to push there is one report, no copy, and nothing is written to the peer.
    EXPECT_EQ(reports(), std::vector<std::string>{"No script will be pushed to other RE"});
    EXPECT_TRUE(g_copies.empty());
    EXPECT_EQ(peer.written(), "");
}

TEST_F(ScriptPushTest, FailedArchiverStopsThePush) {
    fs::create_directories(dir_ + "/scripts/op");
    // One script, so the archiver actually runs.
    std::ofstream(dir_ + "/scripts/op/a.slax") << "a\n";
    SessionPair peer("re1");
    re_conn array[2] = {};
    array[0].rc_session = peer.session();
    array[0].rc_connected = 1;
    re_push_options options = {RE_PUSH_CONNECTED, nullptr, dir_.c_str(), 0};
    const std::string scripts = dir_ + "/scripts";
    const struct {
        const char *program;
        const char *told;
    } cases[] = {
        {"/bin/false", "/usr/bin/tar was not successful: exit status 1"},
        {"/nonexistent/tar", "/usr/bin/tar was not successful: No such file or directory"},
    };
    // Whatever program is configured, the report names /usr/bin/tar; the reason is the exit status
    // when tar ran and the errno text when it could not be started.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        mgmt_report_clear();
        // Overrides the archiver program for this case; it is reset below and again in TearDown.
        progpath_set(PROGPATH_TAR, c.program);
        EXPECT_NE(
            push_all_scripts_to_other_re(client_.session(), scripts.c_str(), array, 0, &options),
            0);
        EXPECT_EQ(reports(), std::vector<std::string>{c.told});
        EXPECT_TRUE(g_copies.empty());
        // A failed archive must leave no progress entries behind.
        EXPECT_EQ(mgdkit_progress_count(), 0);
    }
    // Without options there is nowhere to pack from.
    progpath_set(PROGPATH_TAR, nullptr);
    // With null options the push fails with 1, and nothing reaches the peer or marks the
    // connection failed.
    EXPECT_EQ(push_all_scripts_to_other_re(client_.session(), scripts.c_str(), array, 0, nullptr),
              1);
    EXPECT_EQ(peer.written(), "");
    EXPECT_EQ(array[0].rc_failed, 0);
}

// Operations that connect to re1 themselves.
class OwnConnectionTest : public PackagesTest {
protected:
    void SetUp() override {
        PackagesTest::SetUp();
        // These tests listen on RE_MGMT_PORT on loopback, so they are skipped when a private
        // network cannot be entered.
        if (!private_net()) GTEST_SKIP() << why_;
    }
};

std::string reboot_rpc(const std::string &request, const std::string &inside) {
    return "<rpc><" + request + ">" + inside + "</" + request + "></rpc>";
}

TEST_F(OwnConnectionTest, RebootRequestsByteForByte) {
    // 1500 characters, to show the message is sent whole and not cut.
    const std::string long_message(1500, 'm');
    struct Case {
        const char *what;
        // Model 0 keeps the default profile's model; any other value replaces cp_model.
        uint16_t model;  // 0: a model of no set
        int halt, power_off;
        const char *at, *in, *message;
        int force;
        const char *media, *slice;
        int host_flags, no_forwarding;
        const char *extra;
        std::string sent;
        const char *told;
    } cases[] = {
        {"plain reboot", 0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr,
         reboot_rpc("request-reboot", ""), "Rebooting re1"},
        {"in wins over at", 0, 0, 0, "23:00", "5", nullptr, 0, nullptr, nullptr, 0, 1, nullptr,
         reboot_rpc("request-reboot", "<no-forwarding/><in>5</in>"), "Rebooting re1"},
        {"every option, escaped", 0, 1, 0, "23:00", nullptr, "back <soon> & well", 1, "usb&1", "2<",
         0, 1, "<scc/>",
         reboot_rpc("request-halt", "<scc/><force/><media>usb&amp;1</media><slice>2&lt;</slice>"
                                    "<no-forwarding/><at>23:00</at><message>back &lt;soon&gt; "
                                    "&amp; well</message>"),
         "Halting re1"},
        {"host flags on a host model", 0x0401, 0, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
         RE_REBOOT_HOST | RE_REBOOT_FAST_BOOT, 0, nullptr,
         reboot_rpc("request-vmhost-power-off", ""), "Powering-off re1"},
        {"host flags on another model", 0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
         RE_REBOOT_HOST | RE_REBOOT_FAST_BOOT, 0, nullptr,
         reboot_rpc("request-reboot", "<hypervisor/><fast-boot/>"), "Rebooting re1"},
        {"fast boot alone on a host model", 0x0417, 0, 0, nullptr, nullptr, nullptr, 0, nullptr,
         nullptr, RE_REBOOT_FAST_BOOT, 0, nullptr, reboot_rpc("request-reboot", ""),
         "Rebooting re1"},
        {"a long message is sent whole", 0, 0, 0, nullptr, nullptr, long_message.c_str(), 0,
         nullptr, nullptr, 0, 0, nullptr,
         reboot_rpc("request-reboot", "<message>" + long_message + "</message>"), "Rebooting re1"},
    };
    // The login name contains & to show it is escaped in set-login-name.
    cs_client_data.cc_login = "ops&co";
    // In these cases: when both at and in are given only <in> is sent, halt turns the request into
    // request-halt, extra goes first, power_off with host flags on the host model gives
    // request-vmhost-power-off, and the same flags on another model become
    // <hypervisor/><fast-boot/>.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mgmt_report_clear();
        chassis_profile p;
        chassis_profile_default(&p);
        if (c.model != 0) p.cp_model = c.model;
        chassis_profile_set(&p);
        // One handler, with no scripted replies, answers every request with the OK reply.
        ScriptedPeer peer(RE_MGMT_PORT, {answering({})});
        ASSERT_TRUE(peer.ok());
        EXPECT_EQ(re_reboot_halt(client_.session(), const_cast<char *>("re1"), c.halt, c.power_off,
                                 c.at, c.in, c.message, c.force, c.media, c.slice, c.host_flags,
                                 c.no_forwarding, c.extra),
                  0);
        const auto t = peer.transcripts();
        // Each reboot call opens exactly one connection to re1.
        ASSERT_EQ(t.size(), 1u);
        // After the credentials the peer sees the login name, then the reboot request, then the
        // goodbye.
        EXPECT_EQ(after_credentials(t[0]),
                  "<rpc><set-login-name><name>ops&amp;co</name></set-login-name></rpc>" + c.sent +
                      kGoodbye);
        // The client is told what was done, e.g. "Rebooting re1" or "Halting re1".
        EXPECT_EQ(client_.written(), c.told);
        EXPECT_TRUE(reports().empty()) << ::testing::PrintToString(reports());
    }
}

TEST_F(OwnConnectionTest, RebootFailuresAreTold) {
    // A null client session fails with 1.
    EXPECT_EQ(re_reboot_halt(nullptr, const_cast<char *>("re1"), 0, 0, nullptr, nullptr, nullptr, 0,
                             nullptr, nullptr, 0, 0, nullptr),
              1);
    // "nowhere" has no address, so the connection fails with 1 and a report.
    EXPECT_EQ(re_reboot_halt(client_.session(), const_cast<char *>("nowhere"), 1, 0, nullptr,
                             nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr),
              1);
    ASSERT_FALSE(reports().empty());
    EXPECT_EQ(reports().back(), "Couldn't connect to re nowhere");

    // The engine goes away after the credentials: the request cannot be sent.
    mgmt_report_clear();
    // This peer answers only the first request after the hello (the login name) and then closes,
    // so the reboot request itself fails.
    ScriptedPeer peer(RE_MGMT_PORT, {[](int fd, std::string &received) {
                          if (!peertest::read_until(fd, received, "version=\"1\"/>\n")) return;
                          peertest::write_all(fd, peertest::kHelloReply);
                          if (!peertest::read_until(fd, received, "</rpc>")) return;
                          peertest::write_all(fd, peertest::kOkReply);
                      }});
    ASSERT_TRUE(peer.ok());
    EXPECT_NE(re_reboot_halt(client_.session(), const_cast<char *>("re1"), 0, 0, nullptr, nullptr,
                             nullptr, 0, nullptr, nullptr, 0, 0, nullptr),
              0);
    ASSERT_FALSE(reports().empty());
    EXPECT_EQ(reports().back(), "request-reboot failed on re1");
}

TEST_F(OwnConnectionTest, RebootOfTheOtherEngineNamesItsChassis) {
    const struct {
        const char *what;
        void (*shape)(chassis_profile &);
        std::string sent;
    } cases[] = {
        {"plain chassis", [](chassis_profile &) {},
         reboot_rpc("request-reboot", "<no-forwarding/><in>2</in>")},
        {"control engine", [](chassis_profile &p) { p.cp_switch_chassis = 1; },
         reboot_rpc("request-reboot", "<scc/><in>2</in>")},
        {"switch-fabric chassis",
         [](chassis_profile &p) {
             p.cp_switch_chassis = 1;
             p.cp_sfc = 1;
         },
         reboot_rpc("request-reboot", "<sfc>3</sfc><no-forwarding/><in>2</in>")},
    };
    // One request is shared by every case; rr_sfc_number 3 appears only on the switch-fabric
    // chassis, as <sfc>3</sfc>.
    re_reboot_request request = {};
    request.rr_in = "2";
    request.rr_sfc_number = 3;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        chassis_profile p;
        chassis_profile_default(&p);
        c.shape(p);
        // cp_nova is set in every case, on top of the chassis shape.
        p.cp_nova = 1;  // the internal network, whatever the chassis
        chassis_profile_set(&p);
        ScriptedPeer peer(RE_MGMT_PORT, {answering({})});
        ASSERT_TRUE(peer.ok());
        EXPECT_EQ(opsd_reboot_other_command(client_.session(), &request), 0);
        const auto t = peer.transcripts();
        ASSERT_EQ(t.size(), 1u);
        // Only checks that the expected fragment appears somewhere in what was sent.
        EXPECT_NE(after_credentials(t[0]).find(c.sent), std::string::npos) << t[0];
    }
}

TEST_F(OwnConnectionTest, SoftwareAddScreensErrorsUnderTheEngineName) {
    const std::string reply =
        "<rpc-reply><output>Checking p</output><output>ERROR: no space</output>"
        "<output>ERROR: giving up &amp; out</output><output>done &amp; over</output></rpc-reply>\n"
        "]]>]]>\n";
    // The first reply answers the login name and the second answers the command.
    ScriptedPeer peer(RE_MGMT_PORT, {answering({peertest::kOkReply, reply})});
    ASSERT_TRUE(peer.ok());
    ddl_request *request = cfgdb_request_new(client_.session(), "request system software add");
    // Eight bytes hold 7 characters and the NUL, so "done &amp; over" is cut to "done &a".
    char text[8];
    // Returns 2 for this reply, which holds two ERROR lines.
    EXPECT_EQ(re_request_system_software_add_command(request, const_cast<char *>("re1"),
                                                     "request system software add p&q", text,
                                                     sizeof text, -1, 1, log_fn),
              2);
    EXPECT_STREQ(text, "done &a");  // the last text, cut to the buffer
    const auto t = peer.transcripts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(after_credentials(t[0]),
              "<rpc><command>request system software add p&amp;q</command></rpc>\n" +
                  std::string(kGoodbye));
    // Only the ERROR lines reach the client, wrapped in an item named re1; every output line,
    // still escaped, is logged at priority 6 with the engine name in front.
    EXPECT_EQ(
        client_.written(),
        "<multi-engine-results><multi-engine-item><item-name>re1</item-name>"
        "</multi-engine-item>ERROR: no spaceERROR: giving up &amp; out</multi-engine-results>");
    EXPECT_EQ(g_logged, (std::vector<std::string>{"6 re1: Checking p", "6 re1: ERROR: no space",
                                                  "6 re1: ERROR: giving up &amp; out",
                                                  "6 re1: done &amp; over"}));
    cfgdb_request_free(request);
}

TEST_F(OwnConnectionTest, MasterSwitchScreensWarningsAndErrors) {
    const std::string reply = "<rpc-reply><output>switching</output><output>a warning here"
                              "</output><output>an error there</output></rpc-reply>\n]]>]]>\n";
    ScriptedPeer peer(RE_MGMT_PORT, {answering({peertest::kOkReply, reply})});
    ASSERT_TRUE(peer.ok());
    // The request is built on the client session, so relayed output is read back through
    // client_.written().
    ddl_request *request = cfgdb_request_new(client_.session(), "request chassis routing-engine");
    // Mode 2: everything is relayed, wrapped per engine; nothing is shown separately.
    EXPECT_EQ(re_request_chassis_master_switch_command(request, const_cast<char *>("re1"),
                                                       "request chassis routing-engine master",
                                                       nullptr, 0, 5, 2, nullptr),
              2);
    const std::string shown = client_.written();
    // rfind with position 0 succeeds only at the start, so this checks that the shown text starts
    // with the wrapper for re1.
    EXPECT_EQ(shown.rfind("<multi-engine-results><multi-engine-item><item-name>re1</item-name>", 0),
              0u)
        << shown;
    EXPECT_NE(shown.find("<output>a warning here</output>"), std::string::npos) << shown;
    EXPECT_EQ(peer.transcripts().size(), 1u);
    cfgdb_request_free(request);
}

// An engine with no address makes the command give -1; the failure goes only to log_fn and raises
// no report.
TEST_F(OwnConnectionTest, ScreenedCommandWithoutConnectionLogsAndGivesMinusOne) {
    ddl_request *request = cfgdb_request_new(client_.session(), "request system software add");
    EXPECT_EQ(re_request_system_software_add_command(request, const_cast<char *>("nowhere"), "x",
                                                     nullptr, 0, 1, 1, log_fn),
              -1);
    EXPECT_EQ(g_logged, std::vector<std::string>{
                            "6 re_request_system_software_add_command: Cannot connect to"});
    EXPECT_TRUE(reports().empty()) << "the connection is attempted silently";
    cfgdb_request_free(request);
}

}  // namespace
