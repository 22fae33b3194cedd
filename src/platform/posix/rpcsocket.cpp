// POSIX backend of platform/rpcsocket.h: BSD sockets, poll() for every wait, IPv4.
#include "platform/rpcsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {
namespace {

// Carries byte streams over non-blocking sockets with a time limit on the waits. Connecting,
// sending, receiving and accepting start a system call or wait in pollOne, and failures come back
// as errno values in the optional Error, where ETIMEDOUT marks a wait that ran out. Each object
// owns one descriptor, with -1 meaning none. A listener must be listening before it accepts, and
// an accepted connection is handed over as a StreamSocket.
void setErr(Error* err, int code) {
  if (err) *err = Error(code, std::strerror(code));
}

bool setNonBlocking(int fd, bool on) {
  int fl = ::fcntl(fd, F_GETFL, 0);
  if (fl < 0) return false;
  fl = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, fl) == 0;
}

// poll() for one event, restarting on EINTR with the remaining time.
int pollOne(int fd, short events, int timeoutMs) {
  // The deadline is fixed once, so signals cannot stretch the wait: 500 ms interrupted after 200
  // ms goes on with about 300 ms.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    pollfd p{fd, events, 0};
    int left = timeoutMs < 0 ? -1
                             : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    end - std::chrono::steady_clock::now())
                                                    .count());
    // A deadline that has just passed gives a negative remainder, which poll() would take as "wait
    // for ever".
    if (timeoutMs >= 0 && left < 0) left = 0;
    int r = ::poll(&p, 1, left);
    if (r < 0 && errno == EINTR) continue;
    // This may be POLLERR or POLLHUP without the requested event. Callers treat any positive value
    // as "try again" and get the real error from the next socket call.
    if (r > 0) return p.revents;
    return r;  // 0 time-out, -1 error
  }
}

bool resolve(const std::string& host, in_addr& out, Error* err) {
  if (::inet_pton(AF_INET, host.c_str(), &out) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0 || !res) {
    // EAI_SYSTEM means the cause is in errno. Other resolver failures have no errno value, so they
    // share EHOSTUNREACH and differ in the text.
    if (err) *err = Error(rc == EAI_SYSTEM ? errno : EHOSTUNREACH, ::gai_strerror(rc));
    return false;
  }
  // Only the first answer is used, and it is copied out before the list is freed.
  out = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  ::freeaddrinfo(res);
  return true;
}

}  // namespace

bool isTimeoutError(const Error& e) { return e.code() == ETIMEDOUT; }
// EPIPE belongs here because a send on a connection already known to be broken reports that
// instead of ECONNRESET.
bool isConnectionResetError(const Error& e) { return e.code() == ECONNRESET || e.code() == EPIPE; }

