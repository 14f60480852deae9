// The XML token reader, fed in chosen pieces.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <string>
#include <vector>

#include "quillkit.h"
#include "streamkit.h"
#include "test_util.h"

using streamkit_test::chunked_input;

namespace {

// One token in a form that compares with ==. Null pointers from the reader become fixed strings,
// so whole token vectors can be compared and printed.
struct Tok {
    int type;
    std::string text;   // "(null)" for a NULL token
    std::string ns;     // "" for NULL
    std::string attrs;  // "" for NULL
    bool operator==(const Tok &o) const {
        return type == o.type && text == o.text && ns == o.ns && attrs == o.attrs;
    }
};

// Lets gtest print a mismatched token with its type name instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Tok &t) {
    return os << "{" << fbuf_xml_type(static_cast<uint32_t>(t.type)) << " '" << t.text << "' ns '"
              << t.ns << "' attrs '" << t.attrs << "'}";
}

// Collects the reader's trace lines that start with 'R' from every reader the helper makes. The
// test that checks it clears it first.
std::vector<std::string> g_traces;

// Feeds the chunks as separate reads and collects up to 100 tokens, stopping after the first
// FBUF_XML_EOF. The cap ends the loop if EOF never comes.
std::vector<Tok> tokens(const std::vector<std::string> &chunks, int flags = 0,
                        uint32_t fb_flags = 0) {
    fbuf *fb = fbuf_fdopen(chunked_input(chunks), FBUF_OWN_FD | fb_flags);
    // A lambda without captures, so it can be stored as the plain trace function pointer. It keeps
    // only messages starting with 'R'.
    fb->fb_trace = [](fbuf *, const char *data, int len) {
        if (data != nullptr && len > 0 && data[0] == 'R') g_traces.emplace_back(data, len);
    };
    std::vector<Tok> out;
    for (int i = 0; i < 100; ++i) {
        int type = -1;
        // ns and attrs are preset to a non-null value, so a null recorded in the result comes from
        // the reader and not from the initial value.
        char *ns = reinterpret_cast<char *>(1);
        char *attrs = reinterpret_cast<char *>(1);
        char *t = fbuf_get_xml_namespace(fb, &type, &ns, &attrs, flags);
        // For comments and '!' tokens such as "!DOCTYPE x", the namespace is recorded as empty,
        // whatever the reader put in ns.
        const bool bang = type == FBUF_XML_COMMENT || (t != nullptr && t[0] == '!');
        out.push_back(
            {type, t ? t : "(null)", bang || ns == nullptr ? "" : ns, attrs ? attrs : ""});
        if (type == FBUF_XML_EOF) break;
    }
    fbuf_close(fb);
    return out;
}

// The last token of every case.
const Tok kEof{FBUF_XML_EOF, "(null)", "", ""};

