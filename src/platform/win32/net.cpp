// Win32 backend: Winsock 2 (started once per process), WSAPoll for every wait of a
// connected or datagram socket, select() for the connect wait (WSAPoll does not report
// a refused connect on older Windows), a loopback datagram as the poller's wake
// channel, getaddrinfo for names (on the shared resolver's worker thread). Every socket
// is non-blocking for the system and not inherited by the programs we start.
#include <winsock2.h>
#include <ws2tcpip.h>
// windows.h after winsock2.h.
#include <windows.h>
// mswsock.h after windows.h.
#include <mswsock.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/net.h"
#include "platform/net_backend.h"

namespace platform {
namespace {

using netbackend::Clock;
using netbackend::remainingMs;

// WSAStartup once for the process; its failure is kept and handed to every caller.
int winsockStatus() {
  static const int status = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return status;
}

bool started(Error* err) {
  const int s = winsockStatus();
  if (s == 0) return true;
  if (err) *err = Error(s);
  return false;
}

void setError(Error* err, int code) {
  if (err) *err = Error(code);
}

int lastError() { return ::WSAGetLastError(); }

SOCKET sockOf(std::intptr_t handle) { return static_cast<SOCKET>(handle); }
std::intptr_t handleOf(SOCKET s) { return static_cast<std::intptr_t>(s); }

bool parseIPv4(const std::string& text, in_addr& out) {
  return ::inet_pton(AF_INET, text.c_str(), &out) == 1;
}

std::string dottedText(const in_addr& a) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// WSAPoll on one socket; 1 ready, 0 time-out, -1 error (WSAGetLastError kept).
int pollOne(SOCKET s, short events, int timeoutMs, short* revents = nullptr) {
  WSAPOLLFD p{};
  p.fd = s;
  p.events = events;
  const int r = ::WSAPoll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
  if (r > 0 && revents) *revents = p.revents;
  return r;
}

bool setSockNonBlocking(SOCKET s, bool on) {
  u_long mode = on ? 1 : 0;
  return ::ioctlsocket(s, FIONBIO, &mode) == 0;
}

// A new non-blocking socket that programs we start do not inherit.
SOCKET newSocket(int type, int protocol, Error* err) {
  SOCKET s = ::WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET && lastError() == WSAEINVAL) {
    // Systems before Windows 7 SP1 do not know the flag.
    s = ::WSASocketW(AF_INET, type, protocol, nullptr, 0, 0);
    if (s != INVALID_SOCKET)
      ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  }
  if (s == INVALID_SOCKET) {
    setError(err, lastError());
    return INVALID_SOCKET;
  }
  if (!setSockNonBlocking(s, true)) {
    const int e = lastError();
    ::closesocket(s);
    setError(err, e);
    return INVALID_SOCKET;
  }
  return s;
}

void closeSock(std::intptr_t& handle) {
  if (handle >= 0) ::closesocket(sockOf(handle));
  handle = -1;
}

// A send that the system cannot take now waits this long for room before failing.
constexpr int kDatagramSendWaitMs = 5000;

}  // namespace

// ---------------------------------------------------------------- UdpSocket

namespace netbackend {

std::intptr_t openDatagram(bool broadcast, const std::string& bindAddress, std::uint16_t port, bool,
                           Error* err) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  parseIPv4(bindAddress, local.sin_addr);
  // The socket stays non-blocking for the system whatever the mode: receive() keeps
  // the waits, and a blocking receive is a wait without end. The system's default of
  // reporting a refused earlier send (ICMP port unreachable) as WSAECONNRESET on the
  // next receive is kept.
  SOCKET s = newSocket(SOCK_DGRAM, IPPROTO_UDP, err);
  if (s == INVALID_SOCKET) return -1;
  BOOL on = TRUE;
  if ((broadcast && ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                                 sizeof on) != 0) ||
      ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    const int e = lastError();
    ::closesocket(s);
    setError(err, e);
    return -1;
  }
  // On by default; said once more so that a system whose default differs reports
  // the refusals too.
  BOOL report = TRUE;
  DWORD none = 0;
  ::WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &none, nullptr, nullptr);
  return handleOf(s);
}

}  // namespace netbackend

