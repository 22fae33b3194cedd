#pragma once
// POSIX backend only: how a launcher file spells its command line.
#include <string>

namespace platform::posix {

// The launcher's "Exec" value for a target and its arguments: every word quoted
// where the desktop entry rules need it, "%" doubled.
std::string desktopExecLine(const std::string& target, const std::string& arguments);

}  // namespace platform::posix
