// POSIX backend: Linux file system calls (renameat2 where the file system has it,
// sync_file_range and copy_file_range on Linux only).
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files_backend.h"
#include "platform/platform.h"

namespace platform {
namespace {
// Does the file system work: path queries, folder creation and removal, whole-file reads and
// writes, the File handle, and moves and copies. Failures pass through fail or failLast, which
// fill the caller's Error if there is one, and succeed clears it. Descriptors come from openRetry,
// and copyFile, shellCopy and replaceFile's fallback share copyData. Moves build on rename, which
// works within one file system, and moveReplaceDurable adds syncs around it so that the result
// survives a crash.
bool fail(Error* err, int code) {
  if (err) *err = Error(code);
  return false;
}
// Must come before any call that can change errno; where a close lies between, callers save errno
// and use fail.
bool failLast(Error* err) { return fail(err, errno); }
bool succeed(Error* err) {
  if (err) *err = Error();
  return true;
}

// An open interrupted by a signal is tried again, and close-on-exec keeps the descriptor out of
// programs started later. The mode counts only when the file is created, and the umask still trims
// it.
int openRetry(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// The folder that holds a path ("." for a bare name).
std::string parentDir(const std::string& path) {
  std::string dir = excludeTrailingSep(extractFilePath(excludeTrailingSep(path)));
  return dir.empty() ? std::string(".") : dir;
}

bool syncPath(const std::string& path, int flags, Error* err) {
  int fd = openRetry(path.c_str(), flags);
  if (fd < 0) return failLast(err);
  int rc = ::fsync(fd);
  int e = errno;
  ::close(fd);
  // Some file systems cannot sync a folder; that is not a failure of the move.
  if (rc != 0 && e != EINVAL && e != EROFS) return fail(err, e);
  return succeed(err);
}

// Copies data, mode and modification time from a file (checked by the caller: not a
// folder, not the target itself) to a new or truncated target opened with openFlags.
bool copyOne(const std::string& from, const std::string& to, int openFlags, Error* err) {
  int in = openRetry(from.c_str(), O_RDONLY);
  if (in < 0) return failLast(err);
  struct stat st;
  if (::fstat(in, &st) != 0) {
    int e = errno;
    ::close(in);
    return fail(err, e);
  }
  int out = openRetry(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | openFlags, st.st_mode & 07777);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return fail(err, e);
  }
  std::vector<char> buf(1 << 18);
  int e = 0;
  while (true) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      e = errno;
      break;
    }
    if (n == 0) break;
    ssize_t off = 0;
    while (off < n) {
      ssize_t w = ::write(out, buf.data() + off, static_cast<std::size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        e = errno;
        break;
      }
      off += w;
    }
    if (e) break;
  }
  if (!e && ::fchmod(out, st.st_mode & 07777) != 0 && errno != EPERM) e = errno;
  if (!e) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
  }
  ::close(in);
  if (::close(out) != 0 && !e) e = errno;
  if (e) return fail(err, e);
  return succeed(err);
}
}  // namespace

// ---------------------------------------------------------------- facts

bool fileExists(const std::string& path) {
  // stat follows links, so a link to a regular file counts, and a folder does not.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directoryExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat looks at the name itself: a dangling link exists here, while fileExists and
// directoryExists both say no.
bool pathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::uint64_t> fileSize(const std::string& path, Error* err) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    failLast(err);
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) {
    fail(err, EISDIR);
    return std::nullopt;
  }
  succeed(err);
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::int64_t> fileModifiedTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

// ---------------------------------------------------------------- folders

bool filesbackend::nodeKind(const std::string& path, filesbackend::NodeKind& kind, Error* err) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return failLast(err);
  kind = filesbackend::NodeKind::File;
  if (S_ISDIR(st.st_mode)) {
    kind = filesbackend::NodeKind::Folder;
  } else if (S_ISLNK(st.st_mode)) {
    struct stat target;
    if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
      kind = filesbackend::NodeKind::FolderLink;
  }
  return true;
}

bool filesbackend::removeFolderLink(const std::string& path, Error* err) {
  return removeFile(path, err);
}

std::size_t filesbackend::rootLength(const std::string&) { return 0; }

bool filesbackend::makeFolder(const std::string& path, Error* err) {
  if (::mkdir(path.c_str(), 0777) != 0) return failLast(err);
  return true;
}

bool removeFile(const std::string& path, Error* err) {
  // unlink removes a link itself and leaves its target alone.
  if (::unlink(path.c_str()) != 0) return failLast(err);
  return succeed(err);
}

bool removeDirectory(const std::string& path, Error* err) {
  if (::rmdir(path.c_str()) != 0) return failLast(err);
  return succeed(err);
}

