// The image marker search: where a marker counts, where it does not.
#include "boot_fixture.h"

#include <cstdint>

namespace {

// A marker claiming `stored` as its own offset.
std::string marker(uint32_t stored) {
    return std::string("\x55\xAA\x06\x43", 4) + char(stored >> 24) + char(stored >> 16) +
           char(stored >> 8) + char(stored);
}

// `size` zero bytes with `bytes` written at `at`.
std::string image(size_t size, size_t at, const std::string &bytes) {
    std::string out(size, '\0');
    out.replace(at, bytes.size(), bytes);
    return out;
}

struct MarkerCase {
    const char *name;
    std::string content;
    off_t expected;
};

class ImageOffsetTest : public BootTest {};

TEST_F(ImageOffsetTest, MarkerRules) {
    const MarkerCase cases[] = {
        {"no marker", std::string(4096, 'x'), 0},
        {"empty file", "", 0},
        {"marker at the start", image(4096, 0, marker(0)), 8},
        {"marker at 1024", image(4096, 1024, marker(1024)), 1032},
        {"stored offset differs from position", image(4096, 1024, marker(512)), 0},
        {"marker off a block start", image(4096, 1000, marker(1000)), 0},
        {"only the first valid marker counts",
         image(4096, 1536, marker(1536)).replace(512, 8, marker(512)), 520},
        // 70 KiB lies past the first 64 KiB read.
        {"marker deep in the file", image(80 * 1024, 70 * 1024, marker(70 * 1024)), 70 * 1024 + 8},
        // The last piece is 4 bytes: bytes 4 to 7 of the previous block must not
        // stand in for the missing ones (they hold 512, the piece's offset).
        {"short last piece with a stale offset", image(512, 0, marker(512)) + "\x55\xAA\x06\x43",
         0},
        {"marker in a short last piece", image(512, 0, "") + marker(512), 520},
    };
    for (const MarkerCase &c : cases) {
        file("/pkg", c.content);
        off_t got = -2;
        step([&] { got = stagehand::image_offset("/pkg"); });
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// Offsets are 64-bit: a block 4 GiB past a marker's stored offset is not it.
TEST(ImageMarker, StoredOffsetIsComparedWithoutTruncation) {
    std::string block = image(512, 0, marker(512));
    const auto *bytes = reinterpret_cast<const unsigned char *>(block.data());
    EXPECT_TRUE(stagehand::is_marker(bytes, block.size(), 512));
    EXPECT_FALSE(stagehand::is_marker(bytes, block.size(), (off_t{1} << 32) + 512));
    EXPECT_FALSE(stagehand::is_marker(bytes, 7, 512)) << "a marker needs eight bytes";
    std::string high = image(512, 0, marker(0xFFFFFE00u));
    EXPECT_TRUE(stagehand::is_marker(reinterpret_cast<const unsigned char *>(high.data()), 512,
                                     off_t{0xFFFFFE00}))
        << "the stored offset is unsigned";
}

TEST_F(ImageOffsetTest, MissingFileGivesMinusOne) {
    off_t got = 0;
    step([&] { got = stagehand::image_offset("/nothing"); });
    EXPECT_EQ(got, -1);
}

}  // namespace
