// Object lookups by name and by OID: objname2objinfo and oidc2objinfo against
// net-snmp's find_tree_node and get_tree, over a net-snmp MIB tree that holds the same
// named objects (a MIB module written from the generated tables at start).
#include <benchmark/benchmark.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "oid_samples.h"

namespace {

constexpr std::size_t kSamples = 1024;

// The named ancestor of elem and the sub-identifiers below it, as "{ ancestor n ... }".
std::string parent_clause(const oidelem *elem, const char *const *names) {
    // Walks upward from elem and puts each sub-identifier in front, stopping at the first ancestor
    // that has a name. The do-while always includes elem's own sub-identifier. Example: elem 5
    // under an unnamed 2 under "foo" gives "{ foo 2 5 }".
    std::string subs;
    const oidelem *e = elem;
    do {
        subs = " " + std::to_string(e->oe_subid) + subs;
        e = e->oe_parent;
    } while (e != nullptr && names[e - oidelems] == nullptr);
    // If the walk passes the top without meeting a named ancestor, "iso" is used as the ancestor.
    return "{ " + std::string(e != nullptr ? names[e - oidelems] : "iso") + subs + " }";
}

// Writes every named node but the roots as an OBJECT IDENTIFIER of one module, reads it.
struct tree *netsnmp_tree() {
    // The tree is built and read once per process; later calls return the cached head.
    static struct tree *head = nullptr;
    if (head != nullptr) return head;
    // Only elements that appear in name2oidelem get a name; all the others stay null, which is
    // what parent_clause tests.
    std::vector<const char *> names(static_cast<std::size_t>(oidelems_rows), nullptr);
    for (int i = 0; i < name2oidelem_rows; ++i)
        names[static_cast<std::size_t>(name2oidelem[i].oi_elem - oidelems)] =
            name2oidelem[i].oi_name;
    // mkstemp gives a unique file; it is unlinked once read_mib has parsed it.
    char path[] = "/tmp/bench-oidbase-XXXXXX";
    const int fd = mkstemp(path);
    FILE *f = fdopen(fd, "w");
    std::fprintf(f, "BENCH-OIDBASE-MIB DEFINITIONS ::= BEGIN\n");
    for (int i = 0; i < oidelem2name_rows; ++i) {
        const objinfo *row = oidelem2name[i];
        if (row->oi_elem->oe_parent->oe_parent == nullptr && row->oi_elem->oe_parent->oe_subid == 0)
            continue;  // below ccitt: net-snmp's root has another name
        std::fprintf(f, "%s OBJECT IDENTIFIER ::= %s\n", row->oi_name,
                     parent_clause(row->oi_elem, names.data()).c_str());
    }
    std::fprintf(f, "END\n");
    std::fclose(f);
    // These settings are made before init_mib. An empty MIBS and a directory that does not exist
    // load no standard modules, so the tree holds only this module's objects.
    setenv("MIBS", "", 1);
    setenv("MIBDIRS", "/nonexistent", 1);
    snmp_set_mib_warnings(0);
    snmp_set_save_descriptions(0);
    init_mib();
    head = read_mib(path);
    unlink(path);
    return head;
}

void BM_Ours_NameToObject(benchmark::State &state) {
    const auto &samples = oid_samples(kSamples);
    for (auto _ : state) {
        for (const OidSample &s : samples)
            benchmark::DoNotOptimize(objname2objinfo(s.name.c_str(), nullptr));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}

void BM_PeerNetSnmp_NameToObject(benchmark::State &state) {
    netsnmp_tree();
    const auto &samples = oid_samples(kSamples);
    std::size_t missing = 0;
    // Checked before timing. More than kSamples / 100 = 10 unresolved names out of 1024 aborts the
    // benchmark, so it does not time failed lookups.
    for (const OidSample &s : samples) missing += find_tree_node(s.name.c_str(), -1) == nullptr;
    if (missing > kSamples / 100) state.SkipWithError("net-snmp's tree lacks the sample names");
    for (auto _ : state) {
        for (const OidSample &s : samples)
            benchmark::DoNotOptimize(find_tree_node(s.name.c_str(), -1));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}

void BM_Ours_OidToObject(benchmark::State &state) {
    const auto &samples = oid_samples(kSamples);
    for (auto _ : state) {
        for (const OidSample &s : samples) {
            // count is passed by pointer, so it is set again from the sample's length before each
            // call.
            int count = static_cast<int>(s.oid.size());
            benchmark::DoNotOptimize(oidc2objinfo(s.oid.data(), &count));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}

void BM_PeerNetSnmp_OidToObject(benchmark::State &state) {
    struct tree *head = netsnmp_tree();
    const auto &samples = oid_samples(kSamples);
    std::vector<std::vector<oid>> wide;
    // Widening to net-snmp's oid type happens once, outside the timed loop.
    for (const OidSample &s : samples) wide.emplace_back(s.oid.begin(), s.oid.end());
    for (auto _ : state) {
        for (const auto &o : wide) benchmark::DoNotOptimize(get_tree(o.data(), o.size(), head));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}

BENCHMARK(BM_Ours_NameToObject);
BENCHMARK(BM_PeerNetSnmp_NameToObject);
BENCHMARK(BM_Ours_OidToObject);
BENCHMARK(BM_PeerNetSnmp_OidToObject);

}  // namespace

BENCHMARK_MAIN();
