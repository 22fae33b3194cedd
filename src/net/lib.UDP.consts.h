#pragma once
// Fixed values of the UDP discovery exchange: the request, the port range and the
// wait that discovery uses, the sender limit, and the member names of a server's
// JSON reply (the discovery reader and the server simulator share them).
#include <cstdint>

namespace UDPConsts {

// The request every server of the system answers; sent as 7-bit ASCII bytes.
inline constexpr const char* kRequisicaoPS = "getPSv3";

// The port range that discovery sweeps (both ends included) and its wait per port.
inline constexpr std::int32_t kPortaMin = 23000;
inline constexpr std::int32_t kPortaMax = 26000;
inline constexpr std::int32_t kTimeOutMs = 500;

// At most this many sender sockets wait for replies at the same time.
inline constexpr std::int32_t kMaxThreads = 256;
// The caller's wait step while it waits for free senders (and pumps messages).
inline constexpr std::int32_t kPassoEsperaMs = 5;
// Replies that keep coming extend a port's wait, but never past this many waits after
// its request: a peer that never stops cannot hold the sweep.
inline constexpr std::int32_t kMaxEsperasPorPorta = 3;
// Distinct reply texts kept by one client, and their bytes in all: a bound on memory
// only (later new texts are dropped and counted). Servers are capped by id above it.
inline constexpr std::int32_t kMaxRespostas = 4096;
inline constexpr std::int64_t kMaxBytesRespostas = 4 << 20;
// Distinct servers (by id) that one search lists; replies of further ids are left
// out, and the search says how many.
inline constexpr std::int32_t kMaxServidores = 256;

// Reply members. Integers may come as JSON numbers or as texts.
inline constexpr const char* kV = "v";                   // reply version, 3 or 4
inline constexpr const char* kId = "id";                 // server id, 1 or more
inline constexpr const char* kNm = "nm";                 // server name
inline constexpr const char* kHost = "host";             // host name of the server machine
inline constexpr const char* kKelmTCP = "kelm.c.tcp";    // Kelm remote-method port
inline constexpr const char* kKelmTCPc = "kelm.c.tcpC";  // Kelm HTTP (REST) port
inline constexpr const char* kIps = "ips";               // array of IPv4 texts
// Version 4 only:
inline constexpr const char* kTncid = "tncid";
inline constexpr const char* kTnc = "tnc";
inline constexpr const char* kContrato = "contrato";
inline constexpr const char* kVersaoInt = "versao.int";
inline constexpr const char* kVersaoStr = "versao.str";

}  // namespace UDPConsts
