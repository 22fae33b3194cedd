#pragma once
// The OpenSSL stack's libraries for the cloud services. The stack itself is the HTTP
// client's (http/client.h, Stack::OpenSSL).
//
// Before its first "https" use the process "loads" the OpenSSL libraries from a
// folder: on Windows that is where the embedded libraries are written; here OpenSSL is
// linked, and the step only checks that the two library files are in that folder.
#include <string>

namespace http {
// True when the OpenSSL libraries count as loaded for the process. carregaOpenSSL(dir)
// marks them loaded when "libcrypto-1_1.dll" and "libssl-1_1.dll" are in dir (once
// loaded they stay loaded). Thread-safe.
bool openSSLCarregado();
bool carregaOpenSSL(const std::string& pstrDir);
}  // namespace http
