#include "net/lib.udp.Cliente.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <thread>
#include <utility>

#include "net/lib.UDP.consts.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kEnderecoLocal = "127.0.0.1";
constexpr const char* kEnderecoBroadcast = "255.255.255.255";
constexpr const char* kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

// Pool workers: each multiplexes up to kPorWorker exchanges; together they cover
// the 256 that may wait at once.
constexpr int kMaxWorkers = 2;
constexpr int kPorWorker = (UDPConsts::kMaxThreads + kMaxWorkers - 1) / kMaxWorkers;
// Datagrams read from one socket per wake, so that one busy sender cannot starve
// the others of the same worker.
constexpr int kMaxLeiturasPorVez = 64;

void atualizaMax(std::atomic<std::int32_t>& max, std::int32_t valor) {
  std::int32_t atual = max.load();
  while (valor > atual && !max.compare_exchange_weak(atual, valor)) {
  }
}

}  // namespace

// ---------------------------------------------------------------- text

namespace lUDPTexto {

std::string codificaASCII(const std::string& pstrUtf8) {
  std::string out;
  out.reserve(pstrUtf8.size());
  for (unsigned char c : pstrUtf8) {
    if (c < 0x80)
      out.push_back(static_cast<char>(c));
    else if (c >= 0xC0)
      out.push_back(
          '?');  // the lead byte of a character above 127; its continuation bytes are dropped
  }
  return out;
}

std::string decodificaASCII(const std::string& pstrBytes) {
  std::string out;
  out.reserve(pstrBytes.size());
  for (unsigned char c : pstrBytes) {
    if (c < 0x80)
      out.push_back(static_cast<char>(c));
    else
      out.append(kReplacementUtf8);
  }
  return out;
}

}  // namespace lUDPTexto

// ---------------------------------------------------------------- the pool

// Worker threads that drive exchanges with poll. Started lazily, one more only when
// the running ones are full; joined by the destructor, which the client runs only
// after every exchange has ended. Exchanges handed over with submit wait for the
// next flush, so that a burst of them costs one wake-up per worker; aoEncerrar runs
// once per worker round in which exchanges ended (after their end closures).
class TlUDPCliente::TUDPBroadCastPool {
 public:
  explicit TUDPBroadCastPool(std::function<void()> aoEncerrar)
      : FaoEncerrar(std::move(aoEncerrar)) {}
  ~TUDPBroadCastPool() {
    for (auto& w : Fworkers) {
      {
        std::lock_guard<std::mutex> lk(w->lock);
        w->parar = true;
      }
      w->poller.wake();
    }
    for (auto& w : Fworkers)
      if (w->thread.joinable()) w->thread.join();
  }
  TUDPBroadCastPool(const TUDPBroadCastPool&) = delete;
  TUDPBroadCastPool& operator=(const TUDPBroadCastPool&) = delete;

  // Queues an exchange on the least loaded worker; false (the exchange freed, never
  // started) when no worker can take it.
  bool submit(std::unique_ptr<TUDPBroadCastTThread> punidade) {
    Worker* alvo = nullptr;
    for (auto& w : Fworkers)
      if (w->carga.load() < kPorWorker && (!alvo || w->carga.load() < alvo->carga.load()))
        alvo = w.get();
    if (!alvo) alvo = novoWorker();
    if (!alvo) return false;
    alvo->carga.fetch_add(1);
    {
      std::lock_guard<std::mutex> lk(alvo->lock);
      alvo->entrada.push_back(std::move(punidade));
    }
    alvo->acordar = true;
    return true;
  }

  // Starts what submit queued.
  void flush() {
    for (auto& w : Fworkers) {
      if (!w->acordar) continue;
      w->acordar = false;
      w->poller.wake();
    }
  }

  // Ends every exchange at the workers' next round (the closing flag). Any thread
  // that owns the pool (the client's).
  void cancela() {
    Fcancelado = true;
    for (auto& w : Fworkers) w->poller.wake();
  }