void UdpSocket::close() { closeSock(handle_); }

bool UdpSocket::setNonBlocking(bool on, Error*) {
  nonBlocking_ = on;  // the system's mode never changes (see open)
  return true;
}

std::uint16_t UdpSocket::localPort() const {
  if (handle_ < 0) return 0;
  sockaddr_in a{};
  int len = sizeof a;
  if (::getsockname(sockOf(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

bool netbackend::sendDatagram(std::intptr_t handle, const std::string& address, std::uint16_t port,
                              const void* data, std::size_t n, Error* err) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (!parseIPv4(address, to.sin_addr)) {
    setError(err, WSAEINVAL);
    return false;
  }
  const SOCKET s = sockOf(handle);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int r = ::sendto(s, static_cast<const char*>(data), static_cast<int>(n), 0,
                           reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (r != SOCKET_ERROR) return true;
    const int e = lastError();
    if (e != WSAEWOULDBLOCK || attempt > 0) {
      setError(err, e);
      return false;
    }
    const int ready = pollOne(s, POLLWRNORM, kDatagramSendWaitMs);
    if (ready <= 0) {
      setError(err, ready == 0 ? WSAETIMEDOUT : lastError());
      return false;
    }
  }
  setError(err, WSAEWOULDBLOCK);
  return false;
}

// ---------------------------------------------------------------- the poller's steps

namespace netbackend {

// A datagram socket on 127.0.0.1 that signalWake sends one byte to.
struct WakeChannel {
  SOCKET socket = INVALID_SOCKET;
  sockaddr_in address{};
  std::vector<WSAPOLLFD> fds;       // the poll array, reused between waits
  std::vector<std::size_t> itemOf;  // fds[i + 1] belongs to handles[itemOf[i]]
};

void WakeChannelClose::operator()(WakeChannel* w) const {
  if (w->socket != INVALID_SOCKET) ::closesocket(w->socket);
  delete w;
}

WakeChannelPtr openWakeChannel(Error& err) {
  if (!started(&err)) return nullptr;
  SOCKET s = newSocket(SOCK_DGRAM, IPPROTO_UDP, &err);
  if (s == INVALID_SOCKET) return nullptr;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    err = Error(lastError());
    ::closesocket(s);
    return nullptr;
  }
  WakeChannelPtr w(new WakeChannel);
  w->socket = s;
  w->address = a;
  return w;
}

void signalWake(WakeChannel& wake) {
  const char c = 1;
  // A full queue already holds a wake-up; nothing is lost by ignoring a failure.
  ::sendto(wake.socket, &c, 1, 0, reinterpret_cast<const sockaddr*>(&wake.address),
           sizeof wake.address);
}

int waitReadable(WakeChannel* wake, const std::vector<std::intptr_t>& handles,
                 std::vector<char>& ready, int timeoutMs, Error* err) {
  WakeChannel own;
  auto& fds = wake ? wake->fds : own.fds;
  auto& itemOf = wake ? wake->itemOf : own.itemOf;
  fds.clear();
  itemOf.clear();
  if (wake) {
    WSAPOLLFD w{};
    w.fd = wake->socket;
    w.events = POLLRDNORM;
    fds.push_back(w);
  }
  for (std::size_t i = 0; i < handles.size(); ++i) {
    // Closed sockets are left out: WSAPoll has no "ignore this entry".
    if (handles[i] < 0) continue;
    WSAPOLLFD p{};
    p.fd = sockOf(handles[i]);
    p.events = POLLRDNORM;
    fds.push_back(p);
    itemOf.push_back(i);
  }
  if (fds.empty()) {
    if (timeoutMs != 0) ::Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    return 0;
  }
  const int r =
      ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs < 0 ? -1 : timeoutMs);
  if (r == SOCKET_ERROR) {
    setError(err, lastError());
    return -1;
  }
  std::size_t first = 0;
  if (wake) {
    first = 1;
    if (fds[0].revents) {
      char drain[64];
      while (::recv(wake->socket, drain, sizeof drain, 0) != SOCKET_ERROR) {
      }
    }
  }
  int count = 0;
  for (std::size_t k = first; k < fds.size(); ++k) {
    if (fds[k].revents & (POLLRDNORM | POLLERR | POLLHUP | POLLNVAL)) {
      ready[itemOf[k - first]] = 1;
      ++count;
    }
  }
  return count;
}

// ---------------------------------------------------------------- the resolver's steps

namespace {
// The one place where a failed lookup becomes an Error: getaddrinfo answers with
// Winsock numbers (WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_DATA ...); the Error keeps
// the system's text for it under the negated number, so that a resolver's failure is
// never taken for a socket's (as on every platform: 0 or below, the resolver's text).
// An answer without any IPv4 address counts as not found.
Error resolverError(int rc) {
  const int code = rc != 0 ? rc : WSAHOST_NOT_FOUND;
  return Error(-code, systemMessage(code));
}
}  // namespace

bool isDottedIPv4(const std::string& host) {
  in_addr numeric{};
  return parseIPv4(host, numeric);
}

bool startNetwork(Error* err) { return started(err); }

LookupAnswer systemLookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  LookupAnswer a;
  a.rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  for (addrinfo* r = a.rc == 0 ? res : nullptr; r; r = r->ai_next) {
    if (r->ai_family != AF_INET || !r->ai_addr) continue;
    const std::string text = dottedText(reinterpret_cast<sockaddr_in*>(r->ai_addr)->sin_addr);
    if (std::find(a.addresses.begin(), a.addresses.end(), text) == a.addresses.end())
      a.addresses.push_back(text);
  }
  if (res) ::freeaddrinfo(res);
  return a;
}

Error lookupError(const LookupAnswer& answer) { return resolverError(answer.rc); }
Error nameNotFoundError() { return resolverError(WSAHOST_NOT_FOUND); }
Error resolverBusyError() { return resolverError(WSATRY_AGAIN); }
Error timedOutError() { return Error(WSAETIMEDOUT); }

}  // namespace netbackend

