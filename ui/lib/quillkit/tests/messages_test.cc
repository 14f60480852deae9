// Tagged messages: the exported parameter-name table row by row, and what the generated
// logging call hands to the registered log function.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "messages_internal.h"
#include "tagged_messages_test_internal.h"

namespace {

const corvo_messages::PinnedRow kRows[] = {
    {1,
     QUILLKIT_MSG_COMPRESS_EXEC_FAILED,
     "LIBVRX_COMPRESS_EXEC_FAILED",
     {"filename", "program-name", "error-message"}},
    {2,
     QUILLKIT_MSG_COMPRESS_FILE_FAILED,
     "LIBVRX_COMPRESS_FILE_FAILED",
     {"program-name", "command", "error-message"}},
};

TEST(QuillkitMessages, EveryRowHoldsTheNamesOfItsTag) {
    corvo_messages::expect_pinned_table(
        errmsg_quillkit_tags, CORVO_MESSAGE_LIST(QUILLKIT_MESSAGE_MAP), QUILLKIT_MSG_LAST, kRows);
}

// The conversions a call's format must have, one per parameter name.
static_assert(corvo_messages::count_conversions("") == 0);
// "%%" is a literal percent and counts nothing, so "100%% of %s" has one conversion.
static_assert(corvo_messages::count_conversions("100%% of %s") == 1);
// The two "%%" pairs are literals around one %s.
static_assert(corvo_messages::count_conversions("%%%s%%") == 1);
// Flags, width and precision belong to their conversion, the backslash does not hide the %, and %m
// counts too: %#o, %5.2f and %m make three.
static_assert(corvo_messages::count_conversions("'\\%#o' %5.2f %m") == 3);
static_assert(corvo_messages::count_conversions("%s: %s %s") == 3);

// What record saw last; params is compared as a pointer, so it must point into
// errmsg_quillkit_tags itself.
struct Delivered {
    std::string tag;
    const char *const *params = nullptr;
    std::string fmt;
    std::string text;
};
Delivered g_delivered;

void record(int, const char *tag, const char *, const char *const *params, const char *fmt,
            va_list ap) {
    char text[256];
    vsnprintf(text, sizeof text, fmt, ap);
    g_delivered = {tag, params, fmt, text};
}

TEST(QuillkitMessages, TheCallPassesTagRowAndTheFormatAfterTheTag) {
    // The old mode is restored and the function unregistered after the one call, so later tests
    // see logging as it was.
    const int mode = logging_set_mode(LOGGING_MODE_SYSLOG);
    logging_register_logfunc(record);
    QUILLKIT_LOG(LOG_ERR, LIBVRX_COMPRESS_FILE_FAILED, "%s failed: command: %s; error: %s", "popen",
                 "gzip -f -q 'x'", "No such file or directory");
    logging_register_logfunc(nullptr);
    logging_set_mode(mode);

    EXPECT_EQ(g_delivered.tag, "LIBVRX_COMPRESS_FILE_FAILED");
    EXPECT_EQ(g_delivered.params, errmsg_quillkit_tags[QUILLKIT_MSG_COMPRESS_FILE_FAILED]);
    // The tag and ": " are put in front of the caller's format, so the format handed over already
    // carries the tag.
    EXPECT_EQ(g_delivered.fmt, "LIBVRX_COMPRESS_FILE_FAILED: %s failed: command: %s; error: %s");
    EXPECT_EQ(g_delivered.text, "LIBVRX_COMPRESS_FILE_FAILED: popen failed: command: gzip -f -q "
                                "'x'; error: No such file or directory");
}

}  // namespace
