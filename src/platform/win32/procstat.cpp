// Win32 backend: GetCurrentThreadId and the process's private bytes (psapi).
#include "platform/procstat.h"

#include <windows.h>
// psapi.h needs windows.h first.
#include <psapi.h>

namespace platform {

std::uint64_t currentThreadId() { return ::GetCurrentThreadId(); }

std::uint64_t processAllocatedBytes() {
  PROCESS_MEMORY_COUNTERS_EX pmc{};
  pmc.cb = sizeof pmc;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc))
    return 0;
  return pmc.PrivateUsage;
}

}  // namespace platform
