// Streaming Base64 (RFC 4648): the encoder breaks lines with CR LF at a chosen
// length; the decoder takes one encoded line (or more) per call.
//
// Both run on tables: the encoder turns 12 input bits into two characters at a
// time, the decoder combines four table words into 24 bits and one test sees
// any character outside the alphabet.
#include <array>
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

constexpr std::uint32_t kBad = 0x01000000;  // above the 24 data bits

constexpr std::array<std::uint32_t, 256> make_decode(int shift) {
    std::array<std::uint32_t, 256> t{};
    for (auto &v : t) v = kBad;
    for (int i = 0; i < 64; ++i) {
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint32_t>(i) << shift;
    }
    return t;
}
constexpr std::array<std::uint32_t, 256> kD0 = make_decode(18), kD1 = make_decode(12),
                                         kD2 = make_decode(6), kD3 = make_decode(0);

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
    out[0] = static_cast<char>(v >> 16);
    out[1] = static_cast<char>(v >> 8);
    out[2] = static_cast<char>(v);
    return out + 3;
}

// A group with padding: "xx==" gives one byte, "xxx=" two; anything else -1.
int decode_last_group(char *out, const unsigned char *q) {
    if (q[2] == '=' && q[3] == '=') {
        const std::uint32_t v = kD0[q[0]] | kD1[q[1]];
        if (v & kBad) return -1;
        out[0] = static_cast<char>(v >> 16);
        return 1;
    }
    if (q[3] != '=') return -1;
    const std::uint32_t v = kD0[q[0]] | kD1[q[1]] | kD2[q[2]];
    if (v & kBad) return -1;
    out[0] = static_cast<char>(v >> 16);
    out[1] = static_cast<char>(v >> 8);
    return 2;
}

// The decoder notes in the (otherwise unused) column that padding was seen:
// nothing may follow it.
constexpr int kPadded = 1;

}  // namespace

extern "C" {

const char base64vector[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

base64_state *base64_start_len(int line_length) noexcept {
    auto *st = static_cast<base64_state *>(std::calloc(1, sizeof(base64_state)));
    if (st != nullptr) st->b64_line_length = line_length > 0 ? line_length : 0;
    return st;
}

base64_state *base64_start(void) noexcept { return base64_start_len(76); }

void base64_encode_chunk(char *out, const unsigned char *in, int length,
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

void base64_encode_end(char *out, base64_state *st) noexcept {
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

int base64_decode_chunk(char *out, const char *in_chars, int length, base64_state *st) noexcept {
    const auto *in = reinterpret_cast<const unsigned char *>(in_chars);
    const unsigned char *end = in + (length > 0 ? length : 0);
    char *const start = out;
    unsigned char q[4];
    int have = st->b64_count;
    std::memcpy(q, st->b64_carry, 3);
    while (in < end) {
        // Whole groups straight from the input while nothing is carried.
        if (have == 0 && st->b64_column != kPadded) {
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

void base64_decode_end(base64_state *st) noexcept { std::free(st); }

}  // extern "C"