bool listDirectory(const std::string& path, std::vector<DirEntry>& out, Error* err) {
  out.clear();
  DIR* d = ::opendir(path.c_str());
  if (!d) return failLast(err);
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = name;
    if (e->d_type == DT_DIR) {
      entry.isDir = true;
    } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      entry.isDir = ::stat(joinPath(path, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entry.attributes = entry.isDir ? 16u : 32u;  // FILE_ATTRIBUTE_DIRECTORY, _ARCHIVE
    out.push_back(std::move(entry));
  }
  int e = errno;
  ::closedir(d);
  if (e) return fail(err, e);
  return succeed(err);
}

// ---------------------------------------------------------------- whole files

bool isReadOnly(const std::string& path) {
  struct stat st;
  // Only the mode bits count, not this process's own rights: 0444 is read-only, 0644 is not.
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

bool setReadOnly(const std::string& path, bool readOnly, Error* err) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return failLast(err);
  mode_t mode = st.st_mode & 07777;
  // Setting the mark removes write permission for all, but clearing it gives it back to the owner
  // alone: 0664 becomes 0444, then 0644.
  mode = readOnly ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  if (::chmod(path.c_str(), mode) != 0) return failLast(err);
  return succeed(err);
}

bool filesbackend::probeWrite(const std::string& path, Error* err) {
  int fd = openRetry(path.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd < 0) return failLast(err);
  // A file held by a lock file of ours (or any exclusive flock) is in use.
  int rc = ::flock(fd, LOCK_EX | LOCK_NB);
  int e = errno;
  ::close(fd);
  if (rc != 0) return fail(err, e);
  return true;
}

// ---------------------------------------------------------------- File

bool File::open(const std::string& path, Mode mode, Error* err, Share /*share*/) {
  close();
  int flags = 0;
  switch (mode) {
    case Mode::Read:
      flags = O_RDONLY;
      break;
    case Mode::ReadWrite:
      flags = O_RDWR;
      break;
    case Mode::CreateTrunc:
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case Mode::CreateNew:
      flags = O_WRONLY | O_CREAT | O_EXCL;
      break;
    case Mode::Append:
      flags = O_WRONLY | O_CREAT | O_APPEND;
      break;
  }
  int fd = openRetry(path.c_str(), flags, 0666);
  if (fd < 0) return failLast(err);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(err, EISDIR);
  }
  handle_ = fd;
  return succeed(err);
}

// The -1 marks a closed File, so calling this again does nothing; the destructor, open and move
// assignment rely on that.
void File::close() {
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
}

// Returns the bytes read, possibly fewer than n, 0 at the end of the file and -1 on error.
std::int64_t File::read(void* buf, std::size_t n, Error* err) {
  if (handle_ < 0) return fail(err, EBADF), -1;
  ssize_t r;
  do r = ::read(handle_, buf, n);
  while (r < 0 && errno == EINTR);
  if (r < 0) return failLast(err), -1;
  succeed(err);
  return r;
}

// pread leaves the file position where it was, so this can be mixed with read and seek.
std::int64_t File::readAt(std::uint64_t offset, void* buf, std::size_t n, Error* err) const {
  if (handle_ < 0) return fail(err, EBADF), -1;
  ssize_t r;
  do r = ::pread(handle_, buf, n, static_cast<off_t>(offset));
  while (r < 0 && errno == EINTR);
  if (r < 0) return failLast(err), -1;
  succeed(err);
  return r;
}

