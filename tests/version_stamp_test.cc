// Version stamps: every library's record read back byte by byte, the builder's
// cutting and byte order, and the boot program's markers.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "built_libraries.h"
#include "version_stamp.h"
#include "version_stamp_build.h"

namespace {

// The text of a NUL-terminated, NUL-filled field; fails the test when the field
// has no terminator or carries bytes after it.
template <size_t Width> std::string field_text(const char (&field)[Width], const char *name) {
    // memchr looks only inside the Width bytes, so a field with no terminator gives null here
    // instead of reading past the array.
    const char *end = static_cast<const char *>(std::memchr(field, '\0', Width));
    EXPECT_NE(end, nullptr) << name << " has no NUL within its " << Width << " bytes";
    // With no terminator the whole field comes back, so the comparisons that follow still show
    // what the bytes hold.
    if (end == nullptr) return std::string(field, Width);
    // Every byte from the first NUL to the end of the field must be zero, so leftover text after a
    // shorter value fails the test.
    for (const char *p = end; p < field + Width; ++p) {
        EXPECT_EQ(*p, '\0') << name << " is not NUL-filled after its text";
    }
    return std::string(field, end);
}

// Reads a two-byte number high byte first; {0x01, 0x02} gives 0x0102, which is 258.
unsigned be16(const uint8_t (&bytes)[2]) { return (bytes[0] << 8) | bytes[1]; }

// Copies the builder's cutting: a field of width bytes keeps at most width - 1 characters and
// leaves room for the NUL. For example, width 16 keeps 15 characters of a 28-character account.
std::string cut(std::string text, size_t width) {
    if (text.size() > width - 1) text.resize(width - 1);
    return text;
}

// Everything before the last '/', so "/a/b/libx.so" gives "/a/b". With no '/', rfind gives npos
// and substr returns the whole path.
std::string dirname_of(const std::string &path) { return path.substr(0, path.rfind('/')); }

// The dlopen handle, which the caller must dlclose, and the addresses of two symbols in that
// library: its own record and the shared "sw_version". Either address is null when dlsym finds no
// such symbol.
struct Loaded {
    void *handle;
    const version_stamp *record;
    const version_stamp *common;
};

Loaded load(const BuiltLibrary &lib) {
    // RTLD_NOW resolves every symbol at load, so a library with unresolved references fails here
    // rather than later.
    void *handle = dlopen(lib.path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    // On a failed load all three pointers are null, and the ASSERT on the record in the caller
    // ends the test.
    if (handle == nullptr) return {nullptr, nullptr, nullptr};
    auto *record = static_cast<const version_stamp *>(dlsym(handle, lib.symbol));
    auto *common = static_cast<const version_stamp *>(dlsym(handle, "sw_version"));
    return {handle, record, common};
}

TEST(VersionStamp, EveryLibraryCarriesItsRecord) {
    // The release string must be 8 digits, a dot, 6 digits, an underscore, some text, then ".r"
    // and digits.
    const std::regex dev_release(R"(\d{8}\.\d{6}_.+\.r\d+)");
    const std::regex date_form(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} UTC)");
    for (const BuiltLibrary &lib : kBuiltLibraries) {
        // SCOPED_TRACE adds the library path to every failure raised in this pass.
        SCOPED_TRACE(lib.path);
        Loaded l = load(lib);
        ASSERT_NE(l.record, nullptr) << "no symbol " << lib.symbol;
        const version_stamp &s = *l.record;

        // Only the first five bytes are compared; the magic has no terminator of its own.
        EXPECT_EQ(std::memcmp(s.magic, "@VRXR", 5), 0);
        // major is a single byte, while minor, release and build are two-byte big-endian fields
        // read through be16.
        EXPECT_EQ(s.major, 1u);
        EXPECT_EQ(be16(s.minor), 0u);
        EXPECT_EQ(be16(s.release), 0u) << "development build";
        EXPECT_EQ(be16(s.build), 0u) << "development build";

        // Each text field is checked for its terminator and zero fill before its text is compared
        // below.
        const std::string rel = field_text(s.release_string, "release string");
        const std::string type = field_text(s.image_type, "image type");
        const std::string account = field_text(s.build_account, "build account");
        const std::string date = field_text(s.build_date, "build date");
        const std::string what = field_text(s.what, "what-string");
        const std::string banner = field_text(s.banner, "banner");
        const std::string location = field_text(s.location_what, "location what-string");
        const std::string host = field_text(s.build_host, "build host");
        const std::string dir = field_text(s.build_dir, "build directory");
        const std::string tag = field_text(s.tag, "tag");

        EXPECT_TRUE(std::regex_match(rel, dev_release)) << rel;
        EXPECT_EQ(type, "Development Image");
        // The build account sits in a 16-byte field, so only its first 15 characters are expected.
        EXPECT_EQ(account, cut(CORVO_BUILD_ACCOUNT, 16));
        EXPECT_EQ(date, CORVO_BUILD_DATE);
        EXPECT_TRUE(std::regex_match(date, date_form)) << date;
        EXPECT_EQ(tag, lib.tag);
        // The what-string is rebuilt from the fields already read back, so a mismatch means the
        // builder joined or cut them differently, not that one field is wrong.
        EXPECT_EQ(
            what,
            cut("@(#)" + tag + " release " + rel + " built by " + account + " on " + date, 260));
        // rfind(prefix, 0) == 0 means the banner starts with prefix. Together with the closing
        // line and the count of four newlines, this leaves exactly one line, with no newline of
        // its own, between the build line and the closing line.
        EXPECT_EQ(banner.rfind(
                      tag + " release " + rel + "\nBuilt by " + account + " on " + date + "\n", 0),
                  0u)
            << banner;
        EXPECT_TRUE(banner.ends_with("\nAll rights reserved.\n")) << banner;
        EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 4);
        // The location is host, ':', then the directory, cut to 515 characters. The directory must
        // be the library's own directory cut to 255.
        EXPECT_EQ(location, cut("@(#)" + host + ":" + dir, 516));
        EXPECT_EQ(dir, cut(dirname_of(lib.path), 256));

        ASSERT_NE(l.common, nullptr) << "no sw_version";
        // sw_version must be a separate object from the library's record, and all
        // VERSION_STAMP_SIZE of its bytes must be zero.
        EXPECT_NE(static_cast<const void *>(l.common), static_cast<const void *>(l.record));
        const auto *bytes = reinterpret_cast<const unsigned char *>(l.common);
        EXPECT_TRUE(std::all_of(bytes, bytes + VERSION_STAMP_SIZE, [](unsigned char b) {
            return b == 0;
        })) << "sw_version is zero-filled";
        dlclose(l.handle);
    }
}

