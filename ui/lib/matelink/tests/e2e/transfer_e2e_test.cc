// Moving this engine's configuration to engines played by the simulator, with real
// files: pulled and loaded (a refused patch pulled again whole), pushed when the
// pull is refused, and the changed satellites exported by child processes.
#include <fcntl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cfgdb.h"
#include "config_e2e_fixture.h"
#include "grapnel.h"
#include "quillkit.h"
#include "streamkit.h"

namespace {

using confige2e::ConfigEndToEnd;
using confige2e::progress_lines;
using confige2e::reports;
using confige2e::told;
namespace fs = std::filesystem;

// Drives re_load_config and its helpers against a simulated peer engine re1, using real files, and
// checks the exact requests the peer recorded, the progress lines, the reports told to the client
// and which copies stay on the peer. TransferTest writes a configuration and a patch under the
// test directory, collects the daemon's tagged log messages through keep_log, and restores the
// logging mode afterwards. pull_request, load_request and delete_request rebuild the request text
// that is compared with the peer's transcript. SatelliteTest adds a configuration database whose
// changed satellites are exported by child processes, and those children write their progress
// lines to a shared file. Each test starts the simulator with a per-engine script that makes it
// refuse, delay or cut off chosen requests.
const std::string kConfig = "system {\n    host-name re0;\n}\ninterfaces {\n}\n";

// Missing parent directories are created first, so paths under the simulated engines' roots can be
// written. The stream is a temporary, so the file is flushed and closed by the end of the
// statement.
void write_file(const std::string &path, const std::string &text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file in binary mode. A file that cannot be opened yields an empty string.
std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file compressed through the same pipeline the library reads it back with.
void write_gzip(const std::string &path, const std::string &text) {
    // Writing an empty file first creates the directories that the pipe's output path needs.
    write_file(path, "");
    FILE *out = popen_by_ext(path.c_str(), 1, nullptr, 0);
    ASSERT_NE(out, nullptr);
    fwrite(text.data(), 1, text.size(), out);
    // A non-zero pclose status means the compressing pipeline failed, so the test stops here
    // rather than go on with a damaged file.
    ASSERT_EQ(pclose(out), 0);
}

// Set once the test of the "pull_config_addr" hook registered it (hooks stay registered).
bool g_pull_hook = false;

// The pull request to engine re1.
std::string pull_request(const std::string &file, const std::string &satellite = "") {
    // A satellite pull uses its own request name and adds a satellite-name element after re-name.
    const char *request = satellite.empty() ? "pull-configuration" : "pull-satellite-configuration";
    // Once the pull_config_addr hook is registered, every later pull names via-re1, because hooks
    // stay registered for the rest of the run.
    std::string name = g_pull_hook ? "via-re1" : re_get_my_full_name();
    // Replaces the localre prefix with master, 7 being the length of localre. For example,
    // localre-sfc0 becomes master-sfc0.
    if (const size_t at = name.find("localre"); at != std::string::npos)
        name.replace(at, 7, "master");
    // The size is read from the file when the expectation is built, so the file must exist by then
    // or fs::file_size throws.
    std::string out = std::string("<rpc><") + request + "><configuration-file-name>" + file +
                      "</configuration-file-name><configuration-file-size>" +
                      std::to_string(fs::file_size(file)) + "</configuration-file-size><re-name>" +
                      name + "</re-name>";
    if (!satellite.empty()) out += "<satellite-name>" + satellite + "</satellite-name>";
    return out + "</" + request + "></rpc>\n";
}

std::string load_request(const std::string &url, bool patch) {
    // A patch load adds no-logging and patch-sync and closes with " /", while an update load
    // closes with "/". The spacing must match the transcript byte for byte.
    return "<rpc><load-configuration url=\"" + url +
           (patch ? "\" format=\"text\" action=\"patch\" lock-database=\"yes\" ddl-match=\"no\" "
                    "action-acceptable=\"no\" no-logging=\"yes\" patch-sync=\"yes\" /></rpc>\n"
                  : "\" format=\"text\" action=\"update\" lock-database=\"yes\" ddl-match=\"no\" "
                    "action-acceptable=\"no\"/></rpc>\n");
}

std::string delete_request(const std::string &path) {
    return "<rpc><file-delete><path>" + path + "</path></file-delete></rpc>\n";
}

// Tagged messages as the daemon's log function receives them.
std::vector<std::string> g_logged;
// Formats into a 512-byte buffer, so longer messages are cut. Each entry reads "priority tag
// text", with an empty tag when the tag is null.
void keep_log(int priority, const char *tag, const char *, const char *const *, const char *fmt,
              va_list ap) {
    char text[512];
    vsnprintf(text, sizeof text, fmt, ap);
    g_logged.push_back(std::to_string(priority) + " " + (tag ? tag : "") + " " + text);
}

class TransferTest : public ConfigEndToEnd {
protected:
    void SetUp() override {
        ConfigEndToEnd::SetUp();
        // When the base fixture skips the test nothing is set up, and TearDown checks the same
        // condition so it only undoes what SetUp did.
        if (IsSkipped()) return;
        file_ = dir_ + "/local/ostrand.conf";
        patch_ = dir_ + "/local/ostrand.patch";
        write_file(file_, kConfig);
        write_file(patch_, "[edit system]\n+  host-name re0;\n");
        g_logged.clear();
        // With keep_log installed and syslog mode set, the daemon's tagged messages land in
        // g_logged. The previous mode is kept for TearDown.
        logging_register_logfunc(keep_log);
        saved_mode_ = logging_set_mode(LOGGING_MODE_SYSLOG);
    }
    void TearDown() override {
        if (!IsSkipped()) {
            logging_set_mode(saved_mode_);
            logging_register_logfunc(nullptr);
        }
        ConfigEndToEnd::TearDown();
    }
    std::string copy(const std::string &engine, int n) {
        // Gives the path of the n-th copy that the peer stores under its own root. The tests
        // expect copies to be numbered from 1 in the order the peer makes them.
        return root(engine) + "/var/tmp/cfg." + std::to_string(n);
    }
    // The engine's candidate configuration, as "show configuration" relays it.
    std::string candidate(mgmt_peer *s) {
        // Drains whatever the client stream already holds, so the next read returns only this
        // command's reply.
        client_.written();
        EXPECT_EQ(
            re_send_rpc(client(), s, "<rpc><command>show configuration</command></rpc>", 1, 0), 0);
        const std::string shown = client_.written();
        // Takes the text between the first <output> and the last </output>, 8 being the length of
        // <output>. Without both tags the whole reply is returned, so a failed comparison shows
        // it.
        const size_t from = shown.find("<output>"), to = shown.rfind("</output>");
        return from == std::string::npos || to == std::string::npos
                   ? shown
                   : shown.substr(from + 8, to - from - 8);
    }

    std::string file_, patch_;
    int token_ = 0;  // the daemon's progress handle: any non-NULL value
    int saved_mode_ = 0;
};

TEST_F(TransferTest, PulledLoadedAsAnUpdateAndThePeersCopyDeleted) {
    start({"", ""});
    mgmt_peer *s = connect("re1");
    ASSERT_NE(s, nullptr);
    int pulled = 0;
    // The sixth argument 0 waits for the load's reply. The last argument receives 1 when the
    // configuration was loaded from the first pull.
    EXPECT_EQ(re_load_config(client(), s, file_.c_str(), nullptr, &token_, 0, nullptr, &pulled), 0);
    EXPECT_EQ(pulled, 1);
    EXPECT_TRUE(told().empty()) << ::testing::PrintToString(reports());
    // After a waited load the peer's copy is deleted, and no URL of it is kept.
    EXPECT_EQ(get_other_re_url(), nullptr);
    EXPECT_FALSE(fs::exists(copy("re1", 1)));
    // The peer shows the candidate without kConfig's final newline.
    EXPECT_EQ(candidate(s), kConfig.substr(0, kConfig.size() - 1));
    re_close(client(), s);

    // The transcript must hold exactly these requests, in this order: the pull, an update load of
    // copy 1, the delete of copy 1, then the show command.
    EXPECT_EQ(requests(wait_transcript("re1", "<request-end-session/>")),
              pull_request(file_) + load_request(copy("re1", 1), false) +
                  delete_request(copy("re1", 1)) +
                  "<rpc><command>show configuration</command></rpc>\n");
    // The success line has two spaces after "URL:", unlike the success line after a refused patch.
    const std::vector<std::string> want = {"sending pull-configuration rpc to re1",
                                           "filename " + file_ + ", size " +
                                               std::to_string(kConfig.size()),
                                           "pull-configuration success. URL:  " + copy("re1", 1),
                                           "sending load-update rpc to re1",
                                           "remote load-configuration success on re1",
                                           "sending file-delete rpc to re1"};
    EXPECT_EQ(progress_lines(), want);
}

TEST_F(TransferTest, ThePeersUrlGoesBackAsItMeantIt) {
    // The peer names a copy whose name needs escaping; its reply carries entities.
    const std::string name = root("re1") + "/var/tmp/a&b\"c<A";
    config_.engines.clear();
    // The reply's load-url uses &amp;, &quot;, &lt; and a numeric reference, and all of them must
    // be decoded to reach the real file name.
    start({"", "pull-configuration reply \"<load-url/>" + root("re1") +
                   "/var/tmp/a&amp;b&quot;c&lt;&#x41;\"\n"});
    write_file(name, kConfig);
    mgmt_peer *s = connect("re1");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(re_load_config(client(), s, file_.c_str(), nullptr, &token_, 0, nullptr, nullptr), 0);
    EXPECT_TRUE(told().empty()) << ::testing::PrintToString(reports());
    // Checks that the loaded copy was afterwards deleted, which only works if both requests named
    // the decoded file.
    EXPECT_FALSE(fs::exists(name));  // loaded, then deleted: both requests named it right
    re_close(client(), s);
    // The library escapes the name again in its requests, and the numeric reference comes back as
    // a plain A because A needs no escaping.
    const std::string escaped = root("re1") + "/var/tmp/a&amp;b&quot;c&lt;A";
    EXPECT_EQ(requests(wait_transcript("re1", "<request-end-session/>")),
              pull_request(file_) + load_request(escaped, false) + delete_request(escaped));
}

TEST_F(TransferTest, StoredFilesCarryTheSuffixOfTheSettings) {
    start({"", ""});
    struct Case {
        int enciphered, compressed;
        std::string path, pulled;
    } cases[] = {
        {0, 1, file_, file_ + ".gz"},
        {0, 1, file_ + ".gz", file_ + ".gz"},
        {1, 1, file_, file_ + ".gz.cx"},
        {1, 0, file_ + ".gz.cx", file_ + ".gz.cx"},
    };
    // Both stored variants must exist, because pull_request reads the size of whichever file the
    // pull names.
    write_file(file_ + ".gz", "compressed");
    write_file(file_ + ".gz.cx", "enciphered");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        ui_conf.uc_enciphered = c.enciphered;
        ui_conf.uc_compressed = c.compressed;
        mgmt_peer *s = connect("re1");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(
            re_load_config(client(), s, c.path.c_str(), nullptr, &token_, 1, nullptr, nullptr), 0);
        re_close(client(), s);
        const std::string t = wait_transcript("re1", "<request-end-session/>");
        // The expected pull must begin where the last pull in the transcript begins, so only this
        // case's request can match.
        EXPECT_EQ(t.find(pull_request(c.pulled)), t.rfind("<rpc><pull")) << t;
        // Removing the recorded requests gives the next case a fresh transcript.
        fs::remove(dir_ + "/re1.rpcs");
    }
}

TEST_F(TransferTest, RefusedPatchIsPulledAgainWholeAndBothCopiesDeleted) {
    // The peer refuses only patch loads, so the fallback update load succeeds.
    start({"", "load-configuration[action=patch] error \"patch failed\"\n"});
    mgmt_peer *s = connect("re1");
    ASSERT_NE(s, nullptr);
    int pulled = 0;
    EXPECT_EQ(
        re_load_config(client(), s, file_.c_str(), patch_.c_str(), &token_, 0, nullptr, &pulled),
        0);
    EXPECT_EQ(pulled, 0);  // loaded, but not by the first pull
    EXPECT_FALSE(fs::exists(copy("re1", 1)));
    EXPECT_FALSE(fs::exists(copy("re1", 2)));
    EXPECT_EQ(candidate(s), kConfig.substr(0, kConfig.size() - 1));
    re_close(client(), s);
    // The order is: pull the patch, patch-load copy 1, delete it, then pull the whole file into
    // copy 2, update-load it and delete it.
    EXPECT_EQ(requests(wait_transcript("re1", "<request-end-session/>")),
              pull_request(patch_) + load_request(copy("re1", 1), true) +
                  delete_request(copy("re1", 1)) + pull_request(file_) +
                  load_request(copy("re1", 2), false) + delete_request(copy("re1", 2)) +
                  "<rpc><command>show configuration</command></rpc>\n");
    // Exactly one message is logged, and its tag is repeated at the start of its text.
    EXPECT_EQ(g_logged, (std::vector<std::string>{
                            "189 UI_COMMIT_LOAD_PATCH_FAILED UI_COMMIT_LOAD_PATCH_FAILED: Loading "
                            "configuration patch failed(load patch), fallback to loading entire "
                            "configuration (load update)"}));
    const std::vector<std::string> lines = progress_lines();
    // The fallback line ends with a trailing space. The second success line has one space after
    // "URL:", unlike the line in the first test.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "Load patch failed, failing back to load update. URL: " + copy("re1", 1) + " "),
        lines.end());
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "pull-configuration success. URL: " + copy("re1", 2)),
        lines.end());
}

