// Numbered allocation pools: malloc underneath, with a record of every live block
// and its pool, so that hosts and tests see what a plug-in still holds and a free
// into the wrong pool (or a second free) is caught instead of corrupting the heap.
#include "host_internal.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

namespace agenthost {
namespace {

std::unordered_map<void *, int> *live_blocks;
std::array<long, AGENTD_POOLS> live_count;
long bad_frees;

void *track(int pool, void *block) noexcept {
    if (block == nullptr) return nullptr;
    try {
        if (live_blocks == nullptr) live_blocks = new std::unordered_map<void *, int>();
        live_blocks->emplace(block, pool);
    } catch (...) {
        std::free(block);
        return nullptr;
    }
    ++live_count[static_cast<std::size_t>(pool)];
    return block;
}

bool pool_ok(int pool) noexcept { return pool >= 0 && pool < AGENTD_POOLS; }

}  // namespace
}  // namespace agenthost

using namespace agenthost;

extern "C" PLATFORM_EXPORT void *agentd_calloc(int pool, size_t n, size_t size) noexcept {
    if (enter("agentd_calloc") != 0 || !pool_ok(pool)) return nullptr;
    if (size != 0 && n > SIZE_MAX / size) return nullptr;
    // calloc(0) may give NULL; a zero-sized request still gets a block of its own.
    return track(pool, std::calloc(n == 0 || size == 0 ? 1 : n, n == 0 || size == 0 ? 1 : size));
}

extern "C" PLATFORM_EXPORT void *agentd_malloc(int pool, size_t size) noexcept {
    if (enter("agentd_malloc") != 0 || !pool_ok(pool)) return nullptr;
    return track(pool, std::malloc(size == 0 ? 1 : size));
}

extern "C" PLATFORM_EXPORT void agentd_free(int pool, void *block) noexcept {
    if (block == nullptr) return;
    auto it = live_blocks == nullptr ? decltype(live_blocks->end()){} : live_blocks->find(block);
    if (live_blocks == nullptr || it == live_blocks->end() || it->second != pool) {
        ++bad_frees;
        return;
    }
    live_blocks->erase(it);
    --live_count[static_cast<std::size_t>(pool)];
    std::free(block);
}

extern "C" PLATFORM_EXPORT long agenthost_pool_live(int pool) noexcept {
    return pool_ok(pool) ? live_count[static_cast<std::size_t>(pool)] : 0;
}

extern "C" PLATFORM_EXPORT long agenthost_pool_bad_frees(void) noexcept { return bad_frees; }
