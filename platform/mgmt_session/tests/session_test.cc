// Sessions on socket pairs: exact output text, token input, the opening
// exchange, client input during an operation and reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "mgmt_session.h"
#include "streamkit.h"

namespace {

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Ignoring SIGPIPE makes a write to a peer that has hung up fail with an error instead of
        // ending the whole test process.
        signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
        // The output stream is opened on a dup() of the same socket, so each FILE owns its own
        // descriptor and closing both closes each one once, as ClosingClosesEachDescriptorOnce
        // checks.
        s_ = mgmt_peer_create(fdopen(fds_[0], "r"), fdopen(dup(fds_[0]), "w"), "re1", 0);
        ASSERT_NE(s_, nullptr);
        mgmt_report_clear();
        // The shared client state is reset for each test because UnsolicitedClientInputNeverWaits
        // reads its cc_abort field.
        cs_client_data = cs_client{};
    }
    void TearDown() override {
        // The client installed by the report test is cleared before the session it points at is
        // closed.
        mgmt_client_set(nullptr);
        mgmt_peer_close(s_);
        // Tests that close the peer end themselves set fds_[1] to -1, so it is not closed twice
        // here.
        if (fds_[1] >= 0) close(fds_[1]);
    }
    // What the session wrote so far.
    std::string written() {
        std::string got;
        char buf[4096];
        pollfd pfd{fds_[1], POLLIN, 0};
        // A zero timeout collects only bytes already queued and never waits, so each call returns
        // everything written since the previous call.
        while (poll(&pfd, 1, 0) == 1) {
            const ssize_t n = read(fds_[1], buf, sizeof buf);
            // A result of 0 (end) or -1 (error) stops the drain and keeps what has been read so
            // far.
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    void peer_says(const std::string &text) {
        ASSERT_EQ(write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    int fds_[2] = {-1, -1};
    mgmt_peer *s_ = nullptr;
};

TEST_F(SessionTest, OutputCallsWriteExactText) {
    EXPECT_EQ(xml_send(s_, XML_OPT_TAG, "<%s/>", "a&b"), 0);
    EXPECT_EQ(written(), "<a&b/>");  // xml_send writes its text as formatted
    // The body is escaped as element text: < and & become entities, but the double quote is left
    // as written.
    EXPECT_EQ(xml_send_rpc(s_, 4, "command", nullptr, "show %s", "a<b & \"c\""), 0);
    EXPECT_EQ(written(), "<rpc><command>show a&lt;b &amp; \"c\"</command></rpc>\n");
    EXPECT_EQ(xml_cxo_data(s_, 1, "%s", "x > y"), 0);
    EXPECT_EQ(written(), "x &gt; y\n");
    EXPECT_EQ(xml_send_open(s_, "item", 4, nullptr), 0);
    // The tag is written raw and only the body is escaped, so re<1> arrives as re&lt;1&gt;.
    EXPECT_EQ(xml_send_all(s_, "name", 1, nullptr, "re<1>"), 0);
    EXPECT_EQ(xml_send_close(s_, "item", 4), 0);
    // The attribute format is written unescaped after a single space.
    EXPECT_EQ(xml_send_open(s_, "item", 4, "id=\"%d\"", 3), 0);
    EXPECT_EQ(written(), "<item><name>re&lt;1&gt;</name></item><item id=\"3\">");
    EXPECT_EQ(xml_output(s_, "%s", "1 < 2"), 0);
    EXPECT_EQ(written(), "1 &lt; 2");
}

TEST_F(SessionTest, EscapingHelpers) {
    // A result of zero means nothing needs escaping, not that the escaped text is empty.
    EXPECT_EQ(xml_escaped_size("plain", 0, 0), 0u);
    EXPECT_EQ(xml_escaped_size("a<b\"", 0, 0), strlen("a&lt;b&quot;"));
    char buf[16];
    EXPECT_EQ(xml_escape(buf, sizeof buf, "a<b\"", 0, 0), 0);
    EXPECT_STREQ(buf, "a&lt;b&quot;");
    // "a<b" escapes to six characters and needs seven bytes with its terminator, so a 5-byte
    // buffer is refused.
    EXPECT_NE(xml_escape(buf, 5, "a<b", 0, 0), 0);
    EXPECT_STREQ(xml_attr_xmlns("urn:x\"y"), " xmlns=\"urn:x&quot;y\"");
    EXPECT_STREQ(xml_attr_named_xmlns("urn:z", "p"), " xmlns:p=\"urn:z\"");
    EXPECT_TRUE(is_xml_error_tag("xnm:error"));
    EXPECT_TRUE(is_xml_error_tag("warning"));
    EXPECT_TRUE(is_xml_error_tag("message"));
    EXPECT_FALSE(is_xml_error_tag("output"));
    EXPECT_FALSE(is_xml_error_tag(nullptr));
}

TEST_F(SessionTest, InputSkipsWhatCarriesNoMeaning) {
    // The input holds a processing instruction, a comment, whitespace-only text and an
    // end-of-message marker, and xml_input_match is expected to skip all of them.
    peer_says("<?xml version=\"1.0\"?>\n<!-- c -->\n<rpc-reply a=\"1\">\n  \n<xnm:error>"
              "<message>bad &amp; worse</message></xnm:error><ok/></rpc-reply>\n]]>]]>\n");
    // Closing the peer end makes the session see end of input once the buffered tokens have been
    // consumed.
    close(fds_[1]);
    fds_[1] = -1;
    struct Want {
        int type;
        const char *name;
        const char *attrs;
    } want[] = {
        {FBUF_XML_OPEN, "rpc-reply", "a=\"1\""}, {FBUF_XML_OPEN, "xnm:error", nullptr},
        {FBUF_XML_OPEN, "message", nullptr},     {FBUF_XML_DATA, "bad &amp; worse", nullptr},
        {FBUF_XML_CLOSE, "message", nullptr},    {FBUF_XML_CLOSE, "xnm:error", nullptr},
        {FBUF_XML_EMPTY_TAG, "ok", nullptr},     {FBUF_XML_CLOSE, "rpc-reply", nullptr}};
    // Attributes are requested here, so rpc-reply comes back with its a="1" text.
    int opts = XML_INPUT_ATTRIBUTES | XML_INPUT_PREFIXED | XML_INPUT_MULTILINE;
    for (const Want &w : want) {
        int type = 0;
        char *name = nullptr;
        char *attrs = nullptr;
        // The expected name goes into the failure message, which shows which token the input
        // stopped at.
        ASSERT_NE(xml_input_match(s_, 0, &type, &name, &attrs, &opts), 0) << w.name;
        EXPECT_EQ(type, w.type);
        EXPECT_STREQ(name, w.name);
        EXPECT_STREQ(attrs, w.attrs);
    }
    int type = 0;
    char *name = nullptr;
    // After the last token the call returns 0 and reports the end through the type alone.
    EXPECT_EQ(xml_input_match(s_, 0, &type, &name, nullptr, &opts), 0);
    EXPECT_EQ(type, FBUF_XML_EOF);
}

TEST_F(SessionTest, AttributesOnlyWhenAskedFor) {
    peer_says("<a x=\"1\">");
    int opts = 0x21;
    int type = 0;
    char *name = nullptr;
    // The non-null starting value shows that the call really overwrites the attribute pointer with
    // null.
    char *attrs = reinterpret_cast<char *>(1);
    ASSERT_NE(xml_input_match(s_, 0, &type, &name, &attrs, &opts), 0);
    EXPECT_STREQ(name, "a");
    EXPECT_EQ(attrs, nullptr);
}

TEST_F(SessionTest, OpeningExchange) {
    struct Case {
        const char *reply;
        bool ok;
    } cases[] = {
        {"<session-hello version=\"1\"/>\n", true},
        {"<?xml version=\"1.0\"?>\n<session-hello version=\"1\">\n<capability>x</capability>\n"
         "</session-hello>\n]]>]]>\n<next/>",
         true},
        {"<xnm:error><message>refused</message></xnm:error>\n", false},
        {"<rpc-reply/>", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        // Each case gets a fresh socket pair and session, because bytes left over from the
        // previous reply would otherwise be read first.
        TearDown();
        SetUp();
        peer_says(c.reply);
        int one = 1;
        // The quote in the host name must reach the hello as &quot;, as the expected text below
        // shows.
        EXPECT_EQ(xml_initial_handshake(s_, "host\"a", &one, 64) == 0, c.ok);
        EXPECT_EQ(written(), "<?xml version=\"1.0\" encoding=\"us-ascii\"?>\n"
                             "<session-hello host=\"host&quot;a\" version=\"1\"/>\n");
        // Only the second reply has content after the hello, so only that case checks that the
        // reader was left just past it.
        if (std::string(c.reply).find("<next/>") != std::string::npos) {
            int type = 0;
            char *name = nullptr;
            int opts = 0;
            ASSERT_NE(xml_input_match(s_, 0, &type, &name, nullptr, &opts), 0);
            EXPECT_STREQ(name, "next");  // the hello was read through its end
        }
    }
}

TEST_F(SessionTest, OpeningExchangeEndsAtTheInputTimeLimitOrEnd) {
    // The setter takes seconds, and the same value reads back.
    EXPECT_EQ(mgmt_peer_set_stream_in_timeout(s_, 1), 0);
    EXPECT_EQ(mgmt_peer_get_stream_in_timeout(s_), 1);
    int one = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(xml_initial_handshake(s_, "h", &one, 64), 0);
    // With no reply ever written, the handshake must give up after about the one-second limit,
    // well under three seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    TearDown();
    SetUp();
    // Shutting down only the write half gives the session end of input while the socket stays
    // open.
    shutdown(fds_[1], SHUT_WR);
    EXPECT_NE(xml_initial_handshake(s_, "h", &one, 64), 0);
}

TEST_F(SessionTest, UnsolicitedClientInputNeverWaits) {
    const auto start = std::chrono::steady_clock::now();
    // With nothing queued the call returns 0 quickly, well under 200 ms.
    EXPECT_EQ(mgmt_peer_process_unsolicited(s_, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(mgmt_peer_flush_output(s_), 0);
    peer_says("<abort/>\n");
    // An abort request is reported with a nonzero result and sets cc_abort.
    EXPECT_NE(mgmt_peer_process_unsolicited(s_, 0), 0);
    EXPECT_EQ(cs_client_data.cc_abort, 1);
    EXPECT_NE(mgmt_peer_flush_output(s_), 0);
}

TEST_F(SessionTest, ClientThatHungUpCountsAsStopped) {
    close(fds_[1]);
    fds_[1] = -1;
    EXPECT_NE(mgmt_peer_process_unsolicited(s_, 0), 0);
}

TEST_F(SessionTest, NonBlockingSettingReturnsThePreviousOne) {
    // The result is the previous setting: 0 first, because the session starts out blocking.
    EXPECT_EQ(mgmt_peer_set_nonblocking(s_, 1), 0);
    EXPECT_NE(fcntl(fileno(s_->mp_in), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(mgmt_peer_set_nonblocking(s_, 0), 1);
    // Clearing the setting is checked on the output descriptor, so both streams' descriptors are
    // expected to follow it.
    EXPECT_EQ(fcntl(fileno(s_->mp_out), F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(SessionTest, ReportsReachTheClientAndAreCountedInPeerMode) {
    // With this session as the client, cs_error and cs_warning write their reports to it.
    mgmt_client_set(s_);
    cs_error("bad %s", "<thing>");
    EXPECT_EQ(written(), "<xnm:error><message>bad &lt;thing&gt;</message></xnm:error>\n");
    cs_warning("careful");
    EXPECT_EQ(written(), "<xnm:warning><message>careful</message></xnm:warning>\n");
    // The default client methods are installed, so no report has been counted as peer-mode.
    EXPECT_EQ(mgmt_report_in_peer_mode(), 0);

    // The previous methods are kept so they can be put back before the test ends.
    xml_send_method_t send = xml_set_send_method(mgmt_peer_send_line);
    xml_get_method_t get = xml_set_get_method(mgmt_peer_get_xml);
    EXPECT_EQ(mgmt_peer_methods_installed(), 1);
    cs_error("while talking to a peer");
    // The error raised while the peer send method is installed is the one counted.
    EXPECT_EQ(mgmt_report_in_peer_mode(), 1);
    xml_set_send_method(send);
    xml_set_get_method(get);
    EXPECT_EQ(mgmt_peer_methods_installed(), 0);

    cs_traceout("commit", "text");
    // The flags appear in the report text in decimal: 0x200 is 512.
    EXPECT_EQ(xml_emit_commit_results(s_, 0x200, 3, "re\"1"), 0);
    int kind = 0;
    // The five reports are the two client reports, the peer-mode error at index 2, the trace and
    // the commit results.
    ASSERT_EQ(mgmt_report_count(), 5);
    EXPECT_STREQ(mgmt_report_text(0, &kind), "bad <thing>");
    EXPECT_EQ(kind, MGMT_REPORT_ERROR);
    EXPECT_STREQ(mgmt_report_text(1, &kind), "careful");
    EXPECT_EQ(kind, MGMT_REPORT_WARNING);
    EXPECT_STREQ(mgmt_report_text(3, &kind), "commit: text");
    EXPECT_EQ(kind, MGMT_REPORT_TRACE);
    EXPECT_STREQ(mgmt_report_text(4, &kind), "512 re\"1");
    EXPECT_EQ(kind, MGMT_REPORT_COMMIT_RESULTS);
    // An index past the last report yields null.
    EXPECT_EQ(mgmt_report_text(5, &kind), nullptr);
}

TEST_F(SessionTest, ClosingClosesEachDescriptorOnce) {
    const int in_fd = fileno(s_->mp_in);
    const int out_fd = fileno(s_->mp_out);
    EXPECT_NE(in_fd, out_fd);
    mgmt_peer_close(s_);
    s_ = nullptr;
    // F_GETFD failing shows that each descriptor was closed.
    EXPECT_EQ(fcntl(in_fd, F_GETFD), -1);
    EXPECT_EQ(fcntl(out_fd, F_GETFD), -1);
    char c;
    // Reading 0 bytes means both session-side descriptors are closed, so the peer sees end of
    // stream.
    EXPECT_EQ(read(fds_[1], &c, 1), 0);  // the other end sees the end
}

TEST(SessionRecords, KindWordAndNullSafety) {
    // The kind word comes first, so get_mgmt_interface_type can read it from either kind of
    // record.
    mgmt_sock sock = {MGMT_IF_CLIENT_SOCKET, nullptr, nullptr};
    EXPECT_EQ(get_mgmt_interface_type(&sock), MGMT_IF_CLIENT_SOCKET);
    EXPECT_EQ(get_mgmt_interface_type(nullptr), -1);
    EXPECT_EQ(mgmt_peer_name(nullptr), nullptr);
    EXPECT_EQ(mgmt_peer_get_fbuf(nullptr, 0), nullptr);
    mgmt_peer_close(nullptr);
    EXPECT_EQ(mgmt_peer_create(nullptr, nullptr, "x", 0), nullptr);
}

}  // namespace
