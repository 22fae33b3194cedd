#include "cloud/tn.Vovoruva.h"

// The update-service client is not wired in yet: no thread is started.
std::unique_ptr<std::thread> iniciaAutoUpdate(const std::string&, std::shared_ptr<platform::Event>) {
  return nullptr;
}
