// The half of the sockets that is the same on every system: who owns a socket, the
// poller's bookkeeping around the backend's wait, the resolver's worker thread and the
// caller's bounded wait for it, a stream's connect (name, then address) and its line
// read. The system calls are the backends' (net_backend.h).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/net.h"
#include "platform/net_backend.h"
#include "platform/thread.h"

namespace platform {

namespace netbackend {
// Time already past gives 0, so a negative value, which the waits read as forever, can't come out
// of here. The added 999 microseconds turn the truncating cast into a round-up: 1.2 ms left
// becomes 2.199 ms and then 2.
int remainingMs(Clock::time_point deadline) {
  auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(left + std::chrono::microseconds(999));
  return static_cast<int>(ms.count());
}
}  // namespace netbackend

namespace nb = netbackend;

// ---------------------------------------------------------------- ownership and opening

UdpSocket::~UdpSocket() { close(); }

// The source's handle becomes -1 so that its destructor doesn't close the socket now owned here.
UdpSocket::UdpSocket(UdpSocket&& o) noexcept : handle_(o.handle_), nonBlocking_(o.nonBlocking_) {
  o.handle_ = -1;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& o) noexcept {
  // Without the self check, close() would drop the very socket that is about to be taken over.
  if (this != &o) {
    close();
    handle_ = o.handle_;
    nonBlocking_ = o.nonBlocking_;
    o.handle_ = -1;
  }
  return *this;
}

bool UdpSocket::sendTo(const std::string& address, std::uint16_t port, const void* data,
                       std::size_t n, Error* err) {
  if (handle_ < 0) {
    if (err) *err = nb::closedSocketError();
    return false;
  }
  if (n > kUdpMaxPayload || !nb::isDottedIPv4(address)) {
    if (err) *err = nb::invalidArgumentError();
    return false;
  }
  return nb::sendDatagram(handle_, address, port, data, n, err);
}

UdpSocket::RecvStatus UdpSocket::receive(std::string& out, int timeoutMs, Error* err,
                                         std::string* fromAddress, std::uint16_t* fromPort) {
  out.clear();
  if (handle_ < 0) {
    if (err) *err = nb::closedSocketError();
    return RecvStatus::Failed;
  }
  const bool forever = timeoutMs < 0;
  const auto deadline = nb::Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  for (;;) {
    if (timeoutMs != 0) {
      const int r = nb::waitReadableOne(handle_, forever ? -1 : nb::remainingMs(deadline), err);
      if (r < 0) return RecvStatus::Failed;
      if (r == 0) return RecvStatus::TimedOut;
    }
    switch (nb::receiveNow(handle_, out, fromAddress, fromPort, err)) {
      case nb::ReadStep::Done:
        return RecvStatus::Datagram;
      case nb::ReadStep::Failed:
        return RecvStatus::Failed;
      case nb::ReadStep::Retry:
        break;
    }
    if (timeoutMs == 0) return RecvStatus::WouldBlock;
    // Readiness without a datagram (one dropped for its checksum): wait on.
    if (!forever && nb::Clock::now() >= deadline) return RecvStatus::TimedOut;
  }
}

bool UdpSocket::open(bool broadcast, const std::string& bindAddress, std::uint16_t port,
                     Error* err) {
  // The old socket goes first, so a failed open leaves the object closed, not on its former
  // socket.
  close();
  if (!nb::startNetwork(err)) return false;
  if (!nb::isDottedIPv4(bindAddress)) {
    if (err) *err = nb::invalidArgumentError();
    return false;
  }
  // Passing nonBlocking_ makes a mode chosen before open() hold from the socket's creation.
  const std::intptr_t h = nb::openDatagram(broadcast, bindAddress, port, nonBlocking_, err);
  if (h < 0) return false;
  handle_ = h;
  return true;
}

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

bool TcpStream::sendAll(const void* data, std::size_t n, int timeoutMs, Error* err) {
  if (handle_ < 0) {
    if (err) *err = nb::notConnectedError();
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    std::size_t sent = 0;
    switch (nb::sendNow(handle_, p, n, sent, err)) {
      case nb::ReadStep::Done:
        p += sent;
        n -= sent;
        continue;
      case nb::ReadStep::Failed:
        return false;
      case nb::ReadStep::Retry:
        break;
    }
    const int ready = nb::waitWritableOne(handle_, timeoutMs, err);
    if (ready < 0) return false;
    if (ready == 0) {
      if (err) *err = nb::timedOutError();
      return false;
    }
  }
  return true;
}

TcpStream::RecvStatus TcpStream::recvSome(void* buf, std::size_t n, int timeoutMs, std::size_t& got,
                                          Error* err) {
  got = 0;
  if (handle_ < 0) {
    if (err) *err = nb::notConnectedError();
    return RecvStatus::Failed;
  }
  for (;;) {
    switch (nb::readNow(handle_, static_cast<char*>(buf), n, false, got, err)) {
      case nb::ReadStep::Done:
        return got > 0 ? RecvStatus::Data : RecvStatus::Closed;
      case nb::ReadStep::Failed:
        return RecvStatus::Failed;
      case nb::ReadStep::Retry:
        break;
    }
    const int ready = nb::waitReadableOne(handle_, timeoutMs, err);
    if (ready < 0) return RecvStatus::Failed;
    if (ready == 0) {
      if (err) *err = nb::timedOutError();
      return RecvStatus::TimedOut;
    }
  }
}

TcpListener::~TcpListener() { close(); }

bool TcpListener::listen(const std::string& address, int port, Error* err) {
  close();
  if (!nb::isDottedIPv4(address) || port < 0 || port > 65535) {
    if (err) *err = nb::invalidArgumentError();
    return false;
  }
  if (!nb::startNetwork(err)) return false;
  int bound = 0;
  const std::intptr_t h = nb::listenOn(address, port, bound, err);
  if (h < 0) return false;
  handle_ = h;
  port_ = bound;
  return true;
}

bool TcpListener::accept(TcpStream& out, int timeoutMs, Error* err) {
  if (handle_ < 0) {
    if (err) *err = nb::closedSocketError();
    return false;
  }
  const int ready = nb::waitReadableOne(handle_, timeoutMs, err);
  if (ready < 0) return false;
  if (ready == 0) {
    if (err) *err = nb::timedOutError();
    return false;
  }
  const std::intptr_t c = nb::acceptNow(handle_, err);
  if (c < 0) return false;
  out.close();
  out.handle_ = c;
  return true;
}

// ---------------------------------------------------------------- UdpPoller

struct UdpPoller::Impl {
  nb::WakeChannelPtr wake;
  // Kept from construction so that ok() can report the reason at any later time.
  Error openError;
  std::vector<std::intptr_t> handles;  // reused between waits
  std::vector<char> ready;
};

UdpPoller::UdpPoller() : impl_(std::make_unique<Impl>()) {
  impl_->wake = nb::openWakeChannel(impl_->openError);
}

// Defaulted here, not in the header, because unique_ptr needs the complete Impl to delete it.
UdpPoller::~UdpPoller() = default;

bool UdpPoller::ok(Error* err) const {
  if (impl_->wake) return true;
  if (err) *err = impl_->openError;
  return false;
}

int UdpPoller::wait(std::vector<Item>& items, int timeoutMs, Error* err) {
  auto& handles = impl_->handles;
  handles.clear();
  for (auto& it : items) {
    it.readable = false;
    // An item without a socket still gets an entry, -1, so that handles[i], ready[i] and items[i]
    // stay in step.
    handles.push_back(it.socket ? it.socket->handle_ : -1);
  }
  auto& ready = impl_->ready;
  ready.assign(handles.size(), 0);
  const int r = nb::waitReadable(impl_->wake.get(), handles, ready, timeoutMs, err);
  // On a time-out, a wake or an error the items keep the false set above, so no result of an
  // earlier wait survives.
  if (r <= 0) return r;
  int count = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (ready[i]) {
      items[i].readable = true;
      ++count;
    }
  }
  return count;
}

