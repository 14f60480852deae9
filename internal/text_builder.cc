// Bounded text: every path keeps the NUL at area_[len_].
#include "corvo/text_builder.h"

#include <cstdio>
#include <cstring>

namespace corvo {

// Writing the NUL at once makes c_str a valid empty string before anything is added.
TextBuilder::TextBuilder(std::span<char> area) noexcept : area_(area) {
    if (!area_.empty()) area_[0] = '\0';
}

TextBuilder &TextBuilder::append(std::string_view s) noexcept {
    std::size_t n = s.size();
    // On an empty area room() is 0, so any non-empty s is clamped to nothing and marked truncated.
    if (n > room()) {
        n = room();
        truncated_ = true;
    }
    // An empty area has no byte for the NUL, so nothing is written at all.
    if (area_.empty()) return *this;
    std::memcpy(area_.data() + len_, s.data(), n);
    len_ += n;
    area_[len_] = '\0';
    return *this;
}

TextBuilder &TextBuilder::append_decimal(unsigned long long v) noexcept {
    // Digits fill from the end: 305 puts 5, 0, 3 at 19, 18, 17, so n is 3 and the view starts at
    // 17.
    char digits[20];  // 2^64 - 1 has 20 digits
    std::size_t n = 0;
    do {
        digits[sizeof digits - 1 - n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    // append does the clamping, so a cut number keeps its leading digits.
    return append(std::string_view(digits + sizeof digits - n, n));
}

TextBuilder &TextBuilder::format(const char *fmt, ...) noexcept {
    va_list ap;
    va_start(ap, fmt);
    vformat(fmt, ap);
    va_end(ap);
    return *this;
}

TextBuilder &TextBuilder::vformat(const char *fmt, va_list ap) noexcept {
    if (area_.empty()) {
        truncated_ = true;
        return *this;
    }
    // space includes the byte for the NUL, which vsnprintf writes itself after at most space minus
    // one characters.
    const std::size_t space = area_.size() - len_;
    const int n = std::vsnprintf(area_.data() + len_, space, fmt, ap);
    if (n < 0) {
        area_[len_] = '\0';  // an encoding error adds nothing
        return *this;
    }
    // n is the full length wanted; with area 8, len 0 and 10 wanted, n is not below 8, so len
    // becomes 7, where vsnprintf put its NUL.
    if (static_cast<std::size_t>(n) < space) {
        len_ += static_cast<std::size_t>(n);
    } else {
        len_ = area_.size() - 1;
        truncated_ = true;
    }
    return *this;
}

// Truncation already seen stays set; only a shorter length moves the NUL.
void TextBuilder::cut_back(std::size_t length) noexcept {
    if (length >= len_) return;
    len_ = length;
    area_[len_] = '\0';
}

}  // namespace corvo
