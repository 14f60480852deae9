// The collector plug-in's tagged messages: the exported parameter-name table.
#include "messages_internal.h"

CORVO_MESSAGE_TABLE(errmsg_gathermib_tags, GATHERMIB_MESSAGE_MAP);
