// TOLLGATE_LOG(priority, tag, fmt, ...): logs one of TOLLGATE_MESSAGE_MAP's messages
// (include/tollgate.h), checked as tagged_messages_internal.h describes.
#pragma once

#include "tagged_messages_internal.h"
#include "tollgate.h"

#define TOLLGATE_LOG(priority, tag, fmt, ...)                                                      \
    CORVO_LOG_TAGGED(TOLLGATE_MESSAGE_MAP, errmsg_tollgate_tags, priority, tag,                    \
                     fmt __VA_OPT__(, ) __VA_ARGS__)
