// TllogThread and its worker: the queue, the flushes, the size cap and the encoding of
// an existing file.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "platform/procstat.h"
#include "platform/threadexit.h"
#include "util/qon.lib.Log.detail.h"
#include "util/qon.lib.Log.h"
#include "util/qon.lib.Sistema.h"

namespace qonlog {

// Also used by TqlLog::cabecalho, so a thread id reads the same in a line's prefix and in an entry
// header.
std::string threadIdTexto() { return std::to_string(platform::currentThreadId()); }

}  // namespace qonlog

namespace {

std::atomic<bool> gbolForcaThreadId{false};
std::atomic<bool> gbolGravarDiretoForcado{false};
std::atomic<int> gintSwitchGld{-1};  // -1 not read yet, 0 off, 1 on

enum class Codificacao { Utf8, Utf16LE, Utf16BE };

// Looks only at the leading byte-order mark. A file that cannot be opened, or holds fewer than two
// bytes, counts as UTF-8, the form in which the queue keeps its text.
Codificacao codificacaoDoArquivo(const std::string& pstrArq) {
  platform::File f;
  if (!f.open(pstrArq, platform::File::Mode::Read)) return Codificacao::Utf8;
  unsigned char bom[3] = {0, 0, 0};
  const std::int64_t n = f.read(bom, sizeof bom);
  if (n >= 2 && bom[0] == 0xFF && bom[1] == 0xFE) return Codificacao::Utf16LE;
  if (n >= 2 && bom[0] == 0xFE && bom[1] == 0xFF) return Codificacao::Utf16BE;
  return Codificacao::Utf8;  // a UTF-8 mark, or none
}

// UTF-8 to UTF-16 code units in the given byte order; bad bytes become U+FFFD.
std::string paraUtf16(const std::string& s, bool pbolLE) {
  std::string out;
  // Two output bytes per input byte is the most any input needs: one ASCII or bad byte gives one
  // unit, four bytes give two.
  out.reserve(s.size() * 2);
  auto unidade = [&](std::uint32_t u) {
    const char hi = static_cast<char>((u >> 8) & 0xFF), lo = static_cast<char>(u & 0xFF);
    if (pbolLE) {
      out += lo;
      out += hi;
    } else {
      out += hi;
      out += lo;
    }
  };
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    // Anything that fails the checks below consumes one byte and yields U+FFFD, so decoding picks
    // up again at the very next byte.
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    const unsigned char c = p[i];
    if (c < 0x80) {
      cp = c;
    } else {
      std::size_t want = (c & 0xE0) == 0xC0   ? 2
                         : (c & 0xF0) == 0xE0 ? 3
                         : (c & 0xF8) == 0xF0 ? 4
                                              : 0;
      if (want && i + want <= n) {
        std::uint32_t v = c & (want == 2 ? 0x1F : want == 3 ? 0x0F : 0x07);
        bool ok = true;
        for (std::size_t k = 1; k < want; ++k) {
          if ((p[i + k] & 0xC0) != 0x80) {
            ok = false;
            break;
          }
          v = (v << 6) | (p[i + k] & 0x3F);
        }
        // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80, so it becomes two
        // U+FFFD.
        const std::uint32_t minimo = want == 2 ? 0x80 : want == 3 ? 0x800 : 0x10000;
        if (ok && v >= minimo && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          cp = v;
          len = want;
        }
      }
    }
    if (cp >= 0x10000) {
      // Surrogate pair: U+1F600 leaves 0xF600, whose top bits 0x3D give D83D and low bits 0x200
      // give DE00.
      cp -= 0x10000;
      unidade(0xD800 + (cp >> 10));
      unidade(0xDC00 + (cp & 0x3FF));
    } else {
      unidade(cp);
    }
    i += len;
  }
  return out;
}

}  // namespace

// One thread's texts for one writer. The producer side is under m; the flush swaps it
// with the taken side, which only the flush touches (under the writer's FLockArquivo).
struct TllogFila {
  std::mutex m;
  std::string texto;                 // texts one after another, each followed by CR LF
  std::vector<std::uint64_t> seqs;   // each text's number
  std::vector<std::uint32_t> fins;   // each text's end in texto
  bool orfa = false;                 // its thread has ended (under m)
  std::atomic<bool> donoVivo{true};  // the writer still exists

  std::string tTexto;
  std::vector<std::uint64_t> tSeqs;
  std::vector<std::uint32_t> tFins;
};

