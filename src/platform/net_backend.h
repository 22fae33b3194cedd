#pragma once
// Between the shared half of the sockets (net_common.cpp: the classes' ownership and
// opening checks, the poller's bookkeeping, the resolver's worker thread and wait, a stream's
// connect and line read) and each backend's net.cpp, which supplies the operating-system steps
// declared here. Backends only.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net.h"

namespace platform::netbackend {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, rounded up so that a wait never ends early.
int remainingMs(Clock::time_point deadline);

// The poller's wake channel. Made and closed by the backend.
struct WakeChannel;
struct WakeChannelClose {
  void operator()(WakeChannel* w) const;
};
using WakeChannelPtr = std::unique_ptr<WakeChannel, WakeChannelClose>;
// nullptr, with the reason in err, when the channel cannot be made.
WakeChannelPtr openWakeChannel(Error& err);
// Makes the current or the next wait return; safe from any thread. A channel that is
// full already holds a wake-up.
void signalWake(WakeChannel& wake);
// Waits at most timeoutMs (negative = forever) until some of the sockets are readable
// (data or an error waiting) or the channel is signalled, which is then drained.
// handles[i] is a socket of a UdpSocket or -1 (left out); ready[i] comes back true for
// the readable ones. Returns how many are, 0 on time-out or wake, -1 on error. wake may
// be null (a poller whose channel could not be made waits on the sockets alone).
int waitReadable(WakeChannel* wake, const std::vector<std::intptr_t>& handles,
                 std::vector<char>& ready, int timeoutMs, Error* err);

// The resolver's system steps.
struct LookupAnswer {
  int rc = 0;                          // the system lookup's own result (0 = answered)
  int sysErrno = 0;                    // the error number right after it, where the system uses one
  std::vector<std::string> addresses;  // dotted IPv4, each once, the preferred first
};
bool isDottedIPv4(const std::string& host);
// Whatever the system needs before its first lookup or socket (Winsock's start).
bool startNetwork(Error* err);
// Blocks for as long as the system takes.
LookupAnswer systemLookup(const std::string& host);
// The error of a failed answer, or of one without any IPv4 address.
Error lookupError(const LookupAnswer& answer);
Error nameNotFoundError();  // an empty name
Error resolverBusyError();  // too many lookups still running, or no thread for one
Error timedOutError();

Error invalidArgumentError();
Error closedSocketError();  // a call on a socket that is not open

// A UdpSocket's send step: one datagram of n bytes (at most kUdpMaxPayload) to the
// dotted IPv4 address; false with the reason in err.
bool sendDatagram(std::intptr_t handle, const std::string& address, std::uint16_t port,
                  const void* data, std::size_t n, Error* err);

// A UdpSocket's step: a new datagram socket bound to the dotted IPv4 address and port,
// with the broadcast permission on or off and the receive mode asked for; -1 with the
// reason in err.
std::intptr_t openDatagram(bool broadcast, const std::string& bindAddress, std::uint16_t port,
                           bool nonBlocking, Error* err);

// A TcpStream's steps.
Error notConnectedError();
// A new stream socket connected to the dotted IPv4 address, after a wait of at most
// waitMs (negative = no limit of ours; a wait that runs out is a time-out); -1 with
// the reason in err.
std::intptr_t connectTo(const std::string& address, int port, int waitMs, Error* err);
// Waits at most timeoutMs (negative = forever) until the socket is readable: 1, 0 on
// time-out, -1 on error (the reason in err when given).
int waitReadableOne(std::intptr_t handle, int timeoutMs, Error* err);
enum class ReadStep { Done, Retry, Failed };
// Reads up to n bytes that are there now, without waiting; peek leaves them in the
// stream. Done with the count in got (0: the peer closed); Retry when nothing can be
// read right now after all; Failed with the reason in err.
ReadStep readNow(std::intptr_t handle, char* buf, std::size_t n, bool peek, std::size_t& got,
                 Error* err);
// Waits at most timeoutMs (negative = forever) until the socket takes more data: 1, 0
// on time-out, -1 on error (the reason in err).
int waitWritableOne(std::intptr_t handle, int timeoutMs, Error* err);
// Sends what the socket takes now of n bytes, without waiting. Done with the count in
// sent (above 0); Retry when it takes nothing right now; Failed with the reason in err
// (a peer that is gone: isConnectionReset()).
ReadStep sendNow(std::intptr_t handle, const char* data, std::size_t n, std::size_t& sent,
                 Error* err);

// A TcpListener's steps: a listening socket bound to the dotted IPv4 address and port
// (0: one the system picks), with the port it got; -1 with the reason in err.
std::intptr_t listenOn(const std::string& address, int port, int& boundPort, Error* err);
// Takes a connection that is waiting now, as a socket of a TcpStream; -1 with the
// reason in err.
std::intptr_t acceptNow(std::intptr_t handle, Error* err);

// A UdpSocket's receive step: the datagram that is there now, without waiting, cut to
// kUdpReceiveBuffer bytes, with its sender where asked. Done with it in out; Retry when
// none can be read right now after all; Failed with the reason in err (the refusal of
// an earlier send among them).
ReadStep receiveNow(std::intptr_t handle, std::string& out, std::string* fromAddress,
                    std::uint16_t* fromPort, Error* err);

}  // namespace platform::netbackend
