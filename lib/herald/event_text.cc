// "%m" in an event's format: replaced by the error text before the format is
// handed to the (possibly daemon-supplied) formatter.
#include <cstring>

#include "herald_internal.h"

namespace herald {
namespace {

// Characters that end a printf conversion (the letter after "%" and its flags).
constexpr const char kConversionEnd[] = "diouxXeEfFgGaAcCsSpnm%";

// Length of the conversion starting at the '%' at s[0] (the whole rest when it
// never ends).
std::size_t conversion_length(const char *s) {
    std::size_t n = 1;
    while (s[n] != '\0' && std::strchr(kConversionEnd, s[n]) == nullptr) ++n;
    return s[n] != '\0' ? n + 1 : n;
}

class Writer {
public:
    Writer(char *out, std::size_t size) : out_(out), room_(size - 1) { out_[0] = '\0'; }

    // Appends n bytes only if all fit: a unit is never cut, so the result never ends
    // in half a conversion or a lone '%'. False once something did not fit.
    bool unit(const char *s, std::size_t n) {
        if (full_ || n > room_ - len_) {
            full_ = true;
            return false;
        }
        std::memcpy(out_ + len_, s, n);
        len_ += n;
        out_[len_] = '\0';
        return true;
    }

private:
    char *out_;
    std::size_t room_;
    std::size_t len_ = 0;
    bool full_ = false;
};

}  // namespace

void expand_percent_m(const char *format, const char *error_text, char *out,
                      std::size_t size) noexcept {
    Writer w(out, size);
    for (const char *p = format; *p != '\0';) {
        if (*p != '%') {
            if (!w.unit(p++, 1)) return;
            continue;
        }
        if (p[1] == 'm') {
            // The error text becomes literal text of the format: its '%' doubled.
            for (const char *e = error_text; *e != '\0'; ++e) {
                if (!(*e == '%' ? w.unit("%%", 2) : w.unit(e, 1))) return;
            }
            p += 2;
            continue;
        }
        // "%%" and every other conversion are copied whole; "%%m" stays "%%m".
        const std::size_t n = conversion_length(p);
        if (!w.unit(p, n)) return;
        p += n;
    }
}

}  // namespace herald
