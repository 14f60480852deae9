// The exported parameter-name table of the tagged messages, row by row as daemons read it.
#include <gtest/gtest.h>

#include "streamkit.h"
#include "tagged_messages_test_internal.h"

namespace {

// Each row pins a tag number, its enum constant, the exported name and its parameter names in
// order. Numbers run 1 to 7 with no gaps.
const corvo_messages::PinnedRow kRows[] = {
    {1, STREAMKIT_MSG_FBUF_POLL, "LIBVRX_FBUF_POLL", {"command", "error-message"}},
    {2, STREAMKIT_MSG_FBUF_SELECT, "LIBVRX_FBUF_SELECT", {"command", "error-message"}},
    {3,
     STREAMKIT_MSG_FILE_COPY_FAILED,
     "LIBVRX_FILE_COPY_FAILED",
     {"source-filename", "destination-filename"}},
    {4, STREAMKIT_MSG_FILE_GENERIC_ERROR, "LIBVRX_FILE_GENERIC_ERROR", {"error-message"}},
    {5, STREAMKIT_MSG_FILE_SYSTEM_FAIL, "LIBVRX_FILE_SYSTEM_FAIL", {"pathname", "error-message"}},
    {6, STREAMKIT_MSG_FILE_SYSTEM_SPACE, "LIBVRX_FILE_SYSTEM_SPACE", {"pathname"}},
    {7, STREAMKIT_MSG_INVALID_XML_DATA, "LIBVRX_INVALID_XML_DATA", {"data"}},
};

TEST(StreamkitMessages, EveryRowHoldsTheNamesOfItsTag) {
    // The helper gets the exported table, the list built from STREAMKIT_MESSAGE_MAP, the last tag
    // and the pinned rows.
    corvo_messages::expect_pinned_table(errmsg_streamkit_tags,
                                        CORVO_MESSAGE_LIST(STREAMKIT_MESSAGE_MAP),
                                        STREAMKIT_MSG_LAST, kRows);
}

}  // namespace
