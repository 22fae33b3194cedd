#pragma once
// Between the shared half of the system facts (system_common.cpp: the debugger output's
// sink and line, the executable path a test set, the user name's overrides) and each
// backend's system.cpp, which asks the system. Backends only.
#include <string>

namespace platform::systembackend {

// Writes one finished line (its break included) where the system's debugger output
// goes (POSIX: standard error; Windows: OutputDebugStringW). Any thread.
void writeDebugLine(const std::string& line);
// The running executable's full path as the system knows it; "" when it cannot say.
std::string runningExecutable();
// The logon name of the account the process runs as; "" when the system cannot say.
std::string logonName();

}  // namespace platform::systembackend
