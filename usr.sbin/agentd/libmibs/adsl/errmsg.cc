// The line plug-in's tagged messages: the exported parameter-name table.
#include "messages_internal.h"

CORVO_MESSAGE_TABLE(errmsg_loopmib_tags, LOOPMIB_MESSAGE_MAP);
