// POSIX: SIGPIPE is blocked in the thread for the scope; a SIGPIPE raised meanwhile
// (thread-directed, so pending on this thread) is taken off before it is unblocked.
#include "platform/nosigpipe.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace platform {
namespace {

sigset_t soPipe() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGPIPE);
  return s;
}

bool pendente() {
  sigset_t p;
  sigemptyset(&p);
  return sigpending(&p) == 0 && sigismember(&p, SIGPIPE) == 1;
}

}  // namespace

NoSigPipeScope::NoSigPipeScope() {
  const sigset_t s = soPipe();
  sigset_t antes;
  sigemptyset(&antes);
  wasPending_ = pendente();
  pthread_sigmask(SIG_BLOCK, &s, &antes);
  wasBlocked_ = sigismember(&antes, SIGPIPE) == 1;
}

NoSigPipeScope::~NoSigPipeScope() {
  const sigset_t s = soPipe();
  if (!wasPending_ && pendente()) {
    const timespec zero{0, 0};
    sigtimedwait(&s, nullptr, &zero);
  }
  if (!wasBlocked_) pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
}

}  // namespace platform
