// Scripted faults beyond a shaped answer: a lock held by another owner, a
// connection lost while a request is still arriving, pulls that must not be
// served. Engines are served for real in a private network namespace.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "client.h"
#include "faults_internal.h"
#include "netns.h"
#include "peersim.h"
#include "peersim_process.h"

namespace {

using peersim_test::Client;
using peersim_test::reply;
namespace fs = std::filesystem;

// This is a function-local static so that main can set it before any test runs. main stores the
// result of entering the namespace in it. If that result is empty the served tests run; any other
// text becomes their skip message.
std::string &skip_reason() {
    static std::string reason = "the test program did not enter its network namespace";
    return reason;
}

// A name counts only once something ends it, such as a space, newline, '>' or '/'. For example,
// "<rpc><load-configuration" gives "" because more letters may still follow. Whitespace before
// <rpc> is allowed. A comment before the element, a root other than rpc, or an rpc that is already
// closed or self-closed all give "".
TEST(PeersimFaults, NameOfARequestStillArriving) {
    const struct {
        const char *pending;
        const char *name;
    } cases[] = {
        {"<rpc><load-configuration format=\"text\"><configuration-text>\nab", "load-configuration"},
        {" \n<rpc>\n  <command>show", "command"},
        {"<rpc attr=\"x\"><lock-configuration/", "lock-configuration"},
        {"<rpc><load-configuration", ""},  // the name may go on
        {"<rpc", ""},
        {"<rpc><", ""},
        {"<rpcx><command>", ""},
        {"<rpc/>", ""},
        {"<rpc></rpc", ""},
        {"<rpc><!-- note --><command>", ""},
        {"<abort", ""},
        {"", ""},
    };
    for (const auto &k : cases)
        EXPECT_EQ(peersim::arriving_request(k.pending), k.name) << k.pending;
}

// check_script returns "" for a good script and otherwise a message naming the line. locked-by is
// only allowed on lock-configuration and must stand alone as the answer. early needs close and may
// take only delay and times. It must match by element name and ~TEXT, so an attribute match or
// hello is refused.
TEST(PeersimFaults, ScriptSaysWhatTheFaultActionsTakeWith) {
    const struct {
        const char *script;
        const char *error;  // "" for a good script
    } cases[] = {
        {"lock-configuration locked-by \"admin\" times 2\n", ""},
        {"load-configuration ~\"<configuration-text>\" early delay 100 close\n", ""},
        {"* early close times 1\n", ""},
        {"command locked-by \"admin\"\n", "line 1: \"locked-by\" applies to lock-configuration"},
        {"lock-configuration locked-by\n", "line 1: \"locked-by\" needs a quoted text"},
        {"lock-configuration locked-by \"a\" error \"b\"\n",
         "line 1: \"locked-by\" is the answer: no reply, raw, error or abort beside it"},
        {"load-configuration early\n",
         "line 1: \"early\" goes with \"close\" (and \"delay\", \"times\") only"},
        {"load-configuration early close cut 10\n",
         "line 1: \"early\" goes with \"close\" (and \"delay\", \"times\") only"},
        {"load-configuration[action=patch] early close\n",
         "line 1: an \"early\" rule matches a request by its element name and ~TEXT"},
        {"hello early close\n",
         "line 1: an \"early\" rule matches a request by its element name and ~TEXT"},
    };
    for (const auto &k : cases) EXPECT_EQ(peersim::check_script(k.script), k.error) << k.script;
}

class PeersimFaultsServed : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp skips before creating a directory. So after a skip, TearDown finds dir_ empty and
        // removes nothing.
        if (!skip_reason().empty()) GTEST_SKIP() << skip_reason();
        char tmpl[] = "/tmp/peersim-faults-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // The simulator is stopped only if it was started. A non-zero status prints its log.
        if (sim_.pid() > 0) {
            EXPECT_EQ(sim_.stop(), 0) << sim_.log();
        }
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    // Serves engine re0 on 127.0.0.1 with the script; c gets a session to it.
    void serve(const std::string &script, Client &c) {
        // Transcripts go to the temporary directory, and re0's root directory must exist before
        // start. An ASSERT failing in this void helper only returns from serve; the caller carries
        // on.
        peersim::Config config;
        config.transcript_dir = dir_;
        config.engines.push_back({"re0", "127.0.0.1", script, dir_ + "/re0"});
        fs::create_directories(dir_ + "/re0");
        ASSERT_EQ(sim_.start(config), "");
        ASSERT_TRUE(c.open_session());
    }

