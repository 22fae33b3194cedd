// POSIX backend (Linux): BSD sockets, poll(2) for every wait, a pipe as wake channel,
// getaddrinfo for names (on the shared resolver's worker thread).
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/net_backend.h"
#include "platform/posix/errors_posix.h"

namespace platform {
namespace {

using netbackend::Clock;
using netbackend::remainingMs;

// Implements IPv4 UDP and TCP sockets, plus the system steps behind a poller and a name resolver.
// TCP descriptors are created non-blocking: sends and receives are tried first, and on EAGAIN the
// code waits in poll and tries again. UDP receives wait first unless the time-out is zero, and
// then read without blocking. The poller steps wait on many handles at once and can be woken
// through a pipe. Failures travel as errno values, saved before any cleanup call that could
// overwrite them.
void setError(Error* err, int code) {
  if (err) *err = Error(code);
}

bool parseIPv4(const std::string& text, in_addr& out) {
  return inet_pton(AF_INET, text.c_str(), &out) == 1;
}

// poll() on one descriptor; 1 ready, 0 time-out, -1 error (errno kept). EINTR resumes
// with the time that is left. timeoutMs < 0 waits forever.
int pollOne(int fd, short events, int timeoutMs, short* revents = nullptr) {
  const bool forever = timeoutMs < 0;
  // The deadline is fixed once, so repeated signals cannot stretch the wait: with 500 ms and a
  // signal after 200, the next poll gets about 300.
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, forever ? -1 : remainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r > 0 && revents) *revents = p.revents;
    return r;
  }
}

int fdOf(std::intptr_t handle) { return static_cast<int>(handle); }

// Removes the oldest entry of a UDP socket's error queue (IP_RECVERR) and returns its
// error number, or 0 when the queue is empty.
int takeQueuedError(int fd) {
  char control[512];
  // The error arrives as a control message; the returned payload is of no interest, so one byte is
  // enough and the rest is cut off.
  char data[1];
  iovec iov{data, sizeof data};
  msghdr m{};
  m.msg_iov = &iov;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  if (::recvmsg(fd, &m, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) {
      sock_extended_err ee{};
      // Copied out rather than read through a cast pointer, because CMSG_DATA does not promise
      // suitable alignment.
      std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
      if (ee.ee_errno != 0) return static_cast<int>(ee.ee_errno);
    }
  }
  return EIO;  // an entry without a readable error number still ends the wait
}

bool setFdNonBlocking(int fd, bool on) {
  // The current flags are read first so that only O_NONBLOCK changes and the other status flags
  // survive.
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

// ---------------------------------------------------------------- UdpSocket

namespace netbackend {

std::intptr_t openDatagram(bool broadcast, const std::string& bindAddress, std::uint16_t port,
                           bool nonBlocking, Error* err) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  parseIPv4(bindAddress, local.sin_addr);
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) {
    setError(err, errno);
    return -1;
  }
  int on = 1;  // a new socket has the permission off
  // Ask for the refusals of earlier sends (ICMP port unreachable) as receive errors,
  // as Windows reports them on every UDP socket; without it Linux keeps them to
  // connected sockets.
  if ((broadcast && ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) ||
      ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    int e = errno;
    ::close(fd);
    setError(err, e);
    return -1;
  }
  return fd;
}

}  // namespace netbackend

void UdpSocket::close() {
  if (handle_ >= 0) ::close(fdOf(handle_));
  handle_ = -1;
}

bool UdpSocket::setNonBlocking(bool on, Error* err) {
  // The mode is recorded even when no socket is open, and that case counts as success.
  nonBlocking_ = on;
  if (handle_ < 0) return true;
  if (!setFdNonBlocking(fdOf(handle_), on)) {
    setError(err, errno);
    return false;
  }
  return true;
}

