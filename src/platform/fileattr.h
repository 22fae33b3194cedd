#pragma once
// File attributes beyond platform.h: copying a file's modification time and
// attribute bits to another file, and telling whether two paths name one file.
// Functions never throw.
#include <string>

#include "platform/platform.h"

namespace platform {

// Gives `to` the modification time and the attribute bits (permission mode on
// POSIX, the attribute word on Windows) of `from`.
bool copyTimeAndAttributes(const std::string& from, const std::string& to, Error* err = nullptr);
// True when both paths exist and name the same file (same device and inode on
// POSIX, same volume and file index on Windows), also through links.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace platform
