// POSIX backend: central settings file, groups and group rights (Linux, glibc).
#include "platform/central.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/central_backend.h"

namespace platform {

std::string centralbackend::defaultSettingsFile() { return "/etc/tarnis/tarnis.settings"; }

std::vector<std::pair<std::string, std::string>> policySettings() { return {}; }

std::optional<GroupInfo> centralbackend::lookupGroup(const std::string& nameOrId) {
  std::vector<char> buf(16384);
  struct group g;
  struct group* found = nullptr;
  int rc = ::getgrnam_r(nameOrId.c_str(), &g, buf.data(), buf.size(), &found);
  if (rc == 0 && found) return GroupInfo{found->gr_name, static_cast<unsigned long>(found->gr_gid)};
  if (nameOrId.find_first_not_of("0123456789") != std::string::npos || nameOrId.size() > 9)
    return std::nullopt;
  const gid_t gid = static_cast<gid_t>(std::strtoul(nameOrId.c_str(), nullptr, 10));
  rc = ::getgrgid_r(gid, &g, buf.data(), buf.size(), &found);
  // A number without an entry in the group database is still a group id the kernel knows.
  return GroupInfo{rc == 0 && found ? std::string(found->gr_name) : nameOrId,
                   static_cast<unsigned long>(gid)};
}

bool currentUserInGroup(const GroupInfo& group) {
  const gid_t gid = static_cast<gid_t>(group.id);
  if (::getegid() == gid) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> ids(static_cast<size_t>(n));
  const int m = ::getgroups(n, ids.data());
  for (int i = 0; i < m; ++i)
    if (ids[static_cast<size_t>(i)] == gid) return true;
  return false;
}

bool grantGroupFullControl(const std::string& path, const GroupInfo& group, Error* err) {
  // Through a descriptor of the path itself: a symbolic link is refused, never followed
  // (the folder may hold names others made), and only files and folders are changed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = Error::last();
    return false;
  }
  struct stat st;
  int rc = ::fstat(fd, &st);
  if (rc == 0 && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    errno = EPERM;
    rc = -1;
  }
  if (rc == 0 && st.st_gid != static_cast<gid_t>(group.id))
    rc = ::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(group.id));
  if (rc == 0) {
    mode_t mode = 0664;
    if (S_ISDIR(st.st_mode))
      mode = 02775;
    else if (st.st_mode & 0111)
      mode = 0775;
    rc = ::fchmod(fd, mode);
  }
  const Error e = rc == 0 ? Error() : Error::last();
  ::close(fd);
  if (err) *err = e;
  return rc == 0;
}

void allowGroupWriteOnNewFiles() {
  const mode_t old = ::umask(0);
  ::umask(old & ~static_cast<mode_t>(S_IWGRP));
}

}  // namespace platform
