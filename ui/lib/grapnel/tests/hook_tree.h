// A private installation prefix for the tests: <tmp>/usr/lib/hooks/<subdir>/.
//
// The prefix is read once per process, on the registry's first initialisation, so
// every test must make its directories through here before it initialises.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "strutil.h"

namespace hook_tree {

class Prefix {
public:
    static Prefix &get() {
        static Prefix prefix;
        return prefix;
    }
    const std::string &path() const { return path_; }
    ~Prefix() {
        if (getpid() == owner_) std::filesystem::remove_all(path_);
    }

private:
    Prefix() : owner_(getpid()) {
        std::string tmpl = std::filesystem::temp_directory_path() / "grapnel-XXXXXX";
        path_ = mkdtemp(tmpl.data()) != nullptr ? tmpl : "/nonexistent-grapnel-prefix";
        setenv(STRUTIL_PREFIX_ENV, path_.c_str(), 1);
    }
    std::string path_;
    pid_t owner_;
};

// Creates the hooks subdirectory `name` (empty) and returns its path.
inline std::string subdir(const std::string &name) {
    const std::string dir = Prefix::get().path() + "/usr/lib/hooks/" + name;
    std::filesystem::create_directories(dir);
    return dir;
}

// Places a copy of `file` in the subdirectory under `as`.
inline void place(const std::string &dir, const char *file, const std::string &as) {
    std::filesystem::copy_file(file, dir + "/" + as,
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace hook_tree
