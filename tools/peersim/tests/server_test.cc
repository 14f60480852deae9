// The simulator served for real: engines on 127.0.0.N of a private network
// namespace, driven by a plain socket client, exact bytes in and out.
#include <sys/stat.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "client.h"
#include "netns.h"
#include "peersim.h"
#include "peersim_process.h"

namespace {

using peersim_test::Client;
using peersim_test::kHello;
using peersim_test::reply;
namespace fs = std::filesystem;

// Holds why every test must be skipped, and SetUp skips whenever it is non-empty. It starts with a
// message so that tests run without main's assignment are skipped. main replaces it with the
// result of netns::enter_private(), and an empty result lets the tests run.
std::string &skip_reason() {
    static std::string reason = "the test program did not enter its network namespace";
    return reason;
}

class Peersim : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place and returns null on failure. Transcripts are written
    // under this same directory, so transcript() reads them back from dir_.
    void SetUp() override {
        if (!skip_reason().empty()) GTEST_SKIP() << skip_reason();
        char tmpl[] = "/tmp/peersim-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        config_.transcript_dir = dir_;
    }
    // The simulator is stopped only if start() launched it, and a non-zero exit prints its log.
    // The error_code overload of remove_all reports failure through ec instead of throwing during
    // teardown.
    void TearDown() override {
        if (sim_.pid() > 0) {
            EXPECT_EQ(sim_.stop(), 0) << sim_.log();
        }
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // Serves the engines re0.. on 127.0.0.1.. with the scripts given (by index).
    void start(std::vector<std::string> scripts) {
        for (std::size_t i = 0; i < scripts.size(); ++i) {
            peersim::EngineConfig e;
            e.name = "re" + std::to_string(i);
            e.address = "127.0.0." + std::to_string(i + 1);
            e.script = scripts[i];
            e.root = dir_ + "/" + e.name;
            fs::create_directories(e.root);
            config_.engines.push_back(e);
        }
        // The start call reports success as an empty string and failure as a message, which the
        // assertion then prints.
        ASSERT_EQ(sim_.start(config_), "");
    }

    // Tests compare this with the exact concatenation of requests, each one followed by a newline.
    std::string transcript(const std::string &engine) {
        return peersim::read_transcript(dir_, engine);
    }

    // The per-test temporary directory holding transcripts and each engine's root.
    std::string dir_;
    // Collects the engines added by start; BadConfigurationDoesNotServe builds its own configs
    // instead.
    peersim::Config config_;
    peersim::Process sim_;
};

// The rpc is sent with a trailing newline and auth without one, yet the transcript lists each on
// its own line. The &amp; stays escaped there, so requests are recorded as received.
TEST_F(Peersim, OpeningExchangeAndAnAnswerByteForByte) {
    start({""});
    Client c;
    ASSERT_TRUE(c.connect_to("127.0.0.1", 38));
    ASSERT_TRUE(c.send_text(kHello));
    EXPECT_EQ(c.read_until("/>\n"), "<?xml version=\"1.0\" encoding=\"us-ascii\"?>\n"
                                    "<session-hello host=\"re0\" version=\"1\"/>\n");
    const std::string rpc = "<rpc><command>show version</command></rpc>";
    ASSERT_TRUE(c.send_text(rpc + "\n"));
    EXPECT_EQ(c.read_reply(), reply("<output>Hostname: re0\nModel: peersim\nCorvo version: "
                                    "1.0-sim</output>"));
    const std::string auth = "<rpc><command>.set auth environment user \"a&amp;b\"</command></rpc>";
    ASSERT_TRUE(c.send_text(auth));
    EXPECT_EQ(c.read_reply(), reply(""));
    ASSERT_TRUE(c.send_text("<rpc><request-end-session/></rpc>\n"));
    // Ending the session still brings an empty reply, after which the server closes the
    // connection.
    EXPECT_EQ(c.read_to_eof(), reply(""));
    EXPECT_TRUE(c.eof());
    EXPECT_EQ(transcript("re0"), rpc + "\n" + auth + "\n<rpc><request-end-session/></rpc>\n");
}

// Every engine answers on both port 38 and port 33190. The default answer to an unscripted command
// is "<engine>: <command>", which shows which engine served the connection.
TEST_F(Peersim, ManyEnginesOnTheirOwnAddressesAndBothPorts) {
    start({"", "", "", ""});
    for (int i = 0; i < 4; ++i) {
        for (unsigned port : {38u, 33190u}) {
            const std::string name = "re" + std::to_string(i);
            // Labels any failure with the engine and port being tried.
            SCOPED_TRACE(name + " port " + std::to_string(port));
            Client c;
            ASSERT_TRUE(c.connect_to("127.0.0." + std::to_string(i + 1), port));
            ASSERT_TRUE(c.hello(name));
            ASSERT_TRUE(c.send_text("<rpc><command>show chassis</command></rpc>"));
            EXPECT_EQ(c.read_reply(), reply("<output>" + name + ": show chassis</output>"));
        }
    }
    // Nobody listens on an address that is not an engine's.
    Client c;
    EXPECT_FALSE(c.connect_to("127.0.0.9", 38));
}

// Each engine also listens on an abstract Unix socket named ibus:<address>:38. Value
// initialization leaves sun_path[0] zero, which makes the name abstract, and the name is copied
// after that byte.
TEST_F(Peersim, InternalBusIsAnAbstractLocalSocketPerEngine) {
    start({"", ""});
    for (int i = 0; i < 2; ++i) {
        const std::string name = "ibus:127.0.0." + std::to_string(i + 1) + ":38";
        sockaddr_un sun{};
        sun.sun_family = AF_UNIX;
        std::memcpy(sun.sun_path + 1, name.data(), name.size());
        Client c;
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(
            connect(fd, reinterpret_cast<sockaddr *>(&sun),
                    static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
            0)
            << name;
        // The client takes over the connected descriptor and speaks the same protocol as over TCP.
        c.adopt(fd);
        ASSERT_TRUE(c.hello("re" + std::to_string(i)));
        ASSERT_TRUE(c.send_text("<rpc><command>show bus</command></rpc>"));
        EXPECT_EQ(c.read_reply(), reply("<output>re" + std::to_string(i) + ": show bus</output>"));
    }
}

// Runs the default vocabulary in order on one session. Later answers depend on earlier requests:
// the database status reports alice, the user named by the set-login-name sent first. Whitespace
// inside or around the requests is accepted.
TEST_F(Peersim, DefaultAnswersOfTheVocabulary) {
    start({""});
    Client c;
    ASSERT_TRUE(c.open_session());
    const struct {
        const char *rpc;
        const char *body;
    } cases[] = {
        {"<rpc><set-login-name><name>alice</name><effective-login-name>alice</effective-login-name>"
         "</set-login-name></rpc>",
         ""},
        {"<rpc><lock-configuration reason=\"commit-sync\">  </lock-configuration></rpc>", "<ok/>"},
        {"<rpc><get-database-status-information/></rpc>",
         "<database-status-information><database-status><user>alice</user></database-status>"
         "</database-status-information>"},
        {"<rpc> <load-configuration rollback=\"2\"/> </rpc>", "<load-ok/>"},
        {"<rpc><open-configuration><private/></open-configuration></rpc>", "<ok/>"},
        {"<rpc><commit-configuration ><check/></commit-configuration></rpc>",
         "<commit-results><engine-item><engine-name>re0</engine-name><check-ok/></engine-item>"
         "</commit-results>"},
        {"<rpc><commit-configuration ><synchronize/></commit-configuration></rpc>",
         "<commit-results><engine-item><engine-name>re0</engine-name><commit-ok/></engine-item>"
         "</commit-results>"},
        {"<rpc><get-commit-revision-information/></rpc>",
         "<revision-information><revision>re0-1</revision></revision-information>"},
        {"<rpc> <get-ephemeral-commit-information> <ephemeral-instance>eph1</ephemeral-instance> "
         "<revision/> <version/> </get-ephemeral-commit-information> </rpc>",
         "<ephemeral-information><revision>eph1-0</revision><version>1.0-sim</version>"
         "</ephemeral-information>"},
        {"<rpc><get-system-information/></rpc>",
         "<system-information><host-name>re0</host-name><os-version>1.0-sim</os-version>"
         "</system-information>"},
        {"<rpc><get-system-storage><no-forwarding/></get-system-storage></rpc>",
         "<storage-information><filesystem><free-size>524288</free-size><mount-point>/"
         "</mount-point></filesystem><filesystem><free-size>65536</free-size><mount-point>/config"
         "</mount-point></filesystem><filesystem><free-size>1048576</free-size><mount-point>/var"
         "</mount-point></filesystem><filesystem><free-size>1048576</free-size><mount-point>"
         "/var/tmp</mount-point></filesystem></storage-information>"},
        {"<rpc><request-package-add><delay-restart/><package-name>pkg.tgz</package-name>"
         "</request-package-add></rpc>",
         "<output>request-package-add pkg.tgz</output><package-result>0</package-result>"
         "<package-name>pkg.tgz</package-name>"},
        {"<rpc><request-package-rollback><no-forwarding/></request-package-rollback></rpc>",
         "<package-result>0</package-result>"},
        {"<rpc><request-reboot><in>5</in></request-reboot></rpc>",
         "<output>request-reboot accepted by re0</output>"},
        {"<rpc><clear-system-commit><prepared/><no-forwarding/></clear-system-commit></rpc>",
         "<ok/>"},
        {"<rpc><discard-changes/></rpc>", "<ok/>"},
        {"<rpc><unlock-configuration/></rpc>", "<ok/>"},
        {"<rpc><frobnicate/></rpc>", "<xnm:error><message>syntax error</message></xnm:error>"},
    };
    std::string expected_transcript;
    // The first failed send stops the loop, and each expected answer is checked against the exact
    // framed reply.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.rpc);
        ASSERT_TRUE(c.send_text(std::string(k.rpc) + "\n"));
        EXPECT_EQ(c.read_reply(), reply(k.body));
        expected_transcript += std::string(k.rpc) + "\n";
    }
    EXPECT_EQ(transcript("re0"), expected_transcript);
}

// Session a names itself alice and locks. A lock request from b is refused, naming the holder.
// Unlocking from b is refused too, while <force/> takes the lock.
TEST_F(Peersim, TheLockBelongsToOneSessionUntilItEnds) {
    start({""});
    Client a, b;
    ASSERT_TRUE(a.connect_to("127.0.0.1", 38));
    ASSERT_TRUE(b.connect_to("127.0.0.1", 38));
    ASSERT_TRUE(a.hello("re0"));
    ASSERT_TRUE(b.hello("re0"));
    const std::string lock = "<rpc><lock-configuration reason=\"commit-sync\">  "
                             "</lock-configuration></rpc>";
    ASSERT_TRUE(a.send_text("<rpc><set-login-name><name>alice</name></set-login-name></rpc>"));
    EXPECT_EQ(a.read_reply(), reply(""));
    ASSERT_TRUE(a.send_text(lock));
    EXPECT_EQ(a.read_reply(), reply("<ok/>"));
    ASSERT_TRUE(b.send_text(lock));
    EXPECT_EQ(b.read_reply(),
              reply("<xnm:error><message>configuration database locked by alice</message>"
                    "</xnm:error>"));
    ASSERT_TRUE(b.send_text("<rpc><unlock-configuration/></rpc>"));
    EXPECT_NE(b.read_reply().find("locked by alice"), std::string::npos);
    ASSERT_TRUE(b.send_text("<rpc><lock-configuration reason=\"commit-sync\"> <force/> "
                            "</lock-configuration></rpc>"));
    EXPECT_EQ(b.read_reply(), reply("<ok/>"));
    // b holds it now; when b's session ends, a can take it back.
    ASSERT_TRUE(a.send_text(lock));
    // b never set a login name, so its lock is reported under root.
    EXPECT_NE(a.read_reply().find("locked by root"), std::string::npos);
    // The server notices the closed session asynchronously, so a retries up to 100 times, 10 ms
    // apart (about one second). Each refused answer is read and discarded so the next reply lines
    // up.
    b.close_now();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(a.send_text(lock));
        if (a.read_reply() == reply("<ok/>")) return;
        usleep(10000);
    }
    ADD_FAILURE() << "the lock was not released with its session";
}

