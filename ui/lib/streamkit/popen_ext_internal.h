// popen_ext_internal.h - building the shell command lines of the openers by extension.
#pragma once

#include <cstddef>
#include <string_view>

#include "corvo/text_builder.h"
#include "streamkit.h"

namespace streamkit {

// A command line of at most 1023 characters; any addition that does not fit
// whole marks it failed for good.
class CommandLine {
public:
    bool add(std::string_view s);
    // text as one shell word, in single quotes; refused when it does not fit whole.
    bool add_quoted(const char *text);
    // The program's path (or its stand-in) and its fixed arguments.
    bool add_program(const char *program, const char *args);
    void truncate(std::size_t length) { text_.cut_back(length); }
    std::size_t length() const { return text_.size(); }
    bool ok() const { return !text_.truncated() && text_.size() > 0; }
    const char *c_str() const { return text_.c_str(); }

private:
    char buf_[1024];
    corvo::TextBuilder text_{buf_};
};

bool build_read_command(CommandLine &cmd, const char *path, const char *prefix, int source,
                        const char *extra1, const char *extra2);
bool build_write_command(CommandLine &cmd, const char *path, const char *prefix);

}  // namespace streamkit
