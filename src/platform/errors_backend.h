#pragma once
// Between the shared half of the errors (errors_common.cpp: the texts of an error
// number and the Error built from one) and each backend's errors.cpp, which gives the
// system's own text. Backends only.
#include <string>

namespace platform::errorsbackend {

// The system's own text for code, without a trailing line break, or empty when the
// system has none for it.
std::string knownMessage(int code);

}  // namespace platform::errorsbackend
