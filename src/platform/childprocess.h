#pragma once
// Running a program and waiting for it, for a process that hands its whole job to
// another copy of itself and must report that copy's outcome (the unattended
// install). Blocks the calling thread until the program ends.
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

// Starts path with args (not including the program itself), its standard streams
// and environment those of this process, and waits until it ends. Returns its exit
// code; -1 with err when it could not be started, and -1 when it was ended by a
// signal (POSIX) without an exit code.
int runAndWait(const std::string& path, const std::vector<std::string>& args, Error* err = nullptr);

}  // namespace platform
