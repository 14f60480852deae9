/*
 * Element names of the management RPC replies, by role.
 *
 * The peer-engine operations, the management session layer, their tests and the
 * peer-engine simulator all read and write replies through these names, so that a
 * reply the simulator sends is the reply the readers expect. Names keep their
 * namespace prefix: "error" and "xnm:error" are different roles.
 */
#ifndef CORVO_PLATFORM_MGMT_TAGS_H
#define CORVO_PLATFORM_MGMT_TAGS_H

/* The reply and its wrappers. */
#define MGMT_TAG_REPLY "rpc-reply"
#define MGMT_TAG_REPLY_BODY "reply-body"
#define MGMT_TAG_ENGINE_ITEM "engine-item"
#define MGMT_TAG_ENGINE_NAME "engine-name"
#define MGMT_TAG_MULTI_RESULTS "multi-engine-results"
#define MGMT_TAG_MULTI_ITEM "multi-engine-item"
#define MGMT_TAG_ITEM_NAME "item-name"

/* Errors, warnings and their text. */
#define MGMT_TAG_ERROR "error"
#define MGMT_TAG_XNM_ERROR "xnm:error"
#define MGMT_TAG_WARNING "warning"
#define MGMT_TAG_XNM_WARNING "xnm:warning"
#define MGMT_TAG_MESSAGE "message"
#define MGMT_TAG_OUTPUT "output"

/* Results of commits, checks and loads. */
#define MGMT_TAG_COMMIT_RESULTS "commit-results"
#define MGMT_TAG_COMMIT_OK "commit-ok"
#define MGMT_TAG_CHECK_OK "check-ok"
#define MGMT_TAG_LOAD_OK "load-ok"
#define MGMT_TAG_OK "ok"
#define MGMT_TAG_LOAD_URL "load-url"

/* Revisions and ephemeral instances. */
#define MGMT_TAG_REVISION_INFO "revision-information"
#define MGMT_TAG_REVISION "revision"
#define MGMT_TAG_REVISION_MARKER "revision-marker"
#define MGMT_TAG_EPHEMERAL_INFO "ephemeral-information"
#define MGMT_TAG_EPHEMERAL_VERSION "version"

/* Storage, system and package information. */
#define MGMT_TAG_STORAGE_INFO "storage-information"
#define MGMT_TAG_FREE_SIZE "free-size"
#define MGMT_TAG_MOUNT_POINT "mount-point"
#define MGMT_TAG_OS_VERSION "os-version"
#define MGMT_TAG_PACKAGE_RESULT "package-result"
#define MGMT_TAG_PACKAGE_NAME "package-name"

/* The session's opening element. */
#define MGMT_TAG_SESSION_HELLO "session-hello"

/* The client-side element that opens an engine's commit-results section. */
#define MGMT_TAG_RESULTS_SECTION "results-section"

#endif /* CORVO_PLATFORM_MGMT_TAGS_H */
