// The exported parameter-name table of the tagged messages, row by row as daemons read it,
// and the rows under their own exported names.
#include <gtest/gtest.h>

#include "matelink.h"
#include "tagged_messages_test_internal.h"

namespace {

const corvo_messages::PinnedRow kRows[] = {
    {1, MATELINK_MSG_COMMIT_LOAD_PATCH_FAILED, "UI_COMMIT_LOAD_PATCH_FAILED", {}},
    {2, MATELINK_MSG_SCRIPTS_COPY_FAILED, "UI_SCRIPTS_COPY_FAILED", {"peer-name"}},
    {3, MATELINK_MSG_SEND_LOAD_RPC, "UI_SEND_LOAD_RPC", {"peer-name", "message"}},
};

TEST(MatelinkMessages, EveryRowHoldsTheNamesOfItsTag) {
    corvo_messages::expect_pinned_table(
        errmsg_matelink_tags, CORVO_MESSAGE_LIST(MATELINK_MESSAGE_MAP), MATELINK_MSG_LAST, kRows);
}

TEST(MatelinkMessages, RowsAreExportedByNumber) {
    const char *const *const rows[] = {errmsg_matelink_tags_0, errmsg_matelink_tags_1,
                                       errmsg_matelink_tags_2, errmsg_matelink_tags_3,
                                       errmsg_matelink_tags_4};
    for (int i = 0; i <= MATELINK_MSG_LAST; ++i) EXPECT_EQ(errmsg_matelink_tags[i], rows[i]) << i;
}

}  // namespace
