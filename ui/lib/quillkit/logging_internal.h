// Internal helpers of the logging front end, shared with the tracing code.
#pragma once

#include <cstddef>

namespace quillkit {

inline constexpr std::size_t kErrorTextSize = 64;         // strerror_r buffer
inline constexpr std::size_t kExpandedFormatSize = 1024;  // "%m"-expanded format, 1023 characters

// Text of an error number, cut to 63 characters; EINVAL's text for a number that has none.
void error_text(int err, char (&buf)[kErrorTextSize]);

// Copies fmt into out with every "%m" replaced by the text of err (its '%' signs
// doubled) and "%%" pairs kept whole; cut at 1023 characters, never inside a
// conversion. Returns the length written.
std::size_t expand_errno_format(const char *fmt, int err, char (&out)[kExpandedFormatSize]);

}  // namespace quillkit
