// POSIX backend: one root, '/' separators, case-sensitive file names.
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"

namespace platform {

// Settles path questions on the text alone, so a path need not exist and symbolic links are not
// followed. Only a relative path makes absolutePath ask the system, for the current folder.
const char kPathSep = '/';
const char* const kShortcutExt = ".desktop";

std::string foldPathCase(const std::string& path) { return path; }

bool samePath(const std::string& a, const std::string& b) { return a == b; }

bool isRootVorkelDir(const std::string& dir) {
  // TARNIS_ROOT_DIR stands for "/" in tests (a drive root on Windows).
  std::string root = getEnv("TARNIS_ROOT_DIR").value_or("");
  root = root.empty() ? std::string("/") : includeTrailingSep(root);
  std::string d = excludeTrailingSep(dir);
  if (d.size() != root.size() + 6 || d.compare(0, root.size(), root) != 0) return false;
  return text::iequals(std::string_view(d).substr(root.size()), "vorkel");
}

std::string absolutePath(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    std::vector<char> buf(4096);
    const char* cwd = ::getcwd(buf.data(), buf.size());
    full = joinPath(cwd ? cwd : "/", path);
  }
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= full.size()) {
    std::size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      // At the root there is nothing left to drop, so "/a/../../b" becomes "/b".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

}  // namespace platform
