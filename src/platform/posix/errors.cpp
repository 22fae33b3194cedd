// POSIX backend: error numbers are errno values; strerror_r may be the GNU or the XSI form.
// The one place where system error numbers become texts and meanings.
#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/errors_backend.h"
#include "platform/platform.h"
#include "platform/posix/errors_posix.h"

namespace platform {
namespace {
// The GNU strerror_r returns the text (maybe not in buf); the XSI one fills buf.
[[maybe_unused]] const char* pickMessage(const char* gnuResult, const char*) { return gnuResult; }
[[maybe_unused]] const char* pickMessage(int xsiResult, const char* buf) {
  return xsiResult == 0 ? buf : nullptr;
}
}  // namespace

// The system's own text for code, or empty when it has none (glibc then writes
// "Unknown error N", which is not a message of the system's).
std::string errorsbackend::knownMessage(int code) {
  char buf[256] = {0};
  const char* text = pickMessage(strerror_r(code, buf, sizeof buf), buf);
  if (text == nullptr || *text == '\0') return "";
  std::string out = text;
  if (out.rfind("Unknown error", 0) == 0) return "";
  return out;
}

Error errorsbackend::faultError(Fault fault) {
  switch (fault) {
    case Fault::PathNotFound:
      return Error(ENOENT);
    case Fault::NotAFolder:
      return Error(ENOTDIR);
    case Fault::IsAFolder:
      return Error(EISDIR);
    case Fault::AccessDenied:
      return Error(EACCES);
    case Fault::InvalidArgument:
      return Error(EINVAL);
    case Fault::BadHandle:
      return Error(EBADF);
    case Fault::InUse:
      return Error(EBUSY);
  }
  return Error(EINVAL);
}

int lastSystemError() { return errno; }

Error Error::last() { return Error(errno); }

namespace posix {
Error resolverError(int rc, int sysErrno) {
  if (rc == EAI_SYSTEM) return Error(sysErrno != 0 ? sysErrno : EIO);
  // getaddrinfo's own codes are negative on glibc: they never meet an errno value.
  return Error(rc > 0 ? -rc : (rc == 0 ? EAI_NONAME : rc),
               ::gai_strerror(rc == 0 ? EAI_NONAME : rc));
}
}  // namespace posix

bool Error::isBusy() const {
  // ETXTBSY (a running program's file) and EBUSY are this system's sharing violations.
  return code_ == EWOULDBLOCK || code_ == EAGAIN || code_ == ETXTBSY || code_ == EBUSY;
}
bool Error::isNotFound() const { return code_ == ENOENT || code_ == ENOTDIR; }
bool Error::isExists() const { return code_ == EEXIST; }
bool Error::isAccessDenied() const { return code_ == EACCES || code_ == EPERM || code_ == EROFS; }
bool Error::isCrossDevice() const { return code_ == EXDEV; }
bool Error::isTimeout() const { return code_ == ETIMEDOUT; }
bool Error::isConnectionReset() const { return code_ == ECONNRESET || code_ == EPIPE; }
bool Error::isConnectionRefused() const { return code_ == ECONNREFUSED; }

}  // namespace platform
