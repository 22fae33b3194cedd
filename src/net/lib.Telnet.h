#pragma once
// TCP port probes: does something accept connections on an address and port, and
// does it greet like an OpenSSH server. Each call uses a client of its own, so the
// probes are safe from several threads at once. They block the calling thread for
// up to the wait (twice it for the SSH probe: the connect, then the line). None
// throws: a failure is false and, when ppntstrErro is given, an error text.
#include <cstdint>
#include <string>

class lTelnet {
 public:
  lTelnet() = delete;

  // True when a TCP connection to pintIp (a name or IPv4 text) and pintPorta is
  // established within pintTimeOut ms; the wait bounds the name lookup too (a name
  // still unresolved then fails with the time-out). Nothing is sent or read. On
  // failure the error text is "code - description" for a system error, "host:
  // description" for a name the resolver rejects, else the client's text.
  static bool testaPorta(const std::string& pintIp, std::int32_t pintPorta,
                         std::string* ppntstrErro = nullptr, std::int32_t pintTimeOut = 1000);

  // As testaPorta, then reads one line (waiting at most pintTimeOut ms) and is true
  // when its lower-case form contains "ssh-2.0-openssh"; otherwise the error text
  // is "Retorno inesperado: " followed by the lower-cased line.
  static bool testaPortaSSH(const std::string& pintIp, std::int32_t pintPorta,
                            std::string* ppntstrErro = nullptr, std::int32_t pintTimeOut = 1000);

  // The command-channel probe. That channel's client has no login step and no
  // traffic of its own before it is used, so connecting it is a TCP connection
  // within pintTimeOut ms: the answer and error texts are those of testaPorta.
  static bool testaPortaSock(const std::string& pstrIp, std::int32_t pintPorta,
                             std::string* ppntstrErro = nullptr, std::int32_t pintTimeOut = 1000);
};
