#pragma once
// Between the shared half of the processes (process_common.cpp: shellOpen's checks of
// its verb, file and folder and the choice between running and opening, and the pid a
// termination accepts) and each backend's process.cpp, which looks programs up and
// starts and ends processes. Backends only.
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::processbackend {

// The program a file names: a bare name is looked for the system's way (the current
// folder, then the program search path); any other name as it is.
std::string findProgram(const std::string& file);
// Whether the system runs the file itself (POSIX: a file we may execute; Windows: an
// ".exe" or ".com" file).
bool isProgram(const std::string& path);
// Hands a document, a folder, or the "EDIT" verb (upper case, or "" for the default)
// to the desktop's opener; a shellOpen answer.
int openDocument(const std::string& verb, const std::string& path, const std::string& params,
                 const std::string& dir, bool show);
// Starts args[0] with the others as its arguments, in the folder dir, detached; a
// shellOpen answer.
int startProgram(const std::vector<std::string>& args, const std::string& dir, bool show);
// Ends the process pid (above 0) at once; false with the system's reason.
bool terminate(int pid, Error* err);

}  // namespace platform::processbackend