StreamSocket::~StreamSocket() { close(); }
// The source gives up its descriptor, otherwise both destructors would close the same number.
StreamSocket::StreamSocket(StreamSocket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
StreamSocket& StreamSocket::operator=(StreamSocket&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

// Takes ownership of fd but leaves its mode alone. The time-outs below work only on a non-blocking
// descriptor, which is what accept passes in.
StreamSocket StreamSocket::adopt(int fd) {
  StreamSocket s;
  s.fd_ = fd;
  return s;
}

void StreamSocket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool StreamSocket::connect(const std::string& host, int port, int timeoutMs, Error* err) {
  // An existing connection is dropped first, so a failed connect leaves the socket closed.
  close();
  if (port <= 0 || port > 65535) {
    setErr(err, EINVAL);
    return false;
  }
  in_addr addr{};
  if (!resolve(host, addr, err)) return false;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    setErr(err, errno);
    return false;
  }
  // Set before connecting so that ::connect returns EINPROGRESS at once and the wait is bounded by
  // pollOne.
  setNonBlocking(fd, true);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr = addr;
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  if (rc < 0 && errno != EINPROGRESS) {
    setErr(err, errno);
    ::close(fd);
    return false;
  }
  if (rc < 0) {
    // Zero or a negative time-out means 10 seconds here, while in the other calls a negative one
    // waits without limit.
    int ev = pollOne(fd, POLLOUT, timeoutMs <= 0 ? 10000 : timeoutMs);
    if (ev == 0) {
      setErr(err, ETIMEDOUT);
      ::close(fd);
      return false;
    }
    // Becoming writable only says that the attempt has ended; SO_ERROR tells whether it succeeded.
    int soerr = 0;
    socklen_t len = sizeof soerr;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
    if (ev < 0 || soerr != 0) {
      setErr(err, soerr ? soerr : errno);
      ::close(fd);
      return false;
    }
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Stored only after success; the failure paths above close the local fd themselves.
  fd_ = fd;
  return true;
}

bool StreamSocket::sendAll(const void* data, std::size_t n, int timeoutMs, Error* err) {
  if (fd_ < 0) {
    setErr(err, ENOTCONN);
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    // MSG_NOSIGNAL turns a broken connection into EPIPE instead of a SIGPIPE that could end the
    // process.
    ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The limit applies to each wait, not to the whole transfer: with 1000 ms, a peer that makes
      // room every 900 ms never times out. After a failure part of the data may already be sent,
      // and the amount is not reported.
      int ev = pollOne(fd_, POLLOUT, timeoutMs);
      if (ev == 0) {
        setErr(err, ETIMEDOUT);
        return false;
      }
      if (ev < 0) {
        setErr(err, errno);
        return false;
      }
      continue;
    }
    setErr(err, w < 0 ? errno : EPIPE);
    return false;
  }
  return true;
}

StreamSocket::RecvStatus StreamSocket::recvSome(void* buf, std::size_t n, int timeoutMs, std::size_t& got,
                                                Error* err) {
  got = 0;
  if (fd_ < 0) {
    setErr(err, ENOTCONN);
    return RecvStatus::Failed;
  }
  for (;;) {
    ssize_t r = ::recv(fd_, buf, n, 0);
    if (r > 0) {
      got = static_cast<std::size_t>(r);
      return RecvStatus::Data;
    }
    // Zero is the peer's orderly end of stream, and err is not set for it. The caller must pass n
    // > 0, since an empty buffer also yields zero.
    if (r == 0) return RecvStatus::Closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      int ev = pollOne(fd_, POLLIN, timeoutMs);
      if (ev == 0) {
        setErr(err, ETIMEDOUT);
        return RecvStatus::TimedOut;
      }
      if (ev < 0) {
        setErr(err, errno);
        return RecvStatus::Failed;
      }
      continue;
    }
    setErr(err, errno);
    return RecvStatus::Failed;
  }
}

bool StreamSocket::readable() const {
  if (fd_ < 0) return false;
  // Also true at end of stream or on a socket error, so a true result does not promise data.
  return pollOne(fd_, POLLIN, 0) > 0;
}

StreamListener::~StreamListener() { close(); }

void StreamListener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool StreamListener::listen(const std::string& address, int port, Error* err) {
  close();
  in_addr addr{};
  // Numeric IPv4 only; unlike connect, host names are not resolved.
  if (::inet_pton(AF_INET, address.c_str(), &addr) != 1) {
    setErr(err, EINVAL);
    return false;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    setErr(err, errno);
    return false;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr = addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || ::listen(fd, 64) < 0) {
    setErr(err, errno);
    ::close(fd);
    return false;
  }
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  // Port 0 lets the system choose a free port, so the number really bound is read back.
  port_ = ntohs(sa.sin_port);
  // A client can vanish between poll() and accept4(); a blocking listener would then hang past the
  // time-out.
  setNonBlocking(fd, true);
  fd_ = fd;
  return true;
}

bool StreamListener::accept(StreamSocket& out, int timeoutMs, Error* err) {
  if (fd_ < 0) {
    setErr(err, EBADF);
    return false;
  }
  int ev = pollOne(fd_, POLLIN, timeoutMs);
  if (ev <= 0) {
    setErr(err, ev == 0 ? ETIMEDOUT : errno);
    return false;
  }
  // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
  // requested here.
  int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (c < 0) {
    setErr(err, errno);
    return false;
  }
  int one = 1;
  ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The move assignment closes any connection that out still held.
  out = StreamSocket::adopt(c);
  return true;
}

}  // namespace platform
