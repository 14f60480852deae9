// RPC texts in growable buffers, and the failure report shared by the remote
// configuration operations.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "remote_config_internal.h"

namespace matelink {

RpcText &RpcText::format(const char *fmt, ...) noexcept {
    if (!ok_) return *this;
    char small[256];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) {
        ok_ = false;
    } else if (static_cast<size_t>(n) < sizeof small) {
        append(small);
    } else {
        // Longer texts are formatted again into a block of their own size.
        char *text = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
        ok_ = text != nullptr;
        if (ok_) {
            va_start(ap, fmt);
            std::vsnprintf(text, static_cast<size_t>(n) + 1, fmt, ap);
            va_end(ap);
            append(text);
        }
        std::free(text);
    }
    return *this;
}

RpcText &RpcText::append(const char *text) noexcept {
    if (ok_) ok_ = sbuf_append(&sb_, text != nullptr ? text : "") >= 0;
    return *this;
}

RpcText &RpcText::append_escaped(const char *text) noexcept {
    if (!ok_ || text == nullptr) return *this;
    const Escaped escaped(text);
    ok_ = escaped.ok();
    return append(escaped.c_str());
}

void report_failure(mgmt_peer *client, mgmt_peer *peer, const char *fmt) {
    re_xml_leave_peer();
    xml_emit_commit_results(client, 0x200, 3, nullptr);
    cs_error(fmt, peer_name(peer));
}

}  // namespace matelink
