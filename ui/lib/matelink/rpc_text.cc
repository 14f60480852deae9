// RPC texts in growable buffers, reply text read back to plain text, and the
// failure report shared by the remote configuration operations.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "remote_config_internal.h"

namespace matelink {
namespace {

// Writes the character of a numeric reference ("#38", "#x26") as UTF-8 at out; the
// bytes written, 0 when ref is not one. A reference is never shorter than its bytes.
std::size_t write_reference(std::string_view ref, char *out) {
    if (ref.size() < 2 || ref.size() > 10 || ref[0] != '#') return 0;
    const bool hex = ref[1] == 'x' || ref[1] == 'X';
    char digits[12] = {};
    ref.substr(hex ? 2 : 1).copy(digits, sizeof digits - 1);
    char *end = nullptr;
    const unsigned long c = std::strtoul(digits, &end, hex ? 16 : 10);
    if (digits[0] == '\0' || *end != '\0' || c == 0 || c > 0x10FFFF) return 0;
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    const std::size_t n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    unsigned long rest = c;
    for (std::size_t i = n - 1; i > 0; --i, rest >>= 6)
        out[i] = static_cast<char>(0x80 | (rest & 0x3F));
    out[0] = static_cast<char>(kLead[n] | rest);
    return n;
}

}  // namespace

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

char *plain_text_copy(const char *xml_text) {
    if (xml_text == nullptr) return nullptr;
    static constexpr struct {
        std::string_view name;
        char c;
    } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    const std::string_view text = xml_text;
    char *plain = static_cast<char *>(std::malloc(text.size() + 1));
    if (plain == nullptr) return nullptr;
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t semi = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
        if (semi == std::string_view::npos) {
            plain[n++] = text[i];
            continue;
        }
        const std::string_view ref = text.substr(i + 1, semi - i - 1);
        std::size_t written = write_reference(ref, plain + n);
        for (const auto &e : kEntities) {
            if (written == 0 && ref == e.name) {
                plain[n] = e.c;
                written = 1;
            }
        }
        if (written == 0) {
            plain[n++] = text[i];  // not a reference: kept as it stands
        } else {
            n += written;
            i = semi;
        }
    }
    plain[n] = '\0';
    return plain;
}

}  // namespace matelink
