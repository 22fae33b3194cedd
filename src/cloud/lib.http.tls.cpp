// Whether the OpenSSL libraries count as loaded.
#include "cloud/lib.http.tls.h"

#include <atomic>

#include "platform/platform.h"
#include "util/lib.dll.h"

namespace http {
namespace {

// One process-wide atomic flag, created on first use, records that both OpenSSL library files were
// found; it goes from false to true and never back.
std::atomic<bool>& carregado() {
  static std::atomic<bool> b{false};
  return b;
}

}  // namespace

bool openSSLCarregado() { return carregado().load(); }

bool carregaOpenSSL(const std::string& pstrDir) {
  if (carregado().load()) return true;
  if (pstrDir.empty()) return false;
  // One file alone is not enough and leaves the flag false.
  if (platform::fileExists(lDll::getArquivoDll(lDll::kDllLibCrypto1_1, pstrDir)) &&
      platform::fileExists(lDll::getArquivoDll(lDll::kDllLibSSL1_1, pstrDir)))
    carregado().store(true);
  return carregado().load();
}

}  // namespace http
