#pragma once
// The two stacks behind http::Client (private to this library).
#include <cstddef>
#include <string>

#include "http/client.h"

namespace http {
// libcurl; the first call runs the one curl_global_init of the process.
std::unique_ptr<Client> createNativeClient(const Options& opt);
// cpp-httplib's socket client over OpenSSL.
std::unique_ptr<Client> createOpenSslClient(const Options& opt);
// The text of Kind::TooLarge.
std::string tooLargeText(std::size_t pintLimite);
}  // namespace http
