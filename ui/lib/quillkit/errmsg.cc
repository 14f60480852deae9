// The structured-data parameter names of this library's tagged messages, by message number.
#include "tagged_messages_internal.h"

CORVO_MESSAGE_TABLE(errmsg_quillkit_tags, QUILLKIT_MESSAGE_MAP);
