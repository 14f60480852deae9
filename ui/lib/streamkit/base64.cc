// Streaming Base64 (RFC 4648): the encoder breaks lines with CR LF at a chosen
// length; the decoder takes one encoded line (or more) per call.
//
// Both run on tables: the encoder turns 12 input bits into two characters at a
// time, the decoder combines four table words into the three output bytes, laid
// out in memory order so that one 4-byte store writes a group, and one test
// sees any character outside the alphabet.
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "streamkit.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<char, 8192> make_pairs() {
    std::array<char, 8192> t{};
    for (int i = 0; i < 4096; ++i) {
        t[2 * i] = kAlphabet[i >> 6];
        t[2 * i + 1] = kAlphabet[i & 63];
    }
    return t;
}
constexpr std::array<char, 8192> kPairs = make_pairs();

// A decoded group is a word whose first three bytes in memory are the output;
// the fourth byte holds the mark of a character outside the alphabet.
constexpr bool kLittle = std::endian::native == std::endian::little;

// The word with `byte` at memory position `pos` (0 to 3).
constexpr std::uint32_t at_byte(std::uint32_t byte, int pos) {
    return byte << (kLittle ? 8 * pos : 8 * (3 - pos));
}
constexpr std::uint32_t kBad = at_byte(1, 3);

// The table of a group's character `k` (0 to 3): its six bits placed in the
// output bytes they belong to.
constexpr std::array<std::uint32_t, 256> make_decode(int k) {
    std::array<std::uint32_t, 256> t{};
    for (auto &v : t) v = kBad;
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t bits = static_cast<std::uint32_t>(i) << (18 - 6 * k);  // of 24
        t[static_cast<unsigned char>(kAlphabet[i])] =
            at_byte(bits >> 16, 0) | at_byte((bits >> 8) & 0xff, 1) | at_byte(bits & 0xff, 2);
    }
    return t;
}
constexpr std::array<std::uint32_t, 256> kD0 = make_decode(0), kD1 = make_decode(1),
                                         kD2 = make_decode(2), kD3 = make_decode(3);

inline char *encode_group(char *out, const unsigned char *in) {
    const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    std::memcpy(out, &kPairs[2 * (v >> 12)], 2);
    std::memcpy(out + 2, &kPairs[2 * (v & 0xfff)], 2);
    return out + 4;
}

// Encodes whole groups, breaking lines as the state asks.
char *encode_groups(char *out, const unsigned char *in, std::size_t groups, base64_state *st) {
    const int width = st->b64_line_length;
    while (groups > 0) {
        std::size_t n = groups;
        if (width > 0) {
            const std::size_t to_break = static_cast<std::size_t>(width - st->b64_column + 3) / 4;
            if (to_break < n) n = to_break;
        }
        for (std::size_t i = 0; i < n; ++i, in += 3) out = encode_group(out, in);
        groups -= n;
        st->b64_column += static_cast<int>(4 * n);
        if (width > 0 && st->b64_column >= width) {
            *out++ = '\r';
            *out++ = '\n';
            st->b64_column = 0;
        }
    }
    return out;
}

inline std::uint32_t decode_quad(const unsigned char *q) {
    return kD0[q[0]] | kD1[q[1]] | kD2[q[2]] | kD3[q[3]];
}

inline char *put3(char *out, std::uint32_t v) {
    std::memcpy(out, &v, 3);
    return out + 3;
}

// Decodes whole groups while at least two are left, writing 4 bytes for each
// (the caller's buffer has a spare group); stops before a group that is not
// plain alphabet.
const unsigned char *decode_run(char **outp, const unsigned char *in, const unsigned char *end) {
    char *out = *outp;
    while (end - in >= 8) {
        const std::uint32_t a = decode_quad(in);
        const std::uint32_t b = decode_quad(in + 4);
        if ((a | b) & kBad) break;
        std::memcpy(out, &a, 4);
        std::memcpy(out + 3, &b, 4);
        out += 6;
        in += 8;
    }
    *outp = out;
    return in;
}