// Each library's symbol is "corvo_", eight lowercase hex digits, then its file stem, with '-'
// turned into '_', and "_sw_version". Its tag is the stem in upper case.
TEST(VersionStamp, SymbolNamesAndTagsFollowTheFileName) {
    const std::regex symbol_form(R"(corvo_([0-9a-f]{8})_lib[a-z0-9_]+_sw_version)");
    std::set<std::string> hashes;
    for (const BuiltLibrary &lib : kBuiltLibraries) {
        std::string file = lib.path;
        // If the path had no '/', rfind + 1 wraps to 0 and the whole path is kept.
        file = file.substr(file.rfind('/') + 1);
        ASSERT_TRUE(file.ends_with(".so")) << file;
        std::string stem = file.substr(0, file.size() - 3);  // "libquillkit"
        std::string upper = stem;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        EXPECT_EQ(std::string(lib.tag), upper);

        std::smatch m;
        std::string symbol = lib.symbol;
        ASSERT_TRUE(std::regex_match(symbol, m, symbol_form)) << symbol;
        std::string underscored = stem;
        std::replace(underscored.begin(), underscored.end(), '-', '_');
        EXPECT_TRUE(symbol.ends_with("_" + underscored + "_sw_version")) << symbol;
        // set::insert returns false in .second when the hash is already present, so two libraries
        // that share a hash fail here.
        EXPECT_TRUE(hashes.insert(m[1]).second) << "hash " << m[1] << " used twice";
    }
    // The set counts only distinct hashes, so this equals the library count only when no hash
    // repeats.
    EXPECT_EQ(hashes.size(), 18u) << "eighteen libraries";
}

