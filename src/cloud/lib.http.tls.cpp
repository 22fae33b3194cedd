// The OpenSSL stack's start.
#include "cloud/lib.http.tls.h"

#include <atomic>

#include "http/client.h"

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

bool carregaOpenSSL(std::string& pstrCausa) {
  pstrCausa.clear();
  if (carregado().load()) return true;
  if (!iniciaOpenSSL(pstrCausa)) return false;
  carregado().store(true);
  return true;
}

}  // namespace http
