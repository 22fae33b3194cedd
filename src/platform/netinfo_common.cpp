// The half of the networking facts that is the same on every system: which interface
// addresses count (no loopback address, on any interface), their dotted text each
// once, and the directed broadcast address from an address and its mask (none for a
// network without room for one: /31, /32, or no mask). The interfaces' list is the
// backends' (netinfo_backend.h).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/netinfo_backend.h"
#include "platform/platform.h"

namespace platform {
namespace {
std::string dotted(std::uint32_t hostOrder) {
  return std::to_string(hostOrder >> 24) + "." + std::to_string((hostOrder >> 16) & 255) + "." +
         std::to_string((hostOrder >> 8) & 255) + "." + std::to_string(hostOrder & 255);
}

void addOnce(std::vector<std::string>& out, std::string text) {
  if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
}

bool isLoopback(std::uint32_t ip) { return (ip >> 24) == 127; }
}  // namespace

std::vector<std::string> localIPv4Addresses() {
  std::vector<std::string> out;
  for (const auto& a : netinfobackend::interfaceAddresses())
    if (!isLoopback(a.ip)) addOnce(out, dotted(a.ip));
  return out;
}

std::vector<std::string> broadcastIPv4Addresses() {
  std::vector<std::string> out;
  for (const auto& a : netinfobackend::interfaceAddresses()) {
    if (!a.canBroadcast || isLoopback(a.ip)) continue;
    // An address added without "brd" reports no broadcast address of its own (or the
    // address itself): it is made from the address and its mask.
    if (a.mask == 0 || ~a.mask <= 1) continue;
    addOnce(out, dotted(a.ip | ~a.mask));
  }
  return out;
}

}  // namespace platform
