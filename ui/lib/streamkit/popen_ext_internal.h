// popen_ext_internal.h - building the shell command lines of the openers by extension.
#pragma once

#include <cstddef>
#include <string_view>

#include "streamkit.h"

namespace streamkit {

// A command line of at most 1023 characters; any addition that does not fit
// marks it failed.
class CommandLine {
public:
    static constexpr std::size_t kMaxQuoted = 1020;

    bool add(std::string_view s);
    bool add_quoted(const char *text);
    // The program's path (or its stand-in) and its fixed arguments.
    bool add_program(const char *program, const char *args);
    void truncate(std::size_t length) {
        len_ = length;
        buf_[len_] = '\0';
    }
    std::size_t length() const { return len_; }
    bool ok() const { return ok_ && len_ > 0; }
    const char *c_str() const { return buf_; }

private:
    char buf_[1024] = {};
    std::size_t len_ = 0;
    bool ok_ = true;
};

bool build_read_command(CommandLine &cmd, const char *path, const char *prefix, int source,
                        const char *extra1, const char *extra2);
bool build_write_command(CommandLine &cmd, const char *path, const char *prefix);

}  // namespace streamkit
