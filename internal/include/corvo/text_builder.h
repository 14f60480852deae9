// corvo::TextBuilder - text built in an area the caller owns.
//
// Contract: the builder writes only inside the caller's std::span<char>, and
// after every call the text there is NUL-terminated (an empty area holds no
// text and takes nothing). What does not fit is dropped, the text keeps what
// fits, and truncated() says so from then on; the caller decides whether a cut
// text is still of use (a message is; a command line or a path is not). The
// builder never allocates and never throws. append() and append_decimal() make
// only memcpy-class calls, so they are async-signal-safe (usable between fork
// and exec); format() goes through vsnprintf and is not.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <span>
#include <string_view>

namespace corvo {

class TextBuilder {
public:
    // Starts an empty text at the front of area.
    explicit TextBuilder(std::span<char> area) noexcept;
    TextBuilder(const TextBuilder &) = delete;
    TextBuilder &operator=(const TextBuilder &) = delete;

    // Adds s, or as much of it as fits.
    TextBuilder &append(std::string_view s) noexcept;
    TextBuilder &append(char c) noexcept { return append(std::string_view(&c, 1)); }
    // Adds v in decimal.
    TextBuilder &append_decimal(unsigned long long v) noexcept;
    // Adds the printf-style text, or as much of it as fits.
    __attribute__((format(printf, 2, 3))) TextBuilder &format(const char *fmt, ...) noexcept;
    TextBuilder &vformat(const char *fmt, va_list ap) noexcept;

    // Cuts the text back to its first `length` characters (no-op when shorter);
    // truncation seen so far is kept.
    void cut_back(std::size_t length) noexcept;
    // Marks the text as cut, for a caller that refused to add something whole.
    void set_truncated() noexcept { truncated_ = true; }

    // Characters that can still be added.
    std::size_t room() const noexcept { return area_.empty() ? 0 : area_.size() - 1 - len_; }
    std::size_t size() const noexcept { return len_; }
    bool truncated() const noexcept { return truncated_; }
    // The text; "" for an empty area.
    const char *c_str() const noexcept { return area_.empty() ? "" : area_.data(); }
    std::string_view view() const noexcept { return {c_str(), len_}; }

private:
    std::span<char> area_;
    std::size_t len_ = 0;
    bool truncated_ = false;
};

}  // namespace corvo
