// POSIX backend (Linux): BSD sockets, poll(2) for every wait, a pipe as wake channel,
// getaddrinfo on a worker thread for names.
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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/posix/errors_posix.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

void setError(Error* err, int code) {
  if (err) *err = Error(code);
}

bool parseIPv4(const std::string& text, in_addr& out) {
  return inet_pton(AF_INET, text.c_str(), &out) == 1;
}

// Milliseconds left until deadline, rounded up so that a wait never ends early.
int remainingMs(Clock::time_point deadline) {
  auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(left + std::chrono::microseconds(999));
  return static_cast<int>(ms.count());
}

// poll() on one descriptor; 1 ready, 0 time-out, -1 error (errno kept). EINTR resumes
// with the time that is left. timeoutMs < 0 waits forever.
int pollOne(int fd, short events, int timeoutMs, short* revents = nullptr) {
  const bool forever = timeoutMs < 0;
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
      std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
      if (ee.ee_errno != 0) return static_cast<int>(ee.ee_errno);
    }
  }
  return EIO;  // an entry without a readable error number still ends the wait
}

bool setFdNonBlocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

// ---------------------------------------------------------------- UdpSocket

UdpSocket::~UdpSocket() { close(); }

UdpSocket::UdpSocket(UdpSocket&& o) noexcept : handle_(o.handle_), nonBlocking_(o.nonBlocking_) {
  o.handle_ = -1;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& o) noexcept {
  if (this != &o) {
    close();
    handle_ = o.handle_;
    nonBlocking_ = o.nonBlocking_;
    o.handle_ = -1;
  }
  return *this;
}

bool UdpSocket::open(bool broadcast, const std::string& bindAddress, std::uint16_t port,
                     Error* err) {
  close();
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (!parseIPv4(bindAddress, local.sin_addr)) {
    setError(err, EINVAL);
    return false;
  }
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | (nonBlocking_ ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) {
    setError(err, errno);
    return false;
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
    return false;
  }
  handle_ = fd;
  return true;
}

void UdpSocket::close() {
  if (handle_ >= 0) ::close(fdOf(handle_));
  handle_ = -1;
}

