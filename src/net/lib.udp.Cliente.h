#pragma once
// UDP discovery client: sends one request to every port of a range and gathers
// the distinct replies that arrive in time.
//
// Each destination port is one exchange (TUDPBroadCastTThread): a fresh socket on
// an ephemeral port sends the request, then keeps receiving while replies arrive
// less than the wait apart. The exchanges do not get a system thread each: a few
// pool workers multiplex their sockets with poll, and at most 256 exchanges (so at
// most 256 sockets) wait at once. The caller's thread only admits new exchanges
// and waits; when it is the main thread it processes window messages every 5 ms
// while it waits, so event handlers of the caller may run during broadCast.
//
// Bounds against peers that never stop: replies extend a port's wait at most to
// UDPConsts::kMaxEsperasPorPorta waits after its request, so a sweep of W waves
// lasts at most W times that; a client keeps at most UDPConsts::kMaxRespostas
// distinct texts of UDPConsts::kMaxBytesRespostas in all (and counts the new texts it
// dropped); and the process-wide closing flag (qlSis::fechandoSistema) ends
// the sweep: no further port is sent to and every running exchange ends at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/net.h"
#include "util/qon.lib.Sistema.h"

class TlUDPCliente {
 public:
  // The reply sink: receives one decoded reply text.
  using TProcRespostaBroadCast = std::function<void(const std::string& pstr)>;

  class TUDPBroadCastTThread;
  class TUDPBroadCastPool;

  // What a client's sweeps used at their peak (all calls on this client).
  struct Estatisticas {
    std::int32_t threads = 0;      // sender exchanges created
    std::int32_t threadsMax = 0;   // system threads at once: the caller plus the pool workers
    std::int32_t socketsMax = 0;   // sender sockets open at once
    std::int32_t datagramas = 0;   // datagrams sent (broadcast mode: one per port and interface)
    std::int32_t descartadas = 0;  // new reply texts dropped at the list's bounds
  };

  TlUDPCliente();
  virtual ~TlUDPCliente();
  TlUDPCliente(const TlUDPCliente&) = delete;
  TlUDPCliente& operator=(const TlUDPCliente&) = delete;

  // Sends pstrSendStr to every port pintMin..pintMax (low 16 bits of each), to
  // 127.0.0.1 without broadcast permission when pbolLocal, else with it to the
  // directed broadcast address of every interface that has one (255.255.255.255
  // when none has). Blocks until every exchange it started has ended
  // (at least pintTimeOut ms when a port was sent to, unless it refused, at most
  // kMaxEsperasPorPorta waits per wave of 256 ports, or as soon as the closing flag
  // is seen). Replies go to this client's list; failures of single ports are silent. An exception
  // from the admission loop propagates only after every started exchange has ended.
  void broadCast(std::int32_t pintMin, std::int32_t pintMax, std::int32_t pintTimeOut,
                 const std::string& pstrSendStr, bool pbolLocal);

  // A copy of the reply list taken under the lock; true when it holds a text.
  bool getDadosRecebidos(TaryDinStr& paryDadosRecebidos);

  // The entry discovery uses: empties paryDadosRecebidos, sweeps with a new client
  // and returns its replies. Never throws.
  static bool testeBroadCast(std::int32_t pintMin, std::int32_t pintMax, std::int32_t pintTimeOut,
                             TaryDinStr& paryDadosRecebidos, const std::string& pstrSendStr,
                             bool pbolLocal, Estatisticas* pestat = nullptr);

  Estatisticas estatisticas() const;

 private:
  // The reply-adding sink: appends pstr unless an equal text (exact, case
  // included) is stored already or the list is full. Any thread.
  void adicionaResposta(const std::string& pstr);
  // Waits until at most pintLimite exchanges run, pumping messages on the main thread.
  // Once the closing flag is set it ends every running exchange; true then.
  bool esperaThreads(std::int32_t pintLimite, bool pbolPrincipal, TUDPBroadCastPool& ppool);
  void decrementaThread();
  void acordaEspera();

