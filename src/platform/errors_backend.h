#pragma once
// Between the shared half of the errors (errors_common.cpp: the texts of an error
// number and the Error built from one) and each backend's errors.cpp, which gives the
// system's own text and its numbers for the faults the shared halves report themselves.
// Backends only.
#include <string>

#include "platform/platform.h"

namespace platform::errorsbackend {

// The system's own text for code, without a trailing line break, or empty when the
// system has none for it.
std::string knownMessage(int code);

// Faults that the shared halves of the backends find themselves, before or instead of a
// system call; each is reported under the system's own number for it.
enum class Fault {
  PathNotFound,     // ENOENT; ERROR_PATH_NOT_FOUND
  NotAFolder,       // a file stands where a folder is needed: ENOTDIR; ERROR_DIRECTORY
  IsAFolder,        // a folder where a file is needed: EISDIR; ERROR_ACCESS_DENIED
  AccessDenied,     // EACCES; ERROR_ACCESS_DENIED
  InvalidArgument,  // EINVAL; ERROR_INVALID_PARAMETER
  BadHandle,        // a call on a closed file: EBADF; ERROR_INVALID_HANDLE
  InUse,            // a file in use in a way that excludes the call: EBUSY; ERROR_SHARING_VIOLATION
};
Error faultError(Fault fault);

}  // namespace platform::errorsbackend
