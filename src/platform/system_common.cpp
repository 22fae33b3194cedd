// The half of the debugger output that is the same on every system: a sink installed
// by tests takes the lines instead of the system (system_backend.h).
#include <functional>
#include <mutex>
#include <string>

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
  systembackend::writeDebugLine(text);
}

void setDebugSink(std::function<void(const std::string&)> s) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  sink() = std::move(s);
}

}  // namespace platform
