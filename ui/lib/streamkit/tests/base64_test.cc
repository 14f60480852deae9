// Base64: RFC 4648 vectors, line breaks, chunking, and what the decoder refuses.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "streamkit.h"

namespace {

// Feeds the input in pieces ending at each cut and then at the end of the input; a cut at 0 gives
// an empty first piece. Each call's output is read up to its terminating null; twice the input
// plus 64 leaves room for the text and its line breaks.
std::string encode(const std::string &in, int line_length, const std::vector<size_t> &cuts = {}) {
    base64_state *st = base64_start_len(line_length);
    std::string out;
    std::vector<char> buf(in.size() * 2 + 64);
    size_t at = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(in.size());
    for (size_t end : ends) {
        base64_encode_chunk(buf.data(), reinterpret_cast<const unsigned char *>(in.data()) + at,
                            static_cast<int>(end - at), st);
        out += buf.data();
        at = end;
    }
    base64_encode_end(buf.data(), st);
    return out + buf.data();
}

// Decodes pieces; "(error)" when a piece is refused.
std::string decode(const std::vector<std::string> &pieces) {
    // One state serves all pieces, so a group split between calls still decodes; on a refusal the
    // state is ended before returning.
    base64_state *st = base64_start();
    std::string out;
    for (const std::string &p : pieces) {
        std::vector<char> buf(p.size() + 8);
        const int n = base64_decode_chunk(buf.data(), p.data(), static_cast<int>(p.size()), st);
        if (n < 0) {
            base64_decode_end(st);
            return "(error)";
        }
        // The decoder also puts a null right after its n output bytes.
        EXPECT_EQ(buf[static_cast<size_t>(n)], '\0');
        out.append(buf.data(), static_cast<size_t>(n));
    }
    base64_decode_end(st);
    return out;
}

TEST(Base64, Rfc4648Vectors) {
    const char *vectors[][2] = {{"", ""},
                                {"f", "Zg=="},
                                {"fo", "Zm8="},
                                {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="},
                                {"fooba", "Zm9vYmE="},
                                {"foobar", "Zm9vYmFy"}};
    for (const auto &v : vectors) {
        // The encoder ends with CR LF even for the empty input, and the decoder accepts the text
        // with or without it.
        EXPECT_EQ(encode(v[0], 76), std::string(v[1]) + "\r\n") << v[0];
        EXPECT_EQ(decode({std::string(v[1]) + "\r\n"}), v[0]) << v[1];
        EXPECT_EQ(decode({v[1]}), v[0]) << v[1];
    }
    // base64vector is the library's exported alphabet.
    EXPECT_STREQ(base64vector, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

TEST(Base64, LinesBreakAtTheLineLength) {
    const std::string in(200, '\xfb');
    // 200 bytes make 67 groups of 4, so 268 characters: three full lines of 76 and one of 40, each
    // closed by CR LF, 276 in all, with breaks at 76, 154 and 232.
    const std::string out = encode(in, 76);
    // 200 bytes: 268 characters in lines of 76, then CR LF after the last part.
    ASSERT_EQ(out.size(), 268u + 4 * 2);
    for (size_t line = 0; line < 3; ++line) EXPECT_EQ(out.substr(line * 78 + 76, 2), "\r\n");
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
    // A line length of 0 breaks nowhere, so the first CR is the final one, right after all 268
    // characters.
    EXPECT_EQ(encode(in, 0).find('\r'), 268u);  // no breaks but the final one
    EXPECT_EQ(decode({out}), in);
}

TEST(Base64, ChunkingDoesNotChangeTheResult) {
    // A fixed seed makes the rounds repeatable: 0 to 299 random bytes, cut every 1 to 17 bytes for
    // encoding and decoded in pieces of 1 to 11 characters, which split groups and CR LF pairs
    // across calls.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::string in(rng() % 300, '\0');
        for (char &c : in) c = static_cast<char>(rng());
        std::vector<size_t> cuts;
        for (size_t at = 0; at < in.size(); at += 1 + rng() % 17) cuts.push_back(at);
        const std::string whole = encode(in, 64);
        EXPECT_EQ(encode(in, 64, cuts), whole);
        std::vector<std::string> pieces;
        for (size_t at = 0; at < whole.size();) {
            const size_t n = 1 + rng() % 11;
            pieces.push_back(whole.substr(at, n));
            at += n;
        }
        EXPECT_EQ(decode(pieces), in);
    }
}

// A lone LF ends a line as well as CR LF. The state keeps the padding across calls, so "Zm9v"
// after "Zg==" is refused even in a new call; padding may only close a group, and never fill more
// than two places.
TEST(Base64, DecoderRefusals) {
    struct Case {
        std::vector<std::string> in;
        std::string out;
    } cases[] = {
        {{"Zm9v"}, "foo"},
        {{"Zg=="}, "f"},
        {{"Zm9v\n"}, "foo"},        // a line from base64(1)
        {{"Zm", "9v"}, "foo"},      // a group split over two calls
        {{"Zm9*"}, "(error)"},      // outside the alphabet
        {{"Zg==Zm9v"}, "(error)"},  // data after padding
        {{"Zg==", "Zm9v"}, "(error)"},
        {{"Z==="}, "(error)"},
        {{"===="}, "(error)"},
        {{"Zm=v"}, "(error)"},
        // Runs of whole groups, with the fault in the first or second of a pair.
        {{"Zm9vYmFyZm9v"}, "foobarfoo"},
        {{"Zm9vZg=="}, "foof"},
        {{"Zm9vYmFyZg==\r\n"}, "foobarf"},
        {{"Zm9*Zm9vZm9v"}, "(error)"},
        {{"Zm9vZm=vZm9v"}, "(error)"},
        {{"Zm9vYmFyZg==Zm9v"}, "(error)"},
    };
    for (const Case &c : cases) EXPECT_EQ(decode(c.in), c.out) << c.in[0];
}

}  // namespace
