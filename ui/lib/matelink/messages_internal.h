// MATELINK_LOG(priority, tag, fmt, ...): logs one of MATELINK_MESSAGE_MAP's messages
// (include/matelink.h), checked as tagged_messages_internal.h describes.
#pragma once

#include "matelink.h"
#include "tagged_messages_internal.h"

#define MATELINK_LOG(priority, tag, fmt, ...)                                                      \
    CORVO_LOG_TAGGED(MATELINK_MESSAGE_MAP, errmsg_matelink_tags, priority, tag,                    \
                     fmt __VA_OPT__(, ) __VA_ARGS__)
