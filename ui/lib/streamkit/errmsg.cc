// The structured-data parameter names of this library's tagged messages, by message number.
#include "streamkit.h"
#include "tagged_messages_internal.h"

CORVO_MESSAGE_TABLE(errmsg_streamkit_tags, STREAMKIT_MESSAGE_MAP);
