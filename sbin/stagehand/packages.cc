// Choosing the package to mount: the alternatives list, the default files and
// the pattern search in "/packages".
#include "stagehand.h"

#include <cstring>
#include <fnmatch.h>

namespace stagehand {

// kCorvo and kCorvoOld share the pattern "corvo-*" and the mount point, so a pattern search for
// either descriptor can pick up the same file. Only kRootpak has an alternate mount point.
const pkg_desc kCorvo = {"corvo", "/cf/packages/corvo", "corvo-*", "/corvo", nullptr};
const pkg_desc kCorvoOld = {"corvo.old", "/cf/packages/corvo.old", "corvo-*", "/corvo", nullptr};
const pkg_desc kRootpak = {"rootpak", "/packages/rootpak", "rootpak-*", "/packages/mnt/rootpak",
                           "/packages/mnt/rootpak_mnt"};
const pkg_desc kCorvoBirch = {"corvo-birch", "/packages/corvo", "corvo-birch-*",
                              "/packages/mnt/corvo", nullptr};

namespace {

constexpr const char *kDefaultBootfile = "/boot/kernel/kernel";

// The file must exist, be a regular file and hold at least one byte. A failed stat, a directory or
// an empty file all count as absent, and that is what sends find_package_file to its pattern
// search.
bool regular_nonempty(const char *path) {
    struct stat st;
    return g.kernel->stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

// Four slots cover the longest case, three descriptors plus the null terminator. The && skips the
// stat of "/corvo" when "/cf/packages" is missing, so a non-directory "/corvo" then ends nothing.
void build_alternatives(const pkg_desc *list[4]) {
    size_t n = 0;
    if (is_directory("/cf/packages") && is_directory("/corvo")) {
        char bootfile[1024];
        // When the boot-file query fails, the default name holds no ".old", so the list is corvo,
        // rootpak.
        if (g.kernel->bootfile(bootfile, sizeof bootfile) != 0) {
            std::snprintf(bootfile, sizeof bootfile, "%s", kDefaultBootfile);
        }
        // A kernel booted from an ".old" directory goes with the ".old" package.
        if (std::strstr(bootfile, ".old") != nullptr) list[n++] = &kCorvoOld;
        list[n++] = &kCorvo;
        list[n++] = &kRootpak;
    } else {
        list[n++] = &kRootpak;
        list[n++] = &kCorvoBirch;
        list[n++] = &kCorvo;
    }
    list[n] = nullptr;
}

// The result is either `file` itself or g.found, and the next search that gets a match overwrites
// g.found.
const char *find_package_file(const char *file, const char *pattern) {
    if (regular_nonempty(file)) return file;
    DIR *dir = g.kernel->opendir("/packages");
    if (dir == nullptr)
        fatal_plain(ExitStatus::kNoPackagesDir, "/packages directory does not exist");
    bool found = false;
    // Directory order, unsorted: the first match that is a non-empty file wins.
    while (struct dirent *entry = g.kernel->readdir(dir)) {
        // The pattern must match the whole entry name. "corvo-*" therefore accepts
        // "corvo-birch-2.0" but rejects "xcorvo-1".
        if (fnmatch(pattern, entry->d_name, FNM_PATHNAME) != 0) continue;
        std::snprintf(g.found, sizeof g.found, "/packages/%s", entry->d_name);
        if (regular_nonempty(g.found)) {
            found = true;
            break;
        }
    }
    g.kernel->closedir(dir);
    if (!found) return nullptr;
    warn_plain("%s did not exist.  Using %s instead.", file, g.found);
    return g.found;
}

void mount_first_package(const pkg_desc *const *list) {
    for (const pkg_desc *const *desc = list; *desc != nullptr; ++desc) {
        const char *found = find_package_file((*desc)->pd_file, (*desc)->pd_pattern);
        if (found != nullptr) {
            attach_package(-1, found, *desc);
            return;
        }
    }
    // Only the first descriptor's default file is named, for example "/packages/rootpak" when
    // "/corvo" is missing.
    fatal_plain(ExitStatus::kNoPackage, "Cannot find %s or any alternatives", list[0]->pd_file);
}

}  // namespace stagehand
