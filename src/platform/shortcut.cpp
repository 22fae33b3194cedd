// The half of the shortcuts that is the same on every system: a read-only link stays,
// and the link is written beside its place and moved over it, so that a reader never
// sees half a link and a link that cannot be replaced stays as it was. The link file
// itself is the backend's (shortcut_backend.h).
#include "platform/shortcut.h"

#include <string>

#include "platform/errors_backend.h"
#include "platform/shortcut_backend.h"

namespace platform {

bool createShortcut(const ShortcutSpec& spec, Error* err) {
  // A read-only link is one the user keeps: Windows will not delete it, so it is not
  // replaced on any system.
  if (isReadOnly(spec.linkPath)) {
    if (err) *err = errorsbackend::faultError(errorsbackend::Fault::AccessDenied);
    return false;
  }
  // Marked in use while it exists (the lock file beside it, taken before it is made and
  // released after it is gone): the next writer of the link removes only what a killed
  // writer left.
  const std::string tmp =
      spec.linkPath + "." + temporaryNameSuffix() + shortcutbackend::kTemporaryEnding;
  LockFile marca;
  marca.tryLock(tmp + ".lock");
  Error e;
  const bool ok = shortcutbackend::writeLink(spec, tmp, &e) &&
                  shortcutbackend::moveOver(tmp, spec.linkPath, &e);
  if (!ok && pathExists(tmp)) removeFile(tmp);
  if (err) *err = ok ? Error() : e;
  return ok;
}

}  // namespace platform
