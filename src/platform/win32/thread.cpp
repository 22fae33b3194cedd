// Win32 backend: CreateThread, its handle closed at once.
#include "platform/thread.h"

#include <windows.h>

#include <memory>

namespace platform {
namespace {

DWORD WINAPI corre(void* p) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(p));
  (*fn)();
  return 0;
}

}  // namespace

bool startDetachedThread(std::function<void()> fn, Error* err) {
  auto* p = new std::function<void()>(std::move(fn));
  HANDLE h = ::CreateThread(nullptr, 0, &corre, p, 0, nullptr);
  if (!h) {
    const Error e = Error::last();
    delete p;
    if (err) *err = e;
    return false;
  }
  ::CloseHandle(h);
  if (err) *err = Error();
  return true;
}

}  // namespace platform
