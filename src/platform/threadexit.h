#pragma once
// ThreadExitSlot: one pointer per thread, handed to a cleanup function in that thread
// when it ends. Unlike a thread_local object's destructor, the cleanup gets its value
// as an argument and never reads the ending thread's own storage, which some runtimes
// free before the C++ destructors run (mingw's emulated thread-local storage). Make a
// slot once and never destroy it; get and set act on the calling thread only.
namespace platform {

class ThreadExitSlot {
 public:
  explicit ThreadExitSlot(void (*cleanup)(void* value));
  ThreadExitSlot(const ThreadExitSlot&) = delete;
  ThreadExitSlot& operator=(const ThreadExitSlot&) = delete;
  void* get() const;
  // A thread that ends with a value other than null has cleanup called with it.
  void set(void* value);

 private:
  void (*cleanup_)(void*);
  unsigned long key_ = 0;
};

}  // namespace platform