// ---------------------------------------------------------------- TcpStream

void TcpStream::close() { closeSock(handle_); }

namespace netbackend {

Error invalidArgumentError() { return Error(WSAEINVAL); }
Error closedSocketError() { return Error(WSAENOTSOCK); }
Error notConnectedError() { return Error(WSAENOTCONN); }

std::intptr_t connectTo(const std::string& address, int port, int waitMs, Error* err) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  parseIPv4(address, to.sin_addr);

  SOCKET s = newSocket(SOCK_STREAM, IPPROTO_TCP, err);
  if (s == INVALID_SOCKET) return -1;
  if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    const int e = lastError();
    if (e != WSAEWOULDBLOCK) {
      ::closesocket(s);
      setError(err, e);
      return -1;
    }
    // select() reports a refused connect in the exception set on every version.
    fd_set wr, ex;
    FD_ZERO(&wr);
    FD_ZERO(&ex);
    FD_SET(s, &wr);
    FD_SET(s, &ex);
    timeval tv{};
    const bool forever = waitMs < 0;
    const int left = forever ? 0 : waitMs;
    tv.tv_sec = left / 1000;
    tv.tv_usec = (left % 1000) * 1000;
    const int ready = ::select(0, nullptr, &wr, &ex, forever ? nullptr : &tv);
    if (ready <= 0) {
      const int code = ready == 0 ? WSAETIMEDOUT : lastError();
      ::closesocket(s);
      setError(err, code);
      return -1;
    }
    int soErr = 0;
    int len = sizeof soErr;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soErr), &len) != 0)
      soErr = lastError();
    if (soErr == 0 && FD_ISSET(s, &ex)) soErr = WSAECONNREFUSED;
    if (soErr != 0) {
      ::closesocket(s);
      setError(err, soErr);
      return -1;
    }
  }
  BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return handleOf(s);
}

int waitReadableOne(std::intptr_t handle, int timeoutMs, Error* err) {
  const int r = pollOne(sockOf(handle), POLLRDNORM, timeoutMs);
  if (r < 0) setError(err, lastError());
  return r;
}

