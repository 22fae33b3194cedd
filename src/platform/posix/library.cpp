// POSIX backend: shared libraries through dlopen.
#include <dlfcn.h>

#include <string>

#include "platform/platform.h"

namespace platform {

// Wraps dlopen, dlsym and dlclose behind opaque handles; lookup and release accept a null handle.
// RTLD_NOW resolves all functions during the load, so a missing one fails here and not at its
// first call.
void* loadLibrary(const std::string& path, std::string* errText) {
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h && errText) {
    const char* e = ::dlerror();
    *errText = e ? e : ("cannot load " + path);
  }
  return h;
}

void freeLibrary(void* handle) {
  if (handle) ::dlclose(handle);
}

void* librarySymbol(void* handle, const std::string& name) {
  if (!handle) return nullptr;
  return ::dlsym(handle, name.c_str());
}

}  // namespace platform
