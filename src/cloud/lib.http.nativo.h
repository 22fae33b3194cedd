#pragma once
// The native HTTP stack: libcurl with the system trust store (or caBundle()).
// Connection reuse only with Options::keepAlive; the response time-out is a "no
// bytes for that long" limit, not a total one, so a long download is not cut.
#include "cloud/lib.http.h"

namespace http {
std::unique_ptr<Client> createNativeClient(const Options& opt);
}
