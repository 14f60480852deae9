// Opening files through their decoders or encoders: as a stdio stream through
// popen, or as an fbuf with the pipeline's standard error on a side channel.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "popen_ext_internal.h"
#include "progpath.h"

using namespace streamkit;

namespace {

// True when rest is nothing but whole ".gz" and ".cx" steps, in any order and count, or empty;
// ".gzip" fails because after ".gz" the rest "ip" matches neither step.
bool known_extensions_only(const char *rest) {
    while (*rest != '\0') {
        if (std::strncmp(rest, ".gz", 3) != 0 && std::strncmp(rest, ".cx", 3) != 0) return false;
        rest += 3;
    }
    return true;
}

// Preference among the files found: compressed and enciphered first.
int rank(const char *suffix) {
    // Any other run of known extensions, such as ".cx.gz", or none at all, ranks 3: still
    // accepted, but after these three.
    if (std::strcmp(suffix, ".gz.cx") == 0) return 0;
    if (std::strcmp(suffix, ".gz") == 0) return 1;
    if (std::strcmp(suffix, ".cx") == 0) return 2;
    return 3;
}

// The existing file for a base name: the name itself, or the name followed by
// known extensions only. False when there is none.
bool find_source(const char *base, char (&found)[1024]) {
    struct stat st;
    // A base that exists as given wins over any extended name; false when it does not fit found
    // with its terminator.
    if (stat(base, &st) == 0) return std::snprintf(found, sizeof found, "%s", base) < 1024;
    // The directory to scan: "." for a bare name, "/" for a name in the root, else the text before
    // the last slash, so "logs/run" scans "logs".
    const char *slash = std::strrchr(base, '/');
    char dir[PATH_MAX];
    if (slash == nullptr) {
        std::strcpy(dir, ".");
    } else if (slash == base) {
        std::strcpy(dir, "/");
    } else {
        std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - base), base);
    }
    DIR *d = opendir(dir);
    if (d == nullptr) return false;
    const std::size_t base_len = std::strlen(base);
    int best = 4;
    while (const dirent *e = readdir(d)) {
        char full[1024];
        // Entry names are rebuilt with the same directory text as the base, so the prefix test
        // below can match; in "/" no second slash is added. Names too long for full are skipped.
        const int n = slash == nullptr ? std::snprintf(full, sizeof full, "%s", e->d_name)
                                       : std::snprintf(full, sizeof full, "%s%s%s", dir,
                                                       slash == base ? "" : "/", e->d_name);
        if (n < 0 || n >= static_cast<int>(sizeof full)) continue;
        if (std::strncmp(full, base, base_len) != 0 || !known_extensions_only(full + base_len))
            continue;
        const int r = rank(full + base_len);
        // Only a strictly better rank replaces the choice, so among equal ranks the first entry
        // readdir returns is kept; it must be a regular file once links are followed. The memcpy
        // copies the whole buffer, terminator included.
        if (r < best && stat(full, &st) == 0 && S_ISREG(st.st_mode)) {
            best = r;
            std::memcpy(found, full, sizeof full);
        }
    }
    closedir(d);
    // best still at 4 means no entry qualified.
    return best < 4;
}

bool read_command(CommandLine &cmd, const char *path, const char *prefix, int source,
                  const char *extra1, const char *extra2) {
    if (path == nullptr) return false;
    // Search mode resolves the real file first and then builds as for a plain file, so the
    // decoders follow the extensions found on disk, not those of the given name.
    if (source == POPEN_SOURCE_SEARCH) {
        char found[1024];
        if (!find_source(path, found)) return false;
        return build_read_command(cmd, found, prefix, POPEN_SOURCE_FILE, extra1, extra2);
    }
    return build_read_command(cmd, path, prefix, source, extra1, extra2);
}

// A reading command that ends at once: an empty stream when it succeeded.
FILE *probe(FILE *stream) {
    // A reading pipeline that fails at once gives no data, so an immediate end of stream is
    // checked against the exit status; a first character that does arrive is pushed back for the
    // caller.
    const int c = getc(stream);
    if (c != EOF) {
        ungetc(c, stream);
        return stream;
    }
    const int status = pclose(stream);
    // After a clean exit, the closed stream is replaced by one from the no-op ":" command, which
    // ends at once; failure or abnormal end gives null. The "e" in the mode sets close-on-exec on
    // the stream's descriptor.
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return popen(":", "re");
    return nullptr;
}

}  // namespace

extern "C" CORVO_EXPORT FILE *popen_by_ext_crypt(const char *path, int direction,
                                                 const char *prefix, int source, const char *extra1,
                                                 const char *extra2) noexcept {
    CommandLine cmd;
    // Direction 0 reads and 1 writes; any other value opens nothing. Writing ignores source and
    // both extras.
    if (direction == 0) {
        if (!read_command(cmd, path, prefix, source, extra1, extra2)) return nullptr;
        FILE *stream = popen(cmd.c_str(), "re");
        return stream != nullptr ? probe(stream) : nullptr;
    }
    if (direction == 1 && path != nullptr && build_write_command(cmd, path, prefix)) {
        return popen(cmd.c_str(), "we");
    }
    return nullptr;
}

extern "C" CORVO_EXPORT FILE *popen_by_ext(const char *path, int direction, const char *prefix,
                                           int source) noexcept {
    return popen_by_ext_crypt(path, direction, prefix, source, nullptr, nullptr);
}

extern "C" CORVO_EXPORT fbuf *fbuf_open_by_ext_crypt(fbuf_side_handler_t handler, const char *path,
                                                     const char *prefix, int source,
                                                     const char *extra1,
                                                     const char *extra2) noexcept {
    // Here the built line runs as the argument of the shell's -c, and unlike the popen path no
    // probe for an empty result is made.
    if (handler == nullptr) return nullptr;
    CommandLine cmd;
    if (!read_command(cmd, path, prefix, source, extra1, extra2)) return nullptr;
    const char *sh = progpath(PROGPATH_SH);
    return fbuf_popen2(handler, sh, sh, "-c", cmd.c_str(), nullptr);
}

extern "C" CORVO_EXPORT fbuf *fbuf_open_by_ext(fbuf_side_handler_t handler, const char *path,
                                               const char *prefix, int source) noexcept {
    return fbuf_open_by_ext_crypt(handler, path, prefix, source, nullptr, nullptr);
}
