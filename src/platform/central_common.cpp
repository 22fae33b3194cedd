// The half of the central settings that is the same on every system: the environment
// names another settings file (tests; "" means none), and a group's name is bounded
// before the system is asked. The system's parts are the backends' (central_backend.h).
#include <optional>
#include <string>

#include "platform/central.h"
#include "platform/central_backend.h"

namespace platform {
namespace {
constexpr std::size_t kMaxGroupName = 256;
}  // namespace

std::string centralSettingsFile() {
  if (auto v = getEnv("TARNIS_CENTRAL_SETTINGS_FILE")) return *v;
  return centralbackend::defaultSettingsFile();
}

std::optional<GroupInfo> findGroup(const std::string& nameOrId) {
  if (nameOrId.empty() || nameOrId.size() > kMaxGroupName) return std::nullopt;
  return centralbackend::lookupGroup(nameOrId);
}

}  // namespace platform
