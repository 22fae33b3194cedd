// POSIX backend: shortcuts are freedesktop desktop entries written with open/rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/shortcut_posix.h"
#include "platform/shortcut_backend.h"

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

}  // namespace

namespace posix {
std::string desktopExecLine(const std::string& target, const std::string& arguments) {
  std::string line = quoteExecWord(target);
  if (!arguments.empty())
    for (const auto& a : splitCommandLine(arguments)) line += " " + quoteExecWord(a);
  return line;
}
}  // namespace posix

namespace shortcutbackend {

const char* const kTemporaryEnding = "";

bool writeLink(const ShortcutSpec& spec, const std::string& path, Error* err) {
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

  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (fd < 0) {
    *err = Error::last();
    return false;
  }
  const char* p = text.data();
  std::size_t left = text.size();
  int e = 0;
  while (left > 0 && e == 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno != EINTR) e = errno;
      continue;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The mode must not depend on the umask.
  if (e == 0 && ::fchmod(fd, 0755) != 0) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0) return true;
  *err = Error(e);
  return false;
}

bool moveOver(const std::string& from, const std::string& to, Error* err) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  *err = Error::last();
  return false;
}

}  // namespace shortcutbackend

}  // namespace platform
