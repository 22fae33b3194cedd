// Win32 backend: the attribute word and the last-write time (GetFileAttributesExW,
// SetFileTime); file identity from the volume serial number and the file index; links
// are reparse points (FindFirstFileW's tag, FSCTL_GET_REPARSE_POINT, GetFinalPathNameByHandleW).
#include "platform/fileattr.h"

#include <windows.h>
// winioctl.h after windows.h.
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win32/wide.h"

namespace platform {
namespace {
HANDLE openForInfo(const std::string& path, DWORD access) {
  return ::CreateFileW(win32::widePath(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
}  // namespace

bool copyTimeAndAttributes(const std::string& from, const std::string& to, Error* err) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!::GetFileAttributesExW(win32::widePath(from).c_str(), GetFileExInfoStandard, &d)) {
    if (err) *err = Error::last();
    return false;
  }
  // The read-only attribute goes on last: it would refuse the time change.
  const std::wstring wto = win32::widePath(to);
  HANDLE h = openForInfo(to, FILE_WRITE_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) {
    if (err) *err = Error::last();
    return false;
  }
  const bool timeOk = ::SetFileTime(h, nullptr, &d.ftLastAccessTime, &d.ftLastWriteTime) != 0;
  const DWORD e = ::GetLastError();
  ::CloseHandle(h);
  if (!timeOk) {
    if (err) *err = Error(static_cast<int>(e));
    return false;
  }
  DWORD a = d.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_DIRECTORY);
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileAttributesW(wto.c_str(), a)) {
    if (err) *err = Error::last();
    return false;
  }
  if (err) *err = Error();
  return true;
}

bool sameFile(const std::string& a, const std::string& b) {
  HANDLE ha = openForInfo(a, 0), hb = openForInfo(b, 0);
  bool same = false;
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (ha != INVALID_HANDLE_VALUE && hb != INVALID_HANDLE_VALUE &&
      ::GetFileInformationByHandle(ha, &ia) && ::GetFileInformationByHandle(hb, &ib))
    same = ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
  if (ha != INVALID_HANDLE_VALUE) ::CloseHandle(ha);
  if (hb != INVALID_HANDLE_VALUE) ::CloseHandle(hb);
  return same;
}