namespace {

std::atomic<std::uint64_t> gProximoEscritor{1};

// A thread's buffers, one per writer it has written to. When the thread ends its
// buffers are marked so that their writers drop them once they are written.
struct FilasDaThread {
  struct Item {
    std::uint64_t dono;
    std::shared_ptr<TllogFila> fila;
  };
  std::vector<Item> itens;
};

void fimDaThread(void* p) {
  auto* filas = static_cast<FilasDaThread*>(p);
  for (auto& i : filas->itens) {
    std::lock_guard<std::mutex> lock(i.fila->m);
    i.fila->orfa = true;
  }
  delete filas;
}

// The end of the thread is seen through the platform's slot, not a thread_local
// object's destructor: on Windows the runtime frees a thread's thread_local storage
// before those destructors run. A text logged later in the thread's end (by another
// destructor) gets a new set, which the slot cleans up again.
FilasDaThread& filasDaThread() {
  static auto* const slot = new platform::ThreadExitSlot(&fimDaThread);
  auto* filas = static_cast<FilasDaThread*>(slot->get());
  if (!filas) {
    filas = new FilasDaThread;
    slot->set(filas);
  }
  return *filas;
}

// A buffer grown by a backlog gives its memory back after the flush.
constexpr std::size_t kReservaMaxima = 4u << 20;
template <class T>
void esvazia(T& c) {
  if (c.capacity() * sizeof(typename T::value_type) > kReservaMaxima)
    T().swap(c);
  else
    c.clear();
}

}  // namespace

// The worker: one thread that runs the writer's loop.
class TLogWorker {
 public:
  // The thread starts here and uses the raw pointer until it ends, so the TllogThread must outlive
  // it; ~TllogThread joins through para().
  explicit TLogWorker(TllogThread* p) : th_([p] { p->executaWorker(); }) {}
  void waitFor() {
    if (th_.joinable()) th_.join();
  }
  ~TLogWorker() { waitFor(); }

 private:
  std::thread th_;
};

TllogThread::TllogThread() : Fid(gProximoEscritor.fetch_add(1)) {}

TllogThread::TllogThread(const std::string& pstrArqLog, int pintTamanhoMaximoLogMB,
                         int pintTempoProcessamentoMS)
    : TllogThread(pstrArqLog, pintTamanhoMaximoLogMB, pintTempoProcessamentoMS, 1000) {}

TllogThread::TllogThread(const std::string& pstrArqLog, int pintTamanhoMaximoLogMB,
                         int pintTempoProcessamentoMS, int pintMaxLinhasEmCache)
    : Fid(gProximoEscritor.fetch_add(1)) {
  setParametros(pstrArqLog, pintTamanhoMaximoLogMB, pintMaxLinhasEmCache, pintTempoProcessamentoMS);
}

TllogThread::~TllogThread() {
  para();
  std::lock_guard<std::mutex> lock(FLockLog);
  for (auto& f : Ffilas) f->donoVivo.store(false, std::memory_order_release);
}

TllogFila& TllogThread::filaDaThread() {
  auto& itens = filasDaThread().itens;
  for (auto& i : itens)
    if (i.dono == Fid) return *i.fila;
  // First text of this thread for this writer: forget the buffers of writers that are
  // gone, then register a new one.
  std::erase_if(itens, [](const FilasDaThread::Item& i) {
    return !i.fila->donoVivo.load(std::memory_order_acquire);
  });
  auto f = std::make_shared<TllogFila>();
  {
    std::lock_guard<std::mutex> lock(FLockLog);
    Ffilas.push_back(f);
  }
  itens.push_back({Fid, f});
  return *f;
}

std::string TllogThread::getNomeArqLog() {
  std::lock_guard<std::mutex> lock(FLockLog);
  return FstrArqLog;
}

// The folder is made before FLockLog is taken, so disk work does not hold up callers that queue. A
// cap of 0 means no cap; the line limit stays at least 1, since logTexto casts it to an unsigned
// type.
void TllogThread::setParametros(const std::string& pstrArqLog, int pintTamanhoMaximoLogMB,
                                int pintMaxLinhasEmCache, int pintTempoProcessamentoMS) {
  if (!pstrArqLog.empty()) {
    const std::string dir = platform::extractFilePath(pstrArqLog);
    if (!dir.empty()) platform::createDirectories(dir);
  }
  std::lock_guard<std::mutex> lock(FLockLog);
  FstrArqLog = pstrArqLog;
  FintLogMaxMB = pintTamanhoMaximoLogMB < 0 ? 0 : pintTamanhoMaximoLogMB;
  FintMaxLinhasEmCache = pintMaxLinhasEmCache < 1 ? 1 : pintMaxLinhasEmCache;
  FintProcessaMs = pintTempoProcessamentoMS < 0 ? 0 : pintTempoProcessamentoMS;
}

