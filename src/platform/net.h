#pragma once
// Sockets of the whole program: a UDP socket (IPv4, optional broadcast permission,
// receive with a time-out or without waiting), a poller that waits on many UDP
// sockets at once and can be woken from another thread, one TCP stream (connect,
// send and receive with time-outs, a line read) and a TCP listener for the
// simulators and tests. IPv4 only. Nothing here throws; failures come back as
// platform::Error, whose meanings (isTimeout(), isConnectionReset(),
// isConnectionRefused()) are what callers test. Names are resolved by
// platform::resolveIPv4 (platform.h), bounded by the caller's wait.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

// The largest datagram payload a UdpSocket reads; longer datagrams are cut to it.
constexpr std::size_t kUdpReceiveBuffer = 8192;
// The most data one IPv4 datagram holds (65,535 less the IP and UDP headers).
constexpr std::size_t kUdpMaxPayload = 65507;

// One UDP socket (RAII). Blocking by default; setNonBlocking(true) for use with
// a UdpPoller. Not thread-safe: one user at a time.
//
// A datagram refused by its destination (nothing listens on that port, ICMP "port
// unreachable") comes back as an error of a later receive on every platform: a
// Failed receive whose error isConnectionRefused() or isConnectionReset(). Sends
// to a broadcast address get no such report.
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
  bool isOpen() const { return handle_ >= 0; }
  void close();
  // On a closed socket this only records the mode for the next open (which then
  // costs no extra system call).
  bool setNonBlocking(bool on, Error* err = nullptr);
  // The local port after open (0 when closed or unknown).
  std::uint16_t localPort() const;

  // Sends one datagram to an IPv4 address in dotted text; more than kUdpMaxPayload
  // bytes, or an address that is not dotted IPv4, is refused as an invalid argument.
  bool sendTo(const std::string& address, std::uint16_t port, const void* data, std::size_t n,
              Error* err = nullptr);

  enum class RecvStatus {
    Datagram,    // one datagram read (possibly empty, possibly cut to kUdpReceiveBuffer)
    TimedOut,    // nothing arrived within the wait
    WouldBlock,  // non-blocking socket with nothing waiting
    Failed,      // system error in err (a refusal of an earlier send among them)
  };
  // Reads one datagram into `out` (at most kUdpReceiveBuffer bytes), waiting at
  // most timeoutMs (0 = do not wait, negative = forever). Sender's address and
  // port go to fromAddress/fromPort when given.
  RecvStatus receive(std::string& out, int timeoutMs, Error* err = nullptr,
                     std::string* fromAddress = nullptr, std::uint16_t* fromPort = nullptr);

 private:
  friend class UdpPoller;
  std::intptr_t handle_ = -1;  // the backend's socket; -1 when closed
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

// One connected TCP stream (RAII): the remote-method transport, the port probes
// and the simulators all use it. Not thread-safe: one user at a time. No call
// raises a signal (a write to a closed peer fails with isConnectionReset()).
class TcpStream {
 public:
  TcpStream() = default;
  ~TcpStream();
  TcpStream(TcpStream&& o) noexcept;
  TcpStream& operator=(TcpStream&& o) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  // Resolves host (a name or dotted IPv4 text) and connects from any local address
  // and port. The whole attempt, name resolution included, lasts at most timeoutMs
  // (negative = no limit of ours); one not done in time fails with isTimeout(). A
  // port outside 0..65535 fails at once. A name that does not resolve fails with the
  // resolver's error (see resolveIPv4). On the main thread a slow name lookup
  // processes window messages while it waits.
  bool connect(const std::string& host, int port, int timeoutMs, Error* err = nullptr);
  bool isOpen() const { return handle_ >= 0; }
  void close();

  // Sends every byte; fails on error or when timeoutMs passes without progress.
  bool sendAll(const void* data, std::size_t n, int timeoutMs, Error* err = nullptr);

  enum class RecvStatus { Data, Closed, TimedOut, Failed };
  // Receives up to n bytes, waiting at most timeoutMs for the first one.
  // got holds the count for Data; Closed means an orderly end of the stream.
  RecvStatus recvSome(void* buf, std::size_t n, int timeoutMs, std::size_t& got,
                      Error* err = nullptr);

  // Reads bytes up to a line feed (a carriage return before it is dropped), waiting
  // at most timeoutMs in all; nothing after the line feed is consumed. Returns what
  // arrived: the whole line, or the part received before the time-out or the peer's
  // close (timedOut tells which). At most maxBytes are kept. False only on a
  // system error.
  bool readLine(std::string& line, int timeoutMs, bool* timedOut = nullptr,
                std::size_t maxBytes = 8192, Error* err = nullptr);

  // True when bytes are waiting to be read right now (or the peer has closed).
  bool readable() const;

 private:
  friend class TcpListener;
  std::intptr_t handle_ = -1;  // the backend's socket; -1 when closed
};

// A listening TCP socket (RAII) on an IPv4 address ("127.0.0.1", "0.0.0.0").
class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // port 0 picks a free port; port() then tells which.
  bool listen(const std::string& address, int port, Error* err = nullptr);
  int port() const { return port_; }
  // Waits at most timeoutMs for a connection; false on time-out (isTimeout()) or error.
  bool accept(TcpStream& out, int timeoutMs, Error* err = nullptr);
  void close();
  bool isOpen() const { return handle_ >= 0; }

 private:
  std::intptr_t handle_ = -1;
  int port_ = 0;
};

// Whether data bytes wait unread right now on a connected stream socket that belongs
// to someone else (an HTTP library's connection), without taking them and without
// waiting. False when nothing waits, the peer has closed, or on any error.
bool streamHasUnreadBytes(std::intptr_t socketHandle);

}  // namespace platform
