// Early write-back: portable; the system calls are File::startWriteback and
// File::syncData of the backend.
#include "platform/writeback.h"

#include <system_error>

namespace platform {

EarlyWriteback::EarlyWriteback(File& file, std::uint64_t step)
    : file_(file), step_(step == 0 ? kDefaultStep : step) {}

EarlyWriteback::~EarlyWriteback() { finish(); }

void EarlyWriteback::written(std::uint64_t total) {
  if (total < handed_ + step_) return;
  const std::uint64_t fim = total - total % step_;
  file_.startWriteback(handed_, fim - handed_);
  handed_ = fim;
  if (noThread_) return;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (stop_) return;
    pending_ = true;
  }
  if (!started_) {
    started_ = true;
    try {
      thread_ = std::thread([this] { helper(); });
    } catch (const std::system_error&) {
      noThread_ = true;  // no helper: the final sync does all the work
      return;
    }
  }
  cv_.notify_one();
}

void EarlyWriteback::helper() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    cv_.wait(lock, [this] { return pending_ || stop_; });
    // A range handed over before the stop is still synced: its failure must reach
    // finish(), which says whether the early syncs went well.
    if (!pending_) return;
    pending_ = false;
    lock.unlock();
    Error e;
    const bool ok = file_.syncData(&e);
    lock.lock();
    if (!ok && !failed_) {
      failed_ = true;
      failure_ = e;
    }
  }
}

bool EarlyWriteback::finish(Error* err) {
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  cv_.notify_one();
  if (thread_.joinable()) thread_.join();
  if (err) *err = failed_ ? failure_ : Error();
  return !failed_;
}

}  // namespace platform
