// POSIX backend: error numbers are errno values; strerror_r may be the GNU or the XSI form.
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace platform {
namespace {
// The GNU strerror_r returns the text (maybe not in buf); the XSI one fills buf.
[[maybe_unused]] const char* pickMessage(const char* gnuResult, const char*) { return gnuResult; }
[[maybe_unused]] const char* pickMessage(int xsiResult, const char* buf) {
  return xsiResult == 0 ? buf : nullptr;
}
}  // namespace

std::string systemMessage(int code) {
  char buf[256] = {0};
  const char* text = pickMessage(strerror_r(code, buf, sizeof buf), buf);
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(code);
  return text;
}

Error::Error(int code) : code_(code), message_(code == 0 ? std::string() : systemMessage(code)) {}

Error Error::last() { return Error(errno); }

bool Error::isBusy() const {
  // ETXTBSY (a running program's file) and EBUSY are this system's sharing violations.
  return code_ == EWOULDBLOCK || code_ == EAGAIN || code_ == ETXTBSY || code_ == EBUSY;
}
bool Error::isNotFound() const { return code_ == ENOENT || code_ == ENOTDIR; }
bool Error::isExists() const { return code_ == EEXIST; }
bool Error::isAccessDenied() const { return code_ == EACCES || code_ == EPERM || code_ == EROFS; }

}  // namespace platform