std::string TllogThread::getNomeArqOld(const std::string& pstrArqLog) {
  return pstrArqLog + ".old";
}

void TllogThread::reinicializa(const std::string& pstrArqLog, int pintTamanhoMaximoLogMB,
                               int pintTempoProcessamentoMS) {
  int linhas;
  {
    std::lock_guard<std::mutex> lock(FLockLog);
    linhas = FintMaxLinhasEmCache;
  }
  reinicializa(pstrArqLog, pintTamanhoMaximoLogMB, pintTempoProcessamentoMS, linhas);
}

// The old worker is stopped before the name changes: its last flush puts the queued texts in the
// old file. Uses the Interno forms because FLockPara, already held here, is not recursive. An
// empty name keeps the present file.
void TllogThread::reinicializa(const std::string& pstrArqLog, int pintTamanhoMaximoLogMB,
                               int pintTempoProcessamentoMS, int pintMaxLinhasEmCache) {
  std::lock_guard<std::mutex> lock(FLockPara);
  paraInterno();
  const std::string arq = pstrArqLog.empty() ? getNomeArqLog() : pstrArqLog;
  setParametros(arq, pintTamanhoMaximoLogMB, pintMaxLinhasEmCache, pintTempoProcessamentoMS);
  if (!arq.empty()) iniciaInterno();
}

void TllogThread::log(const std::string& pstrMsg, bool pbolAddDataHr, bool pbolAddThreadId) {
  logTexto(pstrMsg, pbolAddDataHr, pbolAddThreadId);
}

void TllogThread::logTexto(std::string_view pstrMsg, bool pbolAddDataHr, bool pbolAddThreadId) {
  std::string prefixo;
  const bool comThread = pbolAddThreadId || getForcaThreadID();
  if (pbolAddDataHr) {
    qonlog::dataHoraCurta(prefixo, qlLogI::agora(), '.');
    prefixo += ' ';
  }
  if (comThread) {
    prefixo += '[';
    prefixo += qonlog::threadIdTexto();
    prefixo += "] ";
  }
  TllogFila& fila = filaDaThread();
  std::uint64_t seq;
  {
    std::lock_guard<std::mutex> lock(fila.m);
    seq = FintSeq.fetch_add(1, std::memory_order_relaxed);
    fila.texto += prefixo;
    fila.texto += pstrMsg;
    fila.texto += "\r\n";
    fila.seqs.push_back(seq);
    fila.fins.push_back(static_cast<std::uint32_t>(fila.texto.size()));
  }
  const std::uint64_t drenado = FintDrenado.load(std::memory_order_relaxed);
  const bool cheio = seq + 1 > drenado &&
                     seq + 1 - drenado >= static_cast<std::uint64_t>(
                                              FintMaxLinhasEmCache.load(std::memory_order_relaxed));
  if (getGravarLogDireto()) gravaPendentes();
  if (cheio) sinaliza();
}

bool TllogThread::inicia() {
  std::lock_guard<std::mutex> lock(FLockPara);
  paraInterno();
  return iniciaInterno();
}

bool TllogThread::iniciaInterno() {
  {
    std::lock_guard<std::mutex> lock(FLockStatus);
    if (FtpStatus.load() != tpstltParado) return false;
    FbolTerminar = false;
    // Running from here on, so that a flush request made before the worker's first
    // step is not refused.
    FtpStatus.store(tpstltIniciado);
  }
  FLogThread = std::make_unique<TLogWorker>(this);
  return true;
}

void TllogThread::para() {
  std::lock_guard<std::mutex> lock(FLockPara);
  paraInterno();
}

// The caller holds FLockPara. FLockStatus must be free during the join, because the worker needs
// it to see FbolTerminar and to store its final status. With no worker, queued texts stay in
// memory.
void TllogThread::paraInterno() {
  if (!FLogThread) return;
  {
    std::lock_guard<std::mutex> lock(FLockStatus);
    const TtpStatusLogTrhead s = FtpStatus.load();
    if (s == tpstltIniciado || s == tpstltSinalizada) FtpStatus.store(tpstltParando);
    FbolTerminar = true;
  }
  FcvStatus.notify_all();
  FLogThread->waitFor();
  FLogThread.reset();
  std::lock_guard<std::mutex> lock(FLockStatus);
  FbolTerminar = false;
  FtpStatus.store(tpstltParado);
}