namespace {
// The two reparse data layouts that name a target (the SDK's REPARSE_DATA_BUFFER,
// which mingw keeps among the driver headers).
struct ReparseHead {
  DWORD tag;
  WORD length;
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
};
constexpr DWORD kSymlinkRelative = 1;  // SYMLINK_FLAG_RELATIVE

bool isLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

std::string withoutLongPrefix(std::string p) {
  if (p.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + p.substr(8);
  if (p.rfind("\\\\?\\", 0) == 0 || p.rfind("\\??\\", 0) == 0) return p.substr(4);
  return p;
}
bool isAbsoluteTarget(const std::string& t) {
  return (t.size() >= 2 && t[1] == ':') || (!t.empty() && (t[0] == '\\' || t[0] == '/'));
}
}  // namespace

bool linkStatus(const std::string& path, PathStatus& out, Error* err) {
  out = PathStatus{};
  WIN32_FIND_DATAW d;
  // FindFirstFileW reads the entry itself (not a link's target) and gives the reparse
  // tag; a pattern character in the name would make it a search, so none is allowed.
  if (path.find_first_of("*?") != std::string::npos) {
    if (err) *err = Error(ERROR_INVALID_NAME);
    return false;
  }
  HANDLE h = ::FindFirstFileW(win32::widePath(excludeTrailingSep(path)).c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) {
    if (err) *err = Error::last();
    return false;
  }
  ::FindClose(h);
  const DWORD a = d.dwFileAttributes;
  if ((a & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(d.dwReserved0)) {
    out.kind = PathKind::Link;
    out.permissions = 0777;
  } else if (a & FILE_ATTRIBUTE_DIRECTORY) {
    out.kind = PathKind::Directory;
    out.permissions = 0777;
  } else if (a & FILE_ATTRIBUTE_DEVICE) {
    out.kind = PathKind::Other;
  } else {
    out.kind = PathKind::File;
    out.size = (static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
    out.permissions = (a & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  }
  ULARGE_INTEGER u;
  u.LowPart = d.ftLastWriteTime.dwLowDateTime;
  u.HighPart = d.ftLastWriteTime.dwHighDateTime;
  // 100 ns units since 1601-01-01.
  out.modifiedTime = static_cast<std::int64_t>(u.QuadPart / 10000000ULL) - 11644473600LL;
  out.modifiedNanoseconds = static_cast<std::uint32_t>(u.QuadPart % 10000000ULL) * 100u;
  if (err) *err = Error();
  return true;
}

bool readLink(const std::string& path, std::string& target, Error* err) {
  target.clear();
  HANDLE h =
      ::CreateFileW(win32::widePath(excludeTrailingSep(path)).c_str(), 0,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (err) *err = Error::last();
    return false;
  }
  std::vector<unsigned char> buf(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  const bool ok = ::DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buf.data(),
                                    static_cast<DWORD>(buf.size()), &got, nullptr) != 0;
  const DWORD e = ::GetLastError();
  ::CloseHandle(h);
  if (!ok) {
    if (err)
      *err = Error(static_cast<int>(e == ERROR_NOT_A_REPARSE_POINT ? ERROR_INVALID_PARAMETER : e));
    return false;
  }
  ReparseHead head;
  if (got < sizeof head) {
    if (err) *err = Error(ERROR_INVALID_DATA);
    return false;
  }
  std::memcpy(&head, buf.data(), sizeof head);
  // After the head, a symbolic link has a flags word; a junction has none.
  std::size_t names = sizeof head;
  bool relative = false;
  if (head.tag == IO_REPARSE_TAG_SYMLINK) {
    DWORD flags = 0;
    if (got < names + sizeof flags) {
      if (err) *err = Error(ERROR_INVALID_DATA);
      return false;
    }
    std::memcpy(&flags, buf.data() + names, sizeof flags);
    relative = (flags & kSymlinkRelative) != 0;
    names += sizeof flags;
  } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    if (err) *err = Error(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The print name is what the link shows; some links leave it empty and hold only
  // the substitute name (with its \??\ prefix).
  WORD off = head.printOffset, len = head.printLength;
  if (len == 0) {
    off = head.substituteOffset;
    len = head.substituteLength;
  }
  if (names + off + len > got || len % 2 != 0) {
    if (err) *err = Error(ERROR_INVALID_DATA);
    return false;
  }
  std::wstring w(len / 2, L'\0');
  std::memcpy(w.data(), buf.data() + names + off, len);
  target = win32::fromWide(w);
  if (!relative) target = withoutLongPrefix(target);
  if (err) *err = Error();
  return true;
}

bool createSymlink(const std::string& target, const std::string& path, Error* err) {
  const std::wstring wtarget = win32::widePath(target), wpath = win32::widePath(path);
  // A relative target counts from the link's folder.
  const std::string seen =
      isAbsoluteTarget(target) ? target : joinPath(extractFilePath(path), target);
  const DWORD attributes = ::GetFileAttributesW(win32::widePath(seen).c_str());
  DWORD flags = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                    ? SYMBOLIC_LINK_FLAG_DIRECTORY
                    : 0;
  // Without the privilege, Windows 10 in developer mode takes this flag; older systems
  // refuse it as an invalid parameter.
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (!::CreateSymbolicLinkW(wpath.c_str(), wtarget.c_str(), flags | kUnprivileged) &&
      (::GetLastError() != ERROR_INVALID_PARAMETER ||
       !::CreateSymbolicLinkW(wpath.c_str(), wtarget.c_str(), flags))) {
    if (err) *err = Error::last();
    return false;
  }
  // A system without links of this kind (wine) answers success and makes nothing.
  const DWORD made = ::GetFileAttributesW(wpath.c_str());
  if (made == INVALID_FILE_ATTRIBUTES || !(made & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (err) *err = Error(ERROR_NOT_SUPPORTED);
    return false;
  }
  if (err) *err = Error();
  return true;
}

std::string canonicalPath(const std::string& path, Error* err) {
  HANDLE h = ::CreateFileW(win32::widePath(path).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (err) *err = Error::last();
    return "";
  }
  std::wstring buf(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= buf.size()) {
    buf.assign(n + 1, L'\0');
    n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  const DWORD e = ::GetLastError();
  ::CloseHandle(h);
  if (n == 0 || n >= buf.size()) {
    if (err) *err = Error(static_cast<int>(n == 0 ? e : ERROR_INSUFFICIENT_BUFFER));
    return "";
  }
  buf.resize(n);
  if (err) *err = Error();
  return withoutLongPrefix(win32::fromWide(buf));
}

}  // namespace platform