// The file lies outside the engine's root. A wrong size is refused with both numbers: the text is
// 26 bytes, so asking for 27 gives "size of ... is 26, not 27".
TEST_F(Peersim, PulledConfigurationIsCopiedLoadedAndDeleted) {
    start({""});
    const std::string file = dir_ + "/ostrand.conf";
    const std::string text = "system { host-name re0; }\n";
    std::ofstream(file) << text;
    Client c;
    ASSERT_TRUE(c.open_session());
    auto pull = [&](std::size_t size) {
        return "<rpc><pull-configuration><configuration-file-name>" + file +
               "</configuration-file-name><configuration-file-size>" + std::to_string(size) +
               "</configuration-file-size><re-name>master</re-name></pull-configuration></rpc>";
    };
    ASSERT_TRUE(c.send_text(pull(text.size() + 1)));
    EXPECT_EQ(c.read_reply(),
              reply("<xnm:error><message>size of " + file + " is " + std::to_string(text.size()) +
                    ", not " + std::to_string(text.size() + 1) + "</message></xnm:error>"));
    ASSERT_TRUE(c.send_text(pull(text.size())));
    // The correct size makes the engine copy the file into its own var/tmp as cfg.1 and answer
    // with <load-url/> followed by that path. The client then loads from that url.
    const std::string copy = dir_ + "/re0/var/tmp/cfg.1";
    EXPECT_EQ(c.read_reply(), reply("<load-url/>" + copy));
    ASSERT_TRUE(c.send_text("<rpc><load-configuration url=\"" + copy +
                            "\" format=\"text\" action=\"update\"/></rpc>"));
    EXPECT_EQ(c.read_reply(), reply("<load-ok/>"));
    ASSERT_TRUE(c.send_text("<rpc><command>show configuration</command></rpc>"));
    // The loaded text comes back verbatim as the configuration.
    EXPECT_EQ(c.read_reply(), reply("<output>" + text + "</output>"));
    ASSERT_TRUE(c.send_text("<rpc><file-delete><path>" + copy + "</path></file-delete></rpc>"));
    EXPECT_EQ(c.read_reply(), reply("<ok/>"));
    EXPECT_FALSE(fs::exists(copy));
    // Files outside the engine's root are not its to delete.
    ASSERT_TRUE(c.send_text("<rpc><file-delete><path>" + file + "</path></file-delete></rpc>"));
    EXPECT_NE(c.read_reply().find("is not a file of this engine"), std::string::npos);
    EXPECT_TRUE(fs::exists(file));
    // The path starts inside re0's root but climbs out with "..". It is refused like the plain
    // outside path, and the file survives.
    ASSERT_TRUE(c.send_text("<rpc><file-delete><path>" + dir_ +
                            "/re0/../ostrand.conf</path>"
                            "</file-delete></rpc>"));
    EXPECT_NE(c.read_reply().find("is not a file of this engine"), std::string::npos);
    EXPECT_TRUE(fs::exists(file));
}

