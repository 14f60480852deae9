// xml_token_internal.h - the two halves of the XML token reader: finding where a token
// ends (reading more input as needed) and classifying the cut token.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fbuf_internal.h"

namespace streamkit {

// Token types run from FBUF_XML_UNKNOWN to FBUF_XML_END_OF_MESSAGE; a number past them
// has no name.
inline constexpr std::uint32_t kXmlTypeCount = FBUF_XML_END_OF_MESSAGE + 1;
// Reads that may find the descriptor without data (EAGAIN) before a token gives up as
// FBUF_XML_NOOP.
inline constexpr int kXmlFillRetries = 10;
// End of transmission: ends the XML input like any control character, but silently.
inline constexpr unsigned char kEndOfTransmission = 4;

// ASCII classes, locale-free and safe for any byte, by table.
// kTextStop: what ends a scan of character data ("]" because it may begin the
// end-of-message marker).
enum : std::uint8_t { kSpace = 1, kNameChar = 2, kControl = 4, kTextStop = 8 };
constexpr std::array<std::uint8_t, 256> make_classes() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool space = c == ' ' || (c >= '\t' && c <= '\r');
        const bool name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-';
        const bool stop = c == '<' || c == '\n' || c == ']';
        t[c] = static_cast<std::uint8_t>((space ? kSpace : 0) | (name ? kNameChar : 0) |
                                         (((c < 0x20 && !space) || c == 0x7f) ? kControl : 0) |
                                         (stop ? kTextStop : 0));
    }
    return t;
}
inline constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

inline bool is_space(unsigned char c) { return kClasses[c] & kSpace; }
inline bool is_name_char(char c) { return kClasses[static_cast<unsigned char>(c)] & kNameChar; }
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_control(unsigned char c) { return kClasses[c] & kControl; }
inline bool is_text_stop(char c) { return kClasses[static_cast<unsigned char>(c)] & kTextStop; }

inline int count_lf(const char *from, const char *to) {
    int n = 0;
    for (const char *p = from; p < to; ++p) n += *p == '\n';
    return n;
}

struct TokenEnd {
    enum Status { Found, Marker, NoData, Eof } status;
    // Found: offset from the cursor of the character that ends the token (equal
    // to the unconsumed length when input ended first). Marker: bytes through
    // the end-of-message marker.
    std::size_t offset;
    bool spanned;  // the token came in more than one read
};

// Finds the end of the token at the cursor, reading more input while it is
// missing. NoData: would-block retries used up; Eof: no more input.
TokenEnd find_token_end(fbuf *fb, bool in_tag, int flags);

struct Token {
    int kind;          // an fbuf_xml_type
    char *text;        // the token
    char *end;         // its end (a NUL)
    char *ns;          // namespace prefix or NULL
    char *attributes;  // attribute text or NULL
    bool blank;        // character data of white space only
    bool bang;         // a "<!" tag: comment or error
};

// Classifies the token [t, end), cutting names and attributes in place; adds the
// line feeds of leading white space to *token_line.
Token classify(char *t, char *end, bool in_tag, int flags, int *token_line);

}  // namespace streamkit
