// The main-thread dispatcher and the Event class (standard C++ only).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace platform {
namespace {
// One mutex guards all the fields. Tasks and hooks are taken out under it and called after its
// release, so they may call MainThread again without deadlock.
struct Dispatcher {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  std::function<void()> eventHook;
  std::function<void()> wakeHook;
  std::thread::id mainId;
};

Dispatcher& dispatcher() {
  // Never destroyed: threads that outlive main may still post at exit.
  static Dispatcher& d = *new Dispatcher;
  return d;
}

// Static initialisation runs on the thread that loads the program: the main thread.
[[maybe_unused]] const bool kMainMarked = [] {
  // Gives isMainThread an id to compare with from start-up; a later setCurrentAsMain call replaces
  // it.
  MainThread::setCurrentAsMain();
  return true;
}();
}  // namespace

void MainThread::setCurrentAsMain() {
  Dispatcher& d = dispatcher();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.mainId = std::this_thread::get_id();
}

bool MainThread::isMainThread() {
  Dispatcher& d = dispatcher();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.mainId == std::this_thread::get_id();
}

void MainThread::post(std::function<void()> fn) {
  // An empty function would throw when called, so it is never queued.
  if (!fn) return;
  Dispatcher& d = dispatcher();
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.queue.push_back(std::move(fn));
    // The copy lets the hook run unlocked and survive a concurrent setWakeHook. The task is queued
    // first, so whoever is woken finds it.
    wake = d.wakeHook;
  }
  if (wake) wake();
}

void MainThread::processMessages() {
  // On another thread the queue is left untouched.
  if (!isMainThread()) return;
  Dispatcher& d = dispatcher();
  std::deque<std::function<void()>> batch;
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    // Taking the whole queue means pendingCount no longer counts these tasks, and a nested
    // processMessages call runs only newer ones.
    batch.swap(d.queue);
    hook = d.eventHook;
  }
  // Work posted while this batch runs waits for the next call, so a task that
  // posts itself again cannot keep this loop from returning.
  for (auto& fn : batch) {
    // Caught per task, so one failure does not drop the rest of the batch.
    try {
      fn();
    } catch (const std::exception& e) {
      debugOutput(std::string("main-thread task failed: ") + e.what());
    } catch (...) {
      debugOutput("main-thread task failed");
    }
  }
  // Runs even after an empty batch, and outside the try: its exceptions reach the caller.
  if (hook) hook();
}

void MainThread::setEventHook(std::function<void()> hook) {
  Dispatcher& d = dispatcher();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.eventHook = std::move(hook);
}

void MainThread::setWakeHook(std::function<void()> wake) {
  Dispatcher& d = dispatcher();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.wakeHook = std::move(wake);
}

std::size_t MainThread::pendingCount() {
  Dispatcher& d = dispatcher();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.queue.size();
}

// ---------------------------------------------------------------- Event

struct Event::Impl {
  std::mutex mutex;
  std::condition_variable cv;
  bool manualReset;
  bool signalled;
};

Event::Event(bool manualReset, bool initialState) : impl_(std::make_shared<Impl>()) {
  impl_->manualReset = manualReset;
  impl_->signalled = initialState;
}

// Signals do not add up: two calls before any wait on an auto-reset event release one waiter.
void Event::set() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->signalled = true;
  }
  if (impl_->manualReset)
    impl_->cv.notify_all();
  else
    impl_->cv.notify_one();
}

void Event::reset() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->signalled = false;
}

// A negative timeout waits without limit; 0 just tests the state. The predicate covers spurious
// wake-ups and a signal set before the wait began.
bool Event::wait(int timeoutMs) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  auto ready = [this] { return impl_->signalled; };
  if (timeoutMs < 0)
    impl_->cv.wait(lock, ready);
  else if (!impl_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
    return false;
  // Cleared under the same lock that saw it, so a single waiter consumes an auto-reset signal.
  if (!impl_->manualReset) impl_->signalled = false;
  return true;
}

// Does not consume the signal, and another thread may change it right after the return.
bool Event::isSet() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->signalled;
}

}  // namespace platform
