#pragma once
// Between the shared half of the files (files_common.cpp: whole-file reads and writes,
// a File's ownership, the walks over a folder's parts and entries, and the checks made
// before the system is asked) and each backend's files.cpp, which supplies the
// system's steps declared here. Backends only.
#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace platform::filesbackend {

// What a name stands for, a link itself rather than what it leads to.
enum class NodeKind {
  File,        // a file, or a link to one (or to nothing)
  Folder,      // a folder
  FolderLink,  // a link to a folder (POSIX: a symbolic link; Windows: a junction or folder link)
};
// False with the system's reason when the name stands for nothing.
bool nodeKind(const std::string& path, NodeKind& kind, Error* err);
// Removes a FolderLink itself, never what it leads to.
bool removeFolderLink(const std::string& path, Error* err);

// How many leading characters of path no folder can be created for: a drive ("X:") or
// a network share ("\\server\share") on Windows; 0 on POSIX.
std::size_t rootLength(const std::string& path);
// Creates one folder whose parent exists; false with the system's reason (also when
// the name is taken).
bool makeFolder(const std::string& path, Error* err);

// Opens an existing file for writing and closes it again: false with the system's
// reason when it is in use in a way that excludes a writer (a lock file of ours holds
// it) or may not be written.
bool probeWrite(const std::string& path, Error* err);
// Copies the data, mode and modification time of the file `from` (not a folder, not
// `to` itself) to `to`, which is made or replaced; with failIfExists an existing `to`
// is an error (isExists()).
bool copyData(const std::string& from, const std::string& to, bool failIfExists, Error* err);
// Gives a folder that a copy made the access of the folder it copies, where the system
// keeps one apart from the files (POSIX: the mode bits).
void copyFolderAccess(const std::string& from, const std::string& to);

}  // namespace platform::filesbackend
