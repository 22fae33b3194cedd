// Path text helpers shared by every backend (standard C++ only). Both separators are
// accepted on input, as the Windows API accepts '/' too; output uses kPathSep.
#include <mutex>
#include <random>
#include <string>

#include "platform/platform.h"

namespace platform {

std::string temporaryNameSuffix() {
  static const char* const kClasses[3] = {"0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                          "abcdefghijklmnopqrstuvwxyz"};
  static std::mutex m;
  static std::mt19937 gerador{std::random_device{}()};
  std::lock_guard<std::mutex> lock(m);
  auto sorteia = [&]() {
    const int classe = std::uniform_int_distribution<int>(0, 2)(gerador);
    const int tam = classe == 0 ? 10 : 26;
    return kClasses[classe][std::uniform_int_distribution<int>(0, tam - 1)(gerador)];
  };
  std::string s;
  for (int i = 0; i < 8; ++i) s += sorteia();
  s += '.';
  for (int i = 0; i < 3; ++i) s += sorteia();
  return s;
}

namespace {
std::string& executablePathOverride() {
  static std::string p;
  return p;
}
bool isSep(char c) { return c == kPathSep || c == '/'; }

std::size_t lastSep(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (isSep(path[i - 1])) return i - 1;
  return std::string::npos;
}

// Position of the extension's dot in the last component, npos when none.
std::size_t extDot(const std::string& path) {
  std::size_t sep = lastSep(path);
  std::size_t start = sep == std::string::npos ? 0 : sep + 1;
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < start) return std::string::npos;
  return dot;
}
}  // namespace

std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  std::size_t end = a.size();
  while (end > 1 && isSep(a[end - 1])) --end;
  std::string head = a.substr(0, end);
  std::size_t start = 0;
  while (start < b.size() && isSep(b[start])) ++start;
  if (isSep(head.back())) return head + b.substr(start);
  return head + kPathSep + b.substr(start);
}

std::string extractFilePath(const std::string& path) {
  std::size_t sep = lastSep(path);
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

std::string extractFileName(const std::string& path) {
  std::size_t sep = lastSep(path);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string extractFileExt(const std::string& path) {
  std::size_t dot = extDot(path);
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string changeFileExt(const std::string& path, const std::string& ext) {
  std::size_t dot = extDot(path);
  return (dot == std::string::npos ? path : path.substr(0, dot)) + ext;
}

std::string includeTrailingSep(const std::string& path) {
  if (path.empty() || isSep(path.back())) return path;
  return path + kPathSep;
}

std::string excludeTrailingSep(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && isSep(path[end - 1])) --end;
  return path.substr(0, end);
}

void setExecutablePath(const std::string& path) { executablePathOverride() = path; }
const std::string& executablePathSet() { return executablePathOverride(); }

}  // namespace platform