TEST(XmlReader, DocumentsAsTokens) {
    struct Case {
        std::vector<std::string> chunks;
        int flags;
        std::vector<Tok> expect;
    } cases[] = {
        {{"<a>hello</a>\n"},
         0,
         {{FBUF_XML_OPEN, "a", "", ""},
          {FBUF_XML_DATA, "hello", "", ""},
          {FBUF_XML_CLOSE, "a", "", ""},
          kEof}},
        {{"<?xml version=\"1.0\"?>\n"},
         0,
         {{FBUF_XML_PROC_INSN, "xml", "", "version=\"1.0\""}, kEof}},
        {{"<x:rpc a=\"1\">"}, 0, {{FBUF_XML_OPEN, "rpc", "x", "a=\"1\""}, kEof}},
        {{"<x:rpc a=\"1\">"},
         FBUF_XML_NO_NAMESPACE,
         {{FBUF_XML_OPEN, "x:rpc", "", "a=\"1\""}, kEof}},
        {{"<abort/>\n<abort reason=\"x\" />\n<aborted/>\n<b/>"},
         0,
         {{FBUF_XML_ABORT, "abort", "", ""},
          {FBUF_XML_ABORT, "abort", "", "reason=\"x\""},
          {FBUF_XML_EMPTY_TAG, "aborted", "", ""},
          {FBUF_XML_EMPTY_TAG, "b", "", ""},
          kEof}},
        {{"<!--  note  -->\n<!DOCTYPE x>\n"},
         0,
         {{FBUF_XML_COMMENT, "note", "", ""}, {FBUF_XML_ERROR, "!DOCTYPE x", "", ""}, kEof}},
        {{"<?bad>"}, 0, {{FBUF_XML_ERROR, "bad", "", ""}, kEof}},
        {{"</y:reply >\r\n]]>]]>\n<next/>"},
         0,
         {{FBUF_XML_CLOSE, "reply", "y", ""},
          {FBUF_XML_END_OF_MESSAGE, "]]>]]>", "", ""},
          {FBUF_XML_EMPTY_TAG, "next", "", ""},
          kEof}},
        // A ">" in an attribute value ends the tag there.
        {{"<a t=\"x>y\">"},
         0,
         {{FBUF_XML_OPEN, "a", "", "t=\"x"}, {FBUF_XML_DATA, "y\">", "", ""}, kEof}},
        // A comment right after character data ends at its first ">".
        {{"text<!-- a > b -->"},
         0,
         {{FBUF_XML_DATA, "text", "", ""},
          {FBUF_XML_ERROR, "!-- a ", "", ""},
          {FBUF_XML_DATA, " b -->", "", ""},
          kEof}},
        // Text lines, one token per line unless it may span lines.
        {{"<p>one\ntwo</p>"},
         0,
         {{FBUF_XML_OPEN, "p", "", ""},
          {FBUF_XML_DATA, "one", "", ""},
          {FBUF_XML_DATA, "two", "", ""},
          {FBUF_XML_CLOSE, "p", "", ""},
          kEof}},
        {{"<p>one\ntwo</p>"},
         FBUF_XML_MULTILINE,
         {{FBUF_XML_OPEN, "p", "", ""},
          {FBUF_XML_DATA, "one\ntwo", "", ""},
          {FBUF_XML_CLOSE, "p", "", ""},
          kEof}},
        {{"<a>  <b/>"},
         FBUF_XML_WHITESPACE,
         {{FBUF_XML_OPEN, "a", "", ""},
          {FBUF_XML_DATA, "  ", "", ""},
          {FBUF_XML_EMPTY_TAG, "b", "", ""},
          kEof}},
        // Pieces split anywhere give the same tokens.
        {{"<rp", "c-re", "ply><da", "ta>v", "al</data></rpc-reply>"},
         0,
         {{FBUF_XML_OPEN, "rpc-reply", "", ""},
          {FBUF_XML_OPEN, "data", "", ""},
          {FBUF_XML_DATA, "val", "", ""},
          {FBUF_XML_CLOSE, "data", "", ""},
          {FBUF_XML_CLOSE, "rpc-reply", "", ""},
          kEof}},
        {{"<!", "-- split ", "comment --", ">"},
         0,
         {{FBUF_XML_COMMENT, "split comment", "", ""}, kEof}},
        {{"<a>\r", "\n<b>"}, 0, {{FBUF_XML_OPEN, "a", "", ""}, {FBUF_XML_OPEN, "b", "", ""}, kEof}},
        {{"  \n  "}, 0, {kEof}},
    };
    // The chunks are joined with "|" so that a failure shows where the reads were cut.
    for (const Case &c : cases) {
        std::string all;
        for (const auto &s : c.chunks) all += s + "|";
        EXPECT_EQ(tokens(c.chunks, c.flags), c.expect) << all;
    }
}

