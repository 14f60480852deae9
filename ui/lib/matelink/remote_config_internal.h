// Pieces shared by the remote configuration operations (locking, loading,
// committing) and the configuration transfer: RPC text built in growable
// buffers, escaping of outside values, and the failure report of an operation.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "mgdkit.h"
#include "peer_internal.h"

namespace matelink {

// An RPC text in a growable buffer that starts in 256 bytes of its own. After a
// failed allocation the text is marked bad and every later append does nothing.
class RpcText {
public:
    RpcText() noexcept { sbuf_init_buf(&sb_, start_, sizeof start_); }
    ~RpcText() { sbuf_cleanup(&sb_); }
    RpcText(const RpcText &) = delete;
    RpcText &operator=(const RpcText &) = delete;

    __attribute__((format(printf, 2, 3))) RpcText &format(const char *fmt, ...) noexcept;
    RpcText &append(const char *text) noexcept;
    // Appends text escaped for element text and attribute values (& < > ").
    RpcText &append_escaped(const char *text) noexcept;

    bool ok() const noexcept { return ok_; }
    const char *c_str() noexcept { return sbuf_str(&sb_); }
    std::size_t size() const noexcept { return sb_.len; }

private:
    sbuf sb_;
    char start_[SBUF_START_SIZE];
    bool ok_ = true;
};

// Tells an operation's failure: leaves peer mode, emits the commit-results
// section, then cs_error(fmt, peer's name or "").
void report_failure(mgmt_peer *client, mgmt_peer *peer, const char *fmt);

// Read modes of the operations' replies.
constexpr int kReadErrors = RE_READ_ERRORS_ONLY | RE_READ_COMMIT_RESULTS;

}  // namespace matelink
