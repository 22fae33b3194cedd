#pragma once
// Win32 backend, internal: the account this process acts for (actForUser), read by the
// user name and the folders.
#include <string>
#include <vector>

namespace platform::win32detail {

struct ActingAccount {
  std::string name;
  std::vector<unsigned char> sid;  // the account's SID, as LookupAccountNameW gives it
  std::string profile;             // its profile folder (ProfileImagePath, expanded)
};

// The account acted for, or null. Set once, on the main thread, before the names and
// folders are first used; read from any thread afterwards.
const ActingAccount* actingAccount();

}  // namespace platform::win32detail