std::uint16_t UdpSocket::localPort() const {
  if (handle_ < 0) return 0;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  // Asking the kernel gives the real port even when the socket was bound to port 0. A result of 0
  // means closed or failed.
  if (::getsockname(fdOf(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

bool netbackend::sendDatagram(std::intptr_t handle, const std::string& address, std::uint16_t port,
                              const void* data, std::size_t n, Error* err) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (!parseIPv4(address, to.sin_addr)) {
    setError(err, EINVAL);
    return false;
  }
  for (;;) {
    ssize_t r =
        ::sendto(fdOf(handle), data, n, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (r >= 0) return true;
    if (errno == EINTR) continue;
    setError(err, errno);
    return false;
  }
}

// ---------------------------------------------------------------- the poller's steps

namespace netbackend {

struct WakeChannel {
  int read = -1;
  int write = -1;
  std::vector<pollfd> fds;  // the poll array, reused between waits
};

void WakeChannelClose::operator()(WakeChannel* w) const {
  if (w->read >= 0) ::close(w->read);
  if (w->write >= 0) ::close(w->write);
  delete w;
}

WakeChannelPtr openWakeChannel(Error& err) {
  int p[2];
  // Both ends must be non-blocking: the drain loop in waitReadable ends only when read stops
  // returning data, and signalWake must not stall on a full pipe.
  if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) {
    err = Error(errno);
    return nullptr;
  }
  return WakeChannelPtr(new WakeChannel{p[0], p[1], {}});
}

void signalWake(WakeChannel& wake) {
  char c = 1;
  // A full pipe already holds a wake-up; nothing is lost by ignoring EAGAIN.
  [[maybe_unused]] ssize_t n = ::write(wake.write, &c, 1);
}

// Returns the number of ready handles, -1 on error, or 0 for a time-out, a signal or a wake-up
// alone. ready needs at least as many elements as handles; entries are set to 1 here but not
// cleared, so the caller resets them between waits.
int waitReadable(WakeChannel* wake, const std::vector<std::intptr_t>& handles,
                 std::vector<char>& ready, int timeoutMs, Error* err) {
  std::vector<pollfd> own;
  // With a wake channel its array is reused to save allocations, so two waits must not run on the
  // same channel at once.
  std::vector<pollfd>& fds = wake ? wake->fds : own;
  fds.clear();
  // Slot 0 belongs to the pipe even without a channel, when -1 makes poll skip it. Handle i
  // therefore sits in slot i + 1, which the loop below relies on.
  fds.push_back(pollfd{wake ? wake->read : -1, POLLIN, 0});
  for (std::intptr_t h : handles)
    fds.push_back(pollfd{h >= 0 ? fdOf(h) : -1, POLLIN, 0});  // a negative fd is ignored by poll
  int r;
  do {
    // Only an endless wait is resumed after a signal. Restarting a limited one with the full
    // timeoutMs would make it run too long.
    r = ::poll(fds.data(), fds.size(), timeoutMs);
  } while (r < 0 && errno == EINTR && timeoutMs < 0);
  if (r < 0) {
    if (errno == EINTR) return 0;  // the caller re-checks its deadlines
    setError(err, errno);
    return -1;
  }
  // Draining merges any number of pending signals into one wake-up; bytes left behind would make
  // the next poll return at once. The pipe is not counted as a ready handle.
  if (wake && fds[0].revents) {
    char drain[64];
    while (::read(wake->read, drain, sizeof drain) > 0) {
    }
  }
  int count = 0;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    // Errors and hang-ups count as ready too, so that the owner's next read picks up the cause.
    if (fds[i + 1].revents & (POLLIN | POLLERR | POLLHUP)) {
      ready[i] = 1;
      ++count;
    }
  }
  return count;
}

// ---------------------------------------------------------------- the resolver's steps

bool isDottedIPv4(const std::string& host) {
  in_addr numeric{};
  return parseIPv4(host, numeric);
}

bool startNetwork(Error*) { return true; }

LookupAnswer systemLookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type getaddrinfo may list the same address once for each type. The search
  // below drops repeats that remain and keeps the resolver's order.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  LookupAnswer a;
  a.rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  // Taken right after the call, since inet_ntop and freeaddrinfo could change it. It carries the
  // cause when rc is EAI_SYSTEM.
  a.sysErrno = errno;
  for (addrinfo* r = a.rc == 0 ? res : nullptr; r; r = r->ai_next) {
    char text[INET_ADDRSTRLEN] = {0};
    auto* sin = reinterpret_cast<sockaddr_in*>(r->ai_addr);
    if (!::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) continue;
    if (std::find(a.addresses.begin(), a.addresses.end(), text) == a.addresses.end())
      a.addresses.push_back(text);
  }
  if (res) ::freeaddrinfo(res);
  return a;
}

Error lookupError(const LookupAnswer& answer) {
  return posix::resolverError(answer.rc, answer.sysErrno);
}
Error nameNotFoundError() { return posix::resolverError(EAI_NONAME, 0); }
Error resolverBusyError() { return Error(EAGAIN); }
Error timedOutError() { return Error(ETIMEDOUT); }

}  // namespace netbackend

// ---------------------------------------------------------------- TcpStream

void TcpStream::close() {
  if (handle_ >= 0) ::close(fdOf(handle_));
  handle_ = -1;
}

namespace netbackend {

Error invalidArgumentError() { return Error(EINVAL); }
Error closedSocketError() { return Error(EBADF); }
Error notConnectedError() { return Error(ENOTCONN); }

// Returns a connected non-blocking descriptor that the caller owns, or -1 with nothing left open.
// A negative waitMs waits until the system itself settles the attempt.
std::intptr_t connectTo(const std::string& address, int port, int waitMs, Error* err) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  parseIPv4(address, to.sin_addr);

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    setError(err, errno);
    return -1;
  }
  int r = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  // EINPROGRESS is the normal answer of a non-blocking connect. A result of 0 means the connection
  // is already up, and the wait below is skipped.
  if (r != 0 && errno != EINPROGRESS) {
    int e = errno;
    ::close(fd);
    setError(err, e);
    return -1;
  }
  if (r != 0) {
    int ready = pollOne(fd, POLLOUT, waitMs);
    if (ready <= 0) {
      // A time-out leaves no meaningful errno, so ETIMEDOUT is supplied; only a failed poll has
      // its own code.
      int e = ready == 0 ? ETIMEDOUT : errno;
      ::close(fd);
      setError(err, e);
      return -1;
    }
    int soErr = 0;
    socklen_t len = sizeof soErr;
    // A socket becomes writable when the connect fails as well as when it succeeds. SO_ERROR tells
    // which: 0 is connected, ECONNREFUSED for example is not.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0) soErr = errno;
    if (soErr != 0) {
      ::close(fd);
      setError(err, soErr);
      return -1;
    }
  }
  // Turns off Nagle's algorithm so that small writes leave without delay. The result is ignored
  // because the connection works without the option.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int waitReadableOne(std::intptr_t handle, int timeoutMs, Error* err) {
  const int r = pollOne(fdOf(handle), POLLIN, timeoutMs);
  if (r < 0) setError(err, errno);
  return r;
}

