#pragma once
// The OpenSSL stack: a socket client over OpenSSL (cpp-httplib's client), with the
// certificate and host name verified against the trusted roots, the TLS 1.2 cipher
// list kCipherList and the TLS 1.3 suites kTls13Suites, TLS 1.2 at least.
//
// Before its first "https" use the process "loads" the OpenSSL libraries from a
// folder: on Windows that is where the embedded libraries are written; here OpenSSL is
// linked, and the step only checks that the two library files are in that folder.
#include <string>

#include "cloud/lib.http.h"

namespace http {
std::unique_ptr<Client> createTlsClient(const Options& opt);

// True when the OpenSSL libraries count as loaded for the process. carregaOpenSSL(dir)
// marks them loaded when "libcrypto-1_1.dll" and "libssl-1_1.dll" are in dir (once
// loaded they stay loaded). Thread-safe.
bool openSSLCarregado();
bool carregaOpenSSL(const std::string& pstrDir);
}  // namespace http
