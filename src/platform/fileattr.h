#pragma once
// File attributes beyond platform.h: copying a file's modification time and
// attribute bits to another file, telling whether two paths name one file, and what
// a path itself is when it may be a symbolic link. Functions never throw.
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform {

// Gives `to` the modification time and the attribute bits (permission mode on
// POSIX, the attribute word on Windows) of `from`.
bool copyTimeAndAttributes(const std::string& from, const std::string& to, Error* err = nullptr);
// True when both paths exist and name the same file (same device and inode on
// POSIX, same volume and file index on Windows), also through links.
bool sameFile(const std::string& a, const std::string& b);

// What a path itself is: a final symbolic link is not followed (on Windows a
// symbolic link or a junction counts as a link).
enum class PathKind { File, Directory, Link, Other };
struct PathStatus {
  PathKind kind = PathKind::Other;
  std::uint64_t size = 0;         // of a file; 0 for the rest
  std::uint32_t permissions = 0;  // POSIX permission bits; Windows: 0444 or 0666, folders 0777
  std::int64_t modifiedTime = 0;  // seconds since the Unix epoch
  std::uint32_t modifiedNanoseconds = 0;
};
// False when nothing is there (isNotFound()) or the path cannot be examined.
bool linkStatus(const std::string& path, PathStatus& out, Error* err = nullptr);
// The target a symbolic link holds, as written in the link (not resolved). False
// when the path is not a link or cannot be read.
bool readLink(const std::string& path, std::string& target, Error* err = nullptr);
// Makes a symbolic link at `path` that holds `target` as given (relative targets
// stay relative). On Windows a link to an existing folder is a folder link, and
// creating one may need the developer mode or the privilege.
bool createSymlink(const std::string& target, const std::string& path, Error* err = nullptr);
// The absolute path of an existing file or folder with every link, "." and ".."
// resolved; "" on failure (isNotFound() when it does not exist).
std::string canonicalPath(const std::string& path, Error* err = nullptr);

}  // namespace platform
