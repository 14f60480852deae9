// Escaping of element text for the configuration XML.
#include <cstring>

#include "oidbase_internal.h"

namespace oidbase {

bool xml_escape(std::span<char> out, std::string_view text) noexcept {
    if (out.empty()) return false;
    std::size_t len = 0;
    const std::size_t room = out.size() - 1;
    for (char c : text) {
        const char *rep = nullptr;
        switch (c) {
        case '&':
            rep = "&amp;";
            break;
        case '<':
            rep = "&lt;";
            break;
        case '>':
            rep = "&gt;";
            break;
        case '"':
            rep = "&quot;";
            break;
        case '\'':
            rep = "&apos;";
            break;
        default:
            break;
        }
        const std::size_t n = rep != nullptr ? std::strlen(rep) : 1;
        if (n > room - len) {
            out[0] = '\0';
            return false;
        }
        if (rep != nullptr)
            std::memcpy(out.data() + len, rep, n);
        else
            out[len] = c;
        len += n;
    }
    out[len] = '\0';
    return true;
}

}  // namespace oidbase
