// The hook registry shared by the files of the library.
#pragma once

#include "grapnel.h"
#include "patricia.h"

namespace grapnel {

// Keys are reached through ph_name, right after the tree's node header.
struct platform_hook_node {
    patnode ph_node;
    char *ph_name;
    platform_hook_func_t ph_func;
};

// Longest key the registry holds: the name and its terminating zero byte.
constexpr unsigned kMaxKeyLength = 256;

// The registry root, or nullptr until initialisation has created it.
patroot *registry();
// Creates the registry if it does not exist yet; false when it cannot be allocated.
bool create_registry();

}  // namespace grapnel
