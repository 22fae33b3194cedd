// The half of the resources that is the same on every system: blobs registered by
// objects linked into the program, looked up by name without regard to letter case
// (the last registration of a name wins). Each backend's resource() asks it first
// (resource_backend.h).
#include <mutex>
#include <vector>

#include "platform/resource.h"
#include "platform/resource_backend.h"
#include "platform/text.h"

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
  static Registry r;  // built on first use: registrations run from static initialisers
  return r;
}

}  // namespace

ResourceRegistration::ResourceRegistration(const char* name, const void* data, std::size_t size) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.blobs.push_back({name, std::string_view(static_cast<const char*>(data), size)});
}

std::optional<std::string_view> resourcebackend::registered(const std::string& name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (auto it = r.blobs.rbegin(); it != r.blobs.rend(); ++it)
    if (text::iequals(it->name, name)) return it->data;
  return std::nullopt;
}

}  // namespace platform