// A configuration-text request may span several sends. The engine waits for the closing tags
// before answering.
TEST_F(Peersim, PushedConfigurationTextIsTheCandidate) {
    start({""});
    Client c;
    ASSERT_TRUE(c.open_session());
    ASSERT_TRUE(c.send_text("<rpc><load-configuration format=\"text\" action=\"update\" "
                            "ddl-match=\"no\" action-acceptable=\"no\"><configuration-text>\n"));
    ASSERT_TRUE(c.send_text("a &lt;b&gt; &amp; c\n"));
    EXPECT_EQ(c.read_once(100), "");  // nothing is answered before the request ends
    ASSERT_TRUE(c.send_text("d\n</configuration-text></load-configuration></rpc>"));
    EXPECT_EQ(c.read_reply(), reply("<load-ok/>"));
    ASSERT_TRUE(c.send_text("<rpc><command>show configuration</command></rpc>"));
    // The newline right after <configuration-text> is kept. The entities stay escaped, so the
    // candidate is the raw text between the tags.
    EXPECT_EQ(c.read_reply(), reply("<output>\na &lt;b&gt; &amp; c\nd\n</output>"));
}

TEST_F(Peersim, ExtractFileUnpacksIntoTheEngineRoot) {
    // The archive is built with the system tar, so the test is skipped where tar is absent.
    if (access("/usr/bin/tar", X_OK) != 0) GTEST_SKIP() << "needs /usr/bin/tar";
    start({""});
    const std::string src = dir_ + "/src";
    fs::create_directories(src + "/op");
    std::ofstream(src + "/op/hello.slax") << "op script\n";
    const std::string archive = dir_ + "/re0/var/tmp/scripts_1.tgz";
    fs::create_directories(dir_ + "/re0/var/tmp");
    // The archive is put in re0's var/tmp so that the rpc can name it by a path relative to the
    // engine root, /var/tmp/scripts_1.tgz.
    ASSERT_EQ(netns::run_program({"/usr/bin/tar", "-czf", archive, "-C", src, "op/hello.slax"}), 0);
    Client c;
    ASSERT_TRUE(c.open_session());
    // Source and destination are both taken relative to the engine root, so /var/run/scripts
    // becomes dir_/re0/var/run/scripts. <delete/> asks for the archive to be removed afterwards.
    ASSERT_TRUE(c.send_text("<rpc><extract-file><source>/var/tmp/scripts_1.tgz</source><delete/>"
                            "<destination>/var/run/scripts</destination></extract-file></rpc>"));
    EXPECT_EQ(c.read_reply(), reply("<ok/>"));
    std::ifstream got(dir_ + "/re0/var/run/scripts/op/hello.slax");
    std::string line;
    EXPECT_TRUE(std::getline(got, line));
    EXPECT_EQ(line, "op script");
    EXPECT_FALSE(fs::exists(archive));
}

