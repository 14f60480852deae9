// GATHERMIB_LOG(priority, tag, fmt, ...): logs one of GATHERMIB_MESSAGE_MAP's messages
// (include/gathermib.h), checked as tagged_messages_internal.h describes.
#pragma once

#include "gathermib.h"
#include "tagged_messages_internal.h"

#define GATHERMIB_LOG(priority, tag, fmt, ...)                                                     \
    CORVO_LOG_TAGGED(GATHERMIB_MESSAGE_MAP, errmsg_gathermib_tags, priority, tag,                  \
                     fmt __VA_OPT__(, ) __VA_ARGS__)