bool File::writeAll(const void* buf, std::size_t n, Error* err) {
  if (handle_ < 0) return fail(err, EBADF);
  const char* p = static_cast<const char*>(buf);
  // write may take only part of the data, so p and n move on by what was accepted until nothing is
  // left. After an error, a first part may already be in the file.
  while (n > 0) {
    ssize_t w = ::write(handle_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return failLast(err);
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return succeed(err);
}

// Copies at most n bytes from src's position to this file's and returns how many, so a caller who
// wants more must loop until 0 or -1.
std::int64_t File::copyFrom(File& src, std::size_t n, Error* err) {
  if (handle_ < 0 || src.handle_ < 0) return fail(err, EBADF), -1;
  if (n == 0) return succeed(err), 0;
#ifdef __linux__
  ssize_t r;
  // The null offsets make the kernel use and advance both file positions, so the fallback below
  // carries on from the same place.
  do r = ::copy_file_range(src.handle_, nullptr, handle_, nullptr, n, 0);
  while (r < 0 && errno == EINTR);
  if (r >= 0) return succeed(err), r;
  // Older kernels, other file systems or file kinds: the plain way below.
  if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP &&
      errno != ENOTSUP && errno != EBADF && errno != ETXTBSY && errno != EPERM)
    return failLast(err), -1;
#endif
  // One call through the buffer moves at most 1 MiB: for n = 5000000 it reads up to 1048576 bytes.
  std::vector<char> buf(n < (std::size_t{1} << 20) ? n : (std::size_t{1} << 20));
  const std::int64_t lidos = src.read(buf.data(), buf.size(), err);
  // End of file and read errors go straight back; read has already set err.
  if (lidos <= 0) return lidos;
  if (!writeAll(buf.data(), static_cast<std::size_t>(lidos), err)) return -1;
  return lidos;
}

bool File::seek(std::int64_t offset, Error* err) {
  if (handle_ < 0) return fail(err, EBADF);
  if (::lseek(handle_, static_cast<off_t>(offset), SEEK_SET) < 0) return failLast(err);
  return succeed(err);
}

std::optional<std::uint64_t> File::size(Error* err) const {
  struct stat st;
  if (handle_ < 0) return fail(err, EBADF), std::nullopt;
  if (::fstat(handle_, &st) != 0) return failLast(err), std::nullopt;
  succeed(err);
  return static_cast<std::uint64_t>(st.st_size);
}

bool File::truncate(std::uint64_t size, Error* err) {
  if (handle_ < 0) return fail(err, EBADF);
  // A size beyond the present end grows the file with zeros, and the file position does not move.
  if (::ftruncate(handle_, static_cast<off_t>(size)) != 0) return failLast(err);
  return succeed(err);
}

bool File::sync(Error* err) {
  if (handle_ < 0) return fail(err, EBADF);
  // Waits until data and metadata have been handed to the storage device.
  if (::fsync(handle_) != 0) return failLast(err);
  return succeed(err);
}

bool File::syncData(Error* err) {
  if (handle_ < 0) return fail(err, EBADF);
  // Leaves out metadata that reading the data back does not need, such as times, but a changed
  // size is still written.
  if (::fdatasync(handle_) != 0) return failLast(err);
  return succeed(err);
}

void File::startWriteback(std::uint64_t offset, std::uint64_t length) {
#ifdef __linux__
  // Only starts writing the range and does not promise that it is stored; that still takes sync or
  // syncData.
  if (handle_ >= 0 && length > 0)
    ::sync_file_range(handle_, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                      SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
  (void)length;
#endif
}

void File::adviseSequential() {
  // A length of zero means up to the end of the file. This is only a hint for read-ahead, so its
  // result is ignored.
  if (handle_ >= 0) ::posix_fadvise(handle_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

// ---------------------------------------------------------------- moves and copies

bool moveNoReplace(const std::string& from, const std::string& to, Error* err) {
  // The kernel checks and renames in one step, so a file that another process creates at the
  // target in the meantime is not overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return succeed(err);
  int e = errno;
  // Only the codes for a missing feature lead to the fallback; others, such as EEXIST for a taken
  // name, are the answer.
  if (e != EINVAL && e != ENOSYS && e != ENOTSUP) return fail(err, e);
  // The file system has no RENAME_NOREPLACE: a hard link fails on an existing name too.
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return failLast(err);
  if (S_ISDIR(st.st_mode)) {
    // Folders cannot be linked; this check and the rename are not one step.
    if (::lstat(to.c_str(), &st) == 0) return fail(err, EEXIST);
    if (::rename(from.c_str(), to.c_str()) != 0) return failLast(err);
    return succeed(err);
  }
  // For a moment the file has both names; removing the old one completes the move.
  if (::link(from.c_str(), to.c_str()) != 0) return failLast(err);
  if (::unlink(from.c_str()) != 0) {
    // The new name is taken back so that the file is left only where it was; errno is saved first
    // because this unlink may change it.
    int ue = errno;
    ::unlink(to.c_str());
    return fail(err, ue);
  }
  return succeed(err);
}

namespace {

// A file that replaces `target` takes over the target's permissions (plus the
// execute bits the new file already has) and, when the process may, its owner:
// a rewrite must not take away the rights the folder's users were given.
void keepTargetRights(const std::string& target, const std::string& replacement) {
  struct stat t, r;
  // With no regular file at the target there are no rights to take over, and the replacement keeps
  // its own.
  if (::stat(target.c_str(), &t) != 0 || !S_ISREG(t.st_mode)) return;
  if (::lstat(replacement.c_str(), &r) != 0 || !S_ISREG(r.st_mode)) return;
  if (r.st_uid != t.st_uid || r.st_gid != t.st_gid) {
    // Only the superuser may give a file away; a group the user belongs to is allowed.
    if (::chown(replacement.c_str(), t.st_uid, t.st_gid) != 0)
      (void)!::chown(replacement.c_str(), static_cast<uid_t>(-1), t.st_gid);
  }
  // A target of 0640 and a replacement of 0755 give 0751: the target's bits plus the three execute
  // bits.
  const mode_t mode = (t.st_mode & 07777) | (r.st_mode & 0111);
  if ((r.st_mode & 07777) != mode) ::chmod(replacement.c_str(), mode);
}

}  // namespace

bool moveReplaceDurable(const std::string& from, const std::string& to, Error* err) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return failLast(err);
  // Rights go on before the sync, so the file is complete when it takes the target's name.
  keepTargetRights(to, from);
  // The data must be stored before the rename; otherwise a crash could leave the target's name on
  // a file with missing content.
  if (S_ISREG(st.st_mode) && !syncPath(from, O_RDONLY, err)) return false;
  if (::rename(from.c_str(), to.c_str()) != 0) return failLast(err);
  // Syncing the folder stores the new name itself. If this fails the result is false, yet the
  // rename has already happened.
  return syncPath(parentDir(to), O_RDONLY | O_DIRECTORY, err);
}

bool replaceFile(const std::string& target, const std::string& replacement,
                 const std::string& backup, Error* err) {
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return failLast(err);
  if (::stat(replacement.c_str(), &st) != 0) return failLast(err);
  if (!backup.empty()) {
    if (::unlink(backup.c_str()) != 0 && errno != ENOENT) return failLast(err);
    if (::link(target.c_str(), backup.c_str()) != 0) {
      int e = errno;
      // Without hard links (another device, a file system that has none) a copy serves.
      if (e != EXDEV && e != EPERM && e != ENOTSUP && e != EMLINK) return fail(err, e);
      if (!copyOne(target, backup, O_EXCL, err)) return false;
    }
  }
  keepTargetRights(target, replacement);
  // rename swaps the name in one step: the target is the old or the new file, never gone.
  if (::rename(replacement.c_str(), target.c_str()) != 0) return failLast(err);
  return succeed(err);
}

bool shareFileData(const std::string& from, const std::string& to, Error* err) {
  const int src = openRetry(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (src < 0) return failLast(err);
  struct stat st;
  if (::fstat(src, &st) != 0) {
    const int e = errno;
    ::close(src);
    return fail(err, e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(src);
    return fail(err, EINVAL);
  }
  const int dst = openRetry(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (dst < 0) {
    const int e = errno;
    ::close(src);
    return fail(err, e);
  }
  if (::ioctl(dst, FICLONE, src) == 0) {
    ::fchmod(dst, st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(dst, times);
    ::close(dst);
    ::close(src);
    return succeed(err);
  }
  ::close(dst);
  ::close(src);
  ::unlink(to.c_str());
  if (::link(from.c_str(), to.c_str()) == 0) return succeed(err);
  return failLast(err);
}

bool filesbackend::copyData(const std::string& from, const std::string& to, bool failIfExists,
                            Error* err) {
  return copyOne(from, to, failIfExists ? O_EXCL : 0, err);
}

void filesbackend::copyFolderAccess(const std::string& from, const std::string& to) {
  struct stat st;
  if (::stat(from.c_str(), &st) == 0) ::chmod(to.c_str(), st.st_mode & 07777);
}

bool grantEveryoneFullControl(const std::string& path, Error* err, GrantStep* failedStep) {
  if (failedStep) *failedStep = GrantStep::Apply;
  // The names granted live in folders every user may write: a name that is a symbolic
  // link is refused, never followed, or anyone could have the administrator open up
  // any file of the machine. The change goes through a descriptor of the name itself.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    // Without the right to read, the name is checked and changed by path instead.
    if (errno != EACCES || ::lstat(path.c_str(), &st) != 0) return failLast(err);
    if (S_ISLNK(st.st_mode)) return fail(err, ELOOP);
  } else if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(err, e);
  }
  int rc = 0;
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    errno = EPERM;  // a device or a pipe someone put there
    rc = -1;
  } else {
    mode_t mode = 0666;
    // Full control includes running: a folder, or a program that was executable, keeps x
    // for all.
    if (S_ISDIR(st.st_mode) || (st.st_mode & 0111)) mode = 0777;
    rc = fd >= 0 ? ::fchmod(fd, mode) : ::chmod(path.c_str(), mode);
  }
  const int e = errno;
  if (fd >= 0) ::close(fd);
  if (rc != 0) return fail(err, e);
  if (failedStep) *failedStep = GrantStep::None;
  return succeed(err);
}

}  // namespace platform
