// Finding, loading and initialising the hook libraries of a subdirectory.
//
// Each subdirectory of the hooks directory holds "lib<name>_hooks.so" files and
// optionally "libcommon_hooks.so", which is loaded first. Every library registers
// its hooks from "<name>_hooks_init" (or "common_hooks_init"). Problems go to
// standard error: a daemon starting up may have no other output yet.
#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "corvo/text_builder.h"
#include "grapnel_internal.h"
#include "loadguard.h"
#include "strutil.h"

namespace grapnel {
namespace {

constexpr std::size_t kBufferSize = 1024;
constexpr const char kCommonLibrary[] = "libcommon_hooks.so";
constexpr const char kSuffix[] = "_hooks.so";
constexpr std::size_t kSuffixLength = sizeof kSuffix - 1;  // 9
constexpr std::size_t kPrefixLength = 3;                   // "lib"

str_list *g_initialised = nullptr;  // subdirectories done, newest first
bool g_need_only_common_hooks = false;

using Path = char[kBufferSize];

// Formats into a 1024-byte buffer; false when the text would not fit, so that a
// cut path never names another file.
template <typename... Args> bool format(Path &out, const char *fmt, Args... args) {
    corvo::TextBuilder text(out);
    return !text.format(fmt, args...).truncated();
}

// Texts for standard error: cut at 1024 bytes.
__attribute__((format(printf, 2, 3))) void message(Path &out, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    corvo::TextBuilder(out).vformat(fmt, ap);
    va_end(ap);
}

// Runs the library's initialisation function; on failure fills `why`.
bool platform_hook_lib_init(void *handle, const char *short_name, Path &why) {
    Path symbol;
    if (short_name == nullptr) {
        message(symbol, "common_hooks_init");
    } else {
        char name[256];  // short names hold at most 255 characters: the symbol fits
        strlcpy(name, short_name, sizeof name);
        message(symbol, "%s_hooks_init", strcreplace(nullptr, 0, name, 0, 0));
    }
    (void)dlerror();  // so that a failure below reports this library's error, if any
    auto init = reinterpret_cast<int (*)()>(dlsym(handle, symbol));
    if (init == nullptr) {
        message(why, "Unable to find function %s in library.", symbol);
        return false;
    }
    if (init() != 0) {
        const char *err = dlerror();
        if (err != nullptr)
            message(why, "failure from function %s: %s", symbol, err);
        else
            message(why, "failure");
        return false;
    }
    return true;
}

void load_library(const char *path, const char *short_name) {
    void *handle = dlopen_lazy(path);
    if (handle == nullptr) {
        const char *err = dlerror();
        std::fprintf(stderr, "Couldn't open lib \"%s\": %s\n", path, err != nullptr ? err : "");
        return;
    }
    Path why;
    if (!platform_hook_lib_init(handle, short_name, why))
        std::fprintf(stderr, "Couldn't load lib \"%s\": %s\n", path, why);
}

// The short name of a hook library file ("abc" of "libabc_hooks.so"); false for
// files that are not hook libraries or are the common one.
bool short_name_of(const char *file, char (&out)[256]) {
    if (file[0] == '.' || fnmatch("*_hooks.so", file, 0) != 0 ||
        fnmatch("*common_hooks.so", file, 0) == 0)
        return false;
    const std::size_t len = std::strlen(file);
    if (len <= kPrefixLength + kSuffixLength) return false;  // nothing left between them
    std::size_t keep = len - kPrefixLength - kSuffixLength;
    if (keep > sizeof out - 1) keep = sizeof out - 1;
    std::memcpy(out, file + kPrefixLength, keep);
    out[keep] = '\0';
    return true;
}

void load_directory(const char *dir_path) {
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(dir_path), closedir);
    while (const dirent *entry = readdir(dir.get())) {
        char short_name[256];
        Path path;
        if (!short_name_of(entry->d_name, short_name)) continue;
        if (!format(path, "%s/%s", dir_path, entry->d_name) || access(path, F_OK) != 0) continue;
        load_library(path, short_name);
    }
}

void record_initialised(const char *subdir) {
    // Without memory the subdirectory is just not remembered; it was loaded.
    if (str_list *rec = str_list_new(subdir)) {
        rec->sl_next = g_initialised;
        g_initialised = rec;
    }
}

}  // namespace
}  // namespace grapnel

using namespace grapnel;

extern "C" CORVO_EXPORT void platform_hook_set_need_only_common_hooks(int only) noexcept {
    g_need_only_common_hooks = only != 0;
}

extern "C" CORVO_EXPORT int platform_hooks_init(const char *subdir) noexcept {
    if (subdir == nullptr) return 0;
    if (str_list_find(g_initialised, subdir) != nullptr) return 1;
    Path hooks_dir, subdir_path, common_path;
    if (!format(hooks_dir, "%s/usr/lib/hooks", path_ostrand_prefix())) return 0;
    if (!create_registry()) {
        std::fputs("Couldn't allocate memory for platform hook patricia tree\n", stderr);
        return 0;
    }
    if (!format(subdir_path, "%s/%s", hooks_dir, subdir) ||
        !format(common_path, "%s/%s", subdir_path, kCommonLibrary))
        return 0;
    if (access(common_path, F_OK) == 0) load_library(common_path, nullptr);
    if (g_need_only_common_hooks) {
        record_initialised(subdir);
        return 1;
    }
    // Not recorded when it cannot be opened, so that a later call tries again.
    if (DIR *probe = opendir(subdir_path))
        closedir(probe);
    else
        return 0;
    load_directory(subdir_path);
    record_initialised(subdir);
    return 1;
}
