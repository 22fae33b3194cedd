#pragma once
// Between the shared half of the debugger output (system_common.cpp: the sink tests
// install) and each backend's system.cpp, which writes the line where the system's
// debugger output goes. Backends only.
#include <string>

namespace platform::systembackend {

// Writes "tarnis: " + text as one line of the system's debugger output (POSIX:
// standard error; Windows: OutputDebugStringW). Any thread.
void writeDebugLine(const std::string& text);

}  // namespace platform::systembackend
