// Win32 backend: the extension decides what runs; there is no execute permission.
#include "platform/executable.h"

namespace platform {

bool markExecutable(const std::string& path, Error* err) {
  if (!fileExists(path)) {
    if (err) *err = Error(2);  // ERROR_FILE_NOT_FOUND
    return false;
  }
  if (err) *err = Error();
  return true;
}

}  // namespace platform