// Touches only the channel, not the handles and ready arrays that a waiting thread may be using.
void UdpPoller::wake() {
  if (impl_->wake) nb::signalWake(*impl_->wake);
}

// ---------------------------------------------------------------- the resolver

namespace {

// One name lookup on a worker thread; the waiter may give up and leave, so the
// state is shared and the worker fills it whenever the system answers.
struct Lookup {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  nb::LookupAnswer answer;
};

// Lookups still running (their waiters may have left). A resolver that never answers
// cannot make this process start threads without end: past the cap a lookup fails.
constexpr int kMaxLookups = 32;
std::atomic<int> gLookups{0};

// Runs on the worker. The system call is made before the lock is taken, so a waiter can time out
// while it blocks. The slot in gLookups is given back only after the system has answered, even if
// the waiter left long ago.
void lookUp(const std::string& host, const std::shared_ptr<Lookup>& l) {
  nb::LookupAnswer answer = nb::systemLookup(host);
  {
    std::lock_guard<std::mutex> lk(l->mu);
    l->answer = std::move(answer);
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
    if (err) *err = nb::nameNotFoundError();
    return false;
  }
  if (nb::isDottedIPv4(host)) {
    out.push_back(host);
    return true;
  }
  if (!nb::startNetwork(err)) return false;
  const bool forever = timeoutMs < 0;
  const auto deadline = nb::Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  if (gLookups.fetch_add(1) >= kMaxLookups) {
    gLookups.fetch_sub(1);
    if (err) *err = nb::resolverBusyError();
    return false;
  }
  auto l = std::make_shared<Lookup>();
  if (!startDetachedThread([host, l] { lookUp(host, l); })) {
    gLookups.fetch_sub(1);
    if (err) *err = nb::resolverBusyError();
    return false;
  }
  // The main thread wakes every 5 ms to process window messages, like the sweep.
  const bool onMain = MainThread::isMainThread();
  const auto step = std::chrono::milliseconds(5);
  std::unique_lock<std::mutex> lk(l->mu);
  while (!l->done) {
    const auto now = nb::Clock::now();
    if (!forever && now >= deadline) {
      if (err) *err = nb::timedOutError();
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
  if (l->answer.rc != 0 || l->answer.addresses.empty()) {
    if (err) *err = nb::lookupError(l->answer);
    return false;
  }
  out = l->answer.addresses;
  return true;
}

// ---------------------------------------------------------------- TcpStream

bool TcpStream::connect(const std::string& host, int port, int timeoutMs, Error* err) {
  close();
  if (port < 0 || port > 65535) {
    if (err) *err = nb::invalidArgumentError();
    return false;
  }
  if (!nb::startNetwork(err)) return false;
  const bool forever = timeoutMs < 0;
  // Set before the lookup so that both steps share one allowance: of 3000 ms, a lookup taking 1200
  // leaves about 1800 for connecting.
  const auto deadline = nb::Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  std::vector<std::string> addresses;
  if (!resolveIPv4(host, addresses, timeoutMs, err)) return false;
  // front() is valid because resolveIPv4 returns true only with at least one address.
  const std::intptr_t h =
      nb::connectTo(addresses.front(), port, forever ? -1 : nb::remainingMs(deadline), err);
  if (h < 0) return false;
  handle_ = h;
  return true;
}

bool TcpStream::readLine(std::string& line, int timeoutMs, bool* timedOut, std::size_t maxBytes,
                         Error* err) {
  line.clear();
  if (timedOut) *timedOut = false;
  if (handle_ < 0) {
    if (err) *err = nb::notConnectedError();
    return false;
  }
  const bool forever = timeoutMs < 0;
  const auto deadline = nb::Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  std::string raw;
  char buf[512];
  for (;;) {
    // Recomputed on each pass, so bytes trickling in can't stretch the total wait.
    const int ready = nb::waitReadableOne(handle_, forever ? -1 : nb::remainingMs(deadline), err);
    if (ready < 0) return false;
    if (ready == 0) {
      if (timedOut) *timedOut = true;
      break;
    }
    // Peek first so that nothing after the line feed is consumed.
    std::size_t n = 0;
    nb::ReadStep step = nb::readNow(handle_, buf, sizeof buf, true, n, err);
    if (step == nb::ReadStep::Failed) return false;
    if (step == nb::ReadStep::Retry) continue;
    if (n == 0) break;  // the peer closed
    const void* lf = std::memchr(buf, '\n', n);
    // With "ab\ncd" in the buffer the line feed is at index 2, so take is 3 and "cd" stays in the
    // stream.
    const std::size_t take =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - buf) + 1 : n;
    std::size_t got = 0;
    step = nb::readNow(handle_, buf, take, false, got, err);
    if (step == nb::ReadStep::Failed) return false;
    if (step == nb::ReadStep::Retry) continue;
    // One byte above maxBytes is allowed for the line feed: with maxBytes 4, "abcd\n" fits whole
    // and ends as "abcd".
    const std::size_t room = raw.size() < maxBytes + 1 ? maxBytes + 1 - raw.size() : 0;
    raw.append(buf, std::min(got, room));
    // The second read may return less than was peeked; the line feed is then still in the stream
    // and the loop goes on.
    if (lf && got == take) break;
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
  // A wait of 0 only polls; an error counts as not readable.
  return nb::waitReadableOne(handle_, 0, nullptr) > 0;
}

bool streamHasUnreadBytes(std::intptr_t socketHandle) {
  // Readable first: on a blocking socket of the Windows backend a peek would wait.
  if (socketHandle < 0 || nb::waitReadableOne(socketHandle, 0, nullptr) <= 0) return false;
  char c;
  std::size_t got = 0;
  return nb::readNow(socketHandle, &c, 1, true, got, nullptr) == nb::ReadStep::Done && got > 0;
}

}  // namespace platform