bool UdpSocket::setNonBlocking(bool on, Error* err) {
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
  if (::getsockname(fdOf(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

bool UdpSocket::sendTo(const std::string& address, std::uint16_t port, const void* data,
                       std::size_t n, Error* err) {
  if (handle_ < 0) {
    setError(err, EBADF);
    return false;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (!parseIPv4(address, to.sin_addr)) {
    setError(err, EINVAL);
    return false;
  }
  for (;;) {
    ssize_t r =
        ::sendto(fdOf(handle_), data, n, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (r >= 0) return true;
    if (errno == EINTR) continue;
    setError(err, errno);
    return false;
  }
}

UdpSocket::RecvStatus UdpSocket::receive(std::string& out, int timeoutMs, Error* err,
                                         std::string* fromAddress, std::uint16_t* fromPort) {
  out.clear();
  if (handle_ < 0) {
    setError(err, EBADF);
    return RecvStatus::Failed;
  }
  const bool forever = timeoutMs < 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  char buf[kUdpReceiveBuffer];
  for (;;) {
    if (timeoutMs != 0) {
      int r = pollOne(fdOf(handle_), POLLIN, forever ? -1 : remainingMs(deadline));
      if (r < 0) {
        setError(err, errno);
        return RecvStatus::Failed;
      }
      if (r == 0) return RecvStatus::TimedOut;
    }
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(fdOf(handle_), buf, sizeof buf, MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &len);
    if (n >= 0) {
      out.assign(buf, static_cast<std::size_t>(n));
      if (fromAddress) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        *fromAddress = text;
      }
      if (fromPort) *fromPort = ntohs(from.sin_port);
      return RecvStatus::Datagram;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A refusal waits in the error queue (and keeps the socket readable) once
      // its pending error has been read or when none was set: report it, once.
      int queued = takeQueuedError(fdOf(handle_));
      if (queued != 0) {
        setError(err, queued);
        return RecvStatus::Failed;
      }
      if (timeoutMs == 0) return RecvStatus::WouldBlock;
      if (!forever && Clock::now() >= deadline) return RecvStatus::TimedOut;
      continue;  // readiness without a datagram (a dropped checksum error): wait on
    }
    const int e = errno;
    takeQueuedError(fdOf(handle_));  // the same refusal, already reported by recvfrom
    setError(err, e);
    return RecvStatus::Failed;
  }
}

// ---------------------------------------------------------------- UdpPoller

struct UdpPoller::Impl {
  int wakeRead = -1;
  int wakeWrite = -1;
  Error openError;
  std::vector<pollfd> fds;
};

UdpPoller::UdpPoller() : impl_(std::make_unique<Impl>()) {
  int p[2];
  if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) {
    impl_->openError = Error(errno);
    return;
  }
  impl_->wakeRead = p[0];
  impl_->wakeWrite = p[1];
}

UdpPoller::~UdpPoller() {
  if (impl_->wakeRead >= 0) ::close(impl_->wakeRead);
  if (impl_->wakeWrite >= 0) ::close(impl_->wakeWrite);
}

bool UdpPoller::ok(Error* err) const {
  if (impl_->wakeRead >= 0) return true;
  if (err) *err = impl_->openError;
  return false;
}

int UdpPoller::wait(std::vector<Item>& items, int timeoutMs, Error* err) {
  auto& fds = impl_->fds;
  fds.clear();
  fds.push_back(pollfd{impl_->wakeRead, POLLIN, 0});
  for (auto& it : items) {
    it.readable = false;
    int fd = it.socket ? fdOf(it.socket->handle_) : -1;
    fds.push_back(pollfd{fd, POLLIN, 0});  // a negative fd is ignored by poll
  }
  int r;
  do {
    r = ::poll(fds.data(), fds.size(), timeoutMs);
  } while (r < 0 && errno == EINTR && timeoutMs < 0);
  if (r < 0) {
    if (errno == EINTR) return 0;  // the caller re-checks its deadlines
    setError(err, errno);
    return -1;
  }
  if (fds[0].revents) {
    char drain[64];
    while (::read(impl_->wakeRead, drain, sizeof drain) > 0) {
    }
  }
  int ready = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (fds[i + 1].revents & (POLLIN | POLLERR | POLLHUP)) {
      items[i].readable = true;
      ++ready;
    }
  }
  return ready;
}

void UdpPoller::wake() {
  if (impl_->wakeWrite < 0) return;
  char c = 1;
  // A full pipe already holds a wake-up; nothing is lost by ignoring EAGAIN.
  [[maybe_unused]] ssize_t n = ::write(impl_->wakeWrite, &c, 1);
}

// ---------------------------------------------------------------- the resolver

namespace {

// One name lookup on a worker thread; the waiter may give up and leave, so the
// state is shared and the worker fills it whenever the system answers.
struct Lookup {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  int rc = 0;
  int sysErrno = 0;
  std::vector<std::string> addresses;
};

// Lookups still running (their waiters may have left). A resolver that never answers
// cannot make this process start threads without end: past the cap a lookup fails.
constexpr int kMaxLookups = 32;
std::atomic<int> gLookups{0};

void lookUp(const std::string& host, const std::shared_ptr<Lookup>& l) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  int sysErrno = errno;
  std::vector<std::string> addresses;
  for (addrinfo* r = rc == 0 ? res : nullptr; r; r = r->ai_next) {
    char text[INET_ADDRSTRLEN] = {0};
    auto* sin = reinterpret_cast<sockaddr_in*>(r->ai_addr);
    if (!::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) continue;
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
      addresses.push_back(text);
  }
  if (res) ::freeaddrinfo(res);
  {
    std::lock_guard<std::mutex> lk(l->mu);
    l->rc = rc;
    l->sysErrno = sysErrno;
    l->addresses = std::move(addresses);
    l->done = true;
  }
  l->cv.notify_all();
  gLookups.fetch_sub(1);
}

}  // namespace

bool resolveIPv4(const std::string& host, std::vector<std::string>& out, int timeoutMs,
                 Error* err) {
  out.clear();
  if (host.empty()) {
    if (err) *err = posix::resolverError(EAI_NONAME, 0);
    return false;
  }
  in_addr numeric{};
  if (parseIPv4(host, numeric)) {
    out.push_back(host);
    return true;
  }
  const bool forever = timeoutMs < 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  if (gLookups.fetch_add(1) >= kMaxLookups) {
    gLookups.fetch_sub(1);
    setError(err, EAGAIN);
    return false;
  }
  auto l = std::make_shared<Lookup>();
  try {
    std::thread([host, l] { lookUp(host, l); }).detach();
  } catch (...) {
    gLookups.fetch_sub(1);
    setError(err, EAGAIN);
    return false;
  }
  // The main thread wakes every 5 ms to process window messages, like the sweep.
  const bool onMain = MainThread::isMainThread();
  const auto step = std::chrono::milliseconds(5);
  std::unique_lock<std::mutex> lk(l->mu);
  while (!l->done) {
    const auto now = Clock::now();
    if (!forever && now >= deadline) {
      setError(err, ETIMEDOUT);
      return false;
    }
    if (onMain) {
      auto until = forever ? now + step : std::min(deadline, now + step);
      l->cv.wait_until(lk, until, [&] { return l->done; });
      if (l->done) break;
      lk.unlock();
      MainThread::processMessages();
      lk.lock();
    } else if (forever) {
      l->cv.wait(lk, [&] { return l->done; });
    } else {
      l->cv.wait_until(lk, deadline, [&] { return l->done; });
    }
  }
  if (l->rc != 0 || l->addresses.empty()) {
    if (err) *err = posix::resolverError(l->rc, l->sysErrno);
    return false;
  }
  out = l->addresses;
  return true;
}

// ---------------------------------------------------------------- TcpStream

TcpStream::~TcpStream() { close(); }

TcpStream::TcpStream(TcpStream&& o) noexcept : handle_(o.handle_) { o.handle_ = -1; }

TcpStream& TcpStream::operator=(TcpStream&& o) noexcept {
  if (this != &o) {
    close();
    handle_ = o.handle_;
    o.handle_ = -1;
  }
  return *this;
}

void TcpStream::close() {
  if (handle_ >= 0) ::close(fdOf(handle_));
  handle_ = -1;
}

bool TcpStream::connect(const std::string& host, int port, int timeoutMs, Error* err) {
  close();
  if (port < 0 || port > 65535) {
    setError(err, EINVAL);
    return false;
  }
  const bool forever = timeoutMs < 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  std::vector<std::string> addresses;
  if (!resolveIPv4(host, addresses, timeoutMs, err)) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  parseIPv4(addresses.front(), to.sin_addr);

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    setError(err, errno);
    return false;
  }
  int r = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  if (r != 0 && errno != EINPROGRESS) {
    int e = errno;
    ::close(fd);
    setError(err, e);
    return false;
  }
  if (r != 0) {
    int ready = pollOne(fd, POLLOUT, forever ? -1 : remainingMs(deadline));
    if (ready <= 0) {
      int e = ready == 0 ? ETIMEDOUT : errno;
      ::close(fd);
      setError(err, e);
      return false;
    }
    int soErr = 0;
    socklen_t len = sizeof soErr;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0) soErr = errno;
    if (soErr != 0) {
      ::close(fd);
      setError(err, soErr);
      return false;
    }
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  handle_ = fd;
  return true;
}

bool TcpStream::sendAll(const void* data, std::size_t n, int timeoutMs, Error* err) {
  if (handle_ < 0) {
    setError(err, ENOTCONN);
    return false;
  }
  const int fd = fdOf(handle_);
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int ready = pollOne(fd, POLLOUT, timeoutMs);
      if (ready == 0) {
        setError(err, ETIMEDOUT);
        return false;
      }
      if (ready < 0) {
        setError(err, errno);
        return false;
      }
      continue;
    }
    setError(err, w < 0 ? errno : EPIPE);
    return false;
  }
  return true;
}

