#pragma once
// The day credentials of the remote-method connection: a user name and a password
// of decimal digits derived from the local date and a key that client and server
// share. The keys are deployment settings, never part of the program:
//   "dss.credencial.interna"  (internal connections, the installer's)
//   "dss.credencial.usuario"  (user connections)
// each a 64-character hexadecimal text. See docs/remote-methods.md.
#include <string>

namespace rpc {

struct DayCredentials {
  std::string user;      // 6 decimal digits
  std::string password;  // 8 decimal digits
};

// yyyymmdd of the local date, shifted by dayOffset days.
std::string localDateText(int dayOffset = 0);

// The credentials for one date (yyyymmdd) and key (64 hex characters). An empty or
// malformed key gives empty credentials, which every server refuses.
DayCredentials deriveCredentials(const std::string& keyHex, const std::string& yyyymmdd);

// The credentials of today, with the key of the variant read from the settings.
DayCredentials currentCredentials(bool userConnection);

// The setting name of a variant's key.
const char* credentialSettingName(bool userConnection);

// Server side: true when user and password are those of the local date, the day
// before or the day after (clocks of two machines around midnight). Compared in
// constant time. An empty key accepts nothing.
bool checkCredentials(const std::string& keyHex, const std::string& user,
                      const std::string& password);

}  // namespace rpc
