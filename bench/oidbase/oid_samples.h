// The inputs both sides of the OID benchmarks work on: objects of the generated tables
// picked at random (fixed seed), with instance suffixes.
#pragma once

#include <string>
#include <vector>

#include "oidbase.h"

struct OidSample {
    std::string name;                // object name
    std::vector<oidbase_subid> oid;  // its OID plus an instance
    std::string dotted;              // the same OID as ".1.3.6..." text
};

// count samples, the same on every call.
const std::vector<OidSample> &oid_samples(std::size_t count);
