#pragma once
// Between the shared half of the resources (resource_registry.cpp: the blobs registered
// by objects linked into the program) and each backend's resource.cpp. Backends only.
#include <optional>
#include <string>
#include <string_view>

namespace platform::resourcebackend {

// The data of the blob registered last under name (letter case ignored), if any.
std::optional<std::string_view> registered(const std::string& name);

}  // namespace platform::resourcebackend
