// Win32 backend: Windows 7 or later, wide file calls (CreateFileW, MoveFileExW,
// ReplaceFileW, CopyFileW) and the security calls for the Everyone grant. Open files
// share reading, writing and deleting with others, as POSIX descriptors do; only the
// lock files are exclusive.
#include <aclapi.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/files_backend.h"
#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {
// Returns false so that a bool function can end with it; functions with another result use the
// comma form, as in "return fail(err, code), -1". A null err means the caller does not want the
// reason.
bool fail(Error* err, DWORD code) {
  if (err) *err = Error(static_cast<int>(code));
  return false;
}
// Must run before any other system call, which could overwrite the thread's last error. Where a
// handle has to be closed first, the code is saved and goes through fail instead.
bool failLast(Error* err) { return fail(err, ::GetLastError()); }
// Also wipes an error that an earlier step left in err.
bool succeed(Error* err) {
  if (err) *err = Error();
  return true;
}

// Without FILE_SHARE_DELETE, a file open here could not be deleted or renamed until its handle was
// closed.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE toHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// For a link these are the attributes of the link itself, not of its target; removeTree relies on
// that. On failure the last error is still there for failLast.
DWORD attributes(const std::string& path) {
  return ::GetFileAttributesW(win32::widePath(path).c_str());
}

// Drops the fraction of a second and moves the start from 1601 to 1970: 132223104000000000 units
// are 13222310400 s, which gives 1577836800, the start of 2020 in UTC.
std::int64_t unixSeconds(const FILETIME& ft) {
  ULARGE_INTEGER u;
  u.LowPart = ft.dwLowDateTime;
  u.HighPart = ft.dwHighDateTime;
  // 100 ns units since 1601-01-01.
  return static_cast<std::int64_t>(u.QuadPart / 10000000ULL) - 11644473600LL;
}

// Writes a file's data to the disk through a handle of its own.
bool flushPath(const std::string& path, Error* err) {
  // FlushFileBuffers wants a handle with write access, though nothing is written through it.
  HANDLE h = ::CreateFileW(win32::widePath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failLast(err);
  const bool ok = ::FlushFileBuffers(h) != 0;
  // Saved now because CloseHandle may change the last error.
  const DWORD e = ::GetLastError();
  ::CloseHandle(h);
  if (!ok) return fail(err, e);
  return succeed(err);
}
}  // namespace

// ---------------------------------------------------------------- facts

bool fileExists(const std::string& path) {
  const DWORD a = attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool directoryExists(const std::string& path) {
  const DWORD a = attributes(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the first test a
  // missing path would pass for a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool pathExists(const std::string& path) { return attributes(path) != INVALID_FILE_ATTRIBUTES; }

std::optional<std::uint64_t> fileSize(const std::string& path, Error* err) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!::GetFileAttributesExW(win32::widePath(path).c_str(), GetFileExInfoStandard, &d)) {
    failLast(err);
    return std::nullopt;
  }
  if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    // A folder has no size to give; it gets the same error as an attempt to open it like a file.
    fail(err, ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  succeed(err);
  // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301. The cast must come
  // before the shift, or the high half would be lost.
  return (static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

std::optional<std::int64_t> fileModifiedTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!::GetFileAttributesExW(win32::widePath(path).c_str(), GetFileExInfoStandard, &d))
    return std::nullopt;
  return unixSeconds(d.ftLastWriteTime);
}

// ---------------------------------------------------------------- folders

bool filesbackend::nodeKind(const std::string& path, filesbackend::NodeKind& kind, Error* err) {
  const DWORD a = attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) return failLast(err);
  kind = !(a & FILE_ATTRIBUTE_DIRECTORY)      ? filesbackend::NodeKind::File
         : (a & FILE_ATTRIBUTE_REPARSE_POINT) ? filesbackend::NodeKind::FolderLink
                                              : filesbackend::NodeKind::Folder;
  return true;
}

bool filesbackend::removeFolderLink(const std::string& path, Error* err) {
  return removeDirectory(path, err);
}

std::size_t filesbackend::rootLength(const std::string& p) {
  const auto isSep = [](char c) { return c == '\\' || c == '/'; };
  const auto sepFrom = [&](std::size_t from) {
    while (from < p.size() && !isSep(p[from])) ++from;
    return from;
  };
  if (p.size() >= 2 && p[1] == ':') return 2;
  if (p.size() >= 2 && isSep(p[0]) && isSep(p[1])) {
    const std::size_t server = sepFrom(2);
    return server == p.size() ? p.size() : sepFrom(server + 1);
  }
  return 0;
}

bool filesbackend::makeFolder(const std::string& path, Error* err) {
  if (!::CreateDirectoryW(win32::widePath(path).c_str(), nullptr)) return failLast(err);
  return true;
}

bool removeFile(const std::string& path, Error* err) {
  // DeleteFileW refuses a file with the read-only attribute; setReadOnly has to clear it first.
  if (!::DeleteFileW(win32::widePath(path).c_str())) return failLast(err);
  return succeed(err);
}

bool removeDirectory(const std::string& path, Error* err) {
  if (!::RemoveDirectoryW(win32::widePath(path).c_str())) return failLast(err);
  return succeed(err);
}

bool listDirectory(const std::string& path, std::vector<DirEntry>& out, Error* err) {
  out.clear();
  const DWORD a = attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) return failLast(err);
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return fail(err, ERROR_DIRECTORY);
  const std::wstring pattern = win32::widePath(includeTrailingSep(path)) + L"*";
  WIN32_FIND_DATAW fd;
  HANDLE h =
      ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES) return succeed(err);
    return fail(err, e);
  }
  do {
    const std::string name = win32::fromWide(fd.cFileName, wcslen(fd.cFileName));
    if (name == "." || name == "..") continue;
    out.push_back({name, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                   static_cast<std::uint32_t>(fd.dwFileAttributes)});
  } while (::FindNextFileW(h, &fd));
  const DWORD e = ::GetLastError();
  ::FindClose(h);
  if (e != ERROR_NO_MORE_FILES) return fail(err, e);
  return succeed(err);
}

