// STREAMKIT_LOG(priority, tag, fmt, ...): logs one of STREAMKIT_MESSAGE_MAP's messages
// (include/streamkit.h), checked as tagged_messages_internal.h describes.
#pragma once

#include "streamkit.h"
#include "tagged_messages_internal.h"

#define STREAMKIT_LOG(priority, tag, fmt, ...)                                                     \
    CORVO_LOG_TAGGED(STREAMKIT_MESSAGE_MAP, errmsg_streamkit_tags, priority, tag,                  \
                     fmt __VA_OPT__(, ) __VA_ARGS__)
