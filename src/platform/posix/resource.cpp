// POSIX backend: resources are only the blobs registered by objects linked into the
// executable (resource_registry.cpp).
#include "platform/resource.h"

#include "platform/resource_backend.h"

namespace platform {

std::optional<std::string_view> resource(const std::string& name, int type) {
  if (type != kResourceTypeRcData) return std::nullopt;
  return resourcebackend::registered(name);
}

}  // namespace platform
