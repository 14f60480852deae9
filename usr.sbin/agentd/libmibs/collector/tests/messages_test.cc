// The exported parameter-name table of the tagged messages, row by row as daemons read it.
#include <gtest/gtest.h>

#include "gathermib.h"
#include "tagged_messages_test_internal.h"

namespace {

// One row per tag, in tag order: its number, its constant, the name it logs under and its
// parameter names in order.
const corvo_messages::PinnedRow kRows[] = {
    {1, GATHERMIB_MSG_SNMP_PATRICIA_ERROR, "SNMP_PATRICIA_ERROR", {"function-name", "operation"}},
    {2,
     GATHERMIB_MSG_SNMP_EVLIB_FAILURE,
     "SNMP_EVLIB_FAILURE",
     {"function-name", "function", "error-message"}},
    {3,
     GATHERMIB_MSG_SNMP_RTSLIB_FAILURE,
     "SNMP_RTSLIB_FAILURE",
     {"function-name", "function", "error-message"}},
    {4,
     GATHERMIB_MSG_AGENTD_RTSLIB_SEQ_MISMATCH,
     "AGENTD_RTSLIB_SEQ_MISMATCH",
     {"function-name", "expected-sequence", "received-sequence"}},
    {5,
     GATHERMIB_MSG_AGENTD_DLL_UPDATE_MISMATCH,
     "AGENTD_DLL_UPDATE_MISMATCH",
     {"function-name", "update-type", "link-flag", "type-flag", "port-type"}},
    {6, GATHERMIB_MSG_AGENTD_TRAP_HEADER_FAILURE, "AGENTD_TRAP_HEADER_FAILURE", {"function-name"}},
    {7,
     GATHERMIB_MSG_AGENTD_TRAP_SEND_FAILURE,
     "AGENTD_TRAP_SEND_FAILURE",
     {"function-name", "error-message"}},
};

// The exported tag table and the list built from GATHERMIB_MESSAGE_MAP are checked against kRows
// up to GATHERMIB_MSG_LAST.
TEST(GathermibMessages, EveryRowHoldsTheNamesOfItsTag) {
    corvo_messages::expect_pinned_table(errmsg_gathermib_tags,
                                        CORVO_MESSAGE_LIST(GATHERMIB_MESSAGE_MAP),
                                        GATHERMIB_MSG_LAST, kRows);
}

}  // namespace
