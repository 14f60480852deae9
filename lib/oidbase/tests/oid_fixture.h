// Helpers of the oidbase tests: OIDs as vectors, and dotted text of them.
#pragma once

#include <string>
#include <vector>

#include "oidbase.h"

using Oid = std::vector<oidbase_subid>;

// The vector is sized to the element's depth, and that depth is also the count passed to
// oidelem2oidc, so the whole OID from the root is written.
inline Oid oid_of(const oidelem *elem) {
    Oid out(static_cast<std::size_t>(elem->oe_depth));
    int count = elem->oe_depth;
    oidelem2oidc(elem, out.data(), &count, nullptr, 0);
    return out;
}

inline std::string dotted(const Oid &oid) {
    std::string s;
    for (std::size_t i = 0; i < oid.size(); ++i) s += (i ? "." : "") + std::to_string(oid[i]);
    return s;
}

// Up to 256 sub-identifiers are parsed, and the vector shrinks to the count that str2oid writes
// back.
inline Oid parse(const char *text) {
    Oid out(256);
    int count = 256;
    str2oid(text, out.data(), &count, nullptr, 0);
    out.resize(static_cast<std::size_t>(count));
    return out;
}
