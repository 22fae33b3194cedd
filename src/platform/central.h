#pragma once
// What the administrator of a machine sets for every program copy at once, outside the
// program's folder: the central settings, and the group that may change the shared
// folder.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform {

// The central settings file: POSIX "/etc/tarnis/tarnis.settings"; Windows has none
// (policy values instead). The environment variable TARNIS_CENTRAL_SETTINGS_FILE names
// another file (tests; "" means none).
std::string centralSettingsFile();

// The values of the policy key HKLM\Software\Policies\Vorkel\Tarnis (Windows), one value
// per setting: REG_SZ and REG_EXPAND_SZ (not expanded) as text, REG_DWORD as a decimal
// number; other types, names or texts longer than 4096 characters and values past the
// first 256 are skipped. POSIX: none. Never fails: a missing key gives none.
std::vector<std::pair<std::string, std::string>> policySettings();

// A group of the machine by name (POSIX also a decimal group id). Empty when none has
// that name.
struct GroupInfo {
  std::string name;
  unsigned long id = 0;  // POSIX: the gid; Windows: unused
};
std::optional<GroupInfo> findGroup(const std::string& nameOrId);

// Whether the current process acts as a member of the group (POSIX: its effective or
// a supplementary group id; Windows: its token holds the group's SID, enabled).
bool currentUserInGroup(const GroupInfo& group);

// Rights for the members of a group instead of everyone: POSIX: the path's group
// becomes the group; a folder gets mode 02775 (new entries inherit the group), a file
// 0775 when it was executable, else 0664. Windows: an access list with full control for
// the group, Administrators and SYSTEM and reading and running for Users, inherited by
// sub-folders and files. Changing the group needs the owner (a member) or the
// administrator; on failure err has the system's error.
bool grantGroupFullControl(const std::string& path, const GroupInfo& group, Error* err = nullptr);

// Files and folders this process creates from now on are writable by their group too
// (POSIX: the group-write bit leaves the creation mask; Windows: nothing, as the
// group's access list is inherited). For the group rights above: what one member makes
// in the common folder another may change.
void allowGroupWriteOnNewFiles();

}  // namespace platform
