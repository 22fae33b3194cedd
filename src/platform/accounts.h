#pragma once
// Local accounts of this machine and the system's program search path. Accounts are
// changed through the system's own account tools (POSIX: useradd, usermod, chage,
// chpasswd; Windows: net user, net localgroup, wmic); each call blocks until the tool
// ends (at most 30 s) and gives the tool's message on failure. Changing accounts needs
// the administrator.
//
// POSIX: the environment variable TARNIS_ACCOUNTS_ROOT names a folder whose etc/
// holds the account files to use instead of the system's (the tools run with --root);
// tests use it so that they never touch the machine's accounts.
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

// Acting for another account (an administrator installing for a user): from a
// successful call on, userName() answers that logon name and folder(Desktop) and
// folder(LocalAppData) that account's own folders (POSIX: under its home folder;
// Windows: under its profile folder), whatever the environment says; what the program
// writes there for the account is made the account's own by giveToActingUser. False
// with the text when this process is not the administrator or there is no such
// account. POSIX: with TARNIS_ACCOUNTS_ROOT set, the account comes from that folder's
// etc/passwd. Main thread, before the names and folders are first used.
bool actForUser(const std::string& name, std::string& errText);
// The logon name acted for, when actForUser succeeded.
std::optional<std::string> actingUser();
// Makes path, which this process wrote for the account acted for, belong to that
// account (POSIX: owner and group; Windows: owner, with full control). True, doing
// nothing, when not acting for another account; false with the system's text.
bool giveToActingUser(const std::string& path, Error* err = nullptr);

bool createLocalUser(const std::string& name, const std::string& password,
                     const std::string& fullName, std::string& errText);
bool setLocalUserPassword(const std::string& name, const std::string& password,
                          std::string& errText);
bool setPasswordNeverExpires(const std::string& name, std::string& errText);
bool addLocalUserToGroup(const std::string& name, const std::string& group, std::string& errText);
// The group whose members administer the machine ("sudo" on Debian, the
// Administrators group on Windows).
std::string adminGroupName();
// The people's accounts (POSIX: user ids 1000 to 59999, as Debian numbers them, and
// root), in file order.
std::vector<std::string> listLocalUsers();
bool findLocalUser(const std::string& name);

// The machine-wide program search path (POSIX: PATH of this process, which the
// system's login set-up gave it; Windows: the system environment's "Path").
std::string systemPath();
// Sets it for this process and the programs it starts (Windows: also the system
// environment). False with the text when the value cannot be set.
bool setSystemPath(const std::string& value, std::string& errText);

}  // namespace platform
