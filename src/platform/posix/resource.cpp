// POSIX backend: resources are blobs registered by objects linked into the executable.
#include "platform/resource.h"

#include <mutex>
#include <vector>

namespace platform {
namespace {

// Keeps one process-wide list of named byte blobs, which registrations append to and resource()
// searches, both under the same mutex. Entries hold views, not copies of the bytes, so a view
// handed out does not depend on the list and outlasts the lock and later growth.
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

// Folds ASCII letters only, so the result does not change with the locale.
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
  if (type != kResourceTypeRcData) return std::nullopt;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Newest first: a repeated name is appended, not replaced, and the later entry must win.
  for (auto it = r.blobs.rbegin(); it != r.blobs.rend(); ++it)
    if (equalsNoCase(it->name, name)) return it->data;
  return std::nullopt;
}

}  // namespace platform
