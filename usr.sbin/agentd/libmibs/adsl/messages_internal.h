// LOOPMIB_LOG(priority, tag, fmt, ...): logs one of LOOPMIB_MESSAGE_MAP's messages
// (include/loopmib.h), checked as tagged_messages_internal.h describes.
#pragma once

#include "loopmib.h"
#include "tagged_messages_internal.h"

#define LOOPMIB_LOG(priority, tag, fmt, ...)                                                       \
    CORVO_LOG_TAGGED(LOOPMIB_MESSAGE_MAP, errmsg_loopmib_tags, priority, tag,                      \
                     fmt __VA_OPT__(, ) __VA_ARGS__)
