// The records daemons read directly keep their field order, and on the 32-bit
// target the sizes the daemons were built against.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "streamkit.h"

namespace {

// Relative offsets pin only the order of fields, so padding may change while the order the daemons
// rely on stays fixed.
static_assert(offsetof(fbuf, fb_fd) == 0);
static_assert(offsetof(fbuf, fb_flags) < offsetof(fbuf, fb_buffer));
static_assert(offsetof(fbuf, fb_buffer) < offsetof(fbuf, fb_ptr));
static_assert(offsetof(fbuf, fb_size) < offsetof(fbuf, fb_max));
static_assert(offsetof(fbuf, fb_left) < offsetof(fbuf, fb_token_line));
static_assert(offsetof(fbuf, fb_line_count) < offsetof(fbuf, fb_timeout));
static_assert(offsetof(fbuf, fb_trace) < offsetof(fbuf, fb_trace_ctx));
static_assert(offsetof(fbuf, fb_record) < offsetof(fbuf, fb_pending));
static_assert(offsetof(fbuf, fb_pid) < offsetof(fbuf, fb_side_fd));
static_assert(offsetof(fbuf, fb_side_fd) < offsetof(fbuf, fb_side_handler));
static_assert(offsetof(fwbuf, fwb_queue) < offsetof(fwbuf, fwb_queued));
static_assert(offsetof(fwbuf, fwb_close_data) < offsetof(fwbuf, fwb_close_func));
static_assert(offsetof(fwbuf, fwb_trace) < offsetof(fwbuf, fwb_trace_ctx));
static_assert(offsetof(dfd_entry, de_open) < offsetof(dfd_entry, de_close));

#if UINTPTR_MAX == 0xFFFFFFFF
// Exact sizes and offsets are pinned only for the 32-bit target.
static_assert(sizeof(fbuf) == 68, "fbuf is 68 bytes on the target");
static_assert(offsetof(fbuf, fb_trace) == 40);
static_assert(offsetof(fbuf, fb_side_handler) == 64);
static_assert(sizeof(fwbuf) == 32, "fwbuf is 32 bytes on the target");
static_assert(sizeof(fwbuf_buffer) == 24);
static_assert(sizeof(base64_state) == 16);
static_assert(sizeof(dfd_record) == 32, "64-bit time_t after five words");
#else
// The 64-bit sizes are pinned too, so a field added on either width fails here.
static_assert(sizeof(fbuf) == 96);
static_assert(sizeof(fwbuf) == 56);
#endif

TEST(Layout, FieldsWhereDaemonsReadThem) {
    fbuf fb{};
    fb.fb_left = 7;
    // fb_left must follow four 32-bit words and two pointers: offset 24 with 4-byte pointers, 32
    // with 8-byte ones.
    EXPECT_EQ(reinterpret_cast<char *>(&fb.fb_left) - reinterpret_cast<char *>(&fb),
              static_cast<std::ptrdiff_t>(4 * sizeof(uint32_t) + 2 * sizeof(char *)));
    // Checks that the UINTPTR_MAX test picking the branch above agrees with the real pointer size.
    EXPECT_EQ(sizeof(void *) == 4, UINTPTR_MAX == 0xFFFFFFFF);
}

}  // namespace
