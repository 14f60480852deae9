// Sets: the library's memory operations, creation and release, appending and the
// searches.
#include <cerrno>
#include <cstdlib>

#include "spanbook_internal.h"

namespace spanbook {

// Set by the first as_range_set_initialize. The allocating, appending and min-reps entry points
// end the process while it is false.
bool ars_initialized = false;
// The C library by default, replaced once by the caller's operations.
ars_memops memops = {std::free, std::calloc};

namespace {

// Accepts counts 1..kMaxRanges where each range starts at 1 or more and does not end before it
// starts. The order between ranges is not checked here.
bool valid_list(const arsm *m) {
    if (m->arsm_range_count == 0 || m->arsm_range_count > kMaxRanges) return false;
    for (uint32_t i = 0; i < m->arsm_range_count; ++i) {
        const arsm_rep &r = reps(m)[i];
        if (r.arsm_rep_start == 0 || r.arsm_rep_finish < r.arsm_rep_start) return false;
    }
    return true;
}

// Runs the tree walker `how` under the given order. A null set or key gives EINVAL, and no match
// gives ENOENT.
arsm *search(ars *set, const arsm *key, hbt_node *(*how)(hbt_node *, const void *, hbt_compare_fn),
             hbt_compare_fn order) {
    if (!set || !key) {
        errno = EINVAL;
        return nullptr;
    }
    hbt_node *n = how(set->ars_hmembers, key, order);
    if (!n) errno = ENOENT;
    return n ? member_of(n) : nullptr;
}

}  // namespace

}  // namespace spanbook

using namespace spanbook;

// Only the first call takes effect, and a null ops keeps std::free and std::calloc. Later calls
// change nothing, even with other operations, and still return 1.
extern "C" CORVO_EXPORT int as_range_set_initialize(const ars_memops *ops) noexcept {
    if (!ars_initialized) {
        if (ops) memops = *ops;
        ars_initialized = true;
    }
    return 1;
}

extern "C" CORVO_EXPORT ars *as_range_set_alloc(void) noexcept {
    DSA_CHECK(ars_initialized);
    // calloc yields an empty tree, zero members and a cleared finalised flag.
    auto *set = static_cast<ars *>(memops.calloc(1, sizeof(ars)));
    if (!set) errno = ENOMEM;
    return set;
}

extern "C" CORVO_EXPORT void as_range_set_free(ars *ars) noexcept {
    if (!ars) return;
    // Each pass takes the first node anew, because the one before it has just been unlinked.
    while (hbt_node *n = hbt_iterate_next(ars->ars_hmembers, nullptr)) {
        unlink_member(ars, member_of(n));
        memops.free(member_of(n));
    }
    DSA_CHECK(hbt_tree_empty(ars->ars_hmembers));
    memops.free(ars);
}

extern "C" CORVO_EXPORT int as_range_set_append(ars *set, const arsm *m) noexcept {
    DSA_CHECK(ars_initialized);
    if (!set || !m) {
        errno = EINVAL;
        return 0;
    }
    // The duplicate lookup runs only on a valid list, because member_order reads as many ranges as
    // the count claims.
    if (valid_list(m) && hbt_lookup(set->ars_hmembers, m, member_order)) {
        errno = EEXIST;
        return 0;
    }
    // The flag is cleared before validation, so even an append refused below clears it.
    set->ars_finalized = 0;
    if (m->arsm_start == 0 || m->arsm_finish < m->arsm_start || !valid_list(m)) {
        errno = EINVAL;
        return 0;
    }
    // The set stores its own copy with one spare range slot; the caller keeps m.
    arsm *copy = copy_member(m, 1);
    if (!copy) return 0;
    const int ret = hbt_insert(&set->ars_hmembers, &copy->arsm_hnode, member_order);
    DSA_CHECK(ret);
    ++set->ars_member_count;
    return 1;
}

extern "C" CORVO_EXPORT arsm *as_range_set_find_in(ars *set, const arsm *key) noexcept {
    return search(set, key, hbt_lookup, containment_order);
}

extern "C" CORVO_EXPORT arsm *as_range_set_find_ge(ars *set, const arsm *key) noexcept {
    return search(set, key, hbt_getnext_or_equal, member_order);
}

extern "C" CORVO_EXPORT arsm *as_range_set_find_exact(ars *set, const arsm *key) noexcept {
    return search(set, key, hbt_lookup, member_order);
}

extern "C" CORVO_EXPORT int as_range_set_search_min_reps(ars *set, uint32_t asn,
                                                         uint8_t rep) noexcept {
    DSA_CHECK(ars_initialized);
    if (!set || rep == 0) {
        errno = EINVAL;
        return 0;
    }
    // A search finalises the set first whenever an append has cleared the flag. A failed
    // finalisation returns 0 and leaves its errno in place.
    if (!set->ars_finalized && !as_range_set_finalize(set)) return 0;
    if (set->ars_hmembers) {
        // A one-point key asn-asn; containment_order reads only its span.
        arsm key = {};
        key.arsm_start = key.arsm_finish = asn;
        key.arsm_range_count = 1;
        key.arsm_ranges[0] = arsm_rep{1, 1};
        hbt_node *n = hbt_lookup(set->ars_hmembers, &key, containment_order);
        // Lists in a finalised set are sorted, so the first range's start is the smallest allowed
        // count, and any rep at or above it passes. For 201-300 {3-3}, rep 2 fails and rep 9
        // passes.
        if (n && rep >= reps(member_of(n))[0].arsm_rep_start) return 1;
    }
    errno = ENOENT;
    return 0;
}
