// The XML token reader: splits a reader's input into tags, text, comments and
// the end-of-message marker, cutting each token in place.
//
// The scan keeps offsets from the cursor, never pointers: a fill may move or
// reallocate the buffer. Between calls the reader's state is the fbuf's flags.
#include <cstdio>
#include <cstring>

#include "fbuf_internal.h"
#include "messages_internal.h"
#include "quillkit.h"
#include "xml_token_internal.h"

using namespace streamkit;

namespace {

constexpr char kMarker[] = "]]>]]>";
constexpr std::size_t kMarkerLen = 6;
char g_empty[1];
char g_marker[] = "]]>]]>";

char *consume(fbuf *fb, std::size_t n) {
    char *start = fb->fb_ptr;
    if (fb->fb_flags & FBUF_COUNT_LINES) fb->fb_line_count += count_lf(start, start + n);
    fb->fb_ptr += n;
    fb->fb_left -= static_cast<int>(n);
    return start;
}

// One carriage return and one line feed right after a tag belong to it; when the
// data ends first, the next read skips them.
void eat_line_end(fbuf *fb) {
    bool cr = false;
    if (fb->fb_left > 0 && *fb->fb_ptr == '\r') {
        consume(fb, 1);
        cr = true;
    }
    if (fb->fb_left > 0) {
        if (*fb->fb_ptr == '\n') consume(fb, 1);
        return;
    }
    fb->fb_flags |= cr ? FBUF_XML_SKIP_LF : (FBUF_XML_SKIP_CR | FBUF_XML_SKIP_LF);
}

// Skips a line end left over from the previous token; false when nothing
// remains. A flag stays set until data arrives to check it against: a carriage
// return may come alone, its line feed in the next read. The line end counts
// before the new token, as when it arrived with the previous one.
bool skip_pending_line_end(fbuf *fb) {
    if (fb->fb_flags & FBUF_XML_SKIP_CR) {
        if (fb->fb_left == 0) return false;
        if (*fb->fb_ptr == '\r') consume(fb, 1);
        fb->fb_flags &= ~FBUF_XML_SKIP_CR;
    }
    if (fb->fb_flags & FBUF_XML_SKIP_LF) {
        if (fb->fb_left == 0) return false;
        if (*fb->fb_ptr == '\n') consume(fb, 1);
        fb->fb_flags &= ~FBUF_XML_SKIP_LF;
    }
    fb->fb_token_line = fb->fb_line_count;
    return fb->fb_left > 0;
}

char *finish(int *type, int value, char *token) {
    if (type != nullptr) *type = value;
    return token;
}

// Tells the trace function about a marker that came in pieces or padded.
void trace_marker(fbuf *fb) {
    if (fb->fb_trace == nullptr) return;
    char msg[1024];
    const int len = std::snprintf(msg, sizeof msg,
                                  "Received '%s' token which is split in two consecutive "
                                  "streams or has leading/trailing spaces/tabs or both.",
                                  kMarker);
    fb->fb_trace(fb, msg, len < static_cast<int>(sizeof msg) ? len : sizeof msg - 1);
}

// A marker that arrived in two reads, or with blanks around it, is still a marker.
char *check_split_marker(fbuf *fb, char *t, char *end, int *type) {
    const std::size_t n = static_cast<std::size_t>(end - t);
    bool marker = n == kMarkerLen && std::memcmp(t, kMarker, kMarkerLen) == 0;
    if (!marker && n > kMarkerLen && (is_blank(*t) || is_blank(end[-1]))) {
        char *s = t;
        char *e = end;
        while (s < e && is_blank(*s)) ++s;
        while (e > s && is_blank(e[-1])) --e;
        marker = e - s == static_cast<std::ptrdiff_t>(kMarkerLen) &&
                 std::memcmp(s, kMarker, kMarkerLen) == 0;
        if (marker) {
            *e = '\0';
            t = s;
        }
    }
    if (!marker) return finish(type, FBUF_XML_DATA, t);
    trace_marker(fb);
    return finish(type, FBUF_XML_END_OF_MESSAGE, t);
}

// The tag at `body` (after its "<") if it holds just a name: "a>", "/a>" or
// "a/>". Cuts and consumes it as the general path would; nullptr, having
// changed nothing, for anything else (attributes, prefixes, blanks, "!", "?").
char *simple_tag(fbuf *fb, char *body, char *end, int *kind) {
    char *q = body;
    const bool close = *q == '/';
    if (close) ++q;
    char *const name = q;
    while (q < end && is_name_char(*q)) ++q;
    if (q == name || q == end) return nullptr;
    char *gt = q;
    *kind = close ? FBUF_XML_CLOSE : FBUF_XML_OPEN;
    if (*q == '/' && !close && q + 1 < end && q[1] == '>') {
        gt = q + 1;
        *kind = FBUF_XML_EMPTY_TAG;
    } else if (*q != '>') {
        return nullptr;
    }
    *q = '\0';
    *gt = '\0';
    consume(fb, static_cast<std::size_t>(gt + 1 - fb->fb_ptr));
    if (*kind == FBUF_XML_EMPTY_TAG && std::strcmp(name, "abort") == 0) *kind = FBUF_XML_ABORT;
    return name;
}

// The common tokens in one pass: a tag holding just a name, or character data
// without "]" that ends at a line feed or "<" within the data. Returns nullptr,
// having changed nothing, for anything else: the general path takes those.
char *simple_token(fbuf *fb, bool in_tag, int flags, int *kind) {
    char *const p = fb->fb_ptr;
    char *const end = p + fb->fb_left;
    if (in_tag) return simple_tag(fb, p, end, kind);
    if (*p == '<') return simple_tag(fb, p + 1, end, kind);
    if ((flags & FBUF_XML_MULTILINE) || is_space(static_cast<unsigned char>(*p))) return nullptr;
    char *q = p;
    while (q < end && !is_text_stop(*q)) ++q;
    if (q == end || q == p || *q == ']') return nullptr;
    if (*q == '<') fb->fb_flags |= FBUF_XML_IN_TAG;
    *q = '\0';
    consume(fb, static_cast<std::size_t>(q + 1 - p));
    while (q > p && q[-1] == '\r') *--q = '\0';  // the text holds no line feed
    *kind = FBUF_XML_DATA;
    return p;
}

}  // namespace

