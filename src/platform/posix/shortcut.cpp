// POSIX backend: shortcuts are freedesktop desktop entries written with open/rename.
#include "platform/shortcut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/shortcut_posix.h"

namespace platform {
namespace {

// String values of a desktop entry escape backslash and control characters.
std::string escapeValue(const std::string& s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '\\':
        r += "\\\\";
        break;
      case '\n':
        r += "\\n";
        break;
      case '\t':
        r += "\\t";
        break;
      case '\r':
        r += "\\r";
        break;
      default:
        r += c;
    }
  }
  return r;
}

// One word of Exec: quoted when it holds a reserved character; inside the quotes
// '"', '`', '$' and '\' take a backslash. Field codes are escaped as "%%".
std::string quoteExecWord(const std::string& w) {
  static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = w.empty() || w.find_first_of(kReserved) != std::string::npos;
  std::string r;
  if (quote) r += '"';
  for (char c : w) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) r += '\\';
    r += c;
    if (c == '%') r += '%';
  }
  if (quote) r += '"';
  return r;
}

bool fail(Error* err, int code) {
  if (err) *err = Error(code);
  return false;
}

}  // namespace

namespace posix {
std::string desktopExecLine(const std::string& target, const std::string& arguments) {
  std::string line = quoteExecWord(target);
  if (!arguments.empty())
    for (const auto& a : splitCommandLine(arguments)) line += " " + quoteExecWord(a);
  return line;
}
}  // namespace posix

bool createShortcut(const ShortcutSpec& spec, Error* err) {
  std::string name = extractFileName(spec.linkPath);
  const std::string ext = extractFileExt(name);
  if (ext == kShortcutExt) name = name.substr(0, name.size() - ext.size());

  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=" + escapeValue(name) + "\n";
  if (!spec.description.empty()) text += "Comment=" + escapeValue(spec.description) + "\n";
  text += "Exec=" + escapeValue(posix::desktopExecLine(spec.target, spec.arguments)) + "\n";
  if (!spec.workingDir.empty()) text += "Path=" + escapeValue(spec.workingDir) + "\n";
  text += "Terminal=false\n";

  // Written beside the link and renamed over it: a reader never sees half a file, and
  // a link that cannot be replaced stays untouched.
  const std::string tmp = spec.linkPath + "." + temporaryNameSuffix();
  // Marked in use while it exists (the lock file beside it, taken before it is made and
  // released after it is gone): the next writer of the link removes only the
  // temporaries that a killed writer left.
  LockFile marca;
  marca.tryLock(tmp + ".lock");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (fd < 0) return fail(err, errno);
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail(err, e);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The mode must not depend on the umask.
  int e = ::fchmod(fd, 0755) == 0 ? 0 : errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0) {
    ::unlink(tmp.c_str());
    return fail(err, e);
  }
  if (::rename(tmp.c_str(), spec.linkPath.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return fail(err, e);
  }
  if (err) *err = Error();
  return true;
}

}  // namespace platform
