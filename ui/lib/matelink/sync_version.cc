// The software version of an engine, and whether the other engine runs the
// same one as this engine.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "mgmt_tags.h"
#include "peer_internal.h"
#include "strutil.h"

namespace matelink {
namespace {

constexpr size_t kVersionSize = 1024;

// Reads the first line of the file into buffer, without its line end; false when
// empty. Closes fd.
bool first_line(int fd, char *buffer, int size) {
    FILE *in = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "r") : nullptr;
    if (in == nullptr) {
        close(fd);
        return false;
    }
    const bool got = std::fgets(buffer, size, in) != nullptr;
    std::fclose(in);
    if (!got) return false;
    buffer[std::strcspn(buffer, "\n")] = '\0';
    return buffer[0] != '\0';
}

}  // namespace
}  // namespace matelink

using namespace matelink;

extern "C" CORVO_EXPORT int get_corvo_release_re(char *name, char *buffer, int size) noexcept {
    if (name == nullptr || buffer == nullptr || size <= 0) return 1;
    buffer[0] = '\0';
    // A name of its own for every call, made by this process: no other process or
    // call can plant a link there or read a half-written version.
    std::string path = std::string(path_ostrand_prefix()) + "/var/tmp/sys_info.XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return 1;
    const int stored = re_store_tag_output_to_file(name, "<get-system-information/>",
                                                   MGMT_TAG_OS_VERSION, path.c_str(), -1);
    bool got = false;
    if (stored == RE_DONE)
        got = first_line(fd, buffer, size);
    else
        close(fd);
    unlink(path.c_str());
    if (!got) buffer[0] = '\0';
    return got ? 0 : 1;
}

extern "C" CORVO_EXPORT int check_corvo_version_other_re(char *other_name, char *message,
                                                         int size) noexcept {
    char other[kVersionSize];
    char mine[kVersionSize];
    char my_name[kVersionSize];
    strlcpy(my_name, re_get_my_full_name(), sizeof my_name);
    const int other_failed = get_corvo_release_re(other_name, other, sizeof other);
    const int mine_failed = get_corvo_release_re(my_name, mine, sizeof mine);
    const bool can_tell = message != nullptr && size > 0;
    if (other_failed != 0 || mine_failed != 0) {
        if (can_tell)
            std::snprintf(message, static_cast<size_t>(size),
                          "Failed to fetch version information from %s",
                          other_failed != 0 ? (other_name != nullptr ? other_name : "") : my_name);
        return 0;
    }
    if (std::strcmp(other, mine) == 0) return 1;
    if (can_tell)
        std::snprintf(message, static_cast<size_t>(size), "%s",
                      "Both REs running on different version");
    return 0;
}
