// Escaping of element text for the configuration XML.
#include "corvo/text_builder.h"
#include "oidbase_internal.h"

namespace oidbase {

bool xml_escape(std::span<char> out, std::string_view text) noexcept {
    corvo::TextBuilder escaped(out);
    std::size_t plain = 0;  // start of the run of characters that need no entity
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char *entity = nullptr;
        switch (text[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        case '\'':
            entity = "&apos;";
            break;
        default:
            continue;
        }
        escaped.append(text.substr(plain, i - plain)).append(entity);
        plain = i + 1;
    }
    escaped.append(text.substr(plain));
    if (!escaped.truncated()) return true;
    escaped.cut_back(0);  // a cut value is no value
    return false;
}

}  // namespace oidbase
