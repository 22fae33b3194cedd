// The half of the errors that is the same on every system: the text of an error
// number (the system's own, else "Unknown error N") and the Error built from a number.
// The system's texts come from the backend (errors_backend.h).
#include <string>

#include "platform/errors_backend.h"
#include "platform/platform.h"

namespace platform {

std::string systemMessage(int code) {
  std::string text = errorsbackend::knownMessage(code);
  return text.empty() ? "Unknown error " + std::to_string(code) : text;
}

bool hasSystemMessage(int code) { return code != 0 && !errorsbackend::knownMessage(code).empty(); }

Error::Error(int code) : code_(code), message_(code == 0 ? std::string() : systemMessage(code)) {}

}  // namespace platform
