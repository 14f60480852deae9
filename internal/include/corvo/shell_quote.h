// corvo::shell_quote - text that the shell reads back as exactly one word.
//
// Contract: adds text to out in single quotes, each ' inside written as '\''
// (close the quote, a quoted quote, reopen). Inside single quotes the shell
// expands nothing - no $, backquote, backslash or glob - so a file name or an
// argument from outside can never change what the command does. Returns true
// when the whole quoted form was added. When it does not fit, out holds the
// quoted form cut after its last whole piece (never inside a '\''), is marked
// truncated, and the result is false: such a command must not be run.
// Async-signal-safe; no allocation.
#pragma once

#include <string_view>

#include "corvo/text_builder.h"

namespace corvo {

bool shell_quote(TextBuilder &out, std::string_view text) noexcept;

}  // namespace corvo
