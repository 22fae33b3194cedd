// POSIX: a pthread key whose destructor is the slot's cleanup.
#include "platform/threadexit.h"

#include <pthread.h>

#include <cstdlib>

namespace platform {

ThreadExitSlot::ThreadExitSlot(void (*cleanup)(void*)) : cleanup_(cleanup) {
  pthread_key_t k;
  // Keys run out only after PTHREAD_KEYS_MAX of them; the program makes a handful.
  if (pthread_key_create(&k, cleanup_) != 0) std::abort();
  key_ = static_cast<unsigned long>(k);
}

void* ThreadExitSlot::get() const { return pthread_getspecific(static_cast<pthread_key_t>(key_)); }

void ThreadExitSlot::set(void* value) {
  pthread_setspecific(static_cast<pthread_key_t>(key_), value);
}

}  // namespace platform
