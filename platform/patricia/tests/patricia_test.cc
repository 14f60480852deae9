// The patricia tree against an ordered map of the same keys.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "patricia.h"

namespace {

// Both record types put the node first and the key field right after it. PtrRecord goes with roots
// initialised with 1 as the second argument, and InlineRecord with roots initialised with 0.
struct PtrRecord {
    patnode node;
    // Points into `storage`'s buffer. make() keeps each record on the heap, so the record never
    // moves and this pointer stays valid while the tree links to the node.
    const char *key;
    std::string storage;
};

struct InlineRecord {
    patnode node;
    uint8_t key[4];
};

// Builds a heap record whose node length is the full byte count of `key`, so zero bytes inside the
// key are counted.
std::unique_ptr<PtrRecord> make(const std::string &key) {
    auto r = std::make_unique<PtrRecord>();
    r->storage = key;
    r->key = r->storage.data();
    patricia_node_init_length(&r->node, key.size());
    return r;
}

// Takes every node out, which frees the tree's branches.
void empty_tree(patroot *root) {
    while (patnode *n = patricia_find_next(root, nullptr)) ASSERT_EQ(patricia_delete(root, n), 1);
    // Every node has been deleted one by one from the front, so the tree's own count must have
    // reached zero.
    EXPECT_EQ(root->pr_count, 0u);
}

// Copies exactly pn_length bytes from the tree's view of the key, so embedded zero bytes survive
// in the returned string.
std::string key_string(const patroot *root, const patnode *n) {
    return std::string(reinterpret_cast<const char *>(patricia_key(root, n)), n->pn_length);
}

TEST(Patricia, EmptyTreeFindsNothing) {
    patroot root;
    patricia_root_init(&root, 1, 256, 0);
    EXPECT_EQ(patricia_get(&root, 3, "abc"), nullptr);
    EXPECT_EQ(patricia_find_next(&root, nullptr), nullptr);
    EXPECT_EQ(patricia_getnext(&root, 1, "a", 1), nullptr);
}

TEST(Patricia, RefusesDuplicatesEmptyAndOverlongKeys) {
    patroot root;
    // The third argument bounds key length: with 4 here, "ab" is taken and the 5-byte "abcde" is
    // refused.
    patricia_root_init(&root, 1, 4, 0);
    auto a = make("ab"), dup = make("ab"), empty = make(""), lng = make("abcde");
    EXPECT_EQ(patricia_add(&root, &a->node), 1);
    // A second node with an equal key is refused, and the first node stays the only one.
    EXPECT_EQ(patricia_add(&root, &dup->node), 0);
    // A zero-length key is refused.
    EXPECT_EQ(patricia_add(&root, &empty->node), 0);
    EXPECT_EQ(patricia_add(&root, &lng->node), 0);
    EXPECT_EQ(patricia_get(&root, 5, "abcde"), nullptr);
    EXPECT_EQ(root.pr_count, 1u);
    patnode wrap;
    // 65538 does not fit the length field. The test expects it stored as 0, not wrapped to 2.
    patricia_node_init_length(&wrap, 65536 + 2);
    EXPECT_EQ(wrap.pn_length, 0);
}

TEST(Patricia, PrefixesAndZeroBytesAreDistinctKeys) {
    patroot root;
    patricia_root_init(&root, 1, 256, 0);
    std::vector<std::unique_ptr<PtrRecord>> recs;
    // The explicit lengths are needed because a plain literal would stop at its first zero byte.
    // "a" is a prefix of the next three keys.
    for (std::string k : {std::string("a"), std::string("a\0", 2), std::string("a\0\0", 3),
                          std::string("ab"), std::string("\0", 1), std::string("\xff")}) {
        recs.push_back(make(k));
        // The size labels a failure, since the key itself may not print.
        ASSERT_EQ(patricia_add(&root, &recs.back()->node), 1) << k.size();
    }
    std::vector<std::string> order;
    for (patnode *n = patricia_find_next(&root, nullptr); n; n = patricia_find_next(&root, n))
        order.push_back(key_string(&root, n));
    // Keys come out in bytewise unsigned order: "\0" is first, 0xff sorts after 'a', and a key
    // sorts before every longer key it is a prefix of.
    const std::vector<std::string> want = {std::string("\0", 1),    "a",  std::string("a\0", 2),
                                           std::string("a\0\0", 3), "ab", "\xff"};
    EXPECT_EQ(order, want);
    // The 2-byte lookup finds "a\0" (record 1), not "a".
    EXPECT_EQ(patricia_get(&root, 2, "a\0"), &recs[1]->node);
    empty_tree(&root);
}

TEST(Patricia, InlineFixedKeysWithLookup) {
    patroot root;
    patricia_root_init(&root, 0, 4, 0);
    InlineRecord recs[3] = {};
    // Keys compare byte by byte from the first byte, so {0,0,1,0} sorts after {0,0,0,9}. The order
    // is therefore 7, 9, then 256.
    const uint8_t keys[3][4] = {{0, 0, 0, 7}, {0, 0, 1, 0}, {0, 0, 0, 9}};
    for (int i = 0; i < 3; ++i) {
        std::memcpy(recs[i].key, keys[i], 4);
        patricia_node_init_length(&recs[i].node, 4);
        ASSERT_EQ(patricia_add(&root, &recs[i].node), 1);
    }
    // lookup takes no length and uses the root's fixed 4-byte keys.
    EXPECT_EQ(patricia_lookup(&root, keys[2]), &recs[2].node);
    const uint8_t probe[4] = {0, 0, 0, 8};
    // 0008 is absent, so the inclusive search returns the next key, 0009.
    EXPECT_EQ(patricia_getnext(&root, 4, probe, 1), &recs[2].node);
    // The exclusive search skips 0009 itself and returns 0100.
    EXPECT_EQ(patricia_getnext(&root, 4, keys[2], 0), &recs[1].node);
    EXPECT_EQ(patricia_getnext(&root, 4, keys[2], 1), &recs[2].node);
    EXPECT_EQ(patricia_delete(&root, &recs[0].node), 1);
    // A node that is no longer in the tree cannot be deleted twice.
    EXPECT_EQ(patricia_delete(&root, &recs[0].node), 0);
    EXPECT_EQ(patricia_lookup(&root, keys[0]), nullptr);
    empty_tree(&root);
}

// Random adds, deletes and probes; every answer must match the ordered map.
TEST(Patricia, MatchesAnOrderedMapUnderRandomOperations) {
    // A fixed seed makes any failing step repeat on every run.
    std::mt19937 rng(12345);
    patroot root;
    // Random keys are 1 to 5 bytes long, so none reaches the limit of 6 and an add is refused only
    // for a duplicate.
    patricia_root_init(&root, 1, 6, 0);
    std::map<std::string, std::unique_ptr<PtrRecord>> model;
    auto random_key = [&] {
        std::string k(1 + rng() % 5, '\0');
        // Five byte values, including 0 and 0xff, keep collisions and shared prefixes frequent.
        for (char &c : k) c = "\0\1ab\xff"[rng() % 5];
        return k;
    };
    for (int step = 0; step < 20000; ++step) {
        const std::string k = random_key();
        auto it = model.find(k);
        // Values 0 and 1 add, 2 deletes, and 3 probes, so adds outnumber deletes and the tree
        // grows.
        switch (rng() % 4) {
        case 0:
        case 1:
            if (it == model.end()) {
                auto r = make(k);
                ASSERT_EQ(patricia_add(&root, &r->node), 1);
                model.emplace(k, std::move(r));
            } else {
                auto dup = make(k);
                // The refused duplicate is freed at the end of this block, so the tree must hold
                // no link to it.
                ASSERT_EQ(patricia_add(&root, &dup->node), 0);
            }
            break;
        case 2:
            if (it != model.end()) {
                ASSERT_EQ(patricia_delete(&root, &it->second->node), 1);
                model.erase(it);
            }
            break;
        default: {
            patnode *got = patricia_get(&root, k.size(), k.data());
            ASSERT_EQ(got, it == model.end() ? nullptr : &it->second->node);
            const bool inclusive = rng() % 2;
            // std::string compares chars as unsigned, which matches the tree's order. lower_bound
            // stands for the inclusive search and upper_bound for the exclusive one.
            auto want = inclusive ? model.lower_bound(k) : model.upper_bound(k);
            patnode *next = patricia_getnext(&root, k.size(), k.data(), inclusive);
            ASSERT_EQ(next, want == model.end() ? nullptr : &want->second->node);
        }
        }
        // The count is checked after every operation, not only at the end.
        ASSERT_EQ(root.pr_count, model.size());
    }
    auto it = model.begin();
    // A full walk must visit exactly the map's records, in the map's order.
    for (patnode *n = patricia_find_next(&root, nullptr); n;
         n = patricia_find_next(&root, n), ++it) {
        ASSERT_NE(it, model.end());
        EXPECT_EQ(n, &it->second->node);
    }
    EXPECT_EQ(it, model.end());
    for (auto &entry : model) ASSERT_EQ(patricia_delete(&root, &entry.second->node), 1);
    // Once every node is deleted, the top pointer must be null.
    EXPECT_EQ(root.pr_top, nullptr);
}

}  // namespace