// Tokens read whole from the data and tokens cut across two reads take
// different paths through the reader; both give the same results.
TEST(XmlReader, EverySplitGivesTheSameTokens) {
    // The document mixes CR LF and CR CR LF ends, a namespace prefix, abort and aborted,
    // attributes, trailing spaces in text, a spaced close tag "</ port-table >", a lone "]" in
    // text, a processing instruction, a comment, the marker, and a tag after the marker.
    const std::string doc =
        "<rpc-reply xmlns:x=\"urn:x\">\r\n<x:item_1>up</x:item_1>\n<port-table>\n<name>p-0</name>\n"
        "<mtu>9192</mtu><abort/>\n<aborted/><e/>\r\n<d a=\"1\"/>\n<t>a b  </t>\n"
        "<t>cr\r\r\nnext line\n</t>\n</ port-table >\n<t>x]y</t><?pi a?><!-- c -->\n"
        "</rpc-reply>\n]]>]]>\n<after/>";
    // The whole-read result is checked once against the list. Each two-read cut must then equal
    // it, so a wrong cut is reported against known-good tokens.
    const std::vector<Tok> whole = tokens({doc});
    const std::vector<Tok> expect = {{FBUF_XML_OPEN, "rpc-reply", "", "xmlns:x=\"urn:x\""},
                                     {FBUF_XML_OPEN, "item_1", "x", ""},
                                     {FBUF_XML_DATA, "up", "", ""},
                                     {FBUF_XML_CLOSE, "item_1", "x", ""},
                                     {FBUF_XML_OPEN, "port-table", "", ""},
                                     {FBUF_XML_OPEN, "name", "", ""},
                                     {FBUF_XML_DATA, "p-0", "", ""},
                                     {FBUF_XML_CLOSE, "name", "", ""},
                                     {FBUF_XML_OPEN, "mtu", "", ""},
                                     {FBUF_XML_DATA, "9192", "", ""},
                                     {FBUF_XML_CLOSE, "mtu", "", ""},
                                     {FBUF_XML_ABORT, "abort", "", ""},
                                     {FBUF_XML_EMPTY_TAG, "aborted", "", ""},
                                     {FBUF_XML_EMPTY_TAG, "e", "", ""},
                                     {FBUF_XML_EMPTY_TAG, "d", "", "a=\"1\""},
                                     {FBUF_XML_OPEN, "t", "", ""},
                                     {FBUF_XML_DATA, "a b  ", "", ""},
                                     {FBUF_XML_CLOSE, "t", "", ""},
                                     {FBUF_XML_OPEN, "t", "", ""},
                                     {FBUF_XML_DATA, "cr", "", ""},
                                     {FBUF_XML_DATA, "next line", "", ""},
                                     {FBUF_XML_CLOSE, "t", "", ""},
                                     {FBUF_XML_CLOSE, "port-table", "", ""},
                                     {FBUF_XML_OPEN, "t", "", ""},
                                     {FBUF_XML_DATA, "x]y", "", ""},
                                     {FBUF_XML_CLOSE, "t", "", ""},
                                     {FBUF_XML_PROC_INSN, "pi", "", "a"},
                                     {FBUF_XML_COMMENT, "c", "", ""},
                                     {FBUF_XML_CLOSE, "rpc-reply", "", ""},
                                     {FBUF_XML_END_OF_MESSAGE, "]]>]]>", "", ""},
                                     {FBUF_XML_EMPTY_TAG, "after", "", ""},
                                     kEof};
    EXPECT_EQ(whole, expect);
    for (std::size_t cut = 1; cut < doc.size(); ++cut) {
        EXPECT_EQ(tokens({doc.substr(0, cut), doc.substr(cut)}), whole) << "cut at " << cut;
    }
}

TEST(XmlReader, SplitOrPaddedMarkerIsStillAMarkerAndTraced) {
    g_traces.clear();
    // "]]>" + "]]>\n" splits the marker across reads. "]]" + ">]]> \t\n" splits it and adds
    // trailing space and tab. Both must still give one marker token, and each adds one trace line.
    EXPECT_EQ(tokens({"]]>", "]]>\n"}),
              (std::vector<Tok>{{FBUF_XML_END_OF_MESSAGE, "]]>]]>", "", ""}, kEof}));
    EXPECT_EQ(tokens({"]]", ">]]> \t\n"}),
              (std::vector<Tok>{{FBUF_XML_END_OF_MESSAGE, "]]>]]>", "", ""}, kEof}));
    ASSERT_EQ(g_traces.size(), 2u);
    EXPECT_EQ(g_traces[0],
              "Received ']]>]]>' token which is split in two consecutive streams or has "
              "leading/trailing spaces/tabs or both.");
}

std::vector<std::string> g_logged;

TEST(XmlReader, ControlCharacterEndsTheInput) {
    // The log function formats the message and records it as "tag|first name|text" in g_logged.
    logging_register_logfunc([](int, const char *tag, const char *, const char *const *names,
                                const char *fmt, va_list ap) {
        char buf[256];
        vsnprintf(buf, sizeof buf, fmt, ap);
        g_logged.push_back(std::string(tag) + "|" + names[0] + "|" + buf);
    });
    // Logging is switched to syslog mode here, and the previous mode is restored after the two
    // reads.
    const int mode = logging_set_mode(LOGGING_MODE_SYSLOG);
    g_logged.clear();
    // The \x01 after "<a>" ends the input, so "<b/>" is never returned. \x04 alone gives only EOF.
    // Only one message is logged across both inputs, for the \x01.
    EXPECT_EQ(tokens({"<a>\x01<b/>"}), (std::vector<Tok>{{FBUF_XML_OPEN, "a", "", ""}, kEof}));
    EXPECT_EQ(tokens({"\x04"}), (std::vector<Tok>{kEof}));
    logging_set_mode(mode);
    logging_register_logfunc(nullptr);
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_EQ(g_logged[0],
              "LIBVRX_INVALID_XML_DATA|data|LIBVRX_INVALID_XML_DATA: Invalid XML data '\\01'");
}

