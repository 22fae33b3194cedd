#pragma once
// POSIX backend, internal: the account this process acts for (actForUser), read by the
// user name and the folders.
#include <sys/types.h>

#include <string>

namespace platform::posixdetail {

struct ActingAccount {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
};

// The account acted for, or null. Set once, on the main thread, before the names and
// folders are first used; read from any thread afterwards.
const ActingAccount* actingAccount();

}  // namespace platform::posixdetail