  std::int32_t workersMax() const { return static_cast<std::int32_t>(Fworkers.size()); }
  std::int32_t socketsMax() const { return FsocketsMax.load(); }
  std::int32_t datagramas() const { return Fdatagramas.load(); }

 private:
  struct Worker {
    std::mutex lock;
    std::vector<std::unique_ptr<TUDPBroadCastTThread>> entrada;  // under lock
    bool parar = false;                                          // under lock
    std::atomic<int> carga{0};  // exchanges queued or running on this worker
    bool acordar = false;       // queued since the last flush (client's thread only)
    platform::UdpPoller poller;
    std::thread thread;
  };

  Worker* novoWorker() {
    if (static_cast<int>(Fworkers.size()) >= kMaxWorkers) return nullptr;
    auto w = std::make_unique<Worker>();
    if (!w->poller.ok()) return nullptr;
    try {
      Worker* p = w.get();
      w->thread = std::thread([this, p] { executa(*p); });
    } catch (...) {
      return nullptr;
    }
    Fworkers.push_back(std::move(w));
    return Fworkers.back().get();
  }

  void executa(Worker& w) {
    std::vector<std::unique_ptr<TUDPBroadCastTThread>> ativas;
    std::vector<std::unique_ptr<TUDPBroadCastTThread>> novas;
    std::vector<platform::UdpPoller::Item> itens;
    for (;;) {
      bool parar;
      {
        std::lock_guard<std::mutex> lk(w.lock);
        novas.swap(w.entrada);
        parar = w.parar;
      }
      auto agora = Clock::now();
      bool encerrou = false;
      for (auto& u : novas) {
        bool viva = u->start(agora);
        Fdatagramas.fetch_add(u->datagramas());
        if (viva) {
          atualizaMax(FsocketsMax, FsocketsAbertos.fetch_add(1) + 1);
          ativas.push_back(std::move(u));
        } else {
          encerra(w, *u, false);
          encerrou = true;
        }
      }
      novas.clear();
      if (encerrou) avisa();
      if (ativas.empty() && parar) return;

      int espera = -1;
      if (!ativas.empty()) {
        auto proximo = ativas.front()->deadline();
        for (auto& u : ativas) proximo = std::min(proximo, u->deadline());
        auto falta = proximo - Clock::now();
        espera =
            falta <= Clock::duration::zero()
                ? 0
                : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(falta).count());
      }
      if (!ativas.empty() && Fcancelado.load()) espera = 0;
      itens.resize(ativas.size());
      for (std::size_t i = 0; i < ativas.size(); ++i) itens[i] = {&ativas[i]->socket(), false};
      if (w.poller.wait(itens, espera) < 0) {
        // A failing poll would spin; end every exchange of this worker instead.
        for (auto& u : ativas) encerra(w, *u, true);
        ativas.clear();
        avisa();
        continue;
      }

      agora = Clock::now();
      const bool cancelado = Fcancelado.load();
      std::size_t fica = 0;
      for (std::size_t i = 0; i < ativas.size(); ++i) {
        auto& u = ativas[i];
        if (cancelado) u->encerraEspera();
        bool viva = !itens[i].readable || u->onReadable(agora);
        if (viva && u->expired(agora)) viva = false;
        if (viva) {
          if (fica != i) ativas[fica] = std::move(u);
          ++fica;
        } else {
          encerra(w, *u, true);
          u.reset();
          encerrou = true;
        }
      }
      ativas.resize(fica);
      if (encerrou) avisa();
    }
  }

  void avisa() {
    if (FaoEncerrar) FaoEncerrar();
  }

  void encerra(Worker& w, TUDPBroadCastTThread& u, bool tinhaSocket) {
    if (tinhaSocket) FsocketsAbertos.fetch_sub(1);
    w.carga.fetch_sub(1);
    u.finish();  // last: the client may end its wait as soon as this runs
  }

  std::function<void()> FaoEncerrar;
  std::vector<std::unique_ptr<Worker>> Fworkers;  // touched only by the client's thread
  std::atomic<std::int32_t> FsocketsAbertos{0};
  std::atomic<std::int32_t> FsocketsMax{0};
  std::atomic<std::int32_t> Fdatagramas{0};
  std::atomic<bool> Fcancelado{false};
};

