// Builds a version record at compile time from the values the build passes in.
// Used by every library's generated stamp source and by the stamp tests, so the
// field cutting and the composed strings have one definition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "version_stamp.h"

namespace corvo_stamp {

struct Inputs {
    std::string_view tag;
    unsigned major;
    unsigned minor;
    unsigned release;
    unsigned build;
    std::string_view release_string;
    std::string_view image_type;
    std::string_view account;
    std::string_view date;
    std::string_view host;
    std::string_view build_dir;
    std::string_view notice;
};

// Appends pieces to one fixed-width text field, keeping at least one NUL at its end.
template <std::size_t Width> class Field {
public:
    constexpr explicit Field(char (&dst)[Width]) : dst_(dst) {}
    constexpr Field &operator<<(std::string_view piece) {
        for (char c : piece) {
            if (used_ + 1 >= Width) break;
            dst_[used_++] = c;
        }
        return *this;
    }

private:
    char (&dst_)[Width];
    std::size_t used_ = 0;
};

constexpr void put_be16(uint8_t (&dst)[2], unsigned value) {
    dst[0] = static_cast<uint8_t>((value >> 8) & 0xff);
    dst[1] = static_cast<uint8_t>(value & 0xff);
}

// The text of a field that Field filled: up to its first NUL.
template <std::size_t Width> constexpr std::string_view text_of(const char (&field)[Width]) {
    std::size_t len = 0;
    while (len < Width && field[len] != '\0') ++len;
    return std::string_view(field, len);
}

constexpr version_stamp make(const Inputs &in) {
    version_stamp s{};
    for (std::size_t i = 0; i < sizeof s.magic; ++i) s.magic[i] = VERSION_STAMP_MAGIC[i];
    s.major = static_cast<uint8_t>(in.major);
    put_be16(s.minor, in.minor);
    put_be16(s.release, in.release);
    put_be16(s.build, in.build);
    Field(s.release_string) << in.release_string;
    Field(s.image_type) << in.image_type;
    Field(s.build_account) << in.account;
    Field(s.build_date) << in.date;
    Field(s.build_host) << in.host;
    Field(s.build_dir) << in.build_dir;
    Field(s.tag) << in.tag;
    // The composed strings quote the fields as stored, cut where they were cut.
    const auto tag = text_of(s.tag), release = text_of(s.release_string);
    const auto account = text_of(s.build_account), date = text_of(s.build_date);
    Field(s.what) << "@(#)" << tag << " release " << release << " built by " << account << " on "
                  << date;
    Field(s.banner) << tag << " release " << release << "\n"
                    << "Built by " << account << " on " << date << "\n"
                    << in.notice << "\n"
                    << "All rights reserved.\n";
    Field(s.location_what) << "@(#)" << text_of(s.build_host) << ":" << text_of(s.build_dir);
    return s;
}

}  // namespace corvo_stamp
