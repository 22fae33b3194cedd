#pragma once
// The two stacks behind http::Client (private to this library).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/client.h"

namespace http {
// libcurl, loaded by the first call, which also runs the one curl_global_init of the
// process; without the library every request fails (Kind::Transport) and says why.
std::unique_ptr<Client> createNativeClient(const Options& opt);
// cpp-httplib's socket client over OpenSSL.
std::unique_ptr<Client> createOpenSslClient(const Options& opt);
// The text of Kind::TooLarge.
std::string tooLargeText(std::size_t pintLimite);
// The one rule for a Content-Length value, on every stack: decimal digits only
// (blanks around them allowed), at most 2^63-1. A value that breaks it fails the
// request with invalidLengthText; a body that goes on past a valid length fails
// with excessBodyText.
bool parseContentLength(std::string_view pstrValor, std::int64_t& pintTamanho);
std::string invalidLengthText();
std::string excessBodyText(std::int64_t pintAnunciado);
}  // namespace http
