#pragma once
// A temporary file owned by a scope: its destructor deletes the file unless keep()
// was called, so no way out of the operation that made it leaves it behind.
#include <cstdint>
#include <string>

namespace util {

class TempFile {
 public:
  // No file yet; assign() names one later.
  TempFile() = default;
  // Deleted with one attempt (platform::removeFile).
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  // Deleted by qlArq::delete_ with that many attempts, waitMs apart (for files a
  // scanner or an indexer may hold open for a moment on Windows).
  TempFile(std::string path, std::uint8_t attempts, std::uint16_t waitMs)
      : path_(std::move(path)), attempts_(attempts), waitMs_(waitMs) {}
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  // Names the file this object owns from now on, to be deleted even after an earlier
  // keep() (the former file is left alone).
  void assign(std::string path) {
    path_ = std::move(path);
    kept_ = false;
  }
  // The file survives this object.
  void keep() { kept_ = true; }

 private:
  std::string path_;
  std::uint8_t attempts_ = 0;  // 0: one plain removal
  std::uint16_t waitMs_ = 0;
  bool kept_ = false;
};

}  // namespace util
