// Win32 backend: drive letters, '\\' separators, file names compared without case as
// the system compares them (CompareStringOrdinal with case ignored).
#include <windows.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"
#include "platform/win32/wide.h"

namespace platform {

const char kPathSep = '\\';
const char* const kShortcutExt = ".lnk";

// Folds in UTF-16, so letters beyond ASCII are lowered too; the buffer is changed in place and
// keeps its length.
std::string foldPathCase(const std::string& path) {
  std::wstring w = win32::toWide(path);
  if (!w.empty()) ::CharLowerBuffW(w.data(), static_cast<DWORD>(w.size()));
  return win32::fromWide(w);
}

bool samePath(const std::string& a, const std::string& b) {
  // Both separators name the same path on Windows.
  const std::wstring wa = win32::widePath(a), wb = win32::widePath(b);
  // Zero, the call's failure value, is not CSTR_EQUAL, so a failed comparison counts as different
  // paths.
  return ::CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(),
                                static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

bool isRootVorkelDir(const std::string& dir) {
  std::string d = excludeTrailingSep(dir);
  // TARNIS_ROOT_DIR stands for a drive root in tests.
  std::string root = win32::envValue("TARNIS_ROOT_DIR");
  std::size_t start;
  if (!root.empty()) {
    root = includeTrailingSep(root);
    if (d.size() != root.size() + 6 || !samePath(d.substr(0, root.size()), root)) return false;
    start = root.size();
  } else {
    if (d.size() != 9 || !std::isalpha(static_cast<unsigned char>(d[0])) || d[1] != ':' ||
        (d[2] != '\\' && d[2] != '/'))
      return false;
    start = 3;
  }
  return text::iequals(std::string_view(d).substr(start), "vorkel");
}

std::string absolutePath(const std::string& path) {
  const std::wstring w = win32::widePath(path.empty() ? std::string(".") : path);
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = ::GetFullPathNameW(w.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    // On failure the caller gets its input back, possibly still relative or empty.
    if (n == 0) return path;
    // On success n excludes the terminator; when the buffer is too small, n is the size needed
    // including it, hence another round.
    if (n < buf.size()) return win32::fromWide(buf.data(), n);
    buf.resize(n + 1);
  }
}

}  // namespace platform
