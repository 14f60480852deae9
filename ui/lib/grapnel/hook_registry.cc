// The registry of hooks by name, and calls through it.
#include <cstdlib>
#include <cstring>

#include "grapnel_internal.h"

namespace grapnel {
namespace {

patroot *g_registry = nullptr;

// Keys include the terminating zero byte, so the lookup length is strlen + 1, the same length
// register gives the node; no registry or a null name finds nothing.
platform_hook_node *find_node(const char *name) {
    if (g_registry == nullptr || name == nullptr) return nullptr;
    // A name too long to be a key is simply not registered; get refuses it.
    return reinterpret_cast<platform_hook_node *>(
        patricia_get(g_registry, std::strlen(name) + 1, name));
}

}  // namespace

patroot *registry() { return g_registry; }

// Calling again after success returns true without allocating; the zeroed root is set up with
// kMaxKeyLength as its key limit.
bool create_registry() {
    if (g_registry != nullptr) return true;
    auto *root = static_cast<patroot *>(std::calloc(1, sizeof(patroot)));
    if (root == nullptr) return false;
    g_registry = patricia_root_init(root, 1, kMaxKeyLength, 0);
    return true;
}

}  // namespace grapnel

using namespace grapnel;

extern "C" CORVO_EXPORT int platform_hooks_initialized(void) noexcept {
    return g_registry != nullptr;
}

extern "C" CORVO_EXPORT int platform_hook_register(const char *name,
                                                   platform_hook_func_t func) noexcept {
    // Returns 0 on success and 1 on every failure, including a registry not yet created.
    if (name == nullptr || func == nullptr) return 1;
    // An existing name only gets its function replaced, so a name is never held twice.
    if (platform_hook_node *node = find_node(name)) {
        node->ph_func = func;
        return 0;
    }
    if (g_registry == nullptr) return 1;
    auto *node = static_cast<platform_hook_node *>(std::calloc(1, sizeof(platform_hook_node)));
    if (node == nullptr) return 1;
    node->ph_name = strdup(name);
    if (node->ph_name == nullptr) {
        std::free(node);
        return 1;
    }
    node->ph_func = func;
    patricia_node_init_length(&node->ph_node, std::strlen(name) + 1);
    // The tree can refuse the node, e.g. a 256-character name needs 257 bytes, over kMaxKeyLength;
    // both allocations are then released.
    if (!patricia_add(g_registry, &node->ph_node)) {
        std::free(node->ph_name);
        std::free(node);
        return 1;
    }
    return 0;
}

extern "C" CORVO_EXPORT int platform_hook_call(const char *name, platform_hook_tlv *args,
                                               int *found) noexcept {
    // Clearing found first means it reads 0 for a null name, no registry or no such hook, which
    // tells those apart from a hook that returns 0.
    if (found != nullptr) *found = 0;
    platform_hook_node *node = find_node(name);
    if (node == nullptr) return 0;
    if (found != nullptr) *found = 1;
    // Hooks walk their arguments up to the end entry: never hand them NULL.
    platform_hook_tlv none = {};
    return node->ph_func(args != nullptr ? args : &none);
}

extern "C" CORVO_EXPORT void *platform_hook_data_tlv_get(platform_hook_tlv *args, const char *name,
                                                         unsigned type) noexcept {
    // Type 0 is the end entry and cannot be searched for; the result points at the value field,
    // not a copy.
    if (args == nullptr || name == nullptr || type < 1 || type > PLATFORM_HOOK_TYPE_LAST)
        return nullptr;
    // An entry must match both type and name; entries without a name are skipped, and the list
    // must end with an end entry.
    for (platform_hook_tlv *a = args; a->tlv_type != PLATFORM_HOOK_TYPE_END; ++a) {
        if (a->tlv_type == type && a->tlv_name != nullptr && std::strcmp(a->tlv_name, name) == 0)
            return &a->tlv_value;
    }
    return nullptr;
}

extern "C" CORVO_EXPORT void platform_hook_list_get(int (*cb)(const char *name, void *arg),
                                                    void *arg) noexcept {
    if (g_registry == nullptr || cb == nullptr) return;
    // Starting from nullptr walks all nodes in key order; a nonzero return from the callback stops
    // the walk early.
    for (patnode *n = patricia_find_next(g_registry, nullptr); n != nullptr;
         n = patricia_find_next(g_registry, n)) {
        if (cb(reinterpret_cast<platform_hook_node *>(n)->ph_name, arg) != 0) return;
    }
}
