#pragma once
// Stream sockets for the remote-method client and its test servers: a TCP client
// with time-outs on connect, send and receive, and a loopback/any listener.
// IPv4 only. Nothing here throws; failures come back as platform::Error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform {

// Meanings of the errors these sockets report.
bool isTimeoutError(const Error& e);
bool isConnectionResetError(const Error& e);  // reset by the peer, or a broken pipe

// One connected TCP stream (RAII). Not thread-safe: one user at a time.
class StreamSocket {
 public:
  StreamSocket() = default;
  ~StreamSocket();
  StreamSocket(StreamSocket&& o) noexcept;
  StreamSocket& operator=(StreamSocket&& o) noexcept;
  StreamSocket(const StreamSocket&) = delete;
  StreamSocket& operator=(const StreamSocket&) = delete;

  // Resolves host (name or dotted text) and connects within timeoutMs (<= 0: 10 s).
  // Fails with the system error (ETIMEDOUT on time-out, or the resolver's text).
  bool connect(const std::string& host, int port, int timeoutMs, Error* err = nullptr);
  bool isOpen() const { return fd_ >= 0; }
  void close();

  // Sends every byte; fails on error or when timeoutMs passes without progress.
  bool sendAll(const void* data, std::size_t n, int timeoutMs, Error* err = nullptr);

  enum class RecvStatus { Data, Closed, TimedOut, Failed };
  // Receives up to n bytes, waiting at most timeoutMs for the first one.
  // got holds the count for Data; Closed means an orderly end of the stream.
  RecvStatus recvSome(void* buf, std::size_t n, int timeoutMs, std::size_t& got, Error* err = nullptr);

  // True when bytes are waiting to be read right now (or the peer has closed).
  bool readable() const;

  std::intptr_t nativeHandle() const { return fd_; }
  static StreamSocket adopt(int fd);

 private:
  int fd_ = -1;
};

// A listening TCP socket (RAII) on an IPv4 address ("127.0.0.1", "0.0.0.0").
class StreamListener {
 public:
  StreamListener() = default;
  ~StreamListener();
  StreamListener(const StreamListener&) = delete;
  StreamListener& operator=(const StreamListener&) = delete;

  // port 0 picks a free port; port() then tells which.
  bool listen(const std::string& address, int port, Error* err = nullptr);
  int port() const { return port_; }
  // Waits at most timeoutMs for a connection; false on time-out or error.
  bool accept(StreamSocket& out, int timeoutMs, Error* err = nullptr);
  void close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace platform
