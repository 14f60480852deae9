// A text built in a fixed area: appends beyond the area are dropped, and the text
// stays NUL-terminated. Stands in for an in-memory output stream of fixed size.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace herald {

class BoundedText {
public:
    BoundedText(char *area, std::size_t size) : area_(area), size_(size) {
        if (size_ > 0) area_[0] = '\0';
    }

    void append(const char *s, std::size_t n) {
        if (size_ == 0) return;
        const std::size_t room = size_ - 1 - len_;
        if (n > room) n = room;
        std::memcpy(area_ + len_, s, n);
        len_ += n;
        area_[len_] = '\0';
    }
    void append(const char *s) { append(s, std::strlen(s)); }

    __attribute__((format(printf, 2, 3))) void printf(const char *fmt, ...) {
        if (size_ == 0) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(area_ + len_, size_ - len_, fmt, ap);
        va_end(ap);
        if (n > 0) len_ += static_cast<std::size_t>(n) < size_ - len_ ? n : size_ - 1 - len_;
    }

    const char *data() const { return area_; }
    std::size_t size() const { return len_; }

private:
    char *area_;
    std::size_t size_;
    std::size_t len_ = 0;
};

}  // namespace herald