// Writes on the calling thread, then signals the worker and waits until isSinalizada answers. Does
// nothing unless the status is tpstltIniciado.
void TllogThread::salvaLogPendente() {
  if (status() != tpstltIniciado) return;
  gravaPendentes();
  {
    std::lock_guard<std::mutex> lock(FLockStatus);
    if (FtpStatus.load() != tpstltIniciado) return;
    FtpStatus.store(tpstltSinalizada);
  }
  FcvStatus.notify_all();
  // Polls every 200 ms for at most 6 s; the worker's answer ends a poll early.
  std::unique_lock<std::mutex> lock(FLockStatus);
  for (int i = 0; i < 30 && FtpStatus.load() == tpstltSinalizada; ++i)
    FcvStatus.wait_for(lock, std::chrono::milliseconds(200),
                       [&] { return FtpStatus.load() != tpstltSinalizada; });
}

void TllogThread::setSalvaLogDireto(bool pbol) { setGravarLogDireto(pbol); }

bool TllogThread::isParando() { return status() == tpstltParando; }

// Asking has an effect: a pending signal is taken, the status goes back to tpstltIniciado and a
// waiting salvaLogPendente is woken. It is meant for the worker's loop; another caller would
// consume the worker's signal.
bool TllogThread::isSinalizada() {
  bool mudou = false;
  bool r;
  {
    std::lock_guard<std::mutex> lock(FLockStatus);
    const TtpStatusLogTrhead s = FtpStatus.load();
    r = s < tpstltIniciado || s == tpstltSinalizada;
    if (s == tpstltSinalizada) {
      FtpStatus.store(tpstltIniciado);
      mudou = true;
    }
  }
  if (mudou) FcvStatus.notify_all();
  return r;
}

TtpStatusLogTrhead TllogThread::status() { return FtpStatus.load(); }

std::size_t TllogThread::pendentes() {
  std::lock_guard<std::mutex> lock(FLockLog);
  std::size_t n = 0;
  for (auto& f : Ffilas) {
    std::lock_guard<std::mutex> lf(f->m);
    n += f->seqs.size();
  }
  return n;
}

void TllogThread::setForcaThreadID(bool pbol) { gbolForcaThreadId.store(pbol); }
bool TllogThread::getForcaThreadID() { return gbolForcaThreadId.load(std::memory_order_relaxed); }

bool TllogThread::getGravarLogDireto() {
  if (gbolGravarDiretoForcado.load(std::memory_order_relaxed)) return true;
  int s = gintSwitchGld.load(std::memory_order_relaxed);
  // Threads that meet -1 together may each ask once; whichever stores last leaves 0 or 1, so no
  // lock is needed.
  if (s < 0) {
    s = qlSis::isSwitch("gld", "-/") ? 1 : 0;
    gintSwitchGld.store(s);
  }
  return s == 1;
}

// Process-wide, whichever object it is set through; false lifts the force but leaves the gld
// switch in effect.
void TllogThread::setGravarLogDireto(bool pbol) { gbolGravarDiretoForcado.store(pbol); }

void TllogThread::sinaliza() {
  // A cheap first look, since a full queue brings each caller here. The test under the lock keeps
  // a stop already under way from being overwritten.
  if (FtpStatus.load(std::memory_order_relaxed) != tpstltIniciado) return;
  {
    std::lock_guard<std::mutex> lock(FLockStatus);
    if (FtpStatus.load() != tpstltIniciado) return;
    FtpStatus.store(tpstltSinalizada);
  }
  FcvStatus.notify_all();
}

void TllogThread::rotaciona(const std::string& pstrArq, int pintMaxMB) {
  const auto tamanho = platform::fileSize(pstrArq);
  if (!tamanho || *tamanho / 1048576u < static_cast<std::uint64_t>(pintMaxMB)) return;
  const std::string old = getNomeArqOld(pstrArq);
  // The previous ".old" is replaced in one step, never deleted first: a failed
  // rotation keeps both files.
  if (platform::moveNoReplace(pstrArq, old) || platform::moveReplaceDurable(pstrArq, old)) return;
  if (!platform::copyFile(pstrArq, old, false)) return;
  if (!platform::removeFile(pstrArq)) {
    platform::File f;
    if (f.open(pstrArq, platform::File::Mode::ReadWrite)) f.truncate(0);
  }
}

