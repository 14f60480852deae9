// The XML layer's I/O methods: the installed set, the per-record choosers and
// the methods of each kind of session record.

#include <cerrno>
#include <cstring>

#include "session_internal.h"
#include "streamkit.h"

namespace {

// The client methods are the defaults, and each setter falls back to them when given null.
xml_send_method_t g_send = mgmt_client_send_line;
xml_get_method_t g_get = mgmt_client_get_xml;
xml_eof_method_t g_eof = mgmt_client_eof;
// A null chooser means the installed method is used for every record.
xml_rtti_send_chooser_t g_send_chooser = nullptr;
xml_rtti_get_chooser_t g_get_chooser = nullptr;
xml_rtti_eof_chooser_t g_eof_chooser = nullptr;

int write_stream(FILE *out, const char *text, size_t length) {
    if (out == nullptr) {
        errno = EBADF;
        return -1;
    }
    // Every send is flushed straight away, so the peer sees each piece as soon as it is sent; a
    // zero length only flushes.
    if (length > 0 && std::fwrite(text, 1, length, out) != length) return -1;
    return std::fflush(out) == 0 ? 0 : -1;
}

// Names keep their prefix: "error" and "xnm:error" are different elements. A
// would-block read waits for input (within the reader's time limit) instead of
// spinning on no-op tokens.
char *read_token(fbuf *fb, int *type, char **attributes, int flags) {
    // A missing reader is reported as end of input, with a null token.
    if (fb == nullptr) {
        if (type != nullptr) *type = FBUF_XML_EOF;
        return nullptr;
    }
    return fbuf_get_xml(fb, type, attributes, flags | FBUF_XML_NO_NAMESPACE);
}

// 1 when a session has no reader or its reader has seen the end of input.
int at_end(const fbuf *fb) { return fb == nullptr || (fb->fb_flags & FBUF_EOF) != 0 ? 1 : 0; }

}  // namespace

namespace mgmt_session {

fbuf *reader_of(void *s) {
    if (s == nullptr) return nullptr;
    // The kind word tells a client socket record from a peer record; any other kind is read as a
    // peer record.
    return get_mgmt_interface_type(s) == MGMT_IF_CLIENT_SOCKET
               ? static_cast<mgmt_sock *>(s)->ms_fbp
               : static_cast<mgmt_peer *>(s)->mp_fbuf;
}

xml_send_method_t send_method_for(void *s) {
    // A chooser may return null for a record to leave it to the installed method.
    xml_send_method_t m = g_send_chooser != nullptr ? g_send_chooser(s) : nullptr;
    return m != nullptr ? m : g_send;
}

xml_get_method_t get_method_for(void *s) {
    xml_get_method_t m = g_get_chooser != nullptr ? g_get_chooser(s) : nullptr;
    return m != nullptr ? m : g_get;
}

}  // namespace mgmt_session

// Returns the method it replaces, so a caller can install its own and later put the old one back,
// as the report test does.
extern "C" PLATFORM_EXPORT xml_get_method_t xml_set_get_method(xml_get_method_t method) noexcept {
    xml_get_method_t previous = g_get;
    g_get = method != nullptr ? method : mgmt_client_get_xml;
    return previous;
}

extern "C" PLATFORM_EXPORT xml_eof_method_t xml_set_eof_method(xml_eof_method_t method) noexcept {
    xml_eof_method_t previous = g_eof;
    g_eof = method != nullptr ? method : mgmt_client_eof;
    return previous;
}

extern "C" PLATFORM_EXPORT xml_send_method_t
xml_set_send_method(xml_send_method_t method) noexcept {
    xml_send_method_t previous = g_send;
    g_send = method != nullptr ? method : mgmt_client_send_line;
    return previous;
}

// Choosers are stored as given, and null turns per-record choosing off.
extern "C" PLATFORM_EXPORT xml_rtti_send_chooser_t
xml_set_rtti_send_metod(xml_rtti_send_chooser_t chooser) noexcept {
    xml_rtti_send_chooser_t previous = g_send_chooser;
    g_send_chooser = chooser;
    return previous;
}

extern "C" PLATFORM_EXPORT xml_rtti_get_chooser_t
xml_set_rtti_get_method(xml_rtti_get_chooser_t chooser) noexcept {
    xml_rtti_get_chooser_t previous = g_get_chooser;
    g_get_chooser = chooser;
    return previous;
}

extern "C" PLATFORM_EXPORT xml_rtti_eof_chooser_t
xml_set_rtti_eof_method(xml_rtti_eof_chooser_t chooser) noexcept {
    xml_rtti_eof_chooser_t previous = g_eof_chooser;
    g_eof_chooser = chooser;
    return previous;
}

extern "C" PLATFORM_EXPORT int mgmt_peer_methods_installed(void) noexcept {
    // Only the send method is compared; the installed get method plays no part in the answer.
    return g_send == mgmt_peer_send_line ? 1 : 0;
}

// Client methods: either kind of record.
extern "C" PLATFORM_EXPORT int mgmt_client_send_line(void *s, const char *text,
                                                     size_t length) noexcept {
    // Records are dispatched by their kind word; anything that is not a client socket, null
    // included, goes to the peer method, which rejects null with EINVAL.
    if (s != nullptr && get_mgmt_interface_type(s) == MGMT_IF_CLIENT_SOCKET)
        return ms_peer_send_line(s, text, length);
    return mgmt_peer_send_line(s, text, length);
}

extern "C" PLATFORM_EXPORT char *mgmt_client_get_xml(void *s, int *type, char **attributes,
                                                     int flags) noexcept {
    // Reads from whichever reader reader_of picks for the record's kind.
    return read_token(mgmt_session::reader_of(s), type, attributes, flags);
}

extern "C" PLATFORM_EXPORT int mgmt_client_eof(void *s) noexcept {
    // Returns 1 when there is no reader or it has seen the end, and 0 otherwise.
    return at_end(mgmt_session::reader_of(s));
}

// Peer methods.
extern "C" PLATFORM_EXPORT int mgmt_peer_send_line(void *s, const char *text,
                                                   size_t length) noexcept {
    if (s == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Output goes to the peer's own stream, which is opened on its own descriptor apart from the
    // input stream.
    return write_stream(static_cast<mgmt_peer *>(s)->mp_out, text, length);
}

extern "C" PLATFORM_EXPORT char *mgmt_peer_get_xml(void *s, int *type, char **attributes,
                                                   int flags) noexcept {
    return read_token(s != nullptr ? static_cast<mgmt_peer *>(s)->mp_fbuf : nullptr, type,
                      attributes, flags);
}

extern "C" PLATFORM_EXPORT int mgmt_peer_eof(void *s) noexcept {
    return at_end(s != nullptr ? static_cast<mgmt_peer *>(s)->mp_fbuf : nullptr);
}

// Client socket record methods.
extern "C" PLATFORM_EXPORT int ms_peer_send_line(void *s, const char *text,
                                                 size_t length) noexcept {
    if (s == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return write_stream(static_cast<mgmt_sock *>(s)->ms_out, text, length);
}

extern "C" PLATFORM_EXPORT char *mgmt_sock_get_xml(void *s, int *type, char **attributes,
                                                   int flags) noexcept {
    return read_token(s != nullptr ? static_cast<mgmt_sock *>(s)->ms_fbp : nullptr, type,
                      attributes, flags);
}