TEST_F(TransferTest, FailuresAfterARefusedPatch) {
    struct Case {
        const char *what;
        std::string script;
        std::string report;
        int commit_results;  // this engine's own commit-results sections ("512 ")
    } cases[] = {
        {"second pull refused",
         "load-configuration[action=patch] error \"patch failed\"\n"
         "pull-configuration ~\"ostrand.conf</configuration-file-name>\" error \"no space\"\n",
         "remote load-configuration failed on re1", 1},
        {"update refused",
         "load-configuration[action=patch] error \"patch failed\"\n"
         "load-configuration[action=update] error \"bad configuration\"\n",
         "remote load-configuration failed on re1", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own simulator run, which is stopped and whose engine list is cleared
        // at the end of the loop body.
        start({"", c.script});
        mgmt_report_clear();
        mgmt_peer *s = connect("re1");
        ASSERT_NE(s, nullptr);
        int pulled = 0;
        // A failure after the fallback makes the call return 1, and pulled stays 0.
        EXPECT_EQ(re_load_config(client(), s, file_.c_str(), patch_.c_str(), &token_, 0, nullptr,
                                 &pulled),
                  1);
        EXPECT_EQ(pulled, 0);
        EXPECT_EQ(told().back(), c.report);
        const std::vector<std::string> r = reports();
        EXPECT_EQ(std::count(r.begin(), r.end(), "512 "), c.commit_results)
            << ::testing::PrintToString(r);
        // No copy is left behind on the peer.
        EXPECT_FALSE(fs::exists(copy("re1", 1)));
        EXPECT_FALSE(fs::exists(copy("re1", 2)));
        re_close(client(), s);
        EXPECT_EQ(sim_.stop(), 0);
        config_.engines.clear();
    }
}

TEST_F(TransferTest, RefusedUpdateAfterAPullIsAWarning) {
    start({"", "load-configuration[action=update] error \"bad configuration\"\n"});
    mgmt_peer *s = connect("re1");
    ASSERT_NE(s, nullptr);
    int pulled = 0;
    // With no patch, a refused update load returns 1, and the last report is a warning rather than
    // anything more severe.
    EXPECT_EQ(re_load_config(client(), s, file_.c_str(), nullptr, &token_, 0, nullptr, &pulled), 1);
    EXPECT_EQ(pulled, 0);
    int kind = 0;
    EXPECT_STREQ(mgmt_report_text(mgmt_report_count() - 1, &kind),
                 "remote load-configuration failed on re1");
    EXPECT_EQ(kind, MGMT_REPORT_WARNING);
    re_close(client(), s);
}

TEST_F(TransferTest, RefusedPullIsPushedLineByLine) {
    // This 3000-character comment line must reach the peer whole inside the pushed text.
    const std::string long_line(3000, 'x');
    const std::string text =
        "system {\n    host-name \"a < b & c\";\n}\n# " + long_line + "\nend\n";
    // Only < and & are escaped in the pushed text; the double quotes stay as written.
    const std::string sent =
        "system {\n    host-name \"a &lt; b &amp; c\";\n}\n# " + long_line + "\nend\n";
    struct Case {
        const char *what;
        bool gzip;
    } cases[] = {{"plain", false}, {"compressed", true}};
    // A peer that does not know the pull request says so with a plain error.
    start({"", "pull-configuration reply \"<error><message>syntax error</message></error>\"\n"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mgmt_report_clear();
        mgdkit_progress_clear();
        ui_conf.uc_compressed = c.gzip;
        // In the compressed case the configuration is read from file_ plus .gz. The plain file_
        // keeps what the earlier case wrote.
        if (c.gzip)
            write_gzip(file_ + ".gz", text);
        else
            write_file(file_, text);
        mgmt_peer *s = connect("re1");
        ASSERT_NE(s, nullptr);
        // Drains the client stream so that only this call's warnings are searched.
        client_.written();
        int pulled = 0;
        EXPECT_EQ(re_load_config(client(), s, file_.c_str(), nullptr, &token_, 0, nullptr, &pulled),
                  0);
        EXPECT_EQ(pulled, 0);
        EXPECT_TRUE(told().empty()) << ::testing::PrintToString(reports());
        const std::string shown = client_.written();
        // The peer's plain error reaches the client as an "unsupported command" warning, which is
        // followed by the fallback warning.
        EXPECT_NE(shown.find("<message>unsupported command</message></xnm:warning>"),
                  std::string::npos)
            << shown;
        EXPECT_NE(shown.find("<xnm:warning  xmlns=\"http://xml.corvo.example/xnm/1.1/xnm\"  "
                             "xmlns:xnm=\"http://xml.corvo.example/xnm/1.1/xnm\"><message>pull "
                             "configuration failed, fallback to push configuration "
                             "method</message></xnm:warning>"),
                  std::string::npos)
            << shown;
        EXPECT_EQ(progress_lines().back(), "push configuration to re1");
        // A push leaves no copy on the peer, so no URL is recorded.
        EXPECT_EQ(get_other_re_url(), nullptr);
        // The peer took the text as written (its reply escapes it again).
        EXPECT_EQ(candidate(s), sent.substr(0, sent.size() - 1));
        re_close(client(), s);
        const std::string t = wait_transcript("re1", "<request-end-session/>");
        // The pushed request has no url attribute and no lock-database, and the text starts after
        // a newline inside configuration-text.
        const std::string push =
            "<rpc><load-configuration format=\"text\" action=\"update\" ddl-match=\"no\" "
            "action-acceptable=\"no\"><configuration-text>\n" +
            sent + "</configuration-text></load-configuration></rpc>\n";
        EXPECT_NE(t.find(push), std::string::npos) << t;
        fs::remove(dir_ + "/re1.rpcs");
    }
}

TEST_F(TransferTest, NoWaitLeavesTheReplyAndThePeersCopy) {
    // Only a pull that names the patch is refused. The first call therefore pulls, and the second
    // falls back to pushing.
    start({"", "pull-configuration ~\"ostrand.patch\" error \"pull refused\"\n"});
    // Pulled: the load is sent, its reply and the copy are left to the caller.
    mgmt_peer *s = connect("re1");
    ASSERT_NE(s, nullptr);
    int pulled = 0;
    // The sixth argument 1 makes the call return once the load has been sent.
    EXPECT_EQ(re_load_config(client(), s, file_.c_str(), nullptr, &token_, 1, nullptr, &pulled), 0);
    EXPECT_EQ(pulled, 1);
    EXPECT_EQ(progress_lines().back(), "sent load-configuration RPC success on re1");
    // Because the call does not wait, no delete is sent and copy 1 stays on the peer.
    EXPECT_TRUE(fs::exists(copy("re1", 1)));
    EXPECT_EQ(re_load_config_read_reply(client(), s), 0);  // the load's reply still waits
    // Pushed: the same.
    EXPECT_EQ(
        re_load_config(client(), s, file_.c_str(), patch_.c_str(), &token_, 1, nullptr, &pulled),
        0);
    EXPECT_EQ(re_load_config_read_reply(client(), s), 0);
    EXPECT_TRUE(told().empty()) << ::testing::PrintToString(reports());
    re_close(client(), s);
    const std::string t = wait_transcript("re1", "<request-end-session/>");
    // The transcript holds no delete request at all, yet it does hold a pushed configuration text.
    EXPECT_EQ(t.find("<file-delete>"), std::string::npos) << t;
    EXPECT_NE(t.find("<configuration-text>"), std::string::npos) << t;
}

TEST_F(TransferTest, PushLostOrUnreadableFails) {
    struct Case {
        const char *what;
        std::string script;
        bool unreadable;
    } cases[] = {
        {"connection lost during the push",
         "pull-configuration error \"pull refused\"\n"
         "load-configuration ~\"<configuration-text>\" early delay 100 close\n",
         false},
        {"pull reply cut off", "pull-configuration cut 30 close\n", false},
        {"damaged compressed file", "pull-configuration error \"pull refused\"\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start({"", c.script});
        mgmt_report_clear();
        if (c.unreadable) {
            ui_conf.uc_compressed = 1;
            write_file(file_ + ".gz", "this is not gzip data\n");
        }
        mgmt_peer *s = connect("re1");
        ASSERT_NE(s, nullptr);
        // Each case must end in a non-zero return and a report of a failed remote load.
        EXPECT_NE(re_load_config(client(), s, file_.c_str(), nullptr, &token_, 0, nullptr, nullptr),
                  0);
        EXPECT_EQ(told().back(), "remote load-configuration failed on re1");
        mgmt_peer_close(s);
        EXPECT_EQ(sim_.stop(), 0);
        config_.engines.clear();
        // Resetting ui_conf keeps the compressed flag set by the damaged-file case from reaching
        // later cases and tests.
        ui_conf = ui_conf_settings{};
    }
}

// This engine's name as the pull request gives it: the platform's, else its own.
int g_hook_calls = 0;
// Hook for get_current_nodename. It writes fixed names into both buffers, which it treats as
// RE_NAME_SIZE bytes long, and returns 0.
int my_nodename(platform_hook_tlv *args) {
    auto *my = static_cast<char *const *>(
        platform_hook_data_tlv_get(args, "my_full_name", PLATFORM_HOOK_TYPE_PTR));
    auto *other = static_cast<char *const *>(
        platform_hook_data_tlv_get(args, "other_full_name", PLATFORM_HOOK_TYPE_PTR));
    snprintf(*my, RE_NAME_SIZE, "localre-sfc0");
    snprintf(*other, RE_NAME_SIZE, "re1");
    return 0;
}
// Counts its calls and writes "via-" plus the other engine's name, which gives via-re1 for peer
// re1.
int pull_config_addr(platform_hook_tlv *args) {
    ++g_hook_calls;
    auto *name = static_cast<char *const *>(
        platform_hook_data_tlv_get(args, "my_re_name", PLATFORM_HOOK_TYPE_PTR));
    auto *other = static_cast<const char *const *>(
        platform_hook_data_tlv_get(args, "other_re", PLATFORM_HOOK_TYPE_OPAQUE));
    snprintf(*name, RE_NAME_SIZE, "via-%s", *other);
    return 0;
}

TEST_F(TransferTest, TheNameThePeerPullsFrom) {
    start({"", ""});
    ASSERT_EQ(platform_hook_register("get_current_nodename", my_nodename), 0);
    mgmt_peer *s = connect("re1");
    ASSERT_NE(s, nullptr);
    // This first pull happens before the address hook is registered, so its name comes from
    // my_nodename with localre turned into master.
    EXPECT_EQ(send_pull_config_rpc_to_other_re(client(), s, file_.c_str(), &token_, nullptr), 0);
    ASSERT_EQ(platform_hook_register("pull_config_addr", pull_config_addr), 0);
    // Set right after registration, so that every later expected pull_request uses via-re1.
    g_pull_hook = true;
    EXPECT_EQ(send_pull_config_rpc_to_other_re(client(), s, file_.c_str(), &token_, nullptr), 0);
    // The address hook ran only once, for the second pull.
    EXPECT_EQ(g_hook_calls, 1);
    // A delete given no path fails with 1, and the recorded URL of copy 2 stays in place.
    EXPECT_EQ(send_delete_file_rpc_to_other_re(client(), s, nullptr, &token_), 1);
    re_close(client(), s);
    const std::string t = wait_transcript("re1", "<request-end-session/>");
    EXPECT_NE(t.find("<re-name>master-sfc0</re-name>"), std::string::npos) << t;
    EXPECT_NE(t.find("<re-name>via-re1</re-name>"), std::string::npos) << t;
    EXPECT_EQ(get_other_re_url(), copy("re1", 2));
    // Clearing the URL keeps it from reaching later tests.
    clear_other_re_url();
}

}  // namespace

namespace {

using Clock = std::chrono::steady_clock;

// Satellites 1, 2 and 4 changed in this commit; 3 did not.
constexpr const char *kSatellites = R"(chassis {
    satellite {
        + sat 1 {
            satellite-name sat-a;
        }
        + sat 2 {
            satellite-name sat-b;
        }
        sat 3 {
            satellite-name sat-c;
        }
        + sat 4 {
            satellite-name sat-d;
        }
    }
}
)";

// Runs the same transfers with a database of satellites, a progress stream backed by a file that
// child processes append to, and umbrella-controller mode turned on.
class SatelliteTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        if (IsSkipped()) return;
        // In the loaded text, the + marks flag sat 1, 2 and 4 as changed.
        db_ = cfgdb_load_text(kSatellites);
        ASSERT_NE(db_, nullptr);
        // Each satellite gets a file at its fixed path, so the pull request can read that file's
        // size.
        for (const char *sat : {"sat-a", "sat-b", "sat-c", "sat-d"})
            write_file(satellite_file(sat), std::string("satellite ") + sat + ";\n");
        mgdkit_set_umbrella_controller(1);
        // The children's progress lines reach the parent through a shared file.
        progress_file_ = dir_ + "/progress";
        log_ = fopen(progress_file_.c_str(), "a");
        ASSERT_NE(log_, nullptr);
        // Line buffering writes each line out at once, so a forked child does not inherit
        // unwritten lines and write them a second time.
        setvbuf(log_, nullptr, _IOLBF, 0);
        progress_ = commit_progress_stream(log_);
    }
    void TearDown() override {
        if (!IsSkipped()) {
            // Every export child was reaped: no child of this process has ended unreaped
            // (the simulator, when still running, is the one child left).
            int status = 0;
            const pid_t ended = waitpid(-1, &status, WNOHANG);
            EXPECT_TRUE(ended == 0 || (ended < 0 && errno == ECHILD)) << ended;
            // No database reference taken for the exports may still be held.
            EXPECT_EQ(cfgdb_refs_held(db_), 0);
            commit_progress_stream_free(progress_);
            fclose(log_);
            db_close(db_);
        }
        TransferTest::TearDown();
    }
    static std::string satellite_file(const std::string &sat) {
        return "/var/db/" + sat + "/ostrand.conf+";
    }
    // Overlapping matches are counted too, since the search resumes one character after each
    // match.
    int count(const std::string &text, const std::string &what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    db_handle *db_ = nullptr;
    std::string progress_file_;
    FILE *log_ = nullptr;
    void *progress_ = nullptr;
};

