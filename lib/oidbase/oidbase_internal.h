// Pieces shared by the units of liboidbase.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "oidbase.h"

namespace oidbase {

// Writes a formatted message into (err, errlen) when err is not null and errlen positive.
void set_error(char *err, int errlen, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Parses dotted numbers into out[0..capacity): empty components are skipped, a
// component that starts with a digit is the decimal number at its start (saturated
// at 4294967295), any other its first character's code. *stored: sub-identifiers
// written. False when the capacity is reached before the text ends.
bool parse_dotted(std::string_view text, oidbase_subid *out, int capacity, int *stored) noexcept;

// Dotted text of the OID into buf (always NUL-terminated when buf is not empty).
// Returns the length written; *truncated tells whether the whole text needed more.
std::size_t format_dotted(const oidbase_subid *oid, int count, std::span<char> buf,
                          bool *truncated) noexcept;

// Position of name among n rows sorted bytewise (as strcmp orders) by key(row), or the
// position where it would be inserted; *found tells which.
template <class Row, class Key>
int bisect_by_name(const Row *rows, int n, std::string_view name, Key key, bool *found) {
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = std::string_view(key(rows[mid])).compare(name);
        if (c == 0) {
            *found = true;
            return mid;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    *found = false;
    return lo;
}

// The row named name, or null; *index: its position or where it would be inserted.
const objinfo *find_object(std::string_view name, int *index) noexcept;

// Escapes & < > " ' of text for XML element content into out; false when it does not fit.
bool xml_escape(std::span<char> out, std::string_view text) noexcept;

}  // namespace oidbase
