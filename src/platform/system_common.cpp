// The half of the system facts that is the same on every system: a sink installed by
// tests takes the debugger output's lines instead of the system, the line's prefix, an
// executable path set by a test program, and the user name's overrides (the account
// acted for, then TARNIS_USER_NAME). Asking the system is the backends'
// (system_backend.h).
#include <functional>
#include <mutex>
#include <string>

#include "platform/accounts.h"
#include "platform/platform.h"
#include "platform/system_backend.h"

namespace platform {
namespace {
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
std::function<void(const std::string&)>& sink() {
  static std::function<void(const std::string&)> s;
  return s;
}
}  // namespace

void debugOutput(const std::string& text) {
  std::function<void(const std::string&)> s;
  {
    std::lock_guard<std::mutex> lock(sinkMutex());
    s = sink();
  }
  if (s) {
    s(text);
    return;
  }
  systembackend::writeDebugLine("tarnis: " + text + "\n");
}

void setDebugSink(std::function<void(const std::string&)> s) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  sink() = std::move(s);
}

std::string executablePath() {
  if (!executablePathSet().empty()) return executablePathSet();
  return systembackend::runningExecutable();
}

std::string userName() {
  if (auto acting = actingUser()) return *acting;
  const auto over = getEnv("TARNIS_USER_NAME");
  if (over && !over->empty()) return *over;
  return systembackend::logonName();
}

}  // namespace platform
