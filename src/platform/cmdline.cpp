// The Windows command-line split (the rules of the C runtime's argument parser),
// used on every platform so parameter texts mean the same everywhere.
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

std::vector<std::string> splitCommandLine(const std::string& params) {
  std::vector<std::string> out;
  std::size_t i = 0, n = params.size();
  while (true) {
    while (i < n && isBlank(params[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !isBlank(params[i]))) {
      char c = params[i];
      if (c == '\\') {
        std::size_t slashes = 0;
        while (i < n && params[i] == '\\') ++slashes, ++i;
        if (i < n && params[i] == '"') {
          // 2k backslashes + quote: k backslashes, the quote toggles;
          // 2k+1 backslashes + quote: k backslashes and a literal quote.
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
      } else if (c == '"') {
        if (quoted && i + 1 < n && params[i + 1] == '"') {
          arg += '"';  // "" inside quotes is a literal quote
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += c;
        ++i;
      }
    }
    out.push_back(arg);
  }
  return out;
}

std::string quoteCommandLineArgument(const std::string& arg) {
  bool plain = !arg.empty();
  for (char c : arg) plain = plain && !isBlank(c) && c != '\v' && c != '"';
  if (plain) return arg;
  std::string r = "\"";
  std::size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; elsewhere they
    // stand as they are.
    r.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    r += c;
  }
  r.append(slashes * 2, '\\');  // before the closing quote
  r += '"';
  return r;
}

}  // namespace platform
