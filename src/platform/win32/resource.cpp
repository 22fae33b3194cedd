// Win32 backend: resources are the RCDATA resources of the executable's own module
// (FindResourceW/LoadResource; the system compares the names without case). Blobs
// registered by linked objects (resource_registry.cpp) are looked at first, as on POSIX.
#include "platform/resource.h"

#include <windows.h>

#include "platform/resource_backend.h"
#include "platform/win32/wide.h"

namespace platform {

std::optional<std::string_view> resource(const std::string& name, int type) {
  if (type == kResourceTypeRcData)
    if (std::optional<std::string_view> r = resourcebackend::registered(name)) return r;
  if (name.empty()) return std::nullopt;
  const std::wstring w = win32::toWide(name);
  HMODULE self = ::GetModuleHandleW(nullptr);
  HRSRC info = ::FindResourceW(self, w.c_str(), MAKEINTRESOURCEW(type));
  if (!info) return std::nullopt;
  HGLOBAL loaded = ::LoadResource(self, info);
  if (!loaded) return std::nullopt;
  const void* data = ::LockResource(loaded);
  const DWORD size = ::SizeofResource(self, info);
  if (!data) return std::nullopt;
  // A module's resources stay mapped for the life of the process.
  return std::string_view(static_cast<const char*>(data), size);
}

}  // namespace platform
