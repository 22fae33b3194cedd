// Early write-back of a file that is being written from start to end (a download, a
// copy): every few MiB the finished range is handed to the disk and a helper thread
// syncs the data written so far, so the caller's final sync has little left to do.
// Durability still comes from that final sync; this only moves the work earlier.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace platform {

class EarlyWriteback {
 public:
  static constexpr std::uint64_t kDefaultStep = std::uint64_t{4} << 20;
  // The file must stay open until finish() returned (or this object is gone).
  explicit EarlyWriteback(File& file, std::uint64_t step = kDefaultStep);
  ~EarlyWriteback();  // finish() without looking at the result
  EarlyWriteback(const EarlyWriteback&) = delete;
  EarlyWriteback& operator=(const EarlyWriteback&) = delete;

  // The file now holds `total` bytes written from its start.
  void written(std::uint64_t total);
  // Stops the helper (after the sync of what was handed over). False, with the error, when one of
  // the helper's syncs failed: what was written may then not reach the disk, even if
  // a later sync of the file succeeds.
  bool finish(Error* err = nullptr);

 private:
  void helper();

  File& file_;
  const std::uint64_t step_;
  std::uint64_t handed_ = 0;  // bytes already given to startWriteback
  std::mutex m_;
  std::condition_variable cv_;
  bool pending_ = false;
  bool stop_ = false;
  bool failed_ = false;
  Error failure_;
  bool started_ = false;
  bool noThread_ = false;
  std::thread thread_;
};

}  // namespace platform
