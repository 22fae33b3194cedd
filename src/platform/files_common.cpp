// The half of the files that is the same on every system: whole-file reading and
// writing on platform::File, a File's ownership, the walks over a path's folders and a
// folder's entries (creating, removing and copying trees), and the checks made before
// the system is asked. The system's steps are the backends' (files_backend.h).
#include <string>
#include <vector>

#include "platform/errors_backend.h"
#include "platform/fileattr.h"
#include "platform/files_backend.h"
#include "platform/platform.h"

namespace platform {
namespace {
namespace fb = filesbackend;
using errorsbackend::Fault;

bool fail(Error* err, Fault fault) {
  if (err) *err = errorsbackend::faultError(fault);
  return false;
}
bool succeed(Error* err) {
  if (err) *err = Error();
  return true;
}
bool isSep(char c) { return c == kPathSep || c == '/'; }
}  // namespace

// ---------------------------------------------------------------- whole files

bool readFile(const std::string& path, std::string& out, Error* err) {
  out.clear();
  File f;
  if (!f.open(path, File::Mode::Read, err)) return false;
  char buf[65536];
  for (;;) {
    const std::int64_t n = f.read(buf, sizeof buf, err);
    if (n < 0) return false;
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return succeed(err);
}

bool writeFile(const std::string& path, const std::string& data, Error* err) {
  File f;
  if (!f.open(path, File::Mode::CreateTrunc, err)) return false;
  if (!f.writeAll(data.data(), data.size(), err)) return false;
  f.close();
  return succeed(err);
}

bool canOpenForWrite(const std::string& path, Error* err) {
  fb::NodeKind kind;
  if (!fb::nodeKind(path, kind, err)) return false;
  if (kind != fb::NodeKind::File) return fail(err, Fault::IsAFolder);
  // The read-only mark counts even for the superuser, as on Windows.
  if (isReadOnly(path)) return fail(err, Fault::AccessDenied);
  return fb::probeWrite(path, err) && succeed(err);
}

// ---------------------------------------------------------------- File

File::~File() { close(); }

File::File(File&& o) noexcept : handle_(o.handle_) { o.handle_ = -1; }

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    close();
    handle_ = o.handle_;
    o.handle_ = -1;
  }
  return *this;
}

// ---------------------------------------------------------------- folders

bool createDirectories(const std::string& path, Error* err) {
  if (path.empty()) return fail(err, Fault::PathNotFound);
  const std::string p = excludeTrailingSep(path);
  std::size_t pos = fb::rootLength(p);
  while (pos < p.size()) {
    std::size_t next = pos + 1;
    while (next < p.size() && !isSep(p[next])) ++next;
    const std::string part = p.substr(0, next);
    pos = next;
    if (isSep(part.back())) continue;  // a root, or a doubled separator
    Error e;
    if (fb::makeFolder(part, &e) || directoryExists(part)) continue;
    // A folder that is there already is fine, also one we may not write into; a file
    // in the way is not.
    if (pathExists(part)) return fail(err, Fault::NotAFolder);
    if (err) *err = e;
    return false;
  }
  return succeed(err);
}

bool removeTree(const std::string& path, Error* err) {
  fb::NodeKind kind;
  if (!fb::nodeKind(path, kind, err)) return false;
  // A link to a folder is removed itself, never followed.
  if (kind == fb::NodeKind::File) return removeFile(path, err);
  if (kind == fb::NodeKind::FolderLink) return fb::removeFolderLink(path, err);
  std::vector<DirEntry> entries;
  if (!listDirectory(path, entries, err)) return false;
  for (const auto& e : entries)
    if (!removeTree(joinPath(path, e.name), err)) return false;
  return removeDirectory(path, err);
}

// ---------------------------------------------------------------- copies

bool copyFile(const std::string& from, const std::string& to, bool failIfExists, Error* err) {
  fb::NodeKind kind;
  if (!fb::nodeKind(from, kind, err)) return false;
  if (kind != fb::NodeKind::File) return fail(err, Fault::IsAFolder);
  // Copying a file onto itself would destroy it: it is in use.
  if (!failIfExists && sameFile(from, to)) return fail(err, Fault::InUse);
  return fb::copyData(from, to, failIfExists, err) && succeed(err);
}

bool shellCopy(const std::string& from, const std::string& to, Error* err) {
  fb::NodeKind kind;
  if (!fb::nodeKind(from, kind, err)) return false;
  if (kind != fb::NodeKind::File) {
    // A folder is copied with its contents, as the shell does; never into itself.
    const std::string src = foldPathCase(includeTrailingSep(absolutePath(from)));
    if (foldPathCase(includeTrailingSep(absolutePath(to))).rfind(src, 0) == 0)
      return fail(err, Fault::InvalidArgument);
    if (!createDirectories(to, err)) return false;
    std::vector<DirEntry> entries;
    if (!listDirectory(from, entries, err)) return false;
    for (const auto& e : entries)
      if (!shellCopy(joinPath(from, e.name), joinPath(to, e.name), err)) return false;
    fb::copyFolderAccess(from, to);
    return succeed(err);
  }
  const std::string dir = excludeTrailingSep(extractFilePath(absolutePath(to)));
  if (!dir.empty() && !createDirectories(dir, err)) return false;
  // The shell's copy overwrites a read-only target too.
  if (isReadOnly(to)) setReadOnly(to, false);
  return copyFile(from, to, false, err);
}

}  // namespace platform
