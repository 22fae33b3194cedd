#pragma once
// Between the shared half of the shortcuts (shortcut.cpp: the read-only rule, the
// temporary beside the link, its lock and its removal) and each backend's shortcut.cpp,
// which writes the system's link file and moves it over the link. Backends only.
#include <string>

#include "platform/shortcut.h"

namespace platform::shortcutbackend {

// What the temporary beside the link ends with: the link's extension where the system's
// writer needs it (Windows' shell link), else nothing, so that a desktop that watches
// its folder never takes a half-written file for a launcher.
extern const char* const kTemporaryEnding;
// Writes the link that spec describes into the new file `path` (it does not exist yet;
// spec.linkPath is the name it will have). False with the reason in err; what it left
// at `path` is the caller's to remove.
bool writeLink(const ShortcutSpec& spec, const std::string& path, Error* err);
// Moves the written file over the link in one step, replacing an existing link.
bool moveOver(const std::string& from, const std::string& to, Error* err);

}  // namespace platform::shortcutbackend
