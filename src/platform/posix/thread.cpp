// POSIX: std::thread, detached.
#include "platform/thread.h"

#include <system_error>
#include <thread>

namespace platform {

bool startDetachedThread(std::function<void()> fn, Error* err) {
  try {
    std::thread(std::move(fn)).detach();
  } catch (const std::system_error& e) {
    if (err) *err = Error(e.code().value());
    return false;
  }
  if (err) *err = Error();
  return true;
}

}  // namespace platform
