// The script lister: the regular files below a directory, one path a line,
// relative to the archive's base directory.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "mgdkit.h"

namespace {

// Deep trees are a mistake, not scripts; the bound keeps a loop of bind mounts finite.
constexpr int kMaxDepth = 32;

// The path as the list shows it: relative to base when it lies below base.
std::string_view shown(std::string_view path, std::string_view base) {
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    if (base.empty() || path.substr(0, base.size()) != base) return path;
    std::string_view rest = path.substr(base.size());
    if (base == "/") return rest;
    if (rest.empty() || rest.front() != '/') return path;  // "/a/bc" is not below "/a/b"
    return rest.substr(1);
}

// Names of the directory's entries, sorted; false with errno when it cannot be read.
bool sorted_names(const std::string &dir, std::vector<std::string> &names) {
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    errno = 0;
    while (struct dirent *e = ::readdir(d)) {
        std::string_view name(e->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    int error = errno;
    ::closedir(d);
    if (error != 0) {
        errno = error;
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

// Adds the files below dir to list; the count, or -1 with errno.
int walk(FILE *list, const std::string &dir, int selection, std::string_view base, int depth) {
    std::vector<std::string> names;
    if (!sorted_names(dir, names)) return -1;
    int count = 0;
    for (const std::string &name : names) {
        std::string path = dir;
        if (path.empty() || path.back() != '/') path += '/';
        path += name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;  // gone since the listing
        if (S_ISREG(st.st_mode)) {
            std::string_view line = shown(path, base);
            if (std::fprintf(list, "%.*s\n", static_cast<int>(line.size()), line.data()) < 0) {
                return -1;
            }
            ++count;
        } else if (S_ISDIR(st.st_mode) && selection != ADD_SCRIPTS_TOP && depth < kMaxDepth) {
            int below = walk(list, path, selection, base, depth + 1);
            if (below < 0) return -1;
            count += below;
        }
    }
    return count;
}

}  // namespace

extern "C" PLATFORM_EXPORT int add_scripts(FILE *list, const char *directory, int selection,
                                           const char *base) noexcept {
    if (list == nullptr || directory == nullptr) {
        errno = EINVAL;
        return -1;
    }
    try {
        return walk(list, directory, selection, base != nullptr ? base : "", 0);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
}
