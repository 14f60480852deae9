// The structured-data parameter names of this library's tagged messages, by message
// number. The rows are exported one by one as well, under the names daemons link
// against; the table is built from them.
#include "matelink.h"
#include "tagged_messages_internal.h"

extern "C" CORVO_EXPORT const char *const errmsg_matelink_tags_0[] = {nullptr};
extern "C" CORVO_EXPORT const char *const errmsg_matelink_tags_1[] = {nullptr};
extern "C" CORVO_EXPORT const char *const errmsg_matelink_tags_2[] = {"peer-name", nullptr};
extern "C" CORVO_EXPORT const char *const errmsg_matelink_tags_3[] = {"peer-name", "message",
                                                                      nullptr};
extern "C" CORVO_EXPORT const char *const errmsg_matelink_tags_4[] = {nullptr};
extern "C" CORVO_EXPORT const char *const *const errmsg_matelink_tags[] = {
    errmsg_matelink_tags_0, errmsg_matelink_tags_1, errmsg_matelink_tags_2, errmsg_matelink_tags_3,
    errmsg_matelink_tags_4};

static_assert(MATELINK_MSG_LAST == 4, "one exported row per message and an empty row last");
static_assert(::corvo_messages::unique_tags(CORVO_MESSAGE_LIST(MATELINK_MESSAGE_MAP)),
              "a tag is listed twice in MATELINK_MESSAGE_MAP");
