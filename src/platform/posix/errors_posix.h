#pragma once
// POSIX backend only: the translations of this backend's error sources into
// platform::Error, all kept in errors.cpp.
#include "platform/platform.h"

namespace platform::posix {

// A getaddrinfo() failure: rc is its result, sysErrno the errno right after it
// (used when rc is EAI_SYSTEM).
Error resolverError(int rc, int sysErrno);

}  // namespace platform::posix
