// Structured-data parameter names of this library's tagged messages.
#include "quillkit.h"

namespace {
const char *const kNoParams[] = {nullptr};
const char *const kCompressExecFailed[] = {"filename", "program-name", "error-message", nullptr};
const char *const kCompressFileFailed[] = {"program-name", "command", "error-message", nullptr};
}  // namespace

extern "C" CORVO_EXPORT const char *const *const errmsg_quillkit_tags[] = {
    kNoParams,            // QUILLKIT_MSG_NONE
    kCompressExecFailed,  // QUILLKIT_MSG_COMPRESS_EXEC_FAILED
    kCompressFileFailed,  // QUILLKIT_MSG_COMPRESS_FILE_FAILED
    kNoParams,            // QUILLKIT_MSG_LAST
};
