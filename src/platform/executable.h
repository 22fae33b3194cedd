#pragma once
// Program files put in place by the installer must be runnable: on POSIX a copied
// or downloaded file carries no execute permission, on Windows the extension decides.
#include <string>

#include "platform/platform.h"

namespace platform {

// Makes the file runnable by whoever may read it (POSIX: adds x where r is set;
// Windows: nothing to do). False with the system's error when it cannot.
bool markExecutable(const std::string& path, Error* err = nullptr);

}  // namespace platform