// ---------------------------------------------------------------- whole files

bool isReadOnly(const std::string& path) {
  const DWORD a = attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

bool setReadOnly(const std::string& path, bool readOnly, Error* err) {
  const std::wstring w = win32::widePath(path);
  DWORD a = ::GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return failLast(err);
  a = readOnly ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~DWORD(FILE_ATTRIBUTE_READONLY));
  // A file whose only attribute was read-only comes down to 0; having no attributes is written as
  // FILE_ATTRIBUTE_NORMAL, which is valid only by itself.
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileAttributesW(w.c_str(), a)) return failLast(err);
  return succeed(err);
}

bool filesbackend::probeWrite(const std::string& path, Error* err) {
  // A file held without sharing (one of our lock files) answers a sharing violation.
  HANDLE h = ::CreateFileW(win32::widePath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failLast(err);
  ::CloseHandle(h);
  return true;
}

// ---------------------------------------------------------------- File

bool File::open(const std::string& path, Mode mode, Error* err, Share share) {
  close();
  DWORD access = 0, disposition = 0;
  switch (mode) {
    case Mode::Read:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case Mode::ReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_EXISTING;
      break;
    case Mode::CreateTrunc:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case Mode::CreateNew:
      access = GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
    case Mode::Append:
      // Append access alone: every write goes to the end in one step, also between processes.
      access = FILE_APPEND_DATA | SYNCHRONIZE;
      disposition = OPEN_ALWAYS;
      break;
  }
  DWORD modo = kShareAll;
  switch (share) {
    case Share::All:
      break;
    case Share::DenyWrite:
      modo = FILE_SHARE_READ;
      break;
    case Share::DenyRead:
      modo = FILE_SHARE_WRITE;
      break;
    case Share::None:
      modo = 0;
      break;
  }
  HANDLE h = ::CreateFileW(win32::widePath(path).c_str(), access, modo, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failLast(err);
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return succeed(err);
}

void File::close() {
  if (handle_ >= 0) ::CloseHandle(toHandle(handle_));
  // The mark of a closed object; it makes a second close, or the destructor after it, do nothing.
  handle_ = -1;
}

// Returns the number of bytes read, 0 at the end, or -1 with the error. The count may be below n,
// so a caller that needs all n bytes has to loop.
std::int64_t File::read(void* buf, std::size_t n, Error* err) {
  if (handle_ < 0) return fail(err, ERROR_INVALID_HANDLE), -1;
  DWORD got = 0;
  // ReadFile counts in 32 bits, so a larger request is cut to 1 GiB; a plain cast would turn
  // exactly 4 GiB into 0, which looks like the end of the file.
  const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  if (!::ReadFile(toHandle(handle_), buf, want, &got, nullptr)) {
    if (::GetLastError() == ERROR_HANDLE_EOF || ::GetLastError() == ERROR_BROKEN_PIPE)
      return succeed(err), 0;
    return failLast(err), -1;
  }
  succeed(err);
  return got;
}

std::int64_t File::readAt(std::uint64_t offset, void* buf, std::size_t n, Error* err) const {
  if (handle_ < 0) return fail(err, ERROR_INVALID_HANDLE), -1;
  // A synchronous handle still moves its position; readers that use readAt never
  // rely on that position.
  OVERLAPPED ov{};
  // The offset is passed in two halves: 0x100000005 becomes low 5 and high 1.
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  if (!::ReadFile(toHandle(handle_), buf, want, &got, &ov)) {
    // With an explicit offset, a read at or past the end fails with this code instead of
    // succeeding with 0 bytes, so it is turned into the same answer that read gives.
    if (::GetLastError() == ERROR_HANDLE_EOF) return succeed(err), 0;
    return failLast(err), -1;
  }
  succeed(err);
  return got;
}

// Repeats until all bytes are taken, in pieces of at most 1 GiB. When a piece fails, those before
// it stay in the file. With n 0 it succeeds without writing.
bool File::writeAll(const void* buf, std::size_t n, Error* err) {
  if (handle_ < 0) return fail(err, ERROR_INVALID_HANDLE);
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    DWORD wrote = 0;
    const DWORD chunk = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    if (!::WriteFile(toHandle(handle_), p, chunk, &wrote, nullptr)) return failLast(err);
    // A write that succeeds without taking a byte would otherwise keep this loop running for ever.
    if (wrote == 0) return fail(err, ERROR_WRITE_FAULT);
    p += wrote;
    n -= wrote;
  }
  return succeed(err);
}

// Moves one piece of at most 1 MiB from the current position of src to that of this file, so the
// caller repeats it until 0 comes back: for 3 MiB that takes at least three calls. An n of 0 gives
// 0 as well, just like the end of src.
std::int64_t File::copyFrom(File& src, std::size_t n, Error* err) {
  if (handle_ < 0 || src.handle_ < 0) return fail(err, ERROR_INVALID_HANDLE), -1;
  if (n == 0) return succeed(err), 0;
  std::vector<char> buf(n < (std::size_t{1} << 20) ? n : (std::size_t{1} << 20));
  const std::int64_t got = src.read(buf.data(), buf.size(), err);
  if (got <= 0) return got;
  if (!writeAll(buf.data(), static_cast<std::size_t>(got), err)) return -1;
  return got;
}

bool File::seek(std::int64_t offset, Error* err) {
  if (handle_ < 0) return fail(err, ERROR_INVALID_HANDLE);
  LARGE_INTEGER li;
  // Counted from the start of the file. A position past the end is accepted; a negative one fails.
  li.QuadPart = offset;
  if (!::SetFilePointerEx(toHandle(handle_), li, nullptr, FILE_BEGIN)) return failLast(err);
  return succeed(err);
}

std::optional<std::uint64_t> File::size(Error* err) const {
  if (handle_ < 0) return fail(err, ERROR_INVALID_HANDLE), std::nullopt;
  LARGE_INTEGER li;
  if (!::GetFileSizeEx(toHandle(handle_), &li)) return failLast(err), std::nullopt;
  succeed(err);
  return static_cast<std::uint64_t>(li.QuadPart);
}

// Sets the length without moving the file position; a size above the present one makes the file
// longer.
bool File::truncate(std::uint64_t size, Error* err) {
  if (handle_ < 0) return fail(err, ERROR_INVALID_HANDLE);
  FILE_END_OF_FILE_INFO info;
  info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(toHandle(handle_), FileEndOfFileInfo, &info, sizeof info))
    return failLast(err);
  return succeed(err);
}

