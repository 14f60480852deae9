// Structured-data parameter names of this library's tagged messages.
#include "streamkit.h"

namespace {

const char *const kNone[] = {nullptr};
const char *const kCommandError[] = {"command", "error-message", nullptr};
const char *const kCopy[] = {"source-filename", "destination-filename", nullptr};
const char *const kError[] = {"error-message", nullptr};
const char *const kPathError[] = {"pathname", "error-message", nullptr};
const char *const kPath[] = {"pathname", nullptr};
const char *const kData[] = {"data", nullptr};

}  // namespace

extern "C" const char *const *const errmsg_streamkit_tags[] = {
    kNone, kCommandError, kCommandError, kCopy, kError, kPathError, kPath, kData, kNone};