// A ~"text" pattern matches command text. reply wraps a body in the usual frame, error wraps a
// message in xnm:error, raw sends its bytes exactly, abort sends <abort/>, and multi repeats the
// body per listed engine. A bracketed attribute such as [action=patch] narrows the match, and
// "times 1" applies a rule only once.
TEST_F(Peersim, ScriptedAnswers) {
    start({"command ~\"show a\" reply \"<output>scripted</output>\"\n"
           "command ~\"show b\" error \"no such thing\"\n"
           "command ~\"show c\" raw \"<rpc-reply>raw</rpc-reply>\\n\"\n"
           "command ~\"show d\" abort\n"
           "command ~\"show e\" multi re5,re6 reply \"<output>x</output>\"\n"
           "load-configuration[action=patch] error \"patch refused\"\n"
           "get-system-information pad times 1\n"});
    Client c;
    ASSERT_TRUE(c.open_session());
    auto command = [](const char *text) {
        return std::string("<rpc><command>") + text + "</command></rpc>";
    };
    const struct {
        std::string rpc;
        std::string answer;
    } cases[] = {
        {command("show a"), reply("<output>scripted</output>")},
        {command("show b"), reply("<xnm:error><message>no such thing</message></xnm:error>")},
        {command("show c"), "<rpc-reply>raw</rpc-reply>\n"},
        {command("show d"), "<abort/>\n"},
        {command("show e"),
         reply("<multi-engine-results><multi-engine-item><item-name>re5</item-name><output>x"
               "</output></multi-engine-item><multi-engine-item><item-name>re6</item-name>"
               "<output>x</output></multi-engine-item></multi-engine-results>")},
        {command("show f"), reply("<output>re0: show f</output>")},
        {"<rpc><load-configuration url=\"/x\" action=\"patch\"/></rpc>",
         reply("<xnm:error><message>patch refused</message></xnm:error>")},
        {"<rpc><load-configuration url=\"/x\" action=\"update\"/></rpc>", reply("<load-ok/>")},
        {"<rpc><get-system-information/></rpc>",
         "<rpc-reply><system-information><host-name>re0</host-name><os-version>1.0-sim"
         "</os-version></system-information></rpc-reply>\n  ]]>]]>  \n"},
        {"<rpc><get-system-information/></rpc>",  // times 1: the default again
         reply("<system-information><host-name>re0</host-name><os-version>1.0-sim</os-version>"
               "</system-information>")},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.rpc);
        ASSERT_TRUE(c.send_text(k.rpc));
        // Reads up to the last four bytes of the expected answer, which differ by case. For the
        // padded end marker "  ]]>]]>  \n" they are ">  \n", so the read stops at the true end
        // rather than at an earlier "]]>".
        EXPECT_EQ(c.read_until(k.answer.substr(k.answer.size() - 4)), k.answer);
    }
}

