#pragma once
// Free space of the disk that holds a path.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {
class Error;
// Bytes an unprivileged writer can still use on the file system of `path` (a file
// or a folder that exists); nothing with the error when it cannot be asked.
std::optional<std::uint64_t> diskFreeBytes(const std::string& path, Error* err = nullptr);
}  // namespace platform
