// Win32 backend: the main thread's window messages. Until a GUI kit installs its own
// hooks, processMessages also dispatches the thread's Windows messages, and a post
// from another thread wakes a GetMessage loop with a null message.
#include <windows.h>

#include "platform/platform.h"

namespace platform {
namespace {
DWORD mainThreadId = 0;

void pumpWindowMessages() {
  MSG msg;
  // Bounded: a window that keeps posting to itself cannot hold the caller here.
  for (int i = 0; i < 1000 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// Static initialisation runs on the thread that loads the program: the main thread.
[[maybe_unused]] const bool kPumpInstalled = [] {
  mainThreadId = ::GetCurrentThreadId();
  MainThread::setEventHook(pumpWindowMessages);
  MainThread::setWakeHook([] {
    if (mainThreadId != 0) ::PostThreadMessageW(mainThreadId, WM_NULL, 0, 0);
  });
  return true;
}();
}  // namespace
}  // namespace platform
