// The single-quote form; the closing quote's place is kept free while the
// pieces go in, so a text that fits always gets its closing quote.
#include "corvo/shell_quote.h"

namespace corvo {

bool shell_quote(TextBuilder &out, std::string_view text) noexcept {
    if (out.room() < 2) {
        out.set_truncated();
        return false;
    }
    out.append('\'');
    for (const char c : text) {
        const std::string_view piece =
            c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1);
        if (piece.size() + 1 > out.room()) {
            out.set_truncated();
            return false;
        }
        out.append(piece);
    }
    out.append('\'');
    return true;
}

}  // namespace corvo