const char *const fbuf_xml_type_names[kXmlTypeCount + 1] = {
    "unknown", "error",     "proc-insn", "open",  "data",   "close", "comment",
    "eof",     "empty-tag", "abort",     "no-op", "]]>]]>", nullptr};

extern "C" CORVO_EXPORT const char *fbuf_xml_type(uint32_t type) noexcept {
    return type < kXmlTypeCount ? fbuf_xml_type_names[type] : "strange";
}

extern "C" CORVO_EXPORT char *fbuf_get_xml(fbuf *fb, int *type, char **attributes,
                                           int flags) noexcept {
    return fbuf_get_xml_namespace(fb, type, nullptr, attributes, flags);
}

extern "C" CORVO_EXPORT char *fbuf_get_xml_namespace(fbuf *fb, int *type, char **ns,
                                                     char **attributes, int flags) noexcept {
    if (attributes != nullptr) *attributes = nullptr;
    fb->fb_token_line = fb->fb_line_count;
    const bool in_tag = (fb->fb_flags & FBUF_XML_IN_TAG) != 0;
    fb->fb_flags &= ~FBUF_XML_IN_TAG;

    // Make sure there is data, past a line end the previous token left behind.
    for (;;) {
        if (fb->fb_left > 0 && !(fb->fb_flags & (FBUF_XML_SKIP_CR | FBUF_XML_SKIP_LF))) break;
        if (fb->fb_left == 0) {
            const int r = fill(fb, kXmlFillRetries, false);
            if (r < 0) {
                if (in_tag) fb->fb_flags |= FBUF_XML_IN_TAG;
                if (ns != nullptr) *ns = nullptr;
                return finish(type, FBUF_XML_NOOP, g_empty);
            }
            if (r == 0) {
                fb->fb_flags |= FBUF_EOF;
                if (ns != nullptr) *ns = nullptr;
                return finish(type, FBUF_XML_EOF, nullptr);
            }
        }
        if (skip_pending_line_end(fb)) break;
        if (fb->fb_flags & FBUF_XML_NOOP_LF) {
            fb->fb_flags &= ~FBUF_XML_NOOP_LF;
            if (ns != nullptr) *ns = nullptr;
            return finish(type, FBUF_XML_NOOP, g_empty);
        }
    }

    const unsigned char c0 = static_cast<unsigned char>(*fb->fb_ptr);
    if (is_control(c0)) {
        if (c0 != kEndOfTransmission) {
            STREAMKIT_LOG(LOG_ERR, LIBVRX_INVALID_XML_DATA, "Invalid XML data '\\%#o'", c0);
        }
        fb->fb_flags |= FBUF_EOF;
        if (ns != nullptr) *ns = nullptr;
        return finish(type, FBUF_XML_EOF, nullptr);
    }

    int kind = FBUF_XML_UNKNOWN;
    if (char *simple = simple_token(fb, in_tag, flags, &kind)) {
        if (ns != nullptr) *ns = nullptr;
        if (kind != FBUF_XML_DATA) eat_line_end(fb);
        return finish(type, kind, simple);
    }

    TokenEnd found = find_token_end(fb, in_tag, flags);
    if (found.status == TokenEnd::NoData) {
        if (in_tag) fb->fb_flags |= FBUF_XML_IN_TAG;
        if (ns != nullptr) *ns = nullptr;
        return finish(type, FBUF_XML_NOOP, g_empty);
    }
    if (found.status == TokenEnd::Eof) {
        fb->fb_flags |= FBUF_EOF;
        if (ns != nullptr) *ns = nullptr;
        return finish(type, FBUF_XML_EOF, nullptr);
    }
    if (found.status == TokenEnd::Marker) {
        if (found.spanned) trace_marker(fb);
        consume(fb, found.offset);
        eat_line_end(fb);
        if (ns != nullptr) *ns = nullptr;
        return finish(type, FBUF_XML_END_OF_MESSAGE, g_marker);
    }

    // Cut the token at its end and consume through it.
    char *end = fb->fb_ptr + found.offset;
    const bool at_data_end = found.offset >= static_cast<std::size_t>(fb->fb_left);
    if (!at_data_end && *end == '<') fb->fb_flags |= FBUF_XML_IN_TAG;
    *end = '\0';
    char *t = consume(fb, at_data_end ? found.offset : found.offset + 1);

    Token tok = classify(t, end, in_tag, flags, &fb->fb_token_line);
    if (tok.kind == FBUF_XML_DATA) {
        if (tok.blank && (fb->fb_flags & FBUF_EOF)) {
            if (ns != nullptr) *ns = nullptr;
            return finish(type, FBUF_XML_EOF, nullptr);
        }
        if (ns != nullptr) *ns = nullptr;
        return check_split_marker(fb, tok.text, tok.end, type);
    }
    eat_line_end(fb);
    if (ns != nullptr && tok.kind != FBUF_XML_COMMENT && !tok.bang) *ns = tok.ns;
    if (attributes != nullptr) *attributes = tok.attributes;
    return finish(type, tok.kind, tok.text);
}