TcpStream::RecvStatus TcpStream::recvSome(void* buf, std::size_t n, int timeoutMs, std::size_t& got,
                                          Error* err) {
  got = 0;
  if (handle_ < 0) {
    setError(err, ENOTCONN);
    return RecvStatus::Failed;
  }
  const int fd = fdOf(handle_);
  for (;;) {
    ssize_t r = ::recv(fd, buf, n, 0);
    if (r > 0) {
      got = static_cast<std::size_t>(r);
      return RecvStatus::Data;
    }
    if (r == 0) return RecvStatus::Closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      int ready = pollOne(fd, POLLIN, timeoutMs);
      if (ready == 0) {
        setError(err, ETIMEDOUT);
        return RecvStatus::TimedOut;
      }
      if (ready < 0) {
        setError(err, errno);
        return RecvStatus::Failed;
      }
      continue;
    }
    setError(err, errno);
    return RecvStatus::Failed;
  }
}

bool TcpStream::readLine(std::string& line, int timeoutMs, bool* timedOut, std::size_t maxBytes,
                         Error* err) {
  line.clear();
  if (timedOut) *timedOut = false;
  if (handle_ < 0) {
    setError(err, ENOTCONN);
    return false;
  }
  const int fd = fdOf(handle_);
  const bool forever = timeoutMs < 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  std::string raw;
  char buf[512];
  for (;;) {
    int ready = pollOne(fd, POLLIN, forever ? -1 : remainingMs(deadline));
    if (ready < 0) {
      setError(err, errno);
      return false;
    }
    if (ready == 0) {
      if (timedOut) *timedOut = true;
      break;
    }
    // Peek first so that nothing after the line feed is consumed.
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      setError(err, errno);
      return false;
    }
    if (n == 0) break;  // the peer closed
    const void* lf = std::memchr(buf, '\n', static_cast<std::size_t>(n));
    std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - buf) + 1
                          : static_cast<std::size_t>(n);
    ssize_t got = ::recv(fd, buf, take, MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      setError(err, errno);
      return false;
    }
    std::size_t room = raw.size() < maxBytes + 1 ? maxBytes + 1 - raw.size() : 0;
    raw.append(buf, std::min(static_cast<std::size_t>(got), room));
    if (lf && static_cast<std::size_t>(got) == take) break;
    if (raw.size() > maxBytes) break;
  }
  if (!raw.empty() && raw.back() == '\n') raw.pop_back();
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  if (raw.size() > maxBytes) raw.resize(maxBytes);
  line = std::move(raw);
  return true;
}