// "command delay 300" delays every command answer. Nothing arrives within 200, yet the whole
// exchange takes at least 300 ms on the steady clock.
TEST_F(Peersim, DelayedAnswerComesNoEarlier) {
    start({"command delay 300\n"});
    Client c;
    ASSERT_TRUE(c.open_session());
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.send_text("<rpc><command>show x</command></rpc>"));
    EXPECT_EQ(c.read_once(200), "");
    EXPECT_EQ(c.read_reply(), reply("<output>re0: show x</output>"));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));

    // A client that stops sending still gets what it is owed, then the end.
    ASSERT_TRUE(c.send_text("<rpc><command>show y</command></rpc>"));
    // The write side is half-closed, but the pending reply still arrives before the server closes.
    ASSERT_EQ(shutdown(c.fd(), SHUT_WR), 0);
    EXPECT_EQ(c.read_to_eof(), reply("<output>re0: show y</output>"));
    EXPECT_TRUE(c.eof());
}

// "cut 25 close" sends the first 25 bytes of the answer and then closes: "<rpc-reply>" (11) plus
// "<commit-result" (14). d needs a new session because c's connection has ended.
TEST_F(Peersim, CloseMidReplySendsExactlyTheCut) {
    start({"commit-configuration cut 25 close\nunlock-configuration close\n"});
    Client c;
    ASSERT_TRUE(c.open_session());
    ASSERT_TRUE(c.send_text("<rpc><commit-configuration/></rpc>"));
    EXPECT_EQ(c.read_to_eof(), "<rpc-reply><commit-result");
    EXPECT_TRUE(c.eof());
    // close alone: the connection ends without a byte of answer.
    Client d;
    ASSERT_TRUE(d.open_session());
    ASSERT_TRUE(d.send_text("<rpc><unlock-configuration/></rpc>"));
    EXPECT_EQ(d.read_to_eof(), "");
    EXPECT_TRUE(d.eof());
}

TEST_F(Peersim, CutAndResumeDeliversTheRestLater) {
    // The first 10 bytes, "<rpc-reply", are sent, and the rest follows after the resume delay. The
    // short read in between stays empty, and the final read shows that reply() frames a body as
    // <rpc-reply>...</rpc-reply> plus "\n]]>]]>\n".
    start({"command cut 10 resume 1000\n"});
    Client c;
    ASSERT_TRUE(c.open_session());
    ASSERT_TRUE(c.send_text("<rpc><command>x</command></rpc>"));
    EXPECT_EQ(c.read_once(2000), "<rpc-reply");
    EXPECT_EQ(c.read_once(100), "");
    EXPECT_EQ(c.read_reply(), "><output>re0: x</output></rpc-reply>\n]]>]]>\n");
}

