#pragma once
// Threads that nobody joins. On Windows they are the system's own threads: under wine,
// a thread made by the C++ library's pthreads layer and detached at once was now and
// then never run (about one in 300), so its work neither began nor ended.
#include <functional>

#include "platform/platform.h"

namespace platform {

// Runs fn on a new thread that ends when fn returns; nothing waits for it. False, with
// fn not run and the system's error in err, when no thread could be made. Any thread.
bool startDetachedThread(std::function<void()> fn, Error* err = nullptr);

}  // namespace platform
