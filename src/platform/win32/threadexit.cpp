// Win32 backend: a fiber-local slot, whose callback Windows calls in the ending thread
// (also for threads the C runtime did not start). The callback has the system's calling
// convention, so the slot keeps its cleanup beside the value.
#include "platform/threadexit.h"

#include <windows.h>

#include <cstdlib>

namespace platform {
namespace {

struct Valor {
  void (*cleanup)(void*);
  void* value;
};

void NTAPI aoSair(void* p) {
  auto* v = static_cast<Valor*>(p);
  if (!v) return;
  if (v->value) v->cleanup(v->value);
  delete v;
}

}  // namespace

ThreadExitSlot::ThreadExitSlot(void (*cleanup)(void*)) : cleanup_(cleanup) {
  const DWORD k = FlsAlloc(&aoSair);
  if (k == FLS_OUT_OF_INDEXES) std::abort();
  key_ = k;
}

void* ThreadExitSlot::get() const {
  auto* v = static_cast<Valor*>(FlsGetValue(static_cast<DWORD>(key_)));
  return v ? v->value : nullptr;
}

void ThreadExitSlot::set(void* value) {
  auto* v = static_cast<Valor*>(FlsGetValue(static_cast<DWORD>(key_)));
  if (!v) {
    if (!value) return;
    v = new Valor{cleanup_, nullptr};
    FlsSetValue(static_cast<DWORD>(key_), v);
  }
  v->value = value;
}

}  // namespace platform
