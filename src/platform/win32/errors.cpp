// Win32 backend: error numbers are GetLastError() values (Winsock's WSA numbers share
// the space); texts come from FormatMessageW. The one place where system error
// numbers become texts and meanings.
#include <windows.h>

#include <string>

#include "platform/errors_backend.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/win32/wide.h"

namespace platform {

std::string errorsbackend::knownMessage(int code) {
  if (code == 0) return "";
  wchar_t* buf = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  if (n == 0 || buf == nullptr) return "";
  std::string out = win32::fromWide(buf, n);
  ::LocalFree(buf);
  // The system's texts end with a line break (and often a full stop before it).
  return text::trimRight(out, "\n\r ");
}

Error errorsbackend::faultError(Fault fault) {
  switch (fault) {
    case Fault::PathNotFound:
      return Error(ERROR_PATH_NOT_FOUND);
    case Fault::NotAFolder:
      return Error(ERROR_DIRECTORY);
    case Fault::IsAFolder:
    case Fault::AccessDenied:
      return Error(ERROR_ACCESS_DENIED);
    case Fault::InvalidArgument:
      return Error(ERROR_INVALID_PARAMETER);
    case Fault::BadHandle:
      return Error(ERROR_INVALID_HANDLE);
    case Fault::InUse:
      return Error(ERROR_SHARING_VIOLATION);
  }
  return Error(ERROR_INVALID_PARAMETER);
}

int lastSystemError() { return static_cast<int>(::GetLastError()); }

Error Error::last() { return Error(static_cast<int>(::GetLastError())); }

bool Error::isBusy() const {
  return code_ == ERROR_SHARING_VIOLATION || code_ == ERROR_LOCK_VIOLATION ||
         code_ == ERROR_USER_MAPPED_FILE;
}
bool Error::isNotFound() const {
  return code_ == ERROR_FILE_NOT_FOUND || code_ == ERROR_PATH_NOT_FOUND ||
         code_ == ERROR_INVALID_NAME || code_ == ERROR_BAD_NETPATH;
}
bool Error::isCrossDevice() const { return code_ == ERROR_NOT_SAME_DEVICE; }
bool Error::isExists() const { return code_ == ERROR_FILE_EXISTS || code_ == ERROR_ALREADY_EXISTS; }
bool Error::isAccessDenied() const {
  return code_ == ERROR_ACCESS_DENIED || code_ == ERROR_WRITE_PROTECT ||
         code_ == ERROR_PRIVILEGE_NOT_HELD;
}
bool Error::isTimeout() const {
  return code_ == WSAETIMEDOUT || code_ == ERROR_TIMEOUT || code_ == WAIT_TIMEOUT ||
         code_ == ERROR_SEM_TIMEOUT;
}
bool Error::isConnectionReset() const {
  return code_ == WSAECONNRESET || code_ == WSAECONNABORTED || code_ == ERROR_BROKEN_PIPE ||
         code_ == ERROR_NETNAME_DELETED;
}
bool Error::isConnectionRefused() const {
  return code_ == WSAECONNREFUSED || code_ == ERROR_CONNECTION_REFUSED;
}

}  // namespace platform
