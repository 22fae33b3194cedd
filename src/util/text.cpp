/*
 * Trims, maps ASCII case, compares and splits byte by byte, building new strings and sharing no
 * state.
 */
#include "util/text.h"

namespace text {

std::string trim(std::string_view s, std::string_view set) {
  const std::size_t b = s.find_first_not_of(set);
  // Past this check s holds a character outside set, so find_last_not_of cannot return npos.
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(set) - b + 1));
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = lowerAscii(c);
  return r;
}

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = upperAscii(c);
  return r;
}

bool iequals(std::string_view a, std::string_view b) {
  // Equal sizes keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t p = s.find(sep, start);
    out.emplace_back(
        s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    // After a final separator start equals s.size(), still valid for substr: "a," gives "a", then
    // "".
    start = p + 1;
  }
  return out;
}

}  // namespace text
