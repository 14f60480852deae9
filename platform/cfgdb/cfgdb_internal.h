// The objects of an in-memory configuration tree and the parser that builds them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cfgdb.h"

struct db_obj {
    std::string name;
    std::string value;
    bool has_value = false;
    bool inactive = false;
    unsigned flags = 0;
    int refs = 0;  // references held by callers of the lookups
    std::vector<std::unique_ptr<db_obj>> children;
};

struct db_handle {
    db_obj root;
};

namespace cfgdb {

// Parses tree text into root's children; false with errno (EINVAL for bad text).
// Throws std::bad_alloc on no memory.
bool parse_tree(const std::string &text, db_obj &root);

}  // namespace cfgdb
