// The half of the folders that is the same on every system: the account acted for has
// its own folders, then the environment's overrides (read on every call, so that tests
// can move them), then the system's answer, always without a trailing separator. The
// system's answers are the backends' (folders_backend.h).
#include <string>

#include "platform/folders_backend.h"
#include "platform/platform.h"

namespace platform {
namespace {
// The environment's overrides of each folder, the first that is set and not empty wins.
struct Override {
  Folder which;
  const char* names[2];
};
constexpr Override kOverrides[] = {
    {Folder::CommonAppData, {"TARNIS_COMMON_APPDATA", nullptr}},
    {Folder::LocalAppData, {"TARNIS_LOCAL_APPDATA", "XDG_DATA_HOME"}},
    {Folder::Desktop, {"TARNIS_DESKTOP", nullptr}},
    {Folder::CommonDesktop, {"TARNIS_COMMON_DESKTOP", nullptr}},
    {Folder::Temp, {"TMPDIR", nullptr}},
};
}  // namespace

std::string folder(Folder which) {
  // The account acted for has its own folders, whatever this process's environment
  // (the administrator's) says.
  if (auto own = foldersbackend::actingFolder(which)) return excludeTrailingSep(*own);
  for (const auto& o : kOverrides) {
    if (o.which != which) continue;
    for (const char* name : o.names) {
      const auto value = name ? getEnv(name) : std::nullopt;
      if (value && !value->empty()) return excludeTrailingSep(*value);
    }
  }
  return excludeTrailingSep(foldersbackend::systemFolder(which));
}

}  // namespace platform