bool TcpStream::readable() const {
  if (handle_ < 0) return false;
  return pollOne(fdOf(handle_), POLLIN, 0) > 0;
}

// ---------------------------------------------------------------- TcpListener

TcpListener::~TcpListener() { close(); }

void TcpListener::close() {
  if (handle_ >= 0) ::close(fdOf(handle_));
  handle_ = -1;
}

bool TcpListener::listen(const std::string& address, int port, Error* err) {
  close();
  in_addr addr{};
  if (!parseIPv4(address, addr) || port < 0 || port > 65535) {
    setError(err, EINVAL);
    return false;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    setError(err, errno);
    return false;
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
    return false;
  }
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  handle_ = fd;
  return true;
}

bool TcpListener::accept(TcpStream& out, int timeoutMs, Error* err) {
  if (handle_ < 0) {
    setError(err, EBADF);
    return false;
  }
  int ready = pollOne(fdOf(handle_), POLLIN, timeoutMs);
  if (ready <= 0) {
    setError(err, ready == 0 ? ETIMEDOUT : errno);
    return false;
  }
  int c = ::accept4(fdOf(handle_), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (c < 0) {
    setError(err, errno);
    return false;
  }
  int one = 1;
  ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  out.close();
  out.handle_ = c;
  return true;
}

}  // namespace platform
