// Dotted OID text both ways: parsing into sub-identifiers, and the dotted and
// readable forms of an OID in the library's static text buffers.
#include <cstdarg>

#include "corvo/text_builder.h"
#include "oidbase_internal.h"

namespace oidbase {

void set_error(char *err, int errlen, const char *fmt, ...) {
    if (err == nullptr || errlen <= 0) return;
    corvo::TextBuilder message({err, static_cast<std::size_t>(errlen)});
    va_list ap;
    va_start(ap, fmt);
    message.vformat(fmt, ap);
    va_end(ap);
}

namespace {

constexpr oidbase_subid kSubidMax = 4294967295u;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// One pass over the text. A component that starts with a digit is the decimal number at
// its start (characters after the digits are ignored, as the agent's texts have always
// been read; numbers above the sub-identifier range stay at its maximum); any other
// component is the code of its first character.
bool parse_dotted(std::string_view text, oidbase_subid *out, int capacity, int *stored) noexcept {
    int n = 0;
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end) {
        if (*p == '.') {
            ++p;
            continue;
        }
        if (n >= capacity) {
            *stored = n;
            return false;
        }
        oidbase_subid value;
        if (is_digit(*p)) {
            std::uint64_t v = 0;
            for (; p < end && is_digit(*p); ++p)
                if (v <= kSubidMax) v = v * 10 + static_cast<unsigned>(*p - '0');
            value = v > kSubidMax ? kSubidMax : static_cast<oidbase_subid>(v);
        } else {
            value = static_cast<unsigned char>(*p);
        }
        out[n++] = value;
        while (p < end && *p != '.') ++p;
    }
    *stored = n;
    return true;
}

std::size_t format_dotted(const oidbase_subid *oid, int count, std::span<char> buf,
                          bool *truncated) noexcept {
    corvo::TextBuilder text(buf);
    for (int i = 0; oid != nullptr && i < count && !text.truncated(); ++i) {
        if (i > 0) text.append('.');
        text.append_decimal(oid[i]);
    }
    *truncated = text.truncated();
    return text.size();
}

}  // namespace oidbase

using oidbase::set_error;

extern "C" CORVO_EXPORT int str2oid(const char *text, oidbase_subid *out, int *count, char *err,
                                    int errlen) noexcept {
    if (count == nullptr) {
        set_error(err, errlen, "No OID capacity given");
        return 1;
    }
    const int capacity = *count > 0 ? *count : 0;
    *count = 0;
    if (text == nullptr || (out == nullptr && capacity > 0)) {
        set_error(err, errlen, "No OID text to parse");
        return 1;
    }
    if (!oidbase::parse_dotted(text, out, capacity, count)) {
        set_error(err, errlen, "OID too long to parse");
        return 1;
    }
    return 0;
}

extern "C" CORVO_EXPORT const char *oidc2dottedstr(const oidbase_subid *oid, int count,
                                                   char *truncated) noexcept {
    static char dotted[OIDBASE_DOTTED_SIZE];
    bool cut;
    oidbase::format_dotted(oid, count, dotted, &cut);
    if (truncated != nullptr) *truncated = cut ? 1 : 0;
    return dotted;
}

extern "C" CORVO_EXPORT const char *oidc2genstr(const oidbase_subid *oid, int count) noexcept {
    static char generic[OIDBASE_GENSTR_SIZE];
    int n = count;
    const char *name = oid != nullptr && count > 0 ? oidc2objname(oid, &n) : nullptr;
    char cut = 0;
    if (name != nullptr) {
        const char *instance = oidc2dottedstr(oid + n, count - n, &cut);
        corvo::TextBuilder text(generic);
        text.append(name);
        if (*instance != '\0' || cut) text.append('.').append(instance);
        if (cut) text.append("...");
        return generic;
    }
    const char *dotted = oidc2dottedstr(oid, count, &cut);
    if (!cut) return dotted;
    corvo::TextBuilder text(generic);
    text.append(dotted).append("...");
    return generic;
}
