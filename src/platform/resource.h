#pragma once
// Data resources carried inside the executable (the Windows RCDATA resources of
// the executable's own module). On POSIX the blobs are linked in at build time
// (cmake/Resources.cmake: tarnis_embed_resources) and register themselves before
// main runs; an executable that carries none simply finds nothing.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kResourceTypeRcData = 10;  // RT_RCDATA

// The bytes of the resource `name` of `type`, names compared without case. The
// view stays valid for the life of the process. nullopt when the executable does
// not carry it. Any thread may call it.
std::optional<std::string_view> resource(const std::string& name, int type = kResourceTypeRcData);

// Registers a blob under `name` (RCDATA). Used by the generated objects of
// tarnis_embed_resources from static initialisers; the data must live for the
// whole process. A later registration of the same name wins.
struct ResourceRegistration {
  ResourceRegistration(const char* name, const void* data, std::size_t size);
};

}  // namespace platform