TEST_F(SatelliteTest, ChangedSatellitesAreExportedTwoAtATime) {
    // Each satellite pull takes 1.5 s at the peer.
    start({"", "pull-satellite-configuration delay 1500\n"});
    mgmt_peer *s = connect("re1");
    ASSERT_NE(s, nullptr);
    int pulled = 0;
    const auto t0 = Clock::now();
    // progress_ stands where the progress token goes, and db_ supplies the satellites to export.
    EXPECT_EQ(re_load_config(client(), s, file_.c_str(), nullptr, progress_, 0, db_, &pulled), 0);
    const auto took = Clock::now() - t0;
    EXPECT_EQ(pulled, 1);
    // Three exports of 1.5 s each: two together, then the third alone (all at once
    // would take 1.5 s, one after the other 4.5 s).
    EXPECT_GE(took, std::chrono::milliseconds(2950));
    EXPECT_LT(took, std::chrono::milliseconds(4400));
    EXPECT_TRUE(told().empty()) << ::testing::PrintToString(reports());
    EXPECT_EQ(client_.written().find("xnm:error"), std::string::npos);
    re_close(client(), s);

    // Each export had a session of its own, ended with a goodbye.
    std::string t = wait_transcript("re1", "<request-end-session/>");
    // The children may end their sessions after the parent has, so the transcript is polled up to
    // 500 times at 10 ms intervals for four goodbyes: the parent's and three children's.
    for (int i = 0; i < 500 && count(t, "<rpc><request-end-session/></rpc>") < 4; ++i) {
        usleep(10000);
        t = transcript("re1");
    }
    EXPECT_EQ(count(t, "<rpc><request-end-session/></rpc>"), 4);
    EXPECT_EQ(count(t, "<pull-satellite-configuration>"), 3) << t;
    for (const char *sat : {"sat-a", "sat-b", "sat-d"}) {
        SCOPED_TRACE(sat);
        EXPECT_NE(t.find(pull_request(satellite_file(sat), sat)), std::string::npos) << t;
    }
    // The unchanged sat-c is never named.
    EXPECT_EQ(t.find("sat-c"), std::string::npos);
    std::string copies;
    // Copy 1 holds the main configuration, and copies 2 to 4 hold the satellite files in no fixed
    // order, so they are searched together.
    for (int n = 2; n <= 4; ++n) copies += read_text(copy("re1", n));
    for (const char *sat : {"sat-a", "sat-b", "sat-d"})
        EXPECT_NE(copies.find(std::string("satellite ") + sat + ";"), std::string::npos);
    // The children's progress lines are counted in the shared file rather than through
    // progress_lines.
    EXPECT_EQ(count(read_text(progress_file_), "sending pull-satellite-configuration rpc to re1"),
              3);
}

