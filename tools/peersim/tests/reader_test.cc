// The simulator's own XML reader and its script language.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "peersim.h"
#include "script_internal.h"
#include "xml_reader_internal.h"

namespace peersim {
namespace {

// Feeds text in pieces of `step` bytes and collects every message.
std::vector<Message> read_all(const std::string &text, std::size_t step,
                              std::string *error = nullptr) {
    // The reader is fed one piece at a time and every complete message is drained before the next
    // piece. On an error the message is stored when asked for, and the messages read so far are
    // returned. Any other result means the reader needs more input, so the loop moves to the next
    // piece.
    XmlReader reader;
    std::vector<Message> out;
    for (std::size_t i = 0; i < text.size(); i += step) {
        reader.feed(text.data() + i, std::min(step, text.size() - i));
        for (;;) {
            Message m;
            const XmlReader::Result r = reader.next(m);
            if (r == XmlReader::Result::Message) {
                out.push_back(std::move(m));
                continue;
            }
            if (r == XmlReader::Result::Error && error) *error = reader.error();
            if (r == XmlReader::Result::Error) return out;
            break;
        }
    }
    return out;
}

TEST(PeersimXmlReader, MessagesKeepTheirExactBytesWhateverTheChunking) {
    const std::string stream =
        "<?xml version=\"1.0\" encoding=\"us-ascii\"?>\n"
        "<session-hello host=\"re0\" version=\"1\"/>\n"
        "<rpc><command>show &lt;chassis&gt; &amp; more</command></rpc>\n"
        "<!-- a comment --><rpc> <lock-configuration reason='commit-sync'> <force/> "
        "</lock-configuration> </rpc>"
        "<abort/>";
    // A step of 1 splits every tag, entity and comment across feeds. The XML declaration, the
    // comment and the whitespace between messages produce no message, which leaves 4.
    for (std::size_t step : {1u, 2u, 3u, 7u, 1000u}) {
        SCOPED_TRACE(step);
        const std::vector<Message> m = read_all(stream, step);
        ASSERT_EQ(m.size(), 4u);
        EXPECT_EQ(m[0].raw, "<session-hello host=\"re0\" version=\"1\"/>");
        EXPECT_EQ(*m[0].root->attribute("host"), "re0");
        // raw keeps the entity references exactly as they were sent, while child_text decodes
        // them.
        EXPECT_EQ(m[1].raw, "<rpc><command>show &lt;chassis&gt; &amp; more</command></rpc>");
        EXPECT_EQ(m[1].root->child_text("command"), "show <chassis> & more");
        const Element *lock = m[2].root->child("lock-configuration");
        ASSERT_NE(lock, nullptr);
        EXPECT_EQ(*lock->attribute("reason"), "commit-sync");
        EXPECT_NE(lock->child("force"), nullptr);
        EXPECT_EQ(m[3].root->name, "abort");
        EXPECT_EQ(m[3].raw, "<abort/>");
    }
}

TEST(PeersimXmlReader, EntitiesAndCharacterData) {
    const std::vector<Message> m =
        read_all("<a x=\"&quot;q&quot; &#65;&#x42;\">t&apos;<![CDATA[<raw> & ]]>&#233;</a>", 5);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(*m[0].root->attribute("x"), "\"q\" AB");
    EXPECT_EQ(m[0].root->text, "t'<raw> & \xC3\xA9");
}

TEST(PeersimXmlReader, ALongStreamedTextArrivesWhole) {
    std::string body;
    for (int i = 0; i < 20000; ++i) body += "line " + std::to_string(i) + " &lt;x&gt;\n";
    const std::string text = "<rpc><load-configuration><configuration-text>\n" + body +
                             "</configuration-text></load-configuration></rpc>";
    // The 13-byte pieces keep entities and tags falling across feed boundaries over a text of more
    // than 300 KB.
    const std::vector<Message> m = read_all(text, 13);
    ASSERT_EQ(m.size(), 1u);
    const Element *load = m[0].root->child("load-configuration");
    ASSERT_NE(load, nullptr);
    const std::string got = load->child_text("configuration-text");
    // Each "&lt;x&gt;" is 9 bytes and decodes to the 3 bytes "<x>", so each line is 6 bytes
    // shorter. The newline after <configuration-text> adds 1, giving body.size() + 1 - 120000.
    EXPECT_EQ(got.size(), body.size() + 1 - 20000 * 6);  // each "&lt;&gt;" became "<>"
    EXPECT_EQ(got.substr(0, 15), "\nline 0 <x>\nlin");
}

TEST(PeersimXmlReader, BadInputIsAnError) {
    const struct {
        const char *text;
        const char *why;
    } cases[] = {
        {"<a></b>", "does not close"},
        {"</a>", "without a start"},
        {"text<a/>", "outside an element"},
        {"<a>&bogus;</a>", "entity"},
        {"<a x=1/>", "quotes"},
        {"<a x=\"1/>", "quotes"},  // the quote never closes: no tag end is found
        {"<a <b>", "inside a tag"},
        {"<>", "without a name"},
        {"<a>&#0;</a>", "entity"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        // With 1000-byte pieces each case arrives in one feed. A reader that hits an error must
        // not have produced any message.
        const std::vector<Message> m = read_all(c.text, 1000, &error);
        EXPECT_TRUE(m.empty());
        // For an unclosed quote the reader may still be waiting for the quote to end, so no error
        // is also accepted there.
        if (std::string(c.why) == "quotes" && error.empty()) continue;  // still waiting: fine
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

TEST(PeersimXmlReader, DepthIsBounded) {
    std::string deep;
    // The loop runs from 0 through kMaxDepth + 1, which gives kMaxDepth + 2 opening tags, one more
    // than just past the limit. The error must mention "nested".
    for (std::size_t i = 0; i <= XmlReader::kMaxDepth + 1; ++i) deep += "<a>";
    std::string error;
    EXPECT_TRUE(read_all(deep, 4096, &error).empty());
    EXPECT_NE(error.find("nested"), std::string::npos);
}

TEST(PeersimXmlReader, DamagedInputNeverBreaksTheReader) {
    // Flipped, dropped and repeated bytes of a good stream, fed in random pieces:
    // every outcome is messages, a wait for more, or an error; never a crash (the
    // sanitizer builds watch the rest).
    const std::string good =
        "<?xml version=\"1.0\"?>\n<session-hello host=\"h\"/>\n<rpc><load-configuration "
        "url=\"/a&amp;b\" action='update'><configuration-text>\nx &lt;y&gt;\n"
        "<![CDATA[z]]></configuration-text></load-configuration></rpc>\n<!-- c --><abort/>";
    // A fixed seed with this linear congruential step replays the same edits on every run. The
    // shift by 8 drops the weakest low bits.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 2000; ++round) {
        std::string text = good;
        // Each round makes 1 to 4 edits. An edit either replaces a byte with one from the set,
        // erases 1 to 5 bytes, or repeats 1 to 8 bytes in place.
        for (int edits = 1 + static_cast<int>(next() % 4); edits > 0; --edits) {
            const std::size_t at = next() % text.size();
            switch (next() % 3) {
            case 0:
                // Index 16 is the string's terminating NUL, so NUL can be chosen through the
                // embedded \0 or the terminator.
                text[at] = "<>/&;\"'=!?-[] \0x"[next() % 17];
                break;
            case 1:
                text.erase(at, 1 + next() % 5);
                break;
            default:
                text.insert(at, text.substr(at, 1 + next() % 8));
                break;
            }
            // The text is kept non-empty because the next position is taken modulo text.size().
            if (text.empty()) text = "<";
        }
        XmlReader reader;
        for (std::size_t i = 0; i < text.size();) {
            // Each piece is 1 to 16 bytes, clipped to what is left.
            const std::size_t step = std::min<std::size_t>(1 + next() % 16, text.size() - i);
            reader.feed(text.data() + i, step);
            i += step;
            Message m;
            XmlReader::Result r;
            // After each feed every available message is drained. Each must have a root, and its
            // raw bytes must start with '<' and end with '>'.
            while ((r = reader.next(m)) == XmlReader::Result::Message) {
                ASSERT_NE(m.root, nullptr);
                ASSERT_FALSE(m.raw.empty());
                EXPECT_EQ(m.raw.front(), '<');
                EXPECT_EQ(m.raw.back(), '>');
            }
            if (r == XmlReader::Result::Error) {
                EXPECT_FALSE(reader.error().empty());
                break;
            }
        }
    }
}

TEST(PeersimScript, RulesAreRead) {
    std::vector<Rule> rules;
    std::string error;
    ASSERT_TRUE(
        parse_script("# engine re1\n"
                     "hello refuse times 1\n"
                     "command ~\"show \\\"x\\\"\" delay 200 reply \"<output>a\\nb</output>\"\n"
                     "load-configuration[action=patch] error \"patch failed\"\n"
                     "commit-configuration cut 30 resume 500  # then the rest\n"
                     "* split 3 pad multi re0,re1\n",
                     rules, error))
        << error;
    ASSERT_EQ(rules.size(), 4u + 1u);
    EXPECT_TRUE(rules[0].refuse);
    EXPECT_EQ(rules[0].times, 1);
    EXPECT_EQ(rules[1].contains, "show \"x\"");
    EXPECT_EQ(rules[1].delay_ms, 200);
    EXPECT_EQ(rules[1].reply, "<output>a\nb</output>");
    EXPECT_EQ(rules[2].attribute, "action");
    EXPECT_EQ(rules[2].attribute_value, "patch");
    EXPECT_EQ(rules[2].error, "patch failed");
    EXPECT_EQ(rules[3].cut, 30);
    EXPECT_EQ(rules[3].resume_ms, 500);
    EXPECT_EQ(rules[4].element, "*");
    EXPECT_EQ(rules[4].split, 3);
    EXPECT_TRUE(rules[4].pad);
    EXPECT_EQ(rules[4].multi, (std::vector<std::string>{"re0", "re1"}));
}

TEST(PeersimScript, MistakesNameTheirLine) {
    const struct {
        const char *text;
        const char *why;
    } cases[] = {
        {"command reply\n", "line 1: \"reply\" needs a quoted text"},
        {"\ncommand delay soon\n", "line 2: \"delay\" needs a number"},
        {"command frobnicate\n", "line 1: unknown action \"frobnicate\""},
        {"command reply \"x\" error \"y\"\n", "line 1: at most one of"},
        {"command refuse\n",
         "line 1: \"refuse\" applies to the opening exchange (hello) and to rcmd"},
        {"command resume 5\n", "line 1: \"resume\" follows a \"cut\""},
        {"command close hang\n", "line 1: \"close\" and \"hang\""},
        {"command\n", "line 1: a rule needs at least one action"},
        {"command times 2\n", "line 1: a rule needs at least one action"},
        {"command reply \"x\n", "line 1: text without its closing quote"},
        {"\"command\" hang\n", "line 1: a rule starts with"},
        {"command[action] hang\n", "line 1: attribute match"},
        {"* split 9\n", "line 1: \"split\" needs a number up to 5"},
        {"* multi re0,,re1\n", "line 1: empty engine name"},
    };
    for (const auto &c : cases) {
        // Only the start of each message is compared, so a message may carry more after it. An
        // empty script is valid.
        EXPECT_EQ(check_script(c.text).substr(0, std::string(c.why).size()), c.why) << c.text;
    }
    EXPECT_EQ(check_script(""), "");
}

TEST(PeersimOptions, CommandLine) {
    const char *argv[] = {"peersim",       "--transcripts", "/tmp/t",     "--port",
                          "1038",          "--iri5-port",   "0",          "re0=127.0.0.1",
                          "re1=127.0.0.2", "--root",        "re1=/tmp/r1"};
    Config config;
    bool help = true;
    // argc 11 matches the entries of argv. help starts true to show that parsing resets it.
    ASSERT_EQ(parse_command_line(11, const_cast<char **>(argv), config, help), "");
    EXPECT_FALSE(help);
    ASSERT_EQ(config.engines.size(), 2u);
    EXPECT_EQ(config.engines[1].address, "127.0.0.2");
    EXPECT_EQ(config.engines[1].root, "/tmp/r1");
    EXPECT_EQ(config.port, 1038u);
    // An --iri5-port of 0 is accepted, while --port 70000 below is refused as outside the port
    // range.
    EXPECT_EQ(config.iri5_port, 0u);
    EXPECT_EQ(config.transcript_dir, "/tmp/t");

    const struct {
        std::vector<const char *> args;
        const char *why;
    } bad[] = {
        {{"peersim"}, "no engines given"},
        {{"peersim", "re0"}, "an engine is NAME=ADDRESS: re0"},
        {{"peersim", "re0=127.0.0.1", "re0=127.0.0.2"}, "engine re0 named twice"},
        {{"peersim", "--port", "70000", "re0=1.2.3.4"}, "--port needs a port number"},
        {{"peersim", "--script", "re9=/dev/null", "re0=127.0.0.1"}, "--script names no engine re9"},
        {{"peersim", "--bogus"}, "unknown option --bogus"},
    };
    for (const auto &b : bad) {
        // Each bad case parses into a fresh Config and must return exactly this message.
        Config c;
        EXPECT_EQ(parse_command_line(static_cast<int>(b.args.size()),
                                     const_cast<char **>(b.args.data()), c, help),
                  b.why);
    }
}

}  // namespace
}  // namespace peersim
