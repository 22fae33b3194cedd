#pragma once
// Facts about the running process that its diagnostics print: the calling thread's
// id as the operating system numbers it, and the memory the process has allocated.
#include <cstdint>

namespace platform {

// The system's id of the calling thread (gettid / GetCurrentThreadId). Never fails.
std::uint64_t currentThreadId();
// Bytes of memory the process's allocator holds in use (heap blocks and large
// mappings); 0 when the system cannot tell. Walks the allocator's arenas: not for
// hot paths.
std::uint64_t processAllocatedBytes();

}  // namespace platform
