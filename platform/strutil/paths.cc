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

// Each path is built once, on first use, by the caller's function-local static.
std::string under_prefix(const char *path) { return prefix() + path; }

}  // namespace
}  // namespace strutil

extern "C" {

const char *path_ostrand_prefix(void) { return strutil::prefix().c_str(); }

const char *path_ostrand_data(void) {
    static const std::string path = strutil::under_prefix("/var/db/ostrand.data");
    return path.c_str();
}

const char *path_ostrand_sync_other_re(void) {
    static const std::string path = strutil::under_prefix("/var/db/sync_other_re");
    return path.c_str();
}

const char *path_ostrand_conf_new(void) {
    static const std::string path = strutil::under_prefix("/config/ostrand.conf.new");
    return path.c_str();
}

const char *path_ostrand_conf_lcc_new(void) {
    static const std::string path = strutil::under_prefix("/config/ostrand.conf.lcc.new");
    return path.c_str();
}

}  // extern "C"
