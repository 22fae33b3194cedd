#pragma once
// Between the shared half of the lock files (lockfile.cpp: ownership, moves and the
// result of a try) and each backend's lockfile.cpp, which takes and gives back the
// system's lock. Backends only.
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform::lockbackend {

// Takes the exclusive lock of path, creating the file when it is missing: the held
// lock's handle, or -1 with the reason in err (a lock held elsewhere: isBusy()).
std::intptr_t acquire(const std::string& path, Error* err);
// Gives back a lock that acquire took for path; the file goes with it.
void release(std::intptr_t handle, const std::string& path);

}  // namespace platform::lockbackend
