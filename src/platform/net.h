#pragma once
// Datagram and line-oriented sockets for discovery and port probes: a UDP socket
// (IPv4, optional broadcast permission, receive with a time-out or without waiting),
// a poller that waits on many UDP sockets at once and can be woken from another
// thread, and a TCP client that connects with a time-out and reads one line.
// IPv4 only. Nothing here throws; failures come back as platform::Error.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

// The largest datagram payload a UdpSocket reads; longer datagrams are cut to it.
constexpr std::size_t kUdpReceiveBuffer = 8192;

// One UDP socket (RAII). Blocking by default; setNonBlocking(true) for use with
// a UdpPoller. Not thread-safe: one user at a time.
class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(UdpSocket&& o) noexcept;
  UdpSocket& operator=(UdpSocket&& o) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Creates an IPv4 datagram socket bound to bindAddress ("0.0.0.0" = every local
  // address) and port (0 = an ephemeral port the system picks), with the broadcast
  // permission on or off.
  bool open(bool broadcast, const std::string& bindAddress = "0.0.0.0", std::uint16_t port = 0,
            Error* err = nullptr);
  bool isOpen() const { return fd_ >= 0; }
  void close();
  // On a closed socket this only records the mode for the next open (which then
  // costs no extra system call).
  bool setNonBlocking(bool on, Error* err = nullptr);
  // The local port after open (0 when closed or unknown).
  std::uint16_t localPort() const;

  // Sends one datagram to an IPv4 address in dotted text.
  bool sendTo(const std::string& address, std::uint16_t port, const void* data, std::size_t n,
              Error* err = nullptr);

  enum class RecvStatus {
    Datagram,    // one datagram read (possibly empty, possibly cut to kUdpReceiveBuffer)
    TimedOut,    // nothing arrived within the wait
    WouldBlock,  // non-blocking socket with nothing waiting
    Failed,      // system error in err
  };
  // Reads one datagram into `out` (at most kUdpReceiveBuffer bytes), waiting at
  // most timeoutMs (0 = do not wait, negative = forever). Sender's address and
  // port go to fromAddress/fromPort when given.
  RecvStatus receive(std::string& out, int timeoutMs, Error* err = nullptr,
                     std::string* fromAddress = nullptr, std::uint16_t* fromPort = nullptr);

  std::intptr_t nativeHandle() const { return fd_; }

 private:
  int fd_ = -1;
  bool nonBlocking_ = false;
};

// Waits until some of a set of UDP sockets are readable (WSAPoll / poll). One
// thread waits; any thread may call wake() to cut the wait short.
class UdpPoller {
 public:
  UdpPoller();
  ~UdpPoller();
  UdpPoller(const UdpPoller&) = delete;
  UdpPoller& operator=(const UdpPoller&) = delete;

  // False when the wake channel could not be made (the error says why).
  bool ok(Error* err = nullptr) const;

  struct Item {
    const UdpSocket* socket = nullptr;  // set by the caller
    bool readable = false;              // set by wait: data or an error is waiting
  };
  // Waits at most timeoutMs (negative = forever) for readability of the items or a
  // wake(). Returns the number of readable items (0 on time-out or wake), -1 on
  // error. A pending wake() makes the next wait return at once, once.
  int wait(std::vector<Item>& items, int timeoutMs, Error* err = nullptr);
  // Safe from any thread.
  void wake();

 private:
  struct Impl;  // the wake channel and the backend's poll array, reused between waits
  std::unique_ptr<Impl> impl_;
};

// A line-oriented TCP client (RAII): connect with a time-out, read one line.
class TcpClient {
 public:
  TcpClient() = default;
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Resolves host (a name or dotted IPv4 text) and connects from any local
  // address and port within timeoutMs. A connection not established in time fails
  // with the system's time-out error (ETIMEDOUT / WSAETIMEDOUT). A name that does
  // not resolve fails with a code of 0 or below and the resolver's text.
  bool connect(const std::string& host, std::uint16_t port, int timeoutMs, Error* err = nullptr);
  bool isConnected() const { return fd_ >= 0; }

  // Reads bytes up to a line feed (a carriage return before it is dropped), waiting
  // at most timeoutMs in all. Returns what arrived: the whole line, or the part
  // received before the time-out or the peer's close (timedOut tells which). At
  // most maxBytes are kept. False only on a system error.
  bool readLine(std::string& line, int timeoutMs, bool* timedOut = nullptr, std::size_t maxBytes = 8192,
                Error* err = nullptr);

  // Closes the connection; errors are ignored.
  void close();

 private:
  int fd_ = -1;
};

}  // namespace platform
