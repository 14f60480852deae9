// The six containers at work, one short scene each, for the showcase.
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "arraykit.h"
#include "evenwood.h"
#include "freerun.h"
#include "slotmap.h"
#include "spanbook.h"
#include "statewheel.h"

namespace {

// Records of the balanced-tree scene, keyed by prefix_len; a node pointer is cast back to its
// Route.
struct Route {
    hbt_node node;  // first, so a node is its record
    int prefix_len;
};

int by_len(const void *key, const hbt_node *n) {
    const int a = static_cast<const Route *>(key)->prefix_len;
    const int b = reinterpret_cast<const Route *>(n)->prefix_len;
    // Yields -1, 0 or 1: a=4, b=7 gives -1; a=7, b=7 gives 0, since a > b is false.
    return a < b ? -1 : a > b;
}

void preorder(const hbt_node *n, std::string &out) {
    if (!n) return;
    // The low two bits of hbt_left carry the sign printed after each key, "+ ", "- " or a bare
    // space; the same bits are masked off before the left link is followed.
    const unsigned sign = unsigned(n->hbt_left & 3u);
    out += std::to_string(reinterpret_cast<const Route *>(n)->prefix_len) + (sign == HBT_PLUS ? "+ "
                                                                             : sign == HBT_MINUS
                                                                                 ? "- "
                                                                                 : " ");
    preorder(reinterpret_cast<const hbt_node *>(n->hbt_left & ~uintptr_t(3)), out);
    // A right link with its low bit set is not followed as a child.
    if (!(n->hbt_right & 1u)) preorder(reinterpret_cast<const hbt_node *>(n->hbt_right), out);
}

void tree_scene() {
    // The nodes live in this stack array and are zeroed before insertion, so the tree is only used
    // inside this function; r[2] holds key 4, the one deleted below.
    Route r[9];
    const int keys[] = {7, 9, 4, 1, 8, 5, 6, 3, 2};
    hbt_node *root = nullptr;
    for (int i = 0; i < 9; ++i) {
        r[i] = Route{{0, 0}, keys[i]};
        hbt_insert(&root, &r[i].node, by_len);
    }
    std::string shape;
    preorder(root, shape);
    std::printf("evenwood: 7 9 4 1 8 5 6 3 2 inserted; preorder %s(height %d)\n", shape.c_str(),
                hbt_validate(root));
    hbt_delete(&root, &r[2].node, by_len);
    std::printf("          after deleting 4, the threaded walk:");
    // The walk starts from nullptr to get the first node and passes each node back for the next,
    // until nullptr.
    for (hbt_node *n = hbt_iterate_next(root, nullptr); n; n = hbt_iterate_next(root, n))
        std::printf(" %d", reinterpret_cast<Route *>(n)->prefix_len);
    std::printf("\n");
}

void range_scene() {
    as_range_set_initialize(nullptr);
    ars *set = as_range_set_alloc();
    // One member is filled and appended twice, then freed before the set is finalised.
    arsm *m = as_range_set_member_alloc();
    as_range_set_member_init(m, 64512, 64600, 1, 1);
    as_range_set_append(set, m);
    as_range_set_member_init(m, 64550, 65000, 3, 3);
    as_range_set_append(set, m);
    as_range_set_member_free(m);
    as_range_set_finalize(set);
    std::printf("spanbook: 64512-64600 {1} and 64550-65000 {3} finalise to");
    for (hbt_node *n = hbt_iterate_next(set->ars_hmembers, nullptr); n;
         n = hbt_iterate_next(set->ars_hmembers, n)) {
        const auto *a = reinterpret_cast<const arsm *>(n);
        // The ranges run past the two the declaration shows.
        const auto *reps = reinterpret_cast<const arsm_rep *>(reinterpret_cast<const char *>(a) +
                                                              offsetof(arsm, arsm_ranges));
        std::string list;
        // A repetition range prints as one number when it starts and finishes on the same value,
        // else as start-finish, comma-separated: {1,1} gives "1", {1,3} gives "1-3".
        for (uint32_t i = 0; i < a->arsm_range_count; ++i)
            list += (i ? "," : "") + std::to_string(reps[i].arsm_rep_start) +
                    (reps[i].arsm_rep_finish != reps[i].arsm_rep_start
                         ? "-" + std::to_string(reps[i].arsm_rep_finish)
                         : "");
        std::printf(" %u-%u {%s}", a->arsm_start, a->arsm_finish, list.c_str());
    }
    std::printf("\n          AS 64560 with 1 repetition: %d; AS 64700 with 1: %d, with 3: %d\n",
                as_range_set_search_min_reps(set, 64560, 1),
                as_range_set_search_min_reps(set, 64700, 1),
                as_range_set_search_min_reps(set, 64700, 3));
    as_range_set_free(set);
}

void table_scene() {
    itable16 *t = itable16_create();
    itable16_set_packed(t, true);
    // sessions is static, so the pointers stored in the table stay valid; each index comes back
    // through idx.
    static int sessions[5];
    uint16_t idx[5];
    for (int i = 0; i < 5; ++i) itable16_alloc(t, &sessions[i], &idx[i]);
    itable16_remove(t, &idx[1]);
    itable16_remove(t, &idx[3]);
    uint16_t again = 0;
    // After indices 1 and 3 are removed in packed mode, this allocation's index is written to
    // again and printed.
    itable16_alloc(t, &sessions[1], &again);
    std::printf("slotmap:  five sessions got indices 0-4; after freeing 1 and 3 the packed table "
                "hands out %u again; %d objects left at destroy\n",
                again, itable16_destroy(t));
}

int cmp_int(const void *a, const void *b) {
    const int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
    return x < y ? -1 : x > y;
}

void vector_scene() {
    // A copy of the default callbacks with only the comparator replaced, so sorting and binary
    // search order ints by value.
    vector_cb cbs = *vector_default_cbs();
    cbs.cmp_cb = cmp_int;
    vector_t v;
    vector_create(&v, sizeof(int), 5, &cbs);
    int appended = 0;
    // appended sums vector_append's results over the six values and is printed against the bound
    // of 5 given at creation.
    for (int x : {42, 7, 19, 3, 25, 11}) appended += vector_append(&v, &x);
    vector_sort(&v);
    unsigned at = 0;
    const int key = 19;
    vector_bsearch(&v, &key, &at);
    std::printf(
        "arraykit: 6 appends to a vector bounded at 5 kept %d (capacity %u); sorted, 19 is at "
        "index %u\n",
        appended, v.capacity, at);
    vector_destroy(&v);
}

void queue_scene() {
    lfq *q = lfq_new(4);
    const uint32_t each = 100000;
    std::atomic<bool> in_order{true};
    std::atomic<uint32_t> taken{0};
    std::vector<std::thread> pool;
    for (uint32_t p = 0; p < 2; ++p)
        pool.emplace_back([&, p] {
            for (uint32_t i = 0; i < each;)
                if (lfq_enqueue(q, (p << 24) | (i + 2))) ++i;
        });
    for (int c = 0; c < 2; ++c)
        pool.emplace_back([&] {
            uint32_t last[2] = {0, 0}, v = 0;
            // Each consumer checks only the order it sees itself, per producer; both keep polling
            // until the shared count reaches 200000, so neither exits while values remain.
            while (taken.load() < 2 * each)
                if (lfq_dequeue(q, &v)) {
                    taken.fetch_add(1);
                    uint32_t &l = last[v >> 24];
                    if ((v & 0xFFFFFF) <= l) in_order = false;
                    l = v & 0xFFFFFF;
                }
        });
    for (auto &t : pool) t.join();
    uint32_t enq = 0, deq = 0;
    lfq_stats(q, &enq, &deq);
    std::printf("freerun:  2 producers and 2 consumers through 4 slots: %u enqueued, %u dequeued, "
                "each producer's order %s\n",
                enq, deq, in_order ? "kept" : "BROKEN");
    lfq_delete(q);
}

// A BGP-like session: idle -> connect -> established, with a retry limit.
int retries = 0;
// Guard on Connect's event 3: counts each call and returns 1 for the first two, 0 from the third
// on; retries is never reset.
int may_retry(int, void *, void *) { return ++retries <= 2; }

// Declared extern first because the states point at one another; each transition list ends with an
// entry whose event is -1 and target is null.
extern const fsm_state st_idle, st_connect, st_established;
const fsm_state st_idle = {0, "Idle", {{1, &st_connect, nullptr, 0}, {-1, nullptr, nullptr, 0}}};
const fsm_state st_connect = {
    1,
    "Connect",
    {{2, &st_established, nullptr, 0}, {3, &st_idle, may_retry, 0}, {-1, nullptr, nullptr, 0}}};
const fsm_state st_established = {
    2, "Established", {{3, &st_idle, nullptr, 0}, {-1, nullptr, nullptr, 0}}};

void fsm_scene() {
    fsm_ctx fc;
    fsm_init(&fc, &st_idle, nullptr);
    std::printf("statewheel:");
    const char *names[] = {"", "start", "open", "fail"};
    // If each event 1 reaches Connect, event 3 is handled there three times, so may_retry's third
    // call returns 0; names[] is indexed by event number.
    for (int ev : {1, 3, 1, 3, 1, 3, 2}) {
        const int moved = fsm_transition(&fc, ev, nullptr);
        std::printf(" %s->%s%s", names[ev], fsm_get_state_name(&fc), moved ? "" : "(stay)");
    }
    std::printf("\n");
}

}  // namespace

int main() {
    tree_scene();
    range_scene();
    table_scene();
    vector_scene();
    queue_scene();
    fsm_scene();
    return 0;
}
