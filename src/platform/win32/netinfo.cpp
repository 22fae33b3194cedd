// Win32 backend: interface addresses through GetAdaptersAddresses (iphlpapi); the
// directed broadcast address from each unicast address and its prefix length.
#include <winsock2.h>
#include <ws2tcpip.h>
// iphlpapi.h needs winsock2.h first.
#include <iphlpapi.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {
std::string dotted(std::uint32_t hostOrder) {
  return std::to_string(hostOrder >> 24) + "." + std::to_string((hostOrder >> 16) & 255) + "." +
         std::to_string((hostOrder >> 8) & 255) + "." + std::to_string(hostOrder & 255);
}

// Every IPv4 unicast address of the adapters that are up (loopback excluded), with
// its prefix length and whether the adapter can broadcast.
struct Address {
  std::uint32_t ip;
  unsigned prefix;
};
std::vector<Address> adapterAddresses() {
  std::vector<Address> out;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buf;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int i = 0; i < 4 && rc == ERROR_BUFFER_OVERFLOW; ++i) {
    buf.resize(size);
    rc = ::GetAdaptersAddresses(
        AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
  }
  if (rc != NO_ERROR) return out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
    if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      if (!u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
      const auto* sin = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
      const std::uint32_t ip = ntohl(sin->sin_addr.s_addr);
      if ((ip >> 24) == 127) continue;
      out.push_back({ip, u->OnLinkPrefixLength});
    }
  }
  return out;
}
}  // namespace

std::vector<std::string> localIPv4Addresses() {
  std::vector<std::string> out;
  for (const auto& a : adapterAddresses()) {
    std::string t = dotted(a.ip);
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  }
  return out;
}

std::vector<std::string> broadcastIPv4Addresses() {
  std::vector<std::string> out;
  for (const auto& a : adapterAddresses()) {
    if (a.prefix == 0 || a.prefix >= 31) continue;
    const std::uint32_t host = (a.prefix >= 32) ? 0 : (0xFFFFFFFFu >> a.prefix);
    std::string t = dotted(a.ip | host);
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  }
  return out;
}

}  // namespace platform