TEST_F(Peersim, RefusedOpeningExchangeThenAccepted) {
    // The refusal applies to one opening exchange only. The error is sent unframed and the
    // connection closed, and connecting the same client again succeeds.
    start({"hello refuse times 1\n"});
    Client c;
    ASSERT_TRUE(c.connect_to("127.0.0.1", 38));
    ASSERT_TRUE(c.send_text(kHello));
    EXPECT_EQ(c.read_to_eof(), "<xnm:error><message>session refused</message></xnm:error>\n");
    EXPECT_TRUE(c.eof());
    ASSERT_TRUE(c.connect_to("127.0.0.1", 38));
    EXPECT_TRUE(c.hello("re0"));
}

TEST_F(Peersim, RemoteCommandServiceCarriesAManagementSession) {
    // Port 514 takes rsh-style requests. Each is a secondary port (0 for none), two user names and
    // a command, every field NUL-terminated. The s suffix keeps the embedded NULs in the string.
    start({"rcmd ~\"mallory\" refuse\n"});
    using namespace std::string_literals;
    const struct {
        std::string request;
        std::string answer;
    } cases[] = {
        {"0\0root\0root\0xml-mode\0"s, "\0"s},
        {"0\0root\0root\0xml-mode pass-thru\0"s, "\0"s},
        {"0\0root\0mallory\0xml-mode\0"s, "\1permission denied\n"},
        {"0\0root\0root\0ls /\0"s, "\1command not served: ls /\n"},
        {"1023\0root\0root\0xml-mode\0"s, "\1no second channel here\n"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.request);
        Client c;
        ASSERT_TRUE(c.connect_to("127.0.0.1", 514));
        // In two pieces: the request may arrive split anywhere.
        ASSERT_TRUE(c.send_text(k.request.substr(0, 3)));
        usleep(20000);
        ASSERT_TRUE(c.send_text(k.request.substr(3)));
        // Acceptance is a single NUL byte, after which the connection carries an ordinary
        // management session that starts with the opening exchange. A refusal is \1 plus a
        // message, followed by the close.
        if (k.answer == "\0"s) {
            EXPECT_EQ(c.read_once(5000), k.answer);
            EXPECT_TRUE(c.hello("re0"));
            ASSERT_TRUE(c.send_text("<rpc><command>show x</command></rpc>"));
            EXPECT_EQ(c.read_reply(), reply("<output>re0: show x</output>"));
        } else {
            EXPECT_EQ(c.read_to_eof(), k.answer);
            EXPECT_TRUE(c.eof());
        }
    }
    // Only the two accepted xml-mode sessions sent a request, so refused connections leave nothing
    // in the transcript.
    EXPECT_EQ(transcript("re0"), "<rpc><command>show x</command></rpc>\n"
                                 "<rpc><command>show x</command></rpc>\n");
}

// A request sent before the opening exchange is answered with an error, and the connection is
// closed.
TEST_F(Peersim, RequestsBeforeTheOpeningExchangeAreRefused) {
    start({""});
    Client c;
    ASSERT_TRUE(c.connect_to("127.0.0.1", 38));
    ASSERT_TRUE(c.send_text("<rpc><command>show x</command></rpc>"));
    EXPECT_EQ(c.read_to_eof(),
              reply("<xnm:error><message>no opening exchange before the request</message>"
                    "</xnm:error>"));
    EXPECT_TRUE(c.eof());
}

// The answer is written in two pieces that divide the end marker, so a client must not expect the
// marker in one read.
TEST_F(Peersim, SplitEndMarkerArrivesInTwoReads) {
    start({"command split 3\n"});
    Client c;
    ASSERT_TRUE(c.open_session());
    ASSERT_TRUE(c.send_text("<rpc><command>x</command></rpc>"));
    EXPECT_EQ(c.read_once(2000), "<rpc-reply><output>re0: x</output></rpc-reply>\n]]>");
    EXPECT_EQ(c.read_once(2000), "]]>\n");
}

// A hanging command blocks only its own answers. The engine keeps reading and transcribing later
// input, <abort/> included.
TEST_F(Peersim, HangNeverAnswersButKeepsReading) {
    start({"command ~\"slow\" hang\n"});
    Client c;
    ASSERT_TRUE(c.open_session());
    ASSERT_TRUE(c.send_text("<rpc><command>slow</command></rpc>"));
    ASSERT_TRUE(c.send_text("<rpc><command>fast</command></rpc>"));
    ASSERT_TRUE(c.send_text("<abort/>"));
    EXPECT_EQ(c.read_once(300), "");
    EXPECT_FALSE(c.eof());
    // Transcribing is asynchronous, so the test polls for up to about one second until <abort/>
    // appears.
    for (int i = 0; i < 100 && transcript("re0").find("<abort/>") == std::string::npos; ++i) {
        usleep(10000);
    }
    EXPECT_EQ(transcript("re0"), "<rpc><command>slow</command></rpc>\n"
                                 "<rpc><command>fast</command></rpc>\n<abort/>\n");
    // Other sessions are served meanwhile.
    Client d;
    ASSERT_TRUE(d.open_session());
    ASSERT_TRUE(d.send_text("<rpc><command>fast</command></rpc>"));
    EXPECT_EQ(d.read_reply(), reply("<output>re0: fast</output>"));
}