// Makes a single attempt and never waits. For a non-zero n, Done with got at 0 means the peer has
// closed its sending side; Retry means a signal or no data yet. With peek the bytes stay queued,
// and the next read sees them again.
ReadStep readNow(std::intptr_t handle, char* buf, std::size_t n, bool peek, std::size_t& got,
                 Error* err) {
  got = 0;
  const ssize_t r = ::recv(fdOf(handle), buf, n, (peek ? MSG_PEEK : 0) | MSG_DONTWAIT);
  if (r >= 0) {
    got = static_cast<std::size_t>(r);
    return ReadStep::Done;
  }
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return ReadStep::Retry;
  setError(err, errno);
  return ReadStep::Failed;
}

ReadStep receiveNow(std::intptr_t handle, std::string& out, std::string* fromAddress,
                    std::uint16_t* fromPort, Error* err) {
  char buf[kUdpReceiveBuffer];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n;
  do
    n = ::recvfrom(fdOf(handle), buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                   &len);
  while (n < 0 && errno == EINTR);
  if (n >= 0) {
    out.assign(buf, static_cast<std::size_t>(n));
    if (fromAddress) {
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
      *fromAddress = text;
    }
    if (fromPort) *fromPort = ntohs(from.sin_port);
    return ReadStep::Done;
  }
  const int e = errno;
  if (e == EAGAIN || e == EWOULDBLOCK) {
    // A refusal waits in the error queue (and keeps the socket readable) once its
    // pending error has been read or when none was set: report it, once.
    const int queued = takeQueuedError(fdOf(handle));
    if (queued == 0) return ReadStep::Retry;
    setError(err, queued);
    return ReadStep::Failed;
  }
  takeQueuedError(fdOf(handle));  // the same refusal, already reported by recvfrom
  setError(err, e);
  return ReadStep::Failed;
}

int waitWritableOne(std::intptr_t handle, int timeoutMs, Error* err) {
  const int r = pollOne(fdOf(handle), POLLOUT, timeoutMs);
  if (r < 0) setError(err, errno);
  return r;
}

ReadStep sendNow(std::intptr_t handle, const char* data, std::size_t n, std::size_t& sent,
                 Error* err) {
  sent = 0;
  ssize_t w;
  do w = ::send(fdOf(handle), data, n, MSG_NOSIGNAL);
  while (w < 0 && errno == EINTR);
  if (w > 0) {
    sent = static_cast<std::size_t>(w);
    return ReadStep::Done;
  }
  if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadStep::Retry;
  setError(err, w < 0 ? errno : EPIPE);
  return ReadStep::Failed;
}

std::intptr_t listenOn(const std::string& address, int port, int& boundPort, Error* err) {
  in_addr addr{};
  if (!parseIPv4(address, addr)) {
    setError(err, EINVAL);
    return -1;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    setError(err, errno);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  sa.sin_addr = addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || ::listen(fd, 64) < 0) {
    int e = errno;
    ::close(fd);
    setError(err, e);
    return -1;
  }
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  boundPort = ntohs(sa.sin_port);
  return fd;
}

std::intptr_t acceptNow(std::intptr_t handle, Error* err) {
  int c = ::accept4(fdOf(handle), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (c < 0) {
    setError(err, errno);
    return -1;
  }
  int one = 1;
  ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return c;
}

}  // namespace netbackend

// ---------------------------------------------------------------- TcpListener

void TcpListener::close() {
  if (handle_ >= 0) ::close(fdOf(handle_));
  handle_ = -1;
}

}  // namespace platform
