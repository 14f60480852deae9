// The exported parameter-name table of the tagged messages, row by row as daemons read it.
#include <gtest/gtest.h>

#include "tagged_messages_test_internal.h"
#include "tollgate.h"

namespace {

const corvo_messages::PinnedRow kRows[] = {
    {1, TOLLGATE_MSG_AUDIT_ERROR, "LIBVRX_AUDIT_ERROR", {"function-name", "error-message"}},
    {2,
     TOLLGATE_MSG_AUDIT_TACPLUS_ERROR,
     "LIBVRX_AUDIT_TACPLUS_ERROR",
     {"function-name", "message", "error-message"}},
};

TEST(TollgateMessages, EveryRowHoldsTheNamesOfItsTag) {
    corvo_messages::expect_pinned_table(
        errmsg_tollgate_tags, CORVO_MESSAGE_LIST(TOLLGATE_MESSAGE_MAP), TOLLGATE_MSG_LAST, kRows);
}

}  // namespace