bool File::sync(Error* err) {
  if (handle_ < 0) return fail(err, ERROR_INVALID_HANDLE);
  if (!::FlushFileBuffers(toHandle(handle_))) return failLast(err);
  return succeed(err);
}

// There is no lighter flush for the data alone here, so this costs as much as sync.
bool File::syncData(Error* err) { return sync(err); }

// Does nothing in this backend, so it puts no data on the disk; only sync and syncData do.
void File::startWriteback(std::uint64_t, std::uint64_t) {}

void File::adviseSequential() {}

// ---------------------------------------------------------------- moves and copies

bool shareFileData(const std::string&, const std::string&, Error* err) {
  return fail(err, ERROR_NOT_SUPPORTED);
}

bool moveNoReplace(const std::string& from, const std::string& to, Error* err) {
  // With no flags the move fails when the target exists, and it does not fall back to copying a
  // file to another volume.
  if (!::MoveFileExW(win32::widePath(from).c_str(), win32::widePath(to).c_str(), 0))
    return failLast(err);
  return succeed(err);
}

bool moveReplaceDurable(const std::string& from, const std::string& to, Error* err) {
  const DWORD a = attributes(from);
  if (a == INVALID_FILE_ATTRIBUTES) return failLast(err);
  // The content must reach the disk before the name changes; otherwise a power cut could leave the
  // new name on a file whose data was not yet written. Folders skip this step because flushPath
  // cannot open them.
  if (!(a & FILE_ATTRIBUTE_DIRECTORY) && !flushPath(from, err)) return false;
  if (!::MoveFileExW(win32::widePath(from).c_str(), win32::widePath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return failLast(err);
  return succeed(err);
}

bool replaceFile(const std::string& target, const std::string& replacement,
                 const std::string& backup, Error* err) {
  const std::wstring t = win32::widePath(target), r = win32::widePath(replacement);
  const std::wstring b = win32::widePath(backup);
  // Both files are looked up first, so a missing one is reported with its own plain error before
  // anything is touched.
  if (::GetFileAttributesW(t.c_str()) == INVALID_FILE_ATTRIBUTES) return failLast(err);
  if (::GetFileAttributesW(r.c_str()) == INVALID_FILE_ATTRIBUTES) return failLast(err);
  // The replaced file keeps the target's attributes and access list.
  if (!::ReplaceFileW(t.c_str(), r.c_str(), backup.empty() ? nullptr : b.c_str(),
                      REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
    return failLast(err);
  return succeed(err);
}

bool filesbackend::copyData(const std::string& from, const std::string& to, bool failIfExists,
                            Error* err) {
  if (failIfExists && pathExists(to)) return fail(err, ERROR_FILE_EXISTS);
  if (!::CopyFileW(win32::widePath(from).c_str(), win32::widePath(to).c_str(),
                   failIfExists ? TRUE : FALSE))
    return failLast(err);
  return true;
}

void filesbackend::copyFolderAccess(const std::string&, const std::string&) {
  // A new folder inherits its access list from its parent, as the shell's copy gives it.
}

bool grantEveryoneFullControl(const std::string& path, Error* err, GrantStep* failedStep) {
  // Notes which step failed, beside the error itself; failedStep may be null.
  auto step = [&](GrantStep s, DWORD code) {
    if (failedStep) *failedStep = s;
    return fail(err, code);
  };
  if (failedStep) *failedStep = GrantStep::None;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  if (!::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
    return step(GrantStep::EveryoneSid, ::GetLastError());
  EXPLICIT_ACCESSW ea{};
  ea.grfAccessPermissions = GENERIC_ALL;
  ea.grfAccessMode = SET_ACCESS;
  ea.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  ea.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  // With TRUSTEE_IS_SID this field carries the SID pointer instead of a name, so the group's name
  // in the system's language does not matter.
  ea.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
  PACL acl = nullptr;
  // No old list is passed in, so the new one holds this single entry and takes the place of the
  // path's own entries instead of adding to them. The call returns its error code directly.
  const DWORD rc = ::SetEntriesInAclW(1, &ea, nullptr, &acl);
  if (rc != ERROR_SUCCESS) {
    ::FreeSid(everyone);
    return step(GrantStep::CreateAcl, rc);
  }
  // From here no branch returns early: each failure is recorded by step, ok stays false, and the
  // descriptor, list and SID are released once at the end.
  bool ok = false;
  PSECURITY_DESCRIPTOR sd = ::LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
  if (sd == nullptr) {
    step(GrantStep::AllocDescriptor, ::GetLastError());
  } else if (!::InitializeSecurityDescriptor(sd, SECURITY_DESCRIPTOR_REVISION)) {
    step(GrantStep::InitDescriptor, ::GetLastError());
  } else if (!::SetSecurityDescriptorDacl(sd, TRUE, acl, FALSE)) {
    step(GrantStep::SetDescriptorDacl, ::GetLastError());
  } else {
    std::wstring w = win32::widePath(path);
    const DWORD applied = ::SetNamedSecurityInfoW(
        w.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr);
    if (applied != ERROR_SUCCESS)
      step(GrantStep::Apply, applied);
    else
      ok = succeed(err);
  }
  if (sd) ::LocalFree(sd);
  ::LocalFree(acl);
  ::FreeSid(everyone);
  return ok;
}

}  // namespace platform
