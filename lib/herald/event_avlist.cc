// The attribute-value list of an event: each converted argument of the format,
// formatted on its own and labelled with the next attribute name, as
// "<name> <length> <value> " groups.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "herald_internal.h"

namespace herald {
namespace {

constexpr std::size_t kValueSize = 1024;
constexpr const char kConversions[] = "LhlqcDdieEfgGpOUXouxsmTtAaBbzZ";

// The arguments, walked once; a struct so that helpers can advance them.
struct Args {
    va_list ap;
};

struct Modifiers {
    bool L = false, h = false, l = false, q = false;  // q: 64-bit (q or ll)
};

void format_integer(char c, const Modifiers &m, Args &a, char *value) {
    const auto put = libevent_snprintf_func;
    switch (c) {
    case 'd':
    case 'i':
        if (m.q)
            put(value, kValueSize, "%qd", va_arg(a.ap, long long));
        else if (m.l)
            put(value, kValueSize, "%ld", va_arg(a.ap, long));
        else
            put(value, kValueSize, m.h ? "%hd" : "%d", va_arg(a.ap, int));
        break;
    case 'D':
        if (m.q)
            put(value, kValueSize, "%qd", va_arg(a.ap, long long));
        else
            put(value, kValueSize, "%ld", va_arg(a.ap, long));
        break;
    case 'o':
    case 'u':
    case 'x':  // decimal for all three: the event daemon reads numbers
        if (m.q)
            put(value, kValueSize, "%qu", va_arg(a.ap, unsigned long long));
        else if (m.l)
            put(value, kValueSize, "%lu", va_arg(a.ap, unsigned long));
        else
            put(value, kValueSize, m.h ? "%hu" : "%u", va_arg(a.ap, unsigned));
        break;
    default:  // O, U, X, p
        if (m.q)
            put(value, kValueSize, "%qu", va_arg(a.ap, unsigned long long));
        else
            put(value, kValueSize, "%lu", va_arg(a.ap, unsigned long));
        break;
    }
}

// The daemon's own conversions take one word (an int or a pointer), which is
// passed on to its formatter as it came.
void format_word(char c, const Modifiers &m, const char *&p, Args &a, char *value) {
    const auto put = libevent_snprintf_func;
    if ((c == 'B' || c == 'b') && m.q) {
        put(value, kValueSize, c == 'B' ? "%qB" : "%qb", va_arg(a.ap, unsigned long long));
    } else if (c == 'B' || c == 'b') {
        const char *fmt = m.l   ? (c == 'B' ? "%lB" : "%lb")
                          : m.h ? (c == 'B' ? "%hB" : "%hb")
                                : (c == 'B' ? "%B" : "%b");
        put(value, kValueSize, fmt, va_arg(a.ap, void *));
    } else if (c == 'Z' || c == 'z') {
        // The next character belongs to the conversion; at the end of the format
        // there is none to take.
        const char fmt[4] = {'%', c, *p, '\0'};
        if (*p != '\0') ++p;
        put(value, kValueSize, fmt, va_arg(a.ap, void *));
    } else {
        const char fmt[3] = {'%', c, '\0'};
        put(value, kValueSize, fmt, va_arg(a.ap, void *));
    }
}

// A string value. With the C library's formatter in place the copy is made here:
// the same bytes, without a formatter's set-up for every value.
void put_string(char *value, const char *s) {
    if (libevent_snprintf_func != static_cast<libevent_snprintf_t>(std::snprintf)) {
        libevent_snprintf_func(value, kValueSize, "%s", s);
        return;
    }
    if (s == nullptr) s = "(null)";
    const std::size_t n = strnlen(s, kValueSize - 1);
    std::memcpy(value, s, n);
    value[n] = '\0';
}

// Takes the argument of the conversion letter c and writes its value.
void format_value(char c, const Modifiers &m, const char *&p, Args &a, char *value) {
    switch (c) {
    case 'c':
        libevent_snprintf_func(value, kValueSize, "%c", va_arg(a.ap, int));
        break;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
        if (m.L)
            libevent_snprintf_func(value, kValueSize, "%Lf", va_arg(a.ap, long double));
        else
            libevent_snprintf_func(value, kValueSize, "%f", va_arg(a.ap, double));
        break;
    case 's':
        put_string(value, va_arg(a.ap, const char *));
        break;
    case 'm':
        libevent_snprintf_func(value, kValueSize, "%s", std::strerror(g_client.saved_errno));
        break;
    case 'T':
    case 't':
    case 'A':
    case 'a':
    case 'B':
    case 'b':
    case 'Z':
    case 'z':
        format_word(c, m, p, a, value);
        break;
    default:
        format_integer(c, m, a, value);
        break;
    }
}

// Reads one conversion after its '%' (at p) into value; false when the format
// ends before a conversion letter. Leaves p after the conversion.
bool convert(const char *&p, Args &a, char *value) {
    if (p[0] == '.' && p[1] == '*' && p[2] == 's') {
        const int precision = va_arg(a.ap, int);
        const char *s = va_arg(a.ap, const char *);
        libevent_snprintf_func(value, kValueSize, "%.*s", precision, s);
        p += 3;
        return true;
    }
    Modifiers m;
    for (;; ++p) {
        if (*p == '\0') return false;
        if (*p == '*') {
            (void)va_arg(a.ap, int);  // a width or precision taken from the arguments
            continue;
        }
        if (std::strchr(kConversions, *p) == nullptr) continue;
        if (*p == 'L')
            m.L = true;
        else if (*p == 'h')
            m.h = true;
        else if (*p == 'q' || (*p == 'l' && m.l))
            m.q = true;
        else if (*p == 'l')
            m.l = true;
        else
            break;
    }
    const char c = *p++;
    format_value(c, m, p, a, value);
    return true;
}

// n in decimal, without the NUL; returns the digit count.
int decimal(std::size_t n, char *out) {
    char digits[24];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (int i = 0; i < len; ++i) out[i] = digits[len - 1 - i];
    return len;
}

// Appends one whole group or nothing: a group cut part-way would carry a length
// that promises bytes the list does not hold.
bool append_group(char *list, std::size_t &used, const char *name, const char *value) {
    const std::size_t vlen = std::strlen(value);
    char len_text[24];
    const int llen = decimal(vlen, len_text);
    const std::size_t nlen = std::strlen(name);
    const std::size_t group = nlen + 1 + static_cast<std::size_t>(llen) + 1 + vlen + 1;
    if (group > EVENT_AVLIST_SIZE - 1 - used) return false;
    char *out = list + used;
    std::memcpy(out, name, nlen);
    out[nlen] = ' ';
    std::memcpy(out + nlen + 1, len_text, static_cast<std::size_t>(llen));
    out[nlen + 1 + llen] = ' ';
    std::memcpy(out + nlen + 2 + llen, value, vlen);
    out[group - 1] = ' ';
    used += group;
    list[used] = '\0';
    return true;
}

}  // namespace

std::size_t write_avlist(const char *const *names, const char *format, va_list ap, int *flags,
                         char (&list)[EVENT_AVLIST_SIZE]) noexcept {
    list[0] = '\0';  // the list is a string: nothing past its end is read
    if (names[0] != nullptr && std::strncmp(names[0], "FLAG_", 5) == 0) {
        if (flags != nullptr) *flags |= static_cast<int>(std::strtol(names[0] + 5, nullptr, 10));
        ++names;
    }
    std::size_t used = 0;
    if (format == nullptr) return used;
    Args a;
    va_copy(a.ap, ap);
    char value[kValueSize];
    // Text between conversions is skipped a run at a time.
    for (const char *p = std::strchr(format, '%'); p != nullptr; p = std::strchr(p, '%')) {
        if (*++p == '%') {
            ++p;
            continue;
        }
        value[0] = '\0';
        if (!convert(p, a, value)) break;
        if (*names == nullptr || !append_group(list, used, *names++, value)) break;
    }
    va_end(a.ap);
    return used;
}

}  // namespace herald

using namespace herald;

extern "C" CORVO_EXPORT char *event_create_avlist(const char *const *names, const char *format,
                                                  va_list ap, int *flags) noexcept {
    if (names == nullptr) return nullptr;
    auto *list = static_cast<char(*)[EVENT_AVLIST_SIZE]>(std::malloc(EVENT_AVLIST_SIZE));
    if (list == nullptr) return nullptr;
    write_avlist(names, format, ap, flags, *list);
    return *list;
}
