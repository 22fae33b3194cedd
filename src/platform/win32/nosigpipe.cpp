// Win32 backend: Windows has no broken-pipe signal; a write to a closed socket fails
// with an error by itself, so the scope has nothing to do.
#include "platform/nosigpipe.h"

namespace platform {

NoSigPipeScope::NoSigPipeScope() {}
NoSigPipeScope::~NoSigPipeScope() {}

}  // namespace platform
