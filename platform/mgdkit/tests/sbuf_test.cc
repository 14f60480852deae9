// Growable text buffers: the caller's area first, then the heap, doubling.
#include <gtest/gtest.h>

#include <string>

#include "mgdkit.h"

namespace {

TEST(Sbuf, StaysInTheCallersAreaUntilItOutgrowsIt) {
    char area[SBUF_START_SIZE];
    sbuf sb;
    sbuf_init_buf(&sb, area, sizeof area);
    EXPECT_STREQ(sbuf_str(&sb), "");
    std::string fill(255, 'a');  // 255 characters and the terminator: exactly the area
    ASSERT_EQ(sbuf_append(&sb, fill.c_str()), 0);
    EXPECT_EQ(sb.buf, area);
    EXPECT_EQ(sb.heap, 0);
    ASSERT_EQ(sbuf_printf(&sb, "%c", 'b'), 0);
    EXPECT_NE(sb.buf, area);
    EXPECT_EQ(sb.heap, 1);
    EXPECT_EQ(sb.cap, 512u);
    EXPECT_EQ(sbuf_str(&sb), fill + "b");
    ASSERT_EQ(sbuf_printf(&sb, "%0*d", 600, 7), 0);
    EXPECT_EQ(sb.cap, 1024u);  // 856 characters and the terminator: doubled again
    EXPECT_EQ(sb.len, 856u);
    EXPECT_EQ(std::string(sbuf_str(&sb)).substr(256), std::string(599, '0') + "7");

    char *heap = sb.buf;
    sbuf_reset(&sb);
    EXPECT_STREQ(sbuf_str(&sb), "");
    EXPECT_EQ(sb.buf, heap);  // storage kept
    ASSERT_EQ(sbuf_printf(&sb, "<%s>", "rpc"), 0);
    EXPECT_STREQ(sbuf_str(&sb), "<rpc>");
    sbuf_cleanup(&sb);
    EXPECT_EQ(sb.buf, nullptr);
    EXPECT_EQ(sb.heap, 0);
}

TEST(Sbuf, AppendsPiecesInOrderAndKeepsTheTextOnBadInput) {
    char area[8];
    sbuf sb;
    sbuf_init_buf(&sb, area, sizeof area);
    ASSERT_EQ(sbuf_printf(&sb, "%s %d", "load", 12), 0);
    ASSERT_EQ(sbuf_append(&sb, nullptr), 0);
    ASSERT_EQ(sbuf_append(&sb, " url=\"ftp://x\""), 0);
    EXPECT_STREQ(sbuf_str(&sb), "load 12 url=\"ftp://x\"");
    EXPECT_EQ(sb.cap, 32u);
    sbuf_cleanup(&sb);

    sbuf none;
    sbuf_init_buf(&none, nullptr, 0);  // no area at all: the first text goes to the heap
    EXPECT_STREQ(sbuf_str(&none), "");
    ASSERT_EQ(sbuf_append(&none, "x"), 0);
    EXPECT_STREQ(sbuf_str(&none), "x");
    sbuf_cleanup(&none);
}

}  // namespace