void TllogThread::gravaPendentes() {
  std::string arq;
  int maxMB;
  std::unique_lock<std::mutex> lockFila(FLockLog);
  if (FstrArqLog.empty()) return;  // nowhere to write yet: the texts wait
  arq = FstrArqLog;
  maxMB = FintLogMaxMB;
  // Taken with FLockLog held, so flushes reach the file in the order they took.
  std::lock_guard<std::mutex> lockArq(FLockArquivo);
  {
    // Every buffer at once: no text numbered below the last one taken is left out.
    std::vector<std::unique_lock<std::mutex>> travas;
    travas.reserve(Ffilas.size());
    for (auto& f : Ffilas) travas.emplace_back(f->m);
    for (auto& f : Ffilas) {
      f->texto.swap(f->tTexto);
      f->seqs.swap(f->tSeqs);
      f->fins.swap(f->tFins);
    }
    FintDrenado.store(FintSeq.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
  std::vector<std::shared_ptr<TllogFila>> tomadas;
  tomadas.reserve(Ffilas.size());
  for (auto& f : Ffilas)
    if (!f->tSeqs.empty()) tomadas.push_back(f);
  // Buffers of ended threads have nothing more to come.
  std::erase_if(Ffilas, [](const std::shared_ptr<TllogFila>& f) {
    std::lock_guard<std::mutex> lock(f->m);
    return f->orfa && f->seqs.empty();
  });
  lockFila.unlock();

  try {
    // The texts back in their numbering: each step takes the run of the buffer with
    // the lowest next number up to the next number of any other buffer.
    Flote.clear();
    if (tomadas.size() == 1) {
      Flote.swap(tomadas[0]->tTexto);
    } else if (!tomadas.empty()) {
      std::vector<std::size_t> pos(tomadas.size(), 0);
      for (;;) {
        std::size_t menor = tomadas.size();
        std::uint64_t segundo = UINT64_MAX;
        for (std::size_t i = 0; i < tomadas.size(); ++i) {
          if (pos[i] >= tomadas[i]->tSeqs.size()) continue;
          const std::uint64_t s = tomadas[i]->tSeqs[pos[i]];
          if (menor == tomadas.size() || s < tomadas[menor]->tSeqs[pos[menor]]) {
            if (menor != tomadas.size()) segundo = tomadas[menor]->tSeqs[pos[menor]];
            menor = i;
          } else if (s < segundo) {
            segundo = s;
          }
        }
        if (menor == tomadas.size()) break;
        TllogFila& f = *tomadas[menor];
        std::size_t k = pos[menor];
        const std::uint32_t ini = k == 0 ? 0 : f.tFins[k - 1];
        while (k < f.tSeqs.size() && f.tSeqs[k] < segundo) ++k;
        Flote.append(f.tTexto, ini, f.tFins[k - 1] - ini);
        pos[menor] = k;
      }
    }
    if (maxMB > 0 && platform::fileExists(arq)) rotaciona(arq, maxMB);
    if (!Flote.empty()) {
      const Codificacao c =
          platform::fileExists(arq) ? codificacaoDoArquivo(arq) : Codificacao::Utf8;
      platform::File f;
      if (f.open(arq, platform::File::Mode::Append)) {
        if (c == Codificacao::Utf8) {
          f.writeAll(Flote.data(), Flote.size());
        } else {
          const std::string u16 = paraUtf16(Flote, c == Codificacao::Utf16LE);
          f.writeAll(u16.data(), u16.size());
        }
      }
    }
  } catch (...) {
    // The texts of this flush are lost; the next flush tries again.
  }
  if (tomadas.size() == 1) Flote.swap(tomadas[0]->tTexto);  // the buffer serves again
  esvazia(Flote);
  for (auto& f : tomadas) {
    esvazia(f->tTexto);
    esvazia(f->tSeqs);
    esvazia(f->tFins);
  }
}

void TllogThread::executaWorker() {
  try {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(FLockStatus);
        if (FbolTerminar) break;
      }
      gravaPendentes();
      int pausa;
      {
        std::lock_guard<std::mutex> lock(FLockLog);
        pausa = FintProcessaMs;
      }
      // The pause is cut into 100 ms waits and runs at least once: 250 gives three, 0 gives one. A
      // signal or a stop ends it early.
      int passado = 0;
      do {
        {
          std::unique_lock<std::mutex> lock(FLockStatus);
          FcvStatus.wait_for(lock, std::chrono::milliseconds(100), [&] {
            const TtpStatusLogTrhead s = FtpStatus.load();
            return FbolTerminar || s < tpstltIniciado || s == tpstltSinalizada;
          });
          if (FbolTerminar) break;
        }
        if (isSinalizada()) break;
        passado += 100;
      } while (passado < pausa);
    }
  } catch (...) {
  }
  // Runs after a stop and after an exception in the loop alike, so texts queued before the stop
  // get their write.
  try {
    gravaPendentes();
  } catch (...) {
  }
  {
    std::lock_guard<std::mutex> lock(FLockStatus);
    FtpStatus.store(tpstltParado);
  }
  FcvStatus.notify_all();
}
