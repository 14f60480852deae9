// Dotted OID text to sub-identifiers and back: str2oid and oidc2dottedstr against
// net-snmp's read_objid and snprint_objid with numeric output and no MIB loaded, on the
// same 1024 OIDs of the generated tables.
#include <benchmark/benchmark.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>

#include "oid_samples.h"

namespace {

constexpr std::size_t kSamples = 1024;

// One-time setup guarded by a static flag. No MIB modules are loaded, and numeric output makes
// snprint_objid print plain dotted numbers, as oidc2dottedstr does.
void numeric_netsnmp() {
    static bool done = false;
    if (done) return;
    setenv("MIBS", "", 1);
    setenv("MIBDIRS", "/nonexistent", 1);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_OID_OUTPUT_FORMAT,
                       NETSNMP_OID_OUTPUT_NUMERIC);
    init_mib();
    done = true;
}

void BM_Ours_TextToOid(benchmark::State &state) {
    const auto &samples = oid_samples(kSamples);
    // Room for 128 sub-identifiers. count starts at that capacity for every sample because it is
    // passed by pointer.
    oidbase_subid out[128];
    for (auto _ : state) {
        for (const OidSample &s : samples) {
            int count = 128;
            benchmark::DoNotOptimize(str2oid(s.dotted.c_str(), out, &count, nullptr, 0));
            // Keeps the written buffer observed, so the conversion cannot be dropped as unused.
            benchmark::DoNotOptimize(out[0]);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}

void BM_PeerNetSnmp_TextToOid(benchmark::State &state) {
    numeric_netsnmp();
    const auto &samples = oid_samples(kSamples);
    oid out[128];
    for (auto _ : state) {
        for (const OidSample &s : samples) {
            // len is the in/out capacity for read_objid, so it is reset to 128 for each sample.
            size_t len = 128;
            benchmark::DoNotOptimize(read_objid(s.dotted.c_str(), out, &len));
            benchmark::DoNotOptimize(out[0]);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}

void BM_Ours_OidToText(benchmark::State &state) {
    const auto &samples = oid_samples(kSamples);
    for (auto _ : state) {
        for (const OidSample &s : samples)
            benchmark::DoNotOptimize(
                oidc2dottedstr(s.oid.data(), static_cast<int>(s.oid.size()), nullptr));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}

void BM_PeerNetSnmp_OidToText(benchmark::State &state) {
    numeric_netsnmp();
    const auto &samples = oid_samples(kSamples);
    // Each sample is converted to net-snmp's oid type once, before timing.
    std::vector<std::vector<oid>> wide;
    for (const OidSample &s : samples) wide.emplace_back(s.oid.begin(), s.oid.end());
    // Sized with the library's own dotted-text constant, so both sides have the same room for
    // text.
    char text[OIDBASE_DOTTED_SIZE];
    for (auto _ : state) {
        for (const auto &o : wide) {
            benchmark::DoNotOptimize(snprint_objid(text, sizeof text, o.data(), o.size()));
            benchmark::DoNotOptimize(text[0]);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}

BENCHMARK(BM_Ours_TextToOid);
BENCHMARK(BM_PeerNetSnmp_TextToOid);
BENCHMARK(BM_Ours_OidToText);
BENCHMARK(BM_PeerNetSnmp_OidToText);

}  // namespace

BENCHMARK_MAIN();
