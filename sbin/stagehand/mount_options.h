// The name/value option list of a mount request. Strings are passed with
// their terminating NUL counted in the length; a missing value is a null
// pointer of length 0.
#pragma once

#include <bootkern.h>

#include <cstring>

namespace stagehand {

class MountOptions {
public:
    void add(const char *name, const char *value) {
        add_raw(name, const_cast<char *>(value), value != nullptr ? std::strlen(value) + 1 : 0);
    }
    void add_raw(const char *name, void *value, size_t len) {
        push(const_cast<char *>(name), std::strlen(name) + 1);
        push(value, len);
    }
    // The export record every mount carries: read-only export, nothing else.
    void add_export(bootkern_export_args *record) {
        std::memset(record, 0, sizeof *record);
        record->ex_flags = BOOTKERN_MNT_EXRDONLY;
        add_raw("export", record, sizeof *record);
    }
    struct iovec *entries() {
        return iov_;
    }
    unsigned count() const { return count_; }

private:
    void push(void *base, size_t len) {
        iov_[count_].iov_base = base;
        iov_[count_].iov_len = len;
        ++count_;
    }
    struct iovec iov_[12];
    unsigned count_ = 0;
};

}  // namespace stagehand