ReadStep readNow(std::intptr_t handle, char* buf, std::size_t n, bool peek, std::size_t& got,
                 Error* err) {
  got = 0;
  const int r = ::recv(sockOf(handle), buf, static_cast<int>(std::min<std::size_t>(n, 1u << 30)),
                       peek ? MSG_PEEK : 0);
  if (r != SOCKET_ERROR) {
    got = static_cast<std::size_t>(r);
    return ReadStep::Done;
  }
  const int e = lastError();
  if (e == WSAEWOULDBLOCK) return ReadStep::Retry;
  setError(err, e);
  return ReadStep::Failed;
}

ReadStep receiveNow(std::intptr_t handle, std::string& out, std::string* fromAddress,
                    std::uint16_t* fromPort, Error* err) {
  char buf[kUdpReceiveBuffer];
  sockaddr_in from{};
  int len = sizeof from;
  int n = ::recvfrom(sockOf(handle), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  int e = n == SOCKET_ERROR ? lastError() : 0;
  // A longer datagram fills the buffer and reports WSAEMSGSIZE: it is cut, as the
  // interface says.
  if (n == SOCKET_ERROR && e == WSAEMSGSIZE) {
    n = static_cast<int>(sizeof buf);
    e = 0;
  }
  if (n != SOCKET_ERROR) {
    out.assign(buf, static_cast<std::size_t>(n));
    if (fromAddress) *fromAddress = dottedText(from.sin_addr);
    if (fromPort) *fromPort = ntohs(from.sin_port);
    return ReadStep::Done;
  }
  if (e == WSAEWOULDBLOCK) return ReadStep::Retry;
  setError(err, e);  // WSAECONNRESET: a refusal of an earlier send
  return ReadStep::Failed;
}

int waitWritableOne(std::intptr_t handle, int timeoutMs, Error* err) {
  const int r = pollOne(sockOf(handle), POLLWRNORM, timeoutMs);
  if (r < 0) setError(err, lastError());
  return r;
}

ReadStep sendNow(std::intptr_t handle, const char* data, std::size_t n, std::size_t& sent,
                 Error* err) {
  sent = 0;
  const int chunk = static_cast<int>(std::min<std::size_t>(n, 1u << 20));
  const int w = ::send(sockOf(handle), data, chunk, 0);
  if (w > 0) {
    sent = static_cast<std::size_t>(w);
    return ReadStep::Done;
  }
  const int e = w == SOCKET_ERROR ? lastError() : WSAECONNRESET;
  if (e == WSAEWOULDBLOCK) return ReadStep::Retry;
  setError(err, e);
  return ReadStep::Failed;
}

std::intptr_t listenOn(const std::string& address, int port, int& boundPort, Error* err) {
  in_addr addr{};
  if (!parseIPv4(address, addr)) {
    setError(err, WSAEINVAL);
    return -1;
  }
  SOCKET s = newSocket(SOCK_STREAM, IPPROTO_TCP, err);
  if (s == INVALID_SOCKET) return -1;
  // Windows lets a second SO_REUSEADDR socket take a bound port over; the exclusive
  // option keeps the port ours.
  BOOL one = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  sa.sin_addr = addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, 64) != 0) {
    const int e = lastError();
    ::closesocket(s);
    setError(err, e);
    return -1;
  }
  int len = sizeof sa;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  boundPort = ntohs(sa.sin_port);
  return handleOf(s);
}

std::intptr_t acceptNow(std::intptr_t handle, Error* err) {
  SOCKET c = ::accept(sockOf(handle), nullptr, nullptr);
  if (c == INVALID_SOCKET) {
    setError(err, lastError());
    return -1;
  }
  // The accepted socket inherits the non-blocking mode; not its inheritance flag on
  // every version.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
  setSockNonBlocking(c, true);
  BOOL one = TRUE;
  ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return handleOf(c);
}

}  // namespace netbackend

// ---------------------------------------------------------------- TcpListener

void TcpListener::close() { closeSock(handle_); }

}  // namespace platform
