#pragma once
// Between the shared half of the networking facts (netinfo_common.cpp: which addresses
// count, their text, each once, and the directed broadcast address) and each backend's
// netinfo.cpp, which lists the interfaces' addresses. Backends only.
#include <cstdint>
#include <vector>

namespace platform::netinfobackend {

struct InterfaceAddress {
  std::uint32_t ip = 0;    // host byte order
  std::uint32_t mask = 0;  // host byte order; 0 when the system gives none
  bool canBroadcast = false;
};
// The IPv4 addresses of the interfaces that are up, loopback interfaces left out, in
// the system's order; empty when the system cannot say.
std::vector<InterfaceAddress> interfaceAddresses();

}  // namespace platform::netinfobackend