// A mismatched end tag ends the session after an error. Both tag names are escaped inside the
// message.
TEST_F(Peersim, UnreadableInputIsAnsweredAndTheSessionEnds) {
    start({""});
    Client c;
    ASSERT_TRUE(c.open_session());
    ASSERT_TRUE(c.send_text("<rpc><command>x</cmd></rpc>"));
    EXPECT_EQ(c.read_to_eof(),
              reply("<xnm:error><message>end tag &lt;/cmd&gt; does not close &lt;command&gt;"
                    "</message></xnm:error>"));
    EXPECT_TRUE(c.eof());
}

// Each case is served in this process and must fail at once with status 1 and a log line giving
// the reason. Engine names with '/' or ':' are refused, and an address with no local interface
// cannot be listened on.
TEST_F(Peersim, BadConfigurationDoesNotServe) {
    const struct {
        const char *name;
        const char *address;
        const char *script;
        const char *why;
    } cases[] = {
        {"re0", "127.0.0.1", "command frob\n", "script of re0: line 1: unknown action"},
        {"re0", "not-an-address", "", "bad IPv4 address"},
        {"re/0", "127.0.0.1", "", "bad engine name"},
        {"iri5:re0", "127.0.0.1", "", "bad engine name"},
        {"re0", "192.0.2.1", "", "cannot listen on 192.0.2.1"},
    };
    // Served in this process: a bad configuration returns at once.
    auto serve_says = [](const peersim::Config &config) {
        // open_memstream allocates text and sets size when the stream is closed, so the buffer is
        // read only after fclose and then freed.
        char *text = nullptr;
        std::size_t size = 0;
        std::FILE *log = open_memstream(&text, &size);
        const int status = peersim::serve(config, -1, log);
        std::fclose(log);
        std::string said = text ? text : "";
        std::free(text);
        return std::to_string(status) + " " + said;
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.why);
        peersim::Config config;
        // Fields in order: name, address, script, root.
        config.engines.push_back({k.name, k.address, k.script, dir_});
        const std::string said = serve_says(config);
        EXPECT_EQ(said.substr(0, 2), "1 ") << said;
        EXPECT_NE(said.find(k.why), std::string::npos) << said;
    }
    peersim::Config config;
    config.engines.push_back({"re0", "127.0.0.1", "", dir_});
    // Giving the shell service the main port is refused as a duplicate; the message shows that the
    // port is 38 here.
    config.shell_port = config.port;
    EXPECT_NE(serve_says(config).find("port 38 given for two services"), std::string::npos);
    // Nothing was left listening.
    Client c;
    EXPECT_FALSE(c.connect_to("127.0.0.1", 38));
}

// Archives whose members would land outside the destination are refused whole:
// nothing of them is unpacked.
TEST_F(Peersim, ExtractFileRefusesMembersThatLeaveTheDestination) {
    // Each archive lists op/good.slax first, so a partial extract would leave it behind; its
    // absence shows that the whole archive was refused. -P keeps absolute member names in the
    // archive.
    if (access("/usr/bin/tar", X_OK) != 0) GTEST_SKIP() << "needs /usr/bin/tar";
    start({""});
    const std::string src = dir_ + "/src";
    fs::create_directories(src + "/op");
    std::ofstream(src + "/op/good.slax") << "good\n";
    std::ofstream(dir_ + "/outside") << "outside\n";
    fs::create_symlink("/etc", src + "/op/etc-link");
    // tar stores the second name of a hard-linked file as a link entry, so twin.slax is not a
    // plain file in the archive.
    fs::create_hard_link(src + "/op/good.slax", src + "/op/twin.slax");
    const struct {
        const char *why;
        std::vector<std::string> members;  // after "tar -czPf ARCHIVE -C src"
    } cases[] = {
        {"absolute name", {"op/good.slax", dir_ + "/outside"}},
        {"leaves the destination", {"op/good.slax", "../outside"}},
        {"not a plain file", {"op/good.slax", "op/etc-link"}},
        {"not a plain file", {"op/good.slax", "op/twin.slax"}},
    };
    Client c;
    ASSERT_TRUE(c.open_session());
    const std::string archive = dir_ + "/re0/var/tmp/bad.tgz";
    fs::create_directories(dir_ + "/re0/var/tmp");
    for (const auto &k : cases) {
        SCOPED_TRACE(k.members.back());
        std::vector<std::string> argv = {"/usr/bin/tar", "-czPf", archive, "-C", src};
        argv.insert(argv.end(), k.members.begin(), k.members.end());
        // Every case writes the same archive path again, and tar -c replaces it.
        ASSERT_EQ(netns::run_program(argv), 0);
        ASSERT_TRUE(c.send_text("<rpc><extract-file><source>/var/tmp/bad.tgz</source><delete/>"
                                "<destination>/var/run/scripts</destination></extract-file>"
                                "</rpc>"));
        const std::string answer = c.read_reply();
        EXPECT_NE(answer.find("<xnm:error><message>refused member "), std::string::npos) << answer;
        EXPECT_NE(answer.find(k.why), std::string::npos) << answer;
        EXPECT_FALSE(fs::exists(dir_ + "/re0/var/run/scripts/op/good.slax"));
        // Even a refused archive is deleted when <delete/> is given.
        EXPECT_FALSE(fs::exists(archive)) << "the archive is deleted as asked";
    }
    // "outside\n" is 8 bytes, so the escaping members did not overwrite it.
    EXPECT_EQ(fs::file_size(dir_ + "/outside"), 8u);
}

