/*
 * Builds and caches the samples that the OID benchmarks share: random named objects from a fixed
 * seed, each with one or two instance sub-identifiers, as a name, sub-identifiers and dotted text.
 */
#include "oid_samples.h"

#include <random>

const std::vector<OidSample> &oid_samples(std::size_t count) {
    static std::vector<OidSample> samples;
    // The cache is reused only for the same count; any other count rebuilds it from the same seed.
    if (samples.size() == count) return samples;
    samples.clear();
    std::mt19937 rng(20261218);
    std::uniform_int_distribution<int> pick(0, oidelem2name_rows - 1);
    std::uniform_int_distribution<oidbase_subid> instance(0, 70000);
    for (std::size_t i = 0; i < count; ++i) {
        const objinfo *row = oidelem2name[pick(rng)];
        OidSample s;
        s.name = row->oi_name;
        s.oid.resize(static_cast<std::size_t>(row->oi_elem->oe_depth));
        int n = row->oi_elem->oe_depth;
        oidelem2oidc(row->oi_elem, s.oid.data(), &n, nullptr, 0);
        s.oid.push_back(instance(rng));
        // Odd i adds a second instance, so half the samples end in two.
        if (i % 2) s.oid.push_back(instance(rng));
        for (oidbase_subid sub : s.oid) s.dotted += "." + std::to_string(sub);
        samples.push_back(std::move(s));
    }
    return samples;
}
