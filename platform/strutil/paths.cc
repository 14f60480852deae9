// Installation paths under the prefix from the environment.
//
// The prefix is read once, on first use, so every path of the process agrees
// with every other even if the environment changes later.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "strutil.h"

namespace strutil {
namespace {

const std::string &prefix() {
    static const std::string value = [] {
        const char *env = std::getenv(STRUTIL_PREFIX_ENV);
        return std::string(env != nullptr ? env : "");
    }();
    return value;
}

const char *under_prefix(std::string &slot, const char *path) {
    // Built once by the caller's static initialisation, which C++ serialises.
    slot = prefix() + path;
    return slot.c_str();
}

}  // namespace
}  // namespace strutil

extern "C" {

const char *path_ostrand_prefix(void) { return strutil::prefix().c_str(); }

const char *path_ostrand_data(void) {
    static std::string slot;
    static const char *path = strutil::under_prefix(slot, "/var/db/ostrand.data");
    return path;
}

const char *path_ostrand_sync_other_re(void) {
    static std::string slot;
    static const char *path = strutil::under_prefix(slot, "/var/db/sync_other_re");
    return path;
}

const char *path_ostrand_conf_new(void) {
    static std::string slot;
    static const char *path = strutil::under_prefix(slot, "/config/ostrand.conf.new");
    return path;
}

const char *path_ostrand_conf_lcc_new(void) {
    static std::string slot;
    static const char *path = strutil::under_prefix(slot, "/config/ostrand.conf.lcc.new");
    return path;
}

}  // extern "C"
