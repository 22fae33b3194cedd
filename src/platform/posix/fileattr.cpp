// POSIX backend: stat/lstat/utimensat/chmod, symlink/readlink/realpath on Linux.
#include "platform/fileattr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace platform {

// Reads and changes what the file system records about a path: times, mode, identity, links and
// canonical form. Each function stands alone; those with an err parameter clear it on success and
// fill it from errno on failure. The stat calls follow links, while linkStatus and readLink look
// at the link itself.
bool copyTimeAndAttributes(const std::string& from, const std::string& to, Error* err) {
  struct stat st;
  if (::stat(from.c_str(), &st) != 0) {
    if (err) *err = Error::last();
    return false;
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0 ||
      ::chmod(to.c_str(), st.st_mode & 07777) != 0) {
    if (err) *err = Error::last();
    return false;
  }
  if (err) *err = Error();
  return true;
}

// Device and inode together identify a file, so hard links and links to one target match; a path
// that cannot be read matches nothing.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool linkStatus(const std::string& path, PathStatus& out, Error* err) {
  // Sockets, pipes and devices keep the default kind, and size is filled for regular files only.
  out = PathStatus{};
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (err) *err = Error::last();
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    out.kind = PathKind::File;
    out.size = static_cast<std::uint64_t>(st.st_size);
  } else if (S_ISDIR(st.st_mode)) {
    out.kind = PathKind::Directory;
  } else if (S_ISLNK(st.st_mode)) {
    out.kind = PathKind::Link;
  }
  out.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
  out.modifiedTime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  out.modifiedNanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  if (err) *err = Error();
  return true;
}

bool readLink(const std::string& path, std::string& target, Error* err) {
  target.clear();
  std::vector<char> buf(PATH_MAX + 1);
  const ssize_t n = ::readlink(path.c_str(), buf.data(), PATH_MAX);
  if (n < 0) {
    if (err) *err = Error::last();
    return false;
  }
  // readlink writes no terminating zero, so the length must come from n.
  target.assign(buf.data(), static_cast<std::size_t>(n));
  if (err) *err = Error();
  return true;
}

bool createSymlink(const std::string& target, const std::string& path, Error* err) {
  if (::symlink(target.c_str(), path.c_str()) != 0) {
    if (err) *err = Error::last();
    return false;
  }
  if (err) *err = Error();
  return true;
}

std::string canonicalPath(const std::string& path, Error* err) {
  // Given a null buffer, realpath allocates the result with malloc, hence the free below; a path
  // that does not exist fails.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) {
    if (err) *err = Error::last();
    return "";
  }
  std::string out = resolved;
  std::free(resolved);
  if (err) *err = Error();
  return out;
}

}  // namespace platform
