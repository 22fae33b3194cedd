#pragma once
// The OpenSSL stack's start for the cloud services. The stack itself is the HTTP
// client's (http/client.h, Stack::OpenSSL), linked into the program on every system:
// no library file is written or loaded for it.
#include <string>

namespace http {
// True once the OpenSSL start succeeded in this process. Thread-safe.
bool openSSLCarregado();
// Starts OpenSSL once per process (http::iniciaOpenSSL: the library's initialisation
// and a TLS client context). False with the library's reason in pstrCausa when that
// failed; the answer stays for the process. Thread-safe.
bool carregaOpenSSL(std::string& pstrCausa);
}  // namespace http
