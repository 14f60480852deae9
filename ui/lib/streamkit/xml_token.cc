// Finding and classifying XML tokens.
#include "xml_token_internal.h"

#include <cstring>

namespace streamkit {
namespace {

constexpr char kMarker[] = "]]>]]>";
constexpr std::size_t kMarkerLen = 6;
constexpr char kCommentOpen[] = "<!--";
constexpr std::size_t kCommentOpenLen = 4;

enum class Kind { Undecided, Tag, Comment, Data };

const char *find(const char *from, const char *to, char c) {
    if (from >= to) return nullptr;
    return static_cast<const char *>(std::memchr(from, c, static_cast<std::size_t>(to - from)));
}

// The first line feed or "<" (a vectorised scan for "<", then the short text
// before it byte by byte); *bracket tells whether a "]" came before the end.
const char *find_line_or_tag(const char *from, const char *to, bool *bracket = nullptr) {
    const char *lt = find(from, to, '<');
    const char *stop = lt != nullptr ? lt : to;
    bool seen = false;
    for (const char *p = from; p < stop; ++p) {
        if (*p == '\n') {
            stop = p;
            break;
        }
        seen |= *p == ']';
    }
    if (bracket != nullptr) *bracket = seen;
    return stop != to ? stop : nullptr;
}

const char *find_text(const char *from, const char *to, const char *what, std::size_t n) {
    if (from >= to) return nullptr;
    return static_cast<const char *>(memmem(from, static_cast<std::size_t>(to - from), what, n));
}

// What the token at the cursor is, once enough of it is there.
struct Scan {
    Kind kind = Kind::Undecided;
    std::size_t start = 0;   // offset of the first significant character
    std::size_t search = 0;  // offset where the search for the end resumes
    bool bracket = false;    // character data holds a "]": it may hold the marker
    bool spanned = false;    // the token came in more than one read
};

// Decides the kind; Undecided when the data ends before it can tell.
void decide(const fbuf *fb, bool in_tag, int flags, Scan *s) {
    const char *base = fb->fb_ptr;
    const char *end = base + fb->fb_left;
    if (in_tag) {
        s->kind = Kind::Tag;
        return;
    }
    const char *p = base + s->start;
    if (!(flags & FBUF_XML_WHITESPACE)) {
        while (p < end && is_space(static_cast<unsigned char>(*p))) ++p;
    }
    s->start = static_cast<std::size_t>(p - base);
    s->search = s->start;
    if (p == end) return;
    if (*p == '<') {
        const std::size_t have = static_cast<std::size_t>(end - p);
        if (have < kCommentOpenLen && std::memcmp(p, kCommentOpen, have) == 0) return;
        if (have >= kCommentOpenLen && std::memcmp(p, kCommentOpen, kCommentOpenLen) == 0) {
            s->kind = Kind::Comment;
            s->search = s->start + kCommentOpenLen;
        } else {
            s->kind = Kind::Tag;
            s->search = s->start + 1;
        }
        return;
    }
    s->kind = Kind::Data;
    // Text that may span lines is searched for the marker once its end is known.
    s->bracket = (flags & FBUF_XML_MULTILINE) != 0;
}

// Character data [start, stop) holding the end-of-message marker: the token is
// everything through the marker. Decided only once the whole text is there, so
// that the cut of the reads does not matter.
bool find_marker(const fbuf *fb, const Scan &s, std::size_t stop, TokenEnd *out) {
    if (s.kind != Kind::Data || !s.bracket) return false;
    const char *m = find_text(fb->fb_ptr + s.start, fb->fb_ptr + stop, kMarker, kMarkerLen);
    if (m == nullptr) return false;
    *out = {TokenEnd::Marker, static_cast<std::size_t>(m + kMarkerLen - fb->fb_ptr), s.spanned};
    return true;
}

// The end of a decided token within the data, or nullptr.
const char *search_end(const fbuf *fb, bool in_tag, int flags, Scan *s) {
    const char *base = fb->fb_ptr;
    const char *end = base + fb->fb_left;
    const char *from = base + s->search;
    switch (s->kind) {
    case Kind::Tag:
        if (in_tag && (flags & FBUF_XML_WHITESPACE) && *base == '\n') return base;
        return find(from, end, '>');
    case Kind::Comment: {
        const char *close = find_text(from, end, "-->", 3);
        if (close != nullptr) return close + 2;
        // The next search may start two bytes back: "-->" can straddle reads.
        s->search = fb->fb_left >= 2 ? static_cast<std::size_t>(fb->fb_left) - 2 : 0;
        if (s->search < s->start + kCommentOpenLen) s->search = s->start + kCommentOpenLen;
        return nullptr;
    }
    case Kind::Data: {
        if (flags & FBUF_XML_MULTILINE) return find(from, end, '<');
        bool bracket = false;
        const char *stop = find_line_or_tag(from, end, &bracket);
        s->bracket |= bracket;
        return stop;
    }
    case Kind::Undecided:
        break;
    }
    return nullptr;
}

}  // namespace

TokenEnd find_token_end(fbuf *fb, bool in_tag, int flags) {
    Scan s;
    TokenEnd out{};
    for (;;) {
        if (s.kind == Kind::Undecided) decide(fb, in_tag, flags, &s);
        if (s.kind != Kind::Undecided) {
            const char *end = search_end(fb, in_tag, flags, &s);
            if (end != nullptr) {
                const std::size_t at = static_cast<std::size_t>(end - fb->fb_ptr);
                if (find_marker(fb, s, at, &out)) return out;
                return {TokenEnd::Found, at, s.spanned};
            }
            if (s.kind != Kind::Comment) s.search = static_cast<std::size_t>(fb->fb_left);
        }
        const int r = fill(fb, kXmlFillRetries, false);
        s.spanned = true;
        if (r > 0) continue;
        if (r < 0) return {TokenEnd::NoData, 0, false};
        if ((fb->fb_flags & FBUF_EOF) && fb->fb_left > 0) {
            const std::size_t at = static_cast<std::size_t>(fb->fb_left);
            if (find_marker(fb, s, at, &out)) return out;
            return {TokenEnd::Found, at, s.spanned};
        }
        return {TokenEnd::Eof, 0, false};
    }
}

namespace {

char *skip_space(char *p, char *end) {
    while (p < end && is_space(static_cast<unsigned char>(*p))) ++p;
    return p;
}

char *trim_end(char *p, char *end) {
    while (end > p && is_space(static_cast<unsigned char>(end[-1]))) --end;
    *end = '\0';
    return end;
}

// Splits "prefix:name" (unless the caller keeps prefixes) and cuts the name at
// its first white space, the rest being the attribute text; one pass.
void split_name(Token *tok, int flags, bool namespaces) {
    if (namespaces) tok->ns = nullptr;
    tok->attributes = nullptr;
    char *p = tok->text;
    while (p < tok->end && is_name_char(*p)) ++p;
    if (namespaces && !(flags & FBUF_XML_NO_NAMESPACE) && p < tok->end && *p == ':') {
        *p = '\0';
        tok->ns = tok->text;
        tok->text = ++p;
        while (p < tok->end && is_name_char(*p)) ++p;
    }
    for (; p < tok->end; ++p) {
        if (is_space(static_cast<unsigned char>(*p))) {
            *p = '\0';
            if (p + 1 < tok->end) tok->attributes = p + 1;
            return;
        }
    }
}

void classify_bang(Token *tok) {
    tok->bang = true;
    char *body = tok->text + 1;
    const std::size_t n = static_cast<std::size_t>(tok->end - body);
    if (n >= 4 && body[0] == '-' && body[1] == '-' && tok->end[-1] == '-' && tok->end[-2] == '-') {
        char *inner = skip_space(body + 2, tok->end - 2);
        tok->end = trim_end(inner, tok->end - 2);
        tok->text = inner;
        tok->kind = FBUF_XML_COMMENT;
        return;
    }
    tok->kind = FBUF_XML_ERROR;
}

void classify_tag_body(Token *tok, int flags) {
    char *body = tok->text;
    if (*body == '!') {
        classify_bang(tok);
        return;
    }
    if (*body == '?') {
        tok->text = skip_space(body + 1, tok->end);
        tok->end = trim_end(tok->text, tok->end);
        tok->kind = FBUF_XML_ERROR;
        if (tok->end > tok->text && tok->end[-1] == '?') {
            *--tok->end = '\0';
            tok->kind = FBUF_XML_PROC_INSN;
        }
        split_name(tok, flags, false);
        return;
    }
    if (*body == '/') {
        tok->text = skip_space(body + 1, tok->end);
        tok->end = trim_end(tok->text, tok->end);
        split_name(tok, flags, true);
        tok->kind = FBUF_XML_CLOSE;
        return;
    }
    tok->end = trim_end(body, tok->end);
    tok->kind = FBUF_XML_OPEN;
    if (tok->end > tok->text && tok->end[-1] == '/') {
        *--tok->end = '\0';
        tok->end = trim_end(tok->text, tok->end);
        tok->kind = FBUF_XML_EMPTY_TAG;
    }
    split_name(tok, flags, true);
    if (tok->kind == FBUF_XML_EMPTY_TAG && std::strcmp(tok->text, "abort") == 0) {
        tok->kind = FBUF_XML_ABORT;
    }
}

}  // namespace

Token classify(char *t, char *end, bool in_tag, int flags, int *token_line) {
    Token tok{FBUF_XML_DATA, t, end, nullptr, nullptr, false, false};
    if (in_tag) {
        tok.text = skip_space(t, end);
        classify_tag_body(&tok, flags);
        return tok;
    }
    char *p = skip_space(t, end);
    *token_line += count_lf(t, p);
    if (p < end && *p == '<') {
        tok.text = skip_space(p + 1, end);
        classify_tag_body(&tok, flags);
        return tok;
    }
    tok.blank = p == end;
    while (tok.end > t && (tok.end[-1] == '\n' || tok.end[-1] == '\r')) *--tok.end = '\0';
    return tok;
}

}  // namespace streamkit
