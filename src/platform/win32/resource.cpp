// Win32 backend: resources are the RCDATA resources of the executable's own module
// (FindResourceW/LoadResource; the system compares the names without case). Blobs
// registered at run time are looked at first, as on POSIX.
#include "platform/resource.h"

#include <windows.h>

#include <mutex>
#include <vector>

#include "platform/win32/wide.h"

namespace platform {
namespace {

struct Blob {
  std::string name;
  std::string_view data;
};

struct Registry {
  std::mutex mutex;
  std::vector<Blob> blobs;
};

Registry& registry() {
  static Registry r;
  return r;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

ResourceRegistration::ResourceRegistration(const char* name, const void* data, std::size_t size) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.blobs.push_back({name, std::string_view(static_cast<const char*>(data), size)});
}

std::optional<std::string_view> resource(const std::string& name, int type) {
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (type == kResourceTypeRcData)
      for (auto it = r.blobs.rbegin(); it != r.blobs.rend(); ++it)
        if (equalsNoCase(it->name, name)) return it->data;
  }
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
