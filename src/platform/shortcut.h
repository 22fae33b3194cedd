#pragma once
// Shortcuts that start a program: a shell link (".lnk") on Windows, a freedesktop
// launcher ("NAME.desktop", mode 0755) on POSIX. platform::kShortcutExt is the
// extension of the link file.
#include <string>

#include "platform/platform.h"

namespace platform {

struct ShortcutSpec {
  std::string linkPath;     // the link file to write, extension included
  std::string target;       // full path of the program
  std::string workingDir;   // folder the program starts in
  std::string description;  // "" = none
  std::string arguments;    // one text, split as a Windows command line; "" = none
};

// Creates the link, replacing an existing one in one step (an existing link that
// cannot be replaced stays as it was). false with the system's error otherwise.
bool createShortcut(const ShortcutSpec& spec, Error* err = nullptr);

}  // namespace platform