  std::atomic<std::int32_t> FintThread{0};
  mutable std::mutex FobjLock;
  TaryDinStr FaryDadosRecebidos;
  std::unordered_set<std::string> FsetRecebidos;  // the same texts, for the lookup
  std::int64_t FintBytesRecebidos = 0;            // guarded by FobjLock
  std::int32_t FintDescartadas = 0;               // guarded by FobjLock

  // Wakes the caller's 5 ms waits early when an exchange ends.
  std::mutex FobjEspera;
  std::condition_variable FcvEspera;

  mutable std::mutex FobjEstat;
  Estatisticas Festat;
};

// One port's exchange. Driven by a pool worker (start, onReadable, expired,
// finish) or, in its blocking form, by Execute on the calling thread. It calls the
// sink from the thread that drives it, and the end closure exactly once, after its
// socket is closed, when it was started.
class TlUDPCliente::TUDPBroadCastTThread {
 public:
  using Clock = std::chrono::steady_clock;

  TUDPBroadCastTThread(std::uint16_t pwrdPort, TProcRespostaBroadCast pProc,
                       std::function<void()> pProcDec, std::int32_t pintTimeOut,
                       std::string pstrSendStr, bool pbolIPLocal);
  ~TUDPBroadCastTThread();
  TUDPBroadCastTThread(const TUDPBroadCastTThread&) = delete;
  TUDPBroadCastTThread& operator=(const TUDPBroadCastTThread&) = delete;

  // Creates the exchange for one port and hands it to the pool, which starts it
  // and frees it when it ends. False when it could not be created (the end
  // closure is then never called). pDiretos: the interfaces' broadcast addresses
  // that broadcast mode sends to (nullptr: the exchange asks the system).
  static bool create(TUDPBroadCastPool& ppool, std::uint16_t pwrdPort, TProcRespostaBroadCast pProc,
                     std::function<void()> pProcDec, std::int32_t pintTimeOut,
                     const std::string& pstrSendStr, bool pbolIPLocal,
                     std::shared_ptr<const TaryDinStr> pDiretos = nullptr);

  // The whole exchange on the calling thread: open, send, receive with the wait
  // rule, close, end closure. Never throws.
  void Execute();

  // Opens the socket (non-blocking) and sends the request; false when the
  // exchange is already over (a failure ends it silently).
  bool start(Clock::time_point pnow);
  // Reads what is waiting; false when the exchange is over (empty datagram, error).
  bool onReadable(Clock::time_point pnow);
  bool expired(Clock::time_point pnow) const { return pnow >= Fdeadline; }
  // Ends the wait now (the closing flag): the next expiry check is true.
  void encerraEspera() { Fdeadline = Clock::time_point::min(); }
  Clock::time_point deadline() const { return Fdeadline; }
  // Closes the socket, then calls the end closure (once).
  void finish();

  const platform::UdpSocket& socket() const { return Fsocket; }
  bool sent() const { return FbolEnviado; }
  std::int32_t datagramas() const { return FintDatagramas; }

 private:
  bool abreEEnvia(bool pbolNaoBloqueante);
  // A non-empty reply goes to the sink and moves the deadline; an empty one ends.
  bool trataDatagrama(const std::string& pstrBytes, Clock::time_point pnow);

  std::uint16_t FwrdPort;
  std::int32_t FintTimeOut;
  std::function<void()> FprocDec;
  std::string FstrSendStr;
  TProcRespostaBroadCast Fproc;
  bool FbolIPLocal;
  std::shared_ptr<const TaryDinStr> FaryDiretos;  // broadcast mode: directed broadcast addresses

  platform::UdpSocket Fsocket;
  Clock::time_point Fdeadline{};
  Clock::time_point Flimite{};  // replies never move Fdeadline past this
  bool FbolEnviado = false;
  std::int32_t FintDatagramas = 0;  // datagrams this exchange sent
  bool FbolFinalizado = false;
};

// Text conversions of the exchange (exposed for their tests).
namespace lUDPTexto {
// Request bytes: every character up to 127 as its byte, any other as '?'.
std::string codificaASCII(const std::string& pstrUtf8);
// Reply text: bytes 0..127 as those characters, bytes above 127 as U+FFFD (UTF-8).
std::string decodificaASCII(const std::string& pstrBytes);
}  // namespace lUDPTexto