// var/db/packages records each added package name on its own line. A bare name is recorded as
// given, and a /var/tmp path must exist under the engine root. Failures answer result 1 and leave
// the record unchanged. Rollback drops the last entry, and cleanup empties var/tmp.
TEST_F(Peersim, PackagesAreRecordedRolledBackAndCleanedUp) {
    start({""});
    fs::create_directories(dir_ + "/re0/var/tmp");
    std::ofstream(dir_ + "/re0/var/tmp/pkg-2.tgz") << "package\n";
    std::ofstream(dir_ + "/re0/var/tmp/leftover") << "x\n";
    Client c;
    ASSERT_TRUE(c.open_session());
    auto add = [](const std::string &name) {
        return "<rpc><request-package-add><package-name>" + name +
               "</package-name></request-package-add></rpc>";
    };
    const struct {
        std::string rpc;
        std::string body;
        std::string packages;  // the engine's record afterwards
    } cases[] = {
        {add("pkg-1.tgz"),
         "<output>request-package-add pkg-1.tgz</output><package-result>0</package-result>"
         "<package-name>pkg-1.tgz</package-name>",
         "pkg-1.tgz\n"},
        {add("/var/tmp/pkg-2.tgz"),
         "<output>request-package-add /var/tmp/pkg-2.tgz</output><package-result>0"
         "</package-result><package-name>/var/tmp/pkg-2.tgz</package-name>",
         "pkg-1.tgz\n/var/tmp/pkg-2.tgz\n"},
        {add("/var/tmp/missing.tgz"),
         "<output>request-package-add /var/tmp/missing.tgz: no such package</output>"
         "<package-result>1</package-result><package-name>/var/tmp/missing.tgz</package-name>",
         "pkg-1.tgz\n/var/tmp/pkg-2.tgz\n"},
        {"<rpc><request-package-validate><package-name>/var/tmp/../../etc/passwd</package-name>"
         "</request-package-validate></rpc>",
         "<output>request-package-validate /var/tmp/../../etc/passwd: no such package</output>"
         "<package-result>1</package-result><package-name>/var/tmp/../../etc/passwd"
         "</package-name>",
         "pkg-1.tgz\n/var/tmp/pkg-2.tgz\n"},
        {"<rpc><request-package-rollback><no-forwarding/></request-package-rollback></rpc>",
         "<package-result>0</package-result>", "pkg-1.tgz\n"},
        {"<rpc><request-system-storage-cleanup><no-forwarding/></request-system-storage-cleanup>"
         "</rpc>",
         "<output>2 files removed</output><package-result>0</package-result>", "pkg-1.tgz\n"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.rpc);
        ASSERT_TRUE(c.send_text(k.rpc));
        EXPECT_EQ(c.read_reply(), reply(k.body));
        // The record file is reread after every request, so each row states the record at that
        // point.
        std::ifstream in(dir_ + "/re0/var/db/packages");
        std::stringstream got;
        got << in.rdbuf();
        EXPECT_EQ(got.str(), k.packages);
    }
    EXPECT_TRUE(fs::is_empty(dir_ + "/re0/var/tmp"));
}

// The request is written to var/run/shutdown as one line: the request name, its flags, then
// key=value options. &amp; appears there unescaped as &.
TEST_F(Peersim, ShutdownRequestsAreNotedInTheEngineRoot) {
    start({""});
    Client c;
    ASSERT_TRUE(c.open_session());
    ASSERT_TRUE(c.send_text("<rpc><request-vmhost-halt><force/><in>5</in><message>bye &amp; "
                            "thanks</message></request-vmhost-halt></rpc>"));
    EXPECT_EQ(c.read_reply(), reply("<output>request-vmhost-halt accepted by re0</output>"));
    std::ifstream in(dir_ + "/re0/var/run/shutdown");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "request-vmhost-halt force in=5 message=bye & thanks");
}

}  // namespace

int main(int argc, char **argv) {
    // The namespace is entered before any test runs. An empty result clears the default skip
    // reason.
    skip_reason() = netns::enter_private();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
