// POSIX: a program always inherits its standard streams from the one that started it,
// so there is nothing to join.
#include "platform/console.h"

namespace platform {

bool useParentConsole() { return false; }

}  // namespace platform
