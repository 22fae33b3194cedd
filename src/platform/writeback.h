// Early write-back of a file that is being written from start to end (a download, a
// copy): every few MiB the finished range is handed to the disk, so the caller's final
// sync finds less data still to write. Durability still comes from that final sync;
// this only starts the work earlier and never waits for it.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform {

class EarlyWriteback {
 public:
  static constexpr std::uint64_t kDefaultStep = std::uint64_t{4} << 20;
  // The file must stay open while written() is called.
  explicit EarlyWriteback(File& file, std::uint64_t step = kDefaultStep)
      : file_(file), step_(step == 0 ? kDefaultStep : step) {}

  // The file now holds `total` bytes written from its start: the whole steps not
  // handed over yet are handed over.
  void written(std::uint64_t total) {
    if (total < handed_ + step_) return;
    const std::uint64_t fim = total - total % step_;
    file_.startWriteback(handed_, fim - handed_);
    handed_ = fim;
  }
  std::uint64_t handedOver() const { return handed_; }

 private:
  File& file_;
  const std::uint64_t step_;
  std::uint64_t handed_ = 0;  // bytes already given to startWriteback
};

}  // namespace platform
