// Win32 backend: libraries through LoadLibraryW; a library's own dependencies are
// looked for beside it first (LOAD_WITH_ALTERED_SEARCH_PATH for a full path).
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace platform {

void* loadLibrary(const std::string& path, std::string* errText) {
  const std::wstring w = win32::widePath(path);
  const bool full = path.find_first_of("\\/") != std::string::npos;
  HMODULE h = ::LoadLibraryExW(w.c_str(), nullptr, full ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
  if (!h && errText) {
    const int code = lastSystemError();
    *errText = path + ": " + systemMessage(code);
  }
  return reinterpret_cast<void*>(h);
}

void freeLibrary(void* handle) {
  if (handle) ::FreeLibrary(static_cast<HMODULE>(handle));
}

void* librarySymbol(void* handle, const std::string& name) {
  if (!handle) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name.c_str()));
}

}  // namespace platform