// A token longer than the maximum still ends the input, as callers expect, but
// with errno EMSGSIZE and a log line instead of passing for a clean close.
TEST(XmlReader, TokenLongerThanTheMaximumEndsTheInputWithEmsgsize) {
    // The 30000-character text exceeds the 16383-byte maximum set below. It is tried once per
    // mode, with and without FBUF_XML_MULTILINE.
    const std::string text = "<a>" + std::string(30000, 't') + "</a>";
    for (const int flags : {0, FBUF_XML_MULTILINE}) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        ASSERT_EQ(write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // The write end is closed before reading, so a clean end of input is available. errno must
        // still tell the refusal apart from it.
        close(p[1]);
        fbuf *fb = fbuf_fdopen(p[0], FBUF_OWN_FD);
        fb->fb_max = 16383;
        const int mode = logging_set_mode(LOGGING_MODE_STDERR);
        testing::internal::CaptureStderr();
        int type = -1;
        EXPECT_STREQ(fbuf_get_xml(fb, &type, nullptr, flags), "a");
        // errno is cleared so that EMSGSIZE can only come from this call.
        errno = 0;
        EXPECT_EQ(fbuf_get_xml(fb, &type, nullptr, flags), nullptr);
        EXPECT_EQ(type, FBUF_XML_EOF);
        EXPECT_EQ(errno, EMSGSIZE);
        const std::string logged = testing::internal::GetCapturedStderr();
        logging_set_mode(mode);
        EXPECT_NE(logged.find("longer than the buffer's maximum"), std::string::npos) << logged;
        fbuf_close(fb);
    }
}

TEST(XmlReader, NonBlockingWithoutDataIsANoOp) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
    fbuf *fb = fbuf_fdopen(p[0], FBUF_OWN_FD);
    int type = -1;
    // With nothing to read on a non-blocking pipe, the call returns an empty string, not null, and
    // type FBUF_XML_NOOP, so the caller can tell this from end of input.
    char *t = fbuf_get_xml(fb, &type, nullptr, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "");
    EXPECT_EQ(type, FBUF_XML_NOOP);
    // A tag cut short by the lack of data resumes where it was.
    ASSERT_EQ(write(p[1], "<ab", 3), 3);
    t = fbuf_get_xml(fb, &type, nullptr, 0);
    EXPECT_EQ(type, FBUF_XML_NOOP);
    ASSERT_EQ(write(p[1], "c/>", 3), 3);
    t = fbuf_get_xml(fb, &type, nullptr, 0);
    EXPECT_EQ(type, FBUF_XML_EMPTY_TAG);
    EXPECT_STREQ(t, "abc");
    close(p[1]);
    fbuf_close(fb);
}

TEST(XmlReader, LineNumbersOfTokens) {
    fbuf *fb =
        fbuf_fdopen(chunked_input({"<a>\n\n\n  <b>x</b>\n</a>\n"}), FBUF_OWN_FD | FBUF_COUNT_LINES);
    int type;
    std::vector<int> lines;
    while (fbuf_get_xml(fb, &type, nullptr, 0) != nullptr) lines.push_back(fb->fb_token_line);
    EXPECT_EQ(lines, (std::vector<int>{0, 3, 3, 3, 4}));
    EXPECT_EQ(fb->fb_line_count, 5);
    fbuf_close(fb);
}

TEST(XmlReader, TypeNames) {
    EXPECT_STREQ(fbuf_xml_type(FBUF_XML_OPEN), "open");
    EXPECT_STREQ(fbuf_xml_type(FBUF_XML_END_OF_MESSAGE), "]]>]]>");
    // A type number with no entry, 12 here, is named "strange", and the table holds null at that
    // index.
    EXPECT_STREQ(fbuf_xml_type(12), "strange");
    EXPECT_EQ(fbuf_xml_type_names[12], nullptr);
}

}  // namespace
