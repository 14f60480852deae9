// QUILLKIT_LOG(priority, tag, fmt, ...): logs one of QUILLKIT_MESSAGE_MAP's messages
// (include/quillkit.h), checked as tagged_messages_internal.h describes.
#pragma once

#include "tagged_messages_internal.h"

#define QUILLKIT_LOG(priority, tag, fmt, ...)                                                      \
    CORVO_LOG_TAGGED(QUILLKIT_MESSAGE_MAP, errmsg_quillkit_tags, priority, tag,                    \
                     fmt __VA_OPT__(, ) __VA_ARGS__)