// The builder, with values of our choosing: byte order, cutting, exact bytes.
TEST(VersionStamp, BuilderWritesBigEndianNumbersAndCutsLongTexts) {
    const std::string long_dir(400, 'd');
    const std::string long_account = "an-account-name-of-28-chars!";
    // The fields are positional: tag, major, minor, release, build, release string, image type,
    // account, date, host, directory, notice. The checks below show where each number lands.
    constexpr corvo_stamp::Inputs fixed{"LIBX",          2,      0x0102,
                                        0x0304,          0x0506, "2.258R772.1286",
                                        "Release Image", "me",   "2026-12-17 10:11:12 UTC",
                                        "host",          "/b",   "Notice"};
    // constexpr forces make to run at compile time, so the test fails to build if the builder
    // cannot run there.
    constexpr version_stamp s = corvo_stamp::make(fixed);  // compile-time, as in the libraries
    const auto *raw = reinterpret_cast<const unsigned char *>(&s);
    // The first ten bytes are the magic, major, then minor and release each high byte first:
    // 0x0102 becomes 0x01, 0x02.
    const unsigned char numbers[] = {'@', 'V', 'R', 'X', 'R', 2, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(std::memcmp(raw, numbers, sizeof numbers), 0);
    // The build number 0x0506 lies far from the other numbers, at byte 1858, also high byte first.
    EXPECT_EQ(raw[1858], 0x05);
    EXPECT_EQ(raw[1859], 0x06);
    // The fixed offsets 218, 478, 990 and 1794 pin the start of the what-string, banner, location
    // and tag. The what-string's offset of 218 plus its 260 bytes meets the banner at 478.
    EXPECT_STREQ(reinterpret_cast<const char *>(raw + 218),
                 "@(#)LIBX release 2.258R772.1286 built by me on 2026-12-17 10:11:12 UTC");
    EXPECT_STREQ(reinterpret_cast<const char *>(raw + 478),
                 "LIBX release 2.258R772.1286\nBuilt by me on 2026-12-17 10:11:12 UTC\nNotice\n"
                 "All rights reserved.\n");
    EXPECT_STREQ(reinterpret_cast<const char *>(raw + 990), "@(#)host:/b");
    EXPECT_STREQ(reinterpret_cast<const char *>(raw + 1794), "LIBX");

    // A copy of the fixed inputs, changed field by field and built at run time.
    corvo_stamp::Inputs in = fixed;
    in.build_dir = long_dir;
    in.account = long_account;
    version_stamp cut_stamp = corvo_stamp::make(in);
    // The 400-character directory keeps 255. The location, "@(#)host:" plus those 255, is 264
    // characters, so it stays under its own limit and is not cut again.
    EXPECT_EQ(field_text(cut_stamp.build_dir, "build directory"), long_dir.substr(0, 255));
    EXPECT_EQ(field_text(cut_stamp.location_what, "location"),
              "@(#)host:" + long_dir.substr(0, 255));
    // The what-string takes the cut 15-character account, not the full 28 characters.
    EXPECT_EQ(field_text(cut_stamp.build_account, "account"), long_account.substr(0, 15));
    EXPECT_EQ(field_text(cut_stamp.what, "what-string"),
              "@(#)LIBX release 2.258R772.1286 built by " + long_account.substr(0, 15) +
                  " on 2026-12-17 10:11:12 UTC");
    // Longest fields: the what-string would need 263 characters and keeps 259.
    const std::string long_release(200, 'r');
    // A 100-character tag keeps 63 and a 200-character release keeps 127. The what-string starts
    // from the cut tag, so its first 76 characters are "@(#)", 63 'T's and " release ".
    const std::string long_tag(100, 'T');
    in.tag = long_tag;
    in.release_string = long_release;
    in.date = "2026-12-17 10:11:12 UTC and some more text";
    version_stamp long_what = corvo_stamp::make(in);
    const std::string what = field_text(long_what.what, "what-string");
    // The joined text is longer than the field, so it is cut to 259 characters and the last byte
    // stays NUL.
    EXPECT_EQ(what.size(), 259u);
    EXPECT_EQ(what.substr(0, 4 + 63 + 9), "@(#)" + long_tag.substr(0, 63) + " release ");
    EXPECT_EQ(field_text(long_what.release_string, "release").size(), 127u);
    EXPECT_EQ(field_text(long_what.tag, "tag").size(), 63u);
}

TEST(VersionStamp, BootProgramCarriesTwoMarkers) {
    // Binary mode, so the bytes are read exactly as stored in the file.
    std::ifstream in(CORVO_STAGEHAND_PATH, std::ios::binary);
    ASSERT_TRUE(in) << CORVO_STAGEHAND_PATH;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> markers;
    // The search restarts one byte past each match, so every occurrence of the marker, with its
    // trailing space, is found.
    for (size_t at = data.find("@(#) "); at != std::string::npos; at = data.find("@(#) ", at + 1)) {
        // Building from c_str() stops at the first NUL after the match, so each marker is the text
        // up to its terminator.
        markers.emplace_back(data.c_str() + at);
    }
    ASSERT_EQ(markers.size(), 2u);
    // true sorts before false, so the marker starting "@(#) STAGEHAND " comes first and the other
    // becomes the location.
    std::sort(markers.begin(), markers.end(), [](const std::string &a, const std::string &b) {
        return a.starts_with("@(#) STAGEHAND ") > b.starts_with("@(#) STAGEHAND ");
    });
    const std::string &what = markers[0];
    const std::string &location = markers[1];
    EXPECT_TRUE(what.starts_with("@(#) STAGEHAND release ")) << what;
    // The build macros are string literals, joined with the ones around them at compile time.
    EXPECT_TRUE(what.ends_with(" built by " CORVO_BUILD_ACCOUNT " on " CORVO_BUILD_DATE)) << what;
    // The location must hold ':/', a host followed by an absolute path, and end at the program's
    // own path.
    EXPECT_NE(location.find(":/"), std::string::npos) << location;
    EXPECT_TRUE(location.ends_with("sbin/stagehand")) << location;
}

}  // namespace
