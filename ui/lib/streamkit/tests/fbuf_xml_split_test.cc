// The XML token reader gives the same tokens however the input is cut into
// reads: each document is read whole, cut in two at every point, and one byte
// per read.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "streamkit.h"

namespace {

// Every token as one line: type, line numbers, text, namespace, attributes.
std::string token_trace(const std::vector<std::string> &chunks, int flags, uint32_t fb_flags) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return "socketpair";
    // A writer of its own: a byte per read may be more messages than the socket holds.
    std::thread writer([&chunks, fd = sv[1]] {
        for (const std::string &c : chunks) {
            if (send(fd, c.data(), c.size(), 0) != static_cast<ssize_t>(c.size())) break;
        }
        close(fd);
    });
    fbuf *fb = fbuf_fdopen(sv[0], FBUF_OWN_FD | fb_flags);
    std::ostringstream out;
    for (int i = 0; i < 1000; ++i) {
        int type = -1;
        char *ns = nullptr;
        char *attrs = nullptr;
        char *t = fbuf_get_xml_namespace(fb, &type, &ns, &attrs, flags);
        // The line count after a token may lag a whole read by the line end
        // after a tag, which can only be skipped once it has arrived.
        out << fbuf_xml_type(static_cast<uint32_t>(type)) << " @" << fb->fb_token_line << " '"
            << (t ? t : "(null)") << "'";
        if (type == FBUF_XML_EOF) out << " lines " << fb->fb_line_count;
        if (type != FBUF_XML_COMMENT && ns != nullptr) out << " ns '" << ns << "'";
        if (attrs != nullptr) out << " attrs '" << attrs << "'";
        out << "\n";
        if (type == FBUF_XML_EOF) break;
    }
    fbuf_close(fb);
    writer.join();
    return out.str();
}

std::vector<std::string> bytes(const std::string &doc) {
    std::vector<std::string> out;
    for (char c : doc) out.emplace_back(1, c);
    return out;
}

const char *const kDocuments[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rpc-reply xmlns=\"urn:x\" message-id=\"7\">\r\n"
    "<x:data><x:item a=\"1\" b='2'>up</x:item>\n<port/>\n<abort/>\r\n</x:data>\n</rpc-reply>\n"
    "]]>]]>\n",
    "<a>\r\nline one\r\nline two\n\n  indented\n</a>\n",
    "<a>\n\n>\n  \n<b>  text  </b>\r\r\n\n",
    "<!-- a comment -->\n<!-- -- -->\n<!DOCTYPE x>\n<?pi data ?>\n<?bad>\n<![CDATA[ x < y ]]>\n",
    "]]>]]>\n<a/>\n]]>]]>",
    "<a>text]]>]]>more\n</a>\n",
    "<a>text  ]]>]]>  \n<b>]]>]]></b>\ntail]]>]]>",
    "  ]]>]]>  \n\t]]>]]>\t\nx]]>]]\n]]]>]]>]\n",
    "<a>text]]>]]>\n<b/>]]>]]><c>",
    "<y:reply >\r\n</y:reply >\r\n< z / >\n<a\nb=\"1\"\n>\n",
    "text<!-- a > b -->\n<a t=\"x>y\">\n",
    "<a>one\r</a>\r",
    "<a>\r\n>\n<b>\r\n\r\n</b>",
    "<a>\r",
    "trailing text without end",
    "\n\n\n",
};

const struct {
    int flags;
    uint32_t fb_flags;
} kModes[] = {
    {0, FBUF_COUNT_LINES},
    {FBUF_XML_MULTILINE, FBUF_COUNT_LINES},
    {FBUF_XML_WHITESPACE, FBUF_COUNT_LINES},
    {FBUF_XML_NO_NAMESPACE | FBUF_XML_MULTILINE | FBUF_XML_WHITESPACE, 0},
};

TEST(XmlReaderSplits, EveryCutGivesTheTokensOfAWholeRead) {
    for (const char *doc : kDocuments) {
        const std::string d = doc;
        for (const auto &mode : kModes) {
            const std::string whole = token_trace({d}, mode.flags, mode.fb_flags);
            SCOPED_TRACE("flags " + std::to_string(mode.flags) + " document:\n" + d);
            EXPECT_EQ(token_trace(bytes(d), mode.flags, mode.fb_flags), whole)
                << "one byte per read";
            for (std::size_t cut = 1; cut < d.size(); ++cut) {
                ASSERT_EQ(token_trace({d.substr(0, cut), d.substr(cut)}, mode.flags, mode.fb_flags),
                          whole)
                    << "cut at " << cut;
            }
        }
    }
}

// The end-of-message marker in text is found wherever the reads cut it.
TEST(XmlReaderSplits, MarkerInTextAtEveryCut) {
    const std::string doc = "<ok/>abc]]>]]>def\n";
    const std::string whole = token_trace({doc}, 0, 0);
    EXPECT_EQ(whole,
              "empty-tag @0 'ok'\n]]>]]> @0 ']]>]]>'\ndata @0 'def'\neof @0 '(null)' lines 0\n");
    for (std::size_t cut = 1; cut < doc.size(); ++cut) {
        for (std::size_t cut2 = cut + 1; cut2 < doc.size(); ++cut2) {
            ASSERT_EQ(
                token_trace({doc.substr(0, cut), doc.substr(cut, cut2 - cut), doc.substr(cut2)}, 0,
                            0),
                whole)
                << "cuts at " << cut << " and " << cut2;
        }
    }
}

}  // namespace
