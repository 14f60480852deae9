// The exported parameter-name table of the tagged messages, row by row as daemons read it.
#include <gtest/gtest.h>

#include "loopmib.h"
#include "tagged_messages_test_internal.h"

namespace {

const corvo_messages::PinnedRow kRows[] = {
    {1, LOOPMIB_MSG_SNMP_PATRICIA_ERROR, "SNMP_PATRICIA_ERROR", {"function-name", "operation"}},
    {2,
     LOOPMIB_MSG_AGENTD_TRAP_SEND_FAILURE,
     "AGENTD_TRAP_SEND_FAILURE",
     {"function-name", "error-message"}},
};

TEST(LoopmibMessages, EveryRowHoldsTheNamesOfItsTag) {
    corvo_messages::expect_pinned_table(
        errmsg_loopmib_tags, CORVO_MESSAGE_LIST(LOOPMIB_MESSAGE_MAP), LOOPMIB_MSG_LAST, kRows);
}

}  // namespace
