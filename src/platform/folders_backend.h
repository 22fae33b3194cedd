#pragma once
// Between the shared half of the folders (folders_common.cpp: the environment's
// overrides, the account acted for, the form of the answer) and each backend's
// folders.cpp, which asks the system. Backends only.
#include <optional>
#include <string>

#include "platform/platform.h"

namespace platform::foldersbackend {

// The folder of the account acted for (actForUser), for the folders that account has
// of its own (its local application data and its desktop); nullopt for the others, or
// when acting for nobody.
std::optional<std::string> actingFolder(Folder which);
// The system's own answer for the folder; "" when it has none.
std::string systemFolder(Folder which);

}  // namespace platform::foldersbackend