TEST_F(SatelliteTest, AFailedExportEndsTheRoundAndIsTold) {
    struct Case {
        const char *what;
        std::string script;
        bool unreachable;        // the export children cannot connect
        std::string child_said;  // what a child told the client
        int exports;             // satellite pulls the engine saw
    } cases[] = {
        {"refused", "pull-satellite-configuration ~\"sat-b\" error \"no such satellite\"\n", false,
         "Config export to re1 for sat sat-b Failed", 2},
        {"no session", "", true, "Corvoscript session to re1 for sat sat-a Failed", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start({"", c.script});
        mgmt_report_clear();
        mgmt_peer *s = connect("re1");
        ASSERT_NE(s, nullptr);
        // Pointing re1 at an address where nothing listens makes the children's sessions fail,
        // while the parent's session is already open.
        if (c.unreachable) peersim::set_engine_addresses({{"re1", "127.0.0.9"}});
        client_.written();
        int pulled = 0;
        EXPECT_EQ(re_load_config(client(), s, file_.c_str(), nullptr, progress_, 0, db_, &pulled),
                  1);
        EXPECT_EQ(pulled, 1);  // the configuration itself was loaded
        EXPECT_EQ(told().back(), "Satellite config export to re1 failed");
        EXPECT_NE(client_.written().find(c.child_said), std::string::npos);
        re_close(client(), s);
        const std::string t = wait_transcript("re1", "<request-end-session/>");
        EXPECT_EQ(count(t, "<pull-satellite-configuration>"), c.exports) << t;
        EXPECT_EQ(t.find("sat-d"), std::string::npos);  // the round ended before it
        EXPECT_EQ(sim_.stop(), 0);
        config_.engines.clear();
        // The addresses are restored for the next case.
        peersim::set_engine_addresses({{"re0", "127.0.0.1"}, {"re1", "127.0.0.2"}});
    }
}

TEST_F(SatelliteTest, NoExportWhenTheClientSuppressesItOrThereAreNoSatellites) {
    start({"", ""});
    mgmt_peer *s = connect("re1");
    ASSERT_NE(s, nullptr);
    // The client flag suppresses the export even though db_ has changed satellites.
    cs_client_data.cc_no_satellite_export = 1;
    EXPECT_EQ(re_load_config(client(), s, file_.c_str(), nullptr, progress_, 0, db_, nullptr), 0);
    cs_client_data.cc_no_satellite_export = 0;
    // A database with an empty chassis has no satellites to export.
    db_handle *none = cfgdb_load_text("chassis {\n}\n");
    EXPECT_EQ(re_load_config(client(), s, file_.c_str(), nullptr, progress_, 0, none, nullptr), 0);
    db_close(none);
    re_close(client(), s);
    // Neither call sent any request that names a satellite.
    EXPECT_EQ(wait_transcript("re1", "<request-end-session/>").find("satellite"),
              std::string::npos);
}

}  // namespace
