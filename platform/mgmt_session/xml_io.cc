// XML output and token input on sessions, and the opening exchange.
#include <poll.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "mgmt_tags.h"
#include "session_internal.h"
#include "streamkit.h"

namespace mgmt_session {

// The text is first formatted into a 512-byte stack buffer; only when it is longer is it formatted
// a second time into a string sized from the first count. For example, a 600-character result
// gives n=600, and the second vsnprintf gets size 601, so its terminator lands in the string's own
// terminator slot.
std::string vformat(const char *fmt, va_list ap) {
    va_list copy;
    // The first pass uses up its va_list, so it runs on a copy and the original stays usable for
    // the second pass.
    va_copy(copy, ap);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    // A formatting error yields an empty string, which is then sent as nothing.
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n), '\0');
    std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
    return out;
}

// Escapes &, < and >, and the double quote only when attribute is true. The element-text callers
// in this file pass no third argument and leave quotes as written, as the xml_send_rpc test output
// shows. Null text appends nothing.
void append_escaped(std::string &out, const char *text, bool attribute) {
    if (text == nullptr) return;
    for (const char *p = text; *p != '\0'; ++p) {
        switch (*p) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            if (attribute)
                out += "&quot;";
            else
                out += '"';
            break;
        default:
            out += *p;
            break;
        }
    }
}

int send_text(void *s, const std::string &text) {
    // The send method is picked for this record by send_method_for, and any nonzero result from it
    // becomes -1.
    return send_method_for(s)(s, text.data(), text.size()) == 0 ? 0 : -1;
}

}  // namespace mgmt_session

using mgmt_session::append_escaped;
using mgmt_session::send_text;
using mgmt_session::vformat;

extern "C" PLATFORM_EXPORT int xml_send(void *s, int opts, const char *fmt, ...) noexcept {
    (void)opts;
    va_list ap;
    va_start(ap, fmt);
    // The formatted text is sent without escaping; opts has no effect.
    const std::string text = vformat(fmt, ap);
    va_end(ap);
    return send_text(s, text);
}

extern "C" PLATFORM_EXPORT int xml_send_open(void *s, const char *tag, int opts,
                                             const char *attr_fmt, ...) noexcept {
    (void)opts;
    std::string text = "<";
    text += tag;
    if (attr_fmt != nullptr) {
        va_list ap;
        va_start(ap, attr_fmt);
        const std::string attrs = vformat(attr_fmt, ap);
        va_end(ap);
        // An empty attribute string adds no space, so the tag comes out as "<tag>".
        if (!attrs.empty()) text += " " + attrs;
    }
    text += ">";
    return send_text(s, text);
}

extern "C" PLATFORM_EXPORT int xml_send_close(void *s, const char *tag, int opts) noexcept {
    (void)opts;
    return send_text(s, std::string("</") + tag + ">");
}

extern "C" PLATFORM_EXPORT int xml_send_all(void *s, const char *tag, int opts, const char *fmt,
                                            ...) noexcept {
    (void)opts;
    va_list ap;
    va_start(ap, fmt);
    std::string body;
    if (fmt != nullptr) {
        body = vformat(fmt, ap);
    } else {
        // With no format, the next variadic argument is taken as the body string itself, and null
        // counts as empty.
        const char *given = va_arg(ap, const char *);
        body = given != nullptr ? given : "";
    }
    va_end(ap);
    std::string text = std::string("<") + tag + ">";
    append_escaped(text, body.c_str());
    text += std::string("</") + tag + ">";
    return send_text(s, text);
}

namespace {

// Writes before + the formatted text escaped + after.
int send_escaped(void *s, const std::string &before, const char *fmt, va_list ap,
                 const std::string &after) {
    std::string text = before;
    // Only the formatted part is escaped; before and after are markup and go out as given.
    append_escaped(text, vformat(fmt, ap).c_str());
    text += after;
    return send_text(s, text);
}

}  // namespace

extern "C" PLATFORM_EXPORT int xml_output(void *s, const char *fmt, ...) noexcept {
    va_list ap;
    va_start(ap, fmt);
    const int rc = send_escaped(s, "", fmt, ap, "");
    va_end(ap);
    return rc;
}