// A group with padding: "xx==" gives one byte, "xxx=" two; anything else -1.
int decode_last_group(char *out, const unsigned char *q) {
    if (q[2] == '=' && q[3] == '=') {
        const std::uint32_t v = kD0[q[0]] | kD1[q[1]];
        if (v & kBad) return -1;
        std::memcpy(out, &v, 1);
        return 1;
    }
    if (q[3] != '=') return -1;
    const std::uint32_t v = kD0[q[0]] | kD1[q[1]] | kD2[q[2]];
    if (v & kBad) return -1;
    std::memcpy(out, &v, 2);
    return 2;
}

// The decoder notes in the (otherwise unused) column that padding was seen:
// nothing may follow it.
constexpr int kPadded = 1;

}  // namespace

const char base64vector[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

extern "C" CORVO_EXPORT base64_state *base64_start_len(int line_length) noexcept {
    auto *st = static_cast<base64_state *>(std::calloc(1, sizeof(base64_state)));
    if (st != nullptr) st->b64_line_length = line_length > 0 ? line_length : 0;
    return st;
}

extern "C" CORVO_EXPORT base64_state *base64_start(void) noexcept { return base64_start_len(76); }

extern "C" CORVO_EXPORT void base64_encode_chunk(char *out, const unsigned char *in, int length,
                                                 base64_state *st) noexcept {
    std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
    if (st->b64_count > 0) {
        while (st->b64_count < 3 && n > 0) {
            st->b64_carry[st->b64_count++] = *in++;
            --n;
        }
        if (st->b64_count == 3) {
            out = encode_groups(out, st->b64_carry, 1, st);
            st->b64_count = 0;
        }
    }
    const std::size_t groups = n / 3;
    out = encode_groups(out, in, groups, st);
    in += 3 * groups;
    for (std::size_t i = 3 * groups; i < n; ++i) st->b64_carry[st->b64_count++] = *in++;
    *out = '\0';
}

extern "C" CORVO_EXPORT void base64_encode_end(char *out, base64_state *st) noexcept {
    const unsigned char *c = st->b64_carry;
    if (st->b64_count == 1) {
        *out++ = kAlphabet[c[0] >> 2];
        *out++ = kAlphabet[(c[0] & 3) << 4];
        *out++ = '=';
        *out++ = '=';
    } else if (st->b64_count == 2) {
        *out++ = kAlphabet[c[0] >> 2];
        *out++ = kAlphabet[((c[0] & 3) << 4) | (c[1] >> 4)];
        *out++ = kAlphabet[(c[1] & 15) << 2];
        *out++ = '=';
    }
    *out++ = '\r';
    *out++ = '\n';
    *out = '\0';
    std::free(st);
}

extern "C" CORVO_EXPORT int base64_decode_chunk(char *out, const char *in_chars, int length,
                                                base64_state *st) noexcept {
    const auto *in = reinterpret_cast<const unsigned char *>(in_chars);
    const unsigned char *end = in + (length > 0 ? length : 0);
    char *const start = out;
    unsigned char q[4];
    int have = st->b64_count;
    std::memcpy(q, st->b64_carry, 3);
    while (in < end) {
        // Whole groups straight from the input while nothing is carried.
        if (have == 0 && st->b64_column != kPadded) {
            in = decode_run(&out, in, end);
            while (end - in >= 4) {
                const std::uint32_t v = decode_quad(in);
                if (v & kBad) break;
                out = put3(out, v);
                in += 4;
            }
            if (in == end) break;
        }
        const unsigned char c = *in++;
        if (c == '\r' || c == '\n') continue;  // line breaks between groups
        if (st->b64_column == kPadded) return -1;
        q[have++] = c;
        if (have < 4) continue;
        have = 0;
        const std::uint32_t v = decode_quad(q);
        if (!(v & kBad)) {
            out = put3(out, v);
            continue;
        }
        const int n = decode_last_group(out, q);
        if (n < 0) return -1;
        out += n;
        st->b64_column = kPadded;
    }
    st->b64_count = have;
    std::memcpy(st->b64_carry, q, 3);
    *out = '\0';
    return static_cast<int>(out - start);
}

extern "C" CORVO_EXPORT void base64_decode_end(base64_state *st) noexcept { std::free(st); }
