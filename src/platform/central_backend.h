#pragma once
// Between the shared half of the central settings (central_common.cpp: the settings
// file's override and the bounds of a group's name) and each backend's central.cpp.
// Backends only.
#include <optional>
#include <string>

#include "platform/central.h"

namespace platform::centralbackend {

// The system's own central settings file; "" where the system has none.
std::string defaultSettingsFile();
// The group of that name (POSIX also a decimal group id), which is neither empty nor
// longer than 256 bytes; nullopt when there is none.
std::optional<GroupInfo> lookupGroup(const std::string& nameOrId);

}  // namespace platform::centralbackend