    std::string dir_;
    peersim::Process sim_;
};

const char kLock[] =
    "<rpc><lock-configuration reason=\"commit-sync\">  </lock-configuration></rpc>";
const char kForcedLock[] =
    "<rpc><lock-configuration reason=\"commit-sync\"> <force/> </lock-configuration></rpc>";
const char kHeldByAdmin[] =
    "<xnm:error><message>configuration database locked by admin</message></xnm:error>";

TEST_F(PeersimFaultsServed, LockHeldByAnotherOwnerGivesWayOnlyToForce) {
    Client c;
    // With times 2, the first plain lock gets the admin error. The forced lock uses up the second
    // time but is granted anyway. After the unlock, a plain lock is handled by the engine's normal
    // locking.
    serve("lock-configuration locked-by \"admin\" times 2\n", c);
    ASSERT_TRUE(c.send_text(kLock));
    EXPECT_EQ(c.read_reply(), reply(kHeldByAdmin));
    ASSERT_TRUE(c.send_text(kForcedLock));  // uses up the second time: taken all the same
    EXPECT_EQ(c.read_reply(), reply("<ok/>"));
    ASSERT_TRUE(c.send_text("<rpc><unlock-configuration/></rpc>"));
    EXPECT_EQ(c.read_reply(), reply("<ok/>"));
    ASSERT_TRUE(c.send_text(kLock));  // the rule is used up: the engine's own lock again
    EXPECT_EQ(c.read_reply(), reply("<ok/>"));
}

TEST_F(PeersimFaultsServed, ConnectionLostWhilePushedConfigurationArrives) {
    Client c;
    // The rule fires while the load-configuration is still arriving, once its pending bytes
    // contain "<configuration-text>". It waits 300 ms and then closes the connection.
    serve("load-configuration ~\"<configuration-text>\" early delay 300 close\n", c);
    ASSERT_TRUE(c.send_text("<rpc><load-configuration format=\"text\" action=\"update\" "
                            "ddl-match=\"no\" action-acceptable=\"no\"><configuration-text>\n"));
    ASSERT_TRUE(c.send_text("system {\n"));
    // read_once returns "" on a time-out and eof stays false, which shows the connection is still
    // open within the 300 ms.
    EXPECT_EQ(c.read_once(100), "");  // not closed before the delay
    EXPECT_FALSE(c.eof());
    // The engine reads no more: a configuration larger than every socket buffer
    // cannot all go out, and the writes fail once the connection is gone.
    const std::string line = "    host-name " + std::string(1000, 'x') + ";\n";
    bool failed = false;
    // Each line is 14 + 1000 + 2 = 1016 bytes, so up to 65536 lines is about 66 MB. The loop stops
    // at the first send that fails; MSG_NOSIGNAL makes the broken connection show up as a failed
    // send rather than a signal.
    for (int i = 0; i < 64 * 1024 && !failed; ++i) failed = !c.send_text(line);
    EXPECT_TRUE(failed);
    EXPECT_EQ(c.read_to_eof(), "");  // nothing was answered
    // Nothing was written to re0's transcript for the request that was closed on.
    EXPECT_EQ(peersim::read_transcript(dir_, "re0"), "");

    // A request that arrives whole is closed on all the same.
    Client d;
    // This is a second session to the same engine. The rule has no times limit, so it still
    // applies.
    ASSERT_TRUE(d.open_session());
    ASSERT_TRUE(d.send_text("<rpc><load-configuration><configuration-text>a\n"
                            "</configuration-text></load-configuration></rpc>"));
    EXPECT_EQ(d.read_to_eof(), "");
    EXPECT_TRUE(d.eof());
}

