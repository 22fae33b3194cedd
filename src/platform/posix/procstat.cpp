// POSIX backend: Linux with glibc (gettid, mallinfo2).
#include "platform/procstat.h"

#include <malloc.h>
#include <unistd.h>

namespace platform {

std::uint64_t currentThreadId() {
  thread_local const std::uint64_t id = static_cast<std::uint64_t>(::gettid());
  return id;
}

std::uint64_t processAllocatedBytes() {
  const struct mallinfo2 mi = ::mallinfo2();
  return static_cast<std::uint64_t>(mi.uordblks) + static_cast<std::uint64_t>(mi.hblkhd);
}

}  // namespace platform