// ---------------------------------------------------------------- one exchange

TlUDPCliente::TUDPBroadCastTThread::TUDPBroadCastTThread(std::uint16_t pwrdPort,
                                                         TProcRespostaBroadCast pProc,
                                                         std::function<void()> pProcDec,
                                                         std::int32_t pintTimeOut,
                                                         std::string pstrSendStr, bool pbolIPLocal)
    : FwrdPort(pwrdPort),
      FintTimeOut(std::max<std::int32_t>(pintTimeOut, 0)),
      FprocDec(std::move(pProcDec)),
      FstrSendStr(std::move(pstrSendStr)),
      Fproc(std::move(pProc)),
      FbolIPLocal(pbolIPLocal) {}

TlUDPCliente::TUDPBroadCastTThread::~TUDPBroadCastTThread() = default;

bool TlUDPCliente::TUDPBroadCastTThread::create(TUDPBroadCastPool& ppool, std::uint16_t pwrdPort,
                                                TProcRespostaBroadCast pProc,
                                                std::function<void()> pProcDec,
                                                std::int32_t pintTimeOut,
                                                const std::string& pstrSendStr, bool pbolIPLocal,
                                                std::shared_ptr<const TaryDinStr> pDiretos) {
  try {
    auto u = std::make_unique<TUDPBroadCastTThread>(pwrdPort, std::move(pProc), std::move(pProcDec),
                                                    pintTimeOut, pstrSendStr, pbolIPLocal);
    u->FaryDiretos = std::move(pDiretos);
    return ppool.submit(std::move(u));
  } catch (...) {
    return false;
  }
}

bool TlUDPCliente::TUDPBroadCastTThread::abreEEnvia(bool pbolNaoBloqueante) {
  Fsocket.setNonBlocking(pbolNaoBloqueante);
  if (!Fsocket.open(!FbolIPLocal)) return false;
  const std::string bytes = lUDPTexto::codificaASCII(FstrSendStr);
  if (FbolIPLocal) {
    if (!Fsocket.sendTo(kEnderecoLocal, FwrdPort, bytes.data(), bytes.size())) return false;
    FintDatagramas = 1;
    FbolEnviado = true;
    return true;
  }
  // One datagram per interface that can broadcast, to its directed broadcast
  // address: it reaches that interface's network with or without a default route.
  // The limited broadcast only where no interface has a directed one (it leaves
  // through the default route's interface alone, and would reach that network a
  // second time).
  if (!FaryDiretos)
    FaryDiretos = std::make_shared<const TaryDinStr>(platform::broadcastIPv4Addresses());
  if (FaryDiretos->empty()) {
    if (Fsocket.sendTo(kEnderecoBroadcast, FwrdPort, bytes.data(), bytes.size())) ++FintDatagramas;
  } else {
    for (const std::string& destino : *FaryDiretos)
      if (Fsocket.sendTo(destino, FwrdPort, bytes.data(), bytes.size())) ++FintDatagramas;
  }
  FbolEnviado = FintDatagramas > 0;
  return FbolEnviado;
}

bool TlUDPCliente::TUDPBroadCastTThread::trataDatagrama(const std::string& pstrBytes,
                                                        Clock::time_point pnow) {
  if (pstrBytes.empty()) return false;
  if (Fproc) Fproc(lUDPTexto::decodificaASCII(pstrBytes));
  Fdeadline = std::min(pnow + std::chrono::milliseconds(FintTimeOut), Flimite);
  return true;
}