TEST_F(PeersimFaultsServed, EarlyCloseLeavesOtherRequestsAlone) {
    Client c;
    serve("load-configuration ~\"<configuration-text>\" early close times 1\n", c);
    // A load-configuration by url has no configuration-text. It does not match the ~ text, gets
    // the normal <load-ok/>, and leaves the single use untouched.
    ASSERT_TRUE(c.send_text("<rpc><load-configuration url=\"/x\" action=\"update\"/></rpc>"));
    EXPECT_EQ(c.read_reply(), reply("<load-ok/>"));
    ASSERT_TRUE(c.send_text("<rpc><load-configuration><configuration-text>\nline\n"));
    EXPECT_EQ(c.read_to_eof(), "");
    Client d;  // times 1: used up
    ASSERT_TRUE(d.open_session());
    // The same opening that was closed on before now arrives in two sends and gets the normal
    // answer.
    ASSERT_TRUE(d.send_text("<rpc><load-configuration><configuration-text>\nline\n"));
    ASSERT_TRUE(d.send_text("</configuration-text></load-configuration></rpc>"));
    EXPECT_EQ(d.read_reply(), reply("<load-ok/>"));
}

TEST_F(PeersimFaultsServed, PullsThatAreNotServed) {
    Client c;
    // The error rule matches any pull whose bytes contain "refused.conf".
    serve("pull-configuration ~\"refused.conf\" error \"pull-configuration refused\"\n", c);
    // Builds a pull request of the given element, naming the file, its claimed size, the engine
    // and the satellite.
    auto pull = [](const std::string &element, const std::string &file, std::size_t size) {
        return "<rpc><" + element + "><configuration-file-name>" + file +
               "</configuration-file-name><configuration-file-size>" + std::to_string(size) +
               "</configuration-file-size><re-name>master</re-name><satellite-name>sat-a"
               "</satellite-name></" +
               element + "></rpc>";
    };
    ASSERT_TRUE(c.send_text(pull("pull-configuration", dir_ + "/refused.conf", 1)));
    EXPECT_EQ(c.read_reply(),
              reply("<xnm:error><message>pull-configuration refused</message></xnm:error>"));
    // A directory is no configuration file, whatever size is claimed.
    struct stat st;
    ASSERT_EQ(stat(dir_.c_str(), &st), 0);
    // The size sent is the directory's own st_size, so the size claim cannot be why it is refused.
    ASSERT_TRUE(c.send_text(pull("pull-configuration", dir_, static_cast<size_t>(st.st_size))));
    EXPECT_EQ(c.read_reply(), reply("<xnm:error><message>" + dir_ +
                                    " is not a regular file</message></xnm:error>"));
    // A satellite's file is copied like any other, byte for byte.
    const std::string file = dir_ + "/sat-a.conf+";
    const std::string text = "chassis { satellite sat-a; }\n";
    std::ofstream(file) << text;
    ASSERT_TRUE(c.send_text(pull("pull-satellite-configuration", file, text.size())));
    // The copy lands under the engine's root in var/tmp. The reply carries its path after an empty
    // load-url element.
    const std::string copy = dir_ + "/re0/var/tmp/cfg.1";
    EXPECT_EQ(c.read_reply(), reply("<load-url/>" + copy));
    std::ifstream in(copy);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, text);
}

}  // namespace

int main(int argc, char **argv) {
    // Entering the namespace before InitGoogleTest means its result is known to every test,
    // including the served ones that skip on it.
    skip_reason() = netns::enter_private();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