extern "C" PLATFORM_EXPORT int xml_cxo_data(void *s, int opts, const char *fmt, ...) noexcept {
    (void)opts;
    va_list ap;
    va_start(ap, fmt);
    // Same as xml_output but ends with a newline.
    const int rc = send_escaped(s, "", fmt, ap, "\n");
    va_end(ap);
    return rc;
}

extern "C" PLATFORM_EXPORT int xml_send_rpc(void *s, int opts, const char *tag,
                                            const char *attributes, const char *fmt, ...) noexcept {
    (void)opts;
    // The tag is required and attributes are not supported; either case fails with EINVAL and
    // sends nothing.
    if (tag == nullptr || attributes != nullptr) {
        errno = EINVAL;
        return -1;
    }
    va_list ap;
    va_start(ap, fmt);
    const int rc = send_escaped(s, std::string("<rpc><") + tag + ">", fmt, ap,
                                std::string("</") + tag + "></rpc>\n");
    va_end(ap);
    return rc;
}

namespace {

bool is_blank(const char *text) {
    for (const char *p = text; *p != '\0'; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
    return true;
}

// Waits for input after a no-op token, within the reader's time limit; false on time-out.
bool wait_readable(void *s) {
    fbuf *fb = mgmt_session::reader_of(s);
    // Without a reader there is no descriptor to wait on, so the caller simply reads again.
    if (fb == nullptr) return true;
    pollfd pfd{fb->fb_fd, POLLIN, 0};
    // The time limit is kept in seconds; zero or less waits with no limit.
    const int ms = fb->fb_timeout > 0 ? fb->fb_timeout * 1000 : -1;
    int rc;
    do {
        rc = poll(&pfd, 1, ms);
    } while (rc < 0 && errno == EINTR);
    // A time-out is reported as ETIMEDOUT; a poll error keeps the errno that poll set.
    if (rc == 0) errno = ETIMEDOUT;
    return rc > 0;
}

}  // namespace

extern "C" PLATFORM_EXPORT int xml_input_match(void *s, int expect, int *type, char **name,
                                               char **attributes, int *options) noexcept {
    (void)expect;
    // The expect argument plays no part; the caller's options choose multiline parsing and whether
    // attributes are handed back.
    const int opts = options != nullptr ? *options : 0;
    const int flags = (opts & XML_INPUT_MULTILINE) != 0 ? FBUF_XML_MULTILINE : 0;
    xml_get_method_t get = mgmt_session::get_method_for(s);
    for (;;) {
        int t = FBUF_XML_UNKNOWN;
        char *attrs = nullptr;
        // Tokens come from the get method chosen for this record, so a chooser or
        // xml_set_get_method changes where input is read from.
        char *token = get(s, &t, &attrs, flags);
        switch (t) {
        case FBUF_XML_PROC_INSN:
        case FBUF_XML_COMMENT:
        case FBUF_XML_END_OF_MESSAGE:
            continue;
        case FBUF_XML_NOOP:
            // When a no-op token is followed by a time-out, the result is 0 with type EOF; name
            // and attributes are not written on this path.
            if (!wait_readable(s)) {
                if (type != nullptr) *type = FBUF_XML_EOF;
                return 0;
            }
            continue;
        case FBUF_XML_DATA:
            // Text made only of whitespace between tags carries no meaning and is skipped.
            if (token == nullptr || is_blank(token)) continue;
            break;
        case FBUF_XML_ERROR:
        case FBUF_XML_EOF:
        case FBUF_XML_UNKNOWN:
            // Error, end and unknown tokens return 0 with name and attributes set to null, so
            // callers can test the result alone.
            if (type != nullptr) *type = t;
            if (name != nullptr) *name = nullptr;
            if (attributes != nullptr) *attributes = nullptr;
            return 0;
        default:
            break;
        }
        if (type != nullptr) *type = t;
        if (name != nullptr) *name = token;
        if (attributes != nullptr)
            *attributes = (opts & XML_INPUT_ATTRIBUTES) != 0 ? attrs : nullptr;
        return 1;
    }
}

// Returns 0 on success and 1 on failure, the opposite of xml_input_match's convention. size plays
// no part, and *one must be exactly 1.
extern "C" PLATFORM_EXPORT int xml_initial_handshake(void *s, const char *host, int *one,
                                                     int size) noexcept {
    (void)size;
    if (s == nullptr || one == nullptr || *one != 1) {
        errno = EINVAL;
        return 1;
    }
    std::string hello =
        "<?xml version=\"1.0\" encoding=\"us-ascii\"?>\n<" MGMT_TAG_SESSION_HELLO " host=\"";
    // The host goes inside a quoted attribute, so quotes are escaped too: host"a is sent as
    // host&quot;a.
    append_escaped(hello, host != nullptr ? host : "", true);
    hello += "\" version=\"1\"/>\n";
    if (send_text(s, hello) != 0) return 1;

    int type = 0;
    char *name = nullptr;
    int opts = 0;
    // A first token that is an error element, or any element other than session-hello, fails the
    // exchange.
    if (xml_input_match(s, 0, &type, &name, nullptr, &opts) == 0) return 1;
    if ((type != FBUF_XML_OPEN && type != FBUF_XML_EMPTY_TAG) ||
        std::strcmp(name, MGMT_TAG_SESSION_HELLO) != 0)
        return 1;
    // A self-closing hello has no content to consume.
    if (type == FBUF_XML_EMPTY_TAG) return 0;
    // A hello with content: read through its end tag so the next reader starts clean.
    for (;;) {
        // Nested elements and text are read and dropped; end of input before the closing tag fails
        // the exchange.
        if (xml_input_match(s, 0, &type, &name, nullptr, &opts) == 0) return 1;
        if (type == FBUF_XML_CLOSE && std::strcmp(name, MGMT_TAG_SESSION_HELLO) == 0) return 0;
    }
}

extern "C" PLATFORM_EXPORT size_t xml_escaped_size(const char *text, int flags,
                                                   int reserved) noexcept {
    (void)flags;
    (void)reserved;
    if (text == nullptr) return 0;
    std::string out;
    append_escaped(out, text, true);
    // For example, "a<b\"" is 4 characters and escapes to 12, so the result is 12; text that
    // escaping leaves unchanged gives 0.
    return out.size() == std::strlen(text) ? 0 : out.size();
}

extern "C" PLATFORM_EXPORT int xml_escape(char *dst, size_t size, const char *text, int flags,
                                          int reserved) noexcept {
    (void)flags;
    (void)reserved;
    // Returns 1 for a null pointer, a zero size or a result that does not fit; dst is written only
    // on success.
    if (dst == nullptr || text == nullptr || size == 0) return 1;
    std::string out;
    append_escaped(out, text, true);
    // The escaped text plus its terminator must fit, so size must be greater than out.size().
    if (out.size() >= size) return 1;
    std::memcpy(dst, out.c_str(), out.size() + 1);
    return 0;
}

namespace {
// Both xmlns functions rebuild this one string, so a returned pointer stays valid only until the
// next call to either of them.
std::string g_xmlns;
}

extern "C" PLATFORM_EXPORT const char *xml_attr_xmlns(const char *uri) noexcept {
    g_xmlns = " xmlns=\"";
    append_escaped(g_xmlns, uri, true);
    g_xmlns += "\"";
    return g_xmlns.c_str();
}

extern "C" PLATFORM_EXPORT const char *xml_attr_named_xmlns(const char *uri,
                                                            const char *prefix) noexcept {
    g_xmlns = " xmlns:";
    g_xmlns += prefix != nullptr ? prefix : "";
    g_xmlns += "=\"";
    append_escaped(g_xmlns, uri, true);
    g_xmlns += "\"";
    return g_xmlns.c_str();
}

extern "C" PLATFORM_EXPORT int is_xml_error_tag(const char *name) noexcept {
    if (name == nullptr) return 0;
    // Prefixed and unprefixed names are separate entries, matched exactly as listed.
    static const char *const kNames[] = {MGMT_TAG_ERROR,       MGMT_TAG_XNM_ERROR, MGMT_TAG_WARNING,
                                         MGMT_TAG_XNM_WARNING, MGMT_TAG_MESSAGE,   "source-daemon",
                                         "edit-path",          "statement",        "token"};
    for (const char *n : kNames)
        if (std::strcmp(name, n) == 0) return 1;
    return 0;
}