void TlUDPCliente::TUDPBroadCastTThread::Execute() {
  try {
    const auto inicio = Clock::now();
    Flimite = inicio + std::chrono::milliseconds(FintTimeOut) * UDPConsts::kMaxEsperasPorPorta;
    Fdeadline = inicio + std::chrono::milliseconds(FintTimeOut);
    if (abreEEnvia(false)) {
      std::string bytes;
      for (;;) {
        const auto falta = Fdeadline - Clock::now();
        if (falta <= Clock::duration::zero()) break;
        const int ms =
            static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(falta).count());
        if (qlSis::fechandoSistema() ||
            Fsocket.receive(bytes, ms) != platform::UdpSocket::RecvStatus::Datagram ||
            !trataDatagrama(bytes, Clock::now()))
          break;
      }
    }
  } catch (...) {
    // A failing sink ends the exchange like a socket error: silently.
  }
  finish();
}

bool TlUDPCliente::TUDPBroadCastTThread::start(Clock::time_point pnow) {
  Fdeadline = pnow + std::chrono::milliseconds(FintTimeOut);
  Flimite = pnow + std::chrono::milliseconds(FintTimeOut) * UDPConsts::kMaxEsperasPorPorta;
  return abreEEnvia(true);
}

bool TlUDPCliente::TUDPBroadCastTThread::onReadable(Clock::time_point pnow) {
  try {
    std::string bytes;
    for (int i = 0; i < kMaxLeiturasPorVez; ++i) {
      switch (Fsocket.receive(bytes, 0)) {
        case platform::UdpSocket::RecvStatus::Datagram:
          if (!trataDatagrama(bytes, pnow)) return false;
          break;
        case platform::UdpSocket::RecvStatus::WouldBlock:
        case platform::UdpSocket::RecvStatus::TimedOut:
          return true;
        case platform::UdpSocket::RecvStatus::Failed:
          return false;
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

void TlUDPCliente::TUDPBroadCastTThread::finish() {
  if (FbolFinalizado) return;
  FbolFinalizado = true;
  Fsocket.close();
  if (FprocDec) {
    try {
      FprocDec();
    } catch (...) {
    }
  }
}

// ---------------------------------------------------------------- the client

TlUDPCliente::TlUDPCliente() = default;

TlUDPCliente::~TlUDPCliente() = default;

void TlUDPCliente::adicionaResposta(const std::string& pstr) {
  std::lock_guard<std::mutex> lk(FobjLock);
  // A set beside the list: a peer that floods distinct texts costs one lookup each.
  if (FsetRecebidos.count(pstr)) return;
  if (FaryDadosRecebidos.size() >= static_cast<std::size_t>(UDPConsts::kMaxRespostas) ||
      FintBytesRecebidos + static_cast<std::int64_t>(pstr.size()) > UDPConsts::kMaxBytesRespostas) {
    if (FintDescartadas < INT32_MAX) ++FintDescartadas;
    return;
  }
  FintBytesRecebidos += static_cast<std::int64_t>(pstr.size());
  FsetRecebidos.insert(pstr);
  FaryDadosRecebidos.push_back(pstr);
}

bool TlUDPCliente::getDadosRecebidos(TaryDinStr& paryDadosRecebidos) {
  std::lock_guard<std::mutex> lk(FobjLock);
  paryDadosRecebidos = FaryDadosRecebidos;
  return !paryDadosRecebidos.empty();
}

void TlUDPCliente::decrementaThread() { FintThread.fetch_sub(1, std::memory_order_seq_cst); }

void TlUDPCliente::acordaEspera() {
  // Taking the lock orders the decrements before a waiter's predicate check.
  { std::lock_guard<std::mutex> lk(FobjEspera); }
  FcvEspera.notify_all();
}

bool TlUDPCliente::esperaThreads(std::int32_t pintLimite, bool pbolPrincipal,
                                 TUDPBroadCastPool& ppool) {
  // The main thread wakes every 5 ms to process messages; another caller sleeps
  // until the pool reports ended exchanges or the step ends (then it looks at the
  // closing flag).
  const auto passo = std::chrono::milliseconds(pbolPrincipal ? UDPConsts::kPassoEsperaMs : 50);
  auto livre = [&] { return FintThread.load(std::memory_order_seq_cst) <= pintLimite; };
  bool fechando = false;
  for (;;) {
    if (!fechando && qlSis::fechandoSistema()) {
      fechando = true;
      ppool.cancela();
    }
    if (livre()) return fechando;
    if (pbolPrincipal) platform::MainThread::processMessages();
    std::unique_lock<std::mutex> lk(FobjEspera);
    FcvEspera.wait_for(lk, passo, livre);
  }
}

void TlUDPCliente::broadCast(std::int32_t pintMin, std::int32_t pintMax, std::int32_t pintTimeOut,
                             const std::string& pstrSendStr, bool pbolLocal) {
  std::exception_ptr erro;
  std::int32_t criadas = 0;
  const bool principal = platform::MainThread::isMainThread();
  {
    TUDPBroadCastPool pool(
        [this] { acordaEspera(); });  // joined at the end of this block, after every exchange ended
    try {
      auto sink = [this](const std::string& pstr) { adicionaResposta(pstr); };
      auto dec = [this] { decrementaThread(); };
      std::shared_ptr<const TaryDinStr> diretos;
      if (!pbolLocal)
        diretos = std::make_shared<const TaryDinStr>(platform::broadcastIPv4Addresses());
      for (std::int64_t porta = pintMin; porta <= pintMax && !qlSis::fechandoSistema(); ++porta) {
        if (FintThread.load(std::memory_order_seq_cst) > UDPConsts::kMaxThreads - 1) {
          pool.flush();
          if (esperaThreads(UDPConsts::kMaxThreads - 1, principal, pool)) break;
        }
        FintThread.fetch_add(1, std::memory_order_seq_cst);
        if (TUDPBroadCastTThread::create(pool, static_cast<std::uint16_t>(porta & 0xFFFF), sink,
                                         dec, pintTimeOut, pstrSendStr, pbolLocal, diretos))
          ++criadas;
        else
          FintThread.fetch_sub(1, std::memory_order_seq_cst);
      }
    } catch (...) {
      erro = std::current_exception();
    }
    pool.flush();
    esperaThreads(0, principal, pool);

    std::lock_guard<std::mutex> lk(FobjEstat);
    Festat.threads += criadas;
    Festat.datagramas += pool.datagramas();
    Festat.socketsMax = std::max(Festat.socketsMax, pool.socketsMax());
    Festat.threadsMax = std::max(Festat.threadsMax, 1 + pool.workersMax());
  }
  if (erro) std::rethrow_exception(erro);
}

TlUDPCliente::Estatisticas TlUDPCliente::estatisticas() const {
  Estatisticas r;
  {
    std::lock_guard<std::mutex> lk(FobjEstat);
    r = Festat;
  }
  std::lock_guard<std::mutex> lk(FobjLock);
  r.descartadas = FintDescartadas;
  return r;
}

bool TlUDPCliente::testeBroadCast(std::int32_t pintMin, std::int32_t pintMax,
                                  std::int32_t pintTimeOut, TaryDinStr& paryDadosRecebidos,
                                  const std::string& pstrSendStr, bool pbolLocal,
                                  Estatisticas* pestat) {
  paryDadosRecebidos.clear();
  try {
    TlUDPCliente cliente;
    try {
      cliente.broadCast(pintMin, pintMax, pintTimeOut, pstrSendStr, pbolLocal);
    } catch (...) {
      // What arrived before the failure still counts.
    }
    if (pestat) *pestat = cliente.estatisticas();
    return cliente.getDadosRecebidos(paryDadosRecebidos);
  } catch (...) {
    paryDadosRecebidos.clear();
    return false;
  }
}
