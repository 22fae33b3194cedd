// POSIX backend: interface addresses through getifaddrs.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <vector>

#include "platform/netinfo_backend.h"

namespace platform::netinfobackend {

std::vector<InterfaceAddress> interfaceAddresses() {
  std::vector<InterfaceAddress> out;
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (struct ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    if ((a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP)) continue;
    InterfaceAddress item;
    item.ip = ntohl(reinterpret_cast<struct sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
    if (a->ifa_netmask && a->ifa_netmask->sa_family == AF_INET)
      item.mask = ntohl(reinterpret_cast<struct sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
    item.canBroadcast = (a->ifa_flags & IFF_BROADCAST) != 0;
    out.push_back(item);
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace platform::netinfobackend
