// Members, their order and repetition lists, and the set's tree bookkeeping.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsa_check.h"
#include "spanbook.h"

namespace spanbook {

// The most disjoint, non-adjacent ranges within 1..255.
inline constexpr uint32_t kMaxRanges = 128;

extern bool ars_initialized;
extern ars_memops memops;

// The repetition ranges, addressed from the record's start: copies hold more than
// the two the declaration shows.
inline arsm_rep *reps(arsm *m) {
    return reinterpret_cast<arsm_rep *>(reinterpret_cast<char *>(m) + offsetof(arsm, arsm_ranges));
}
inline const arsm_rep *reps(const arsm *m) {
    return reinterpret_cast<const arsm_rep *>(reinterpret_cast<const char *>(m) +
                                              offsetof(arsm, arsm_ranges));
}

inline arsm *member_of(const hbt_node *n) {
    return reinterpret_cast<arsm *>(const_cast<hbt_node *>(n));
}

int as_range_set_member_cmp(const arsm *m1, const arsm *m2);
int member_order(const void *key, const hbt_node *node);
int containment_order(const void *key, const hbt_node *node);

// A zeroed member with room for `room` repetition ranges, its node clear; null with
// errno ENOMEM.
arsm *new_member(uint32_t start, uint32_t finish, uint32_t room);

// A copy of `m` (range and list) with room for its ranges plus `extra`.
arsm *copy_member(const arsm *m, uint32_t extra);

// A member for [start, finish] carrying the union of both lists.
arsm *union_member(ars *set, uint32_t start, uint32_t finish, const arsm *a, const arsm *b);

bool same_lists(const arsm *a, const arsm *b);

// Adds one repetition range to an unlinked member with room for it.
void as_range_set_member_range_rep_merge(ars *ars, arsm *member, const arsm_rep *rep);

// Links a member into the set; a member equal to one present is released instead.
void link_member(ars *set, arsm *m);
void unlink_member(ars *set, arsm *m);

}  // namespace spanbook
