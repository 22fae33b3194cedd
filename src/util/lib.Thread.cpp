#include "util/lib.Thread.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/thread.h"
#include "util/qon.lib.Sistema.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so changes to the wall clock do not disturb timeouts. The 32-bit result
// wraps after about 49.7 days.
std::uint32_t elapsedMs(Clock::time_point t0) {
  auto d = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  return d < 0 ? 0 : static_cast<std::uint32_t>(d);
}

bool timerOn(std::uint32_t t) { return t != 0 && t != TlThread::kInfinito; }

}  // namespace

// ---------------------------------------------------------------- construction

TlThreadPtr TlThread::createGeral(bool pbolStart, bool pbolFreeOnTerminate, TProcExec pProcExec,
                                  TProcErro pProcErro, TProcOnTerminate pProcOnTerminate,
                                  bool pbolSyncronize) {
  // Settles which thread is the main one before any worker can post to it.
  platform::MainThread::isMainThread();
  // Plain new because the constructor is private, which std::make_shared could not reach.
  TlThreadPtr t(new TlThread());
  t->Fproc = std::move(pProcExec);
  t->FprocErro = std::move(pProcErro);
  t->FOnTerminate = std::move(pProcOnTerminate);
  if (pbolSyncronize) {
    // Marking the task as started turns a start() call made by the work itself into a no-op. The
    // callback is called directly here, not posted, so it has run before createGeral returns.
    t->FbolStarted = true;
    t->Execute();
    t->FevFim.set();
    if (t->FOnTerminate) {
      try {
        t->FOnTerminate(t->status());
      } catch (...) {
      }
    }
    return nullptr;
  }
  // Must be set before start(), which reads it to decide whether the task holds itself.
  t->FbolFreeOnTerminate = pbolFreeOnTerminate;
  if (pbolStart) t->start();
  return t;
}

TlThreadPtr TlThread::create(TProcExec pProcExec) {
  return createGeral(false, false, std::move(pProcExec), nullptr, nullptr, false);
}

TlThreadPtr TlThread::create(TProcExec pProcExec, TProcOnTerminate pProcOnTerminate) {
  return createGeral(true, true, std::move(pProcExec), nullptr, std::move(pProcOnTerminate), false);
}

TlThreadPtr TlThread::create(TProcExec pProcExec, TProcErro pProcErro,
                             TProcOnTerminate pProcOnTerminate) {
  return createGeral(true, true, std::move(pProcExec), std::move(pProcErro),
                     std::move(pProcOnTerminate), false);
}

TlThreadPtr TlThread::run(TProcExec pProcExec, TProcOnTerminate pProcOnTerminate) {
  return createGeral(true, true, std::move(pProcExec), nullptr, std::move(pProcOnTerminate), false);
}

TlThreadPtr TlThread::run(TProc pProcExec) {
  TProcExec work;
  // An empty procedure leaves work empty, so Execute skips it; wrapping it would instead throw
  // bad_function_call and end in status 2.
  if (pProcExec) work = [p = std::move(pProcExec)](TlThread&) { p(); };
  return createGeral(true, true, std::move(work), nullptr, nullptr, false);
}

TlThreadPtr TlThread::run(TProcExec pProcExec) {
  return createGeral(true, true, std::move(pProcExec), nullptr, nullptr, false);
}

bool TlThread::run(TProcExec pProcExec, std::uint32_t pTimeout) {
  TlThreadPtr t = createGeral(true, true, std::move(pProcExec), nullptr, nullptr, false);
  bool fim = t->wait(pTimeout);
  // Timeout 0 only requests the stop and sets status 3 without waiting; the thread's own pointer
  // keeps the task valid until the work returns.
  if (!fim) freeAndNil(t, 0);
  return fim;
}

TlThread::~TlThread() = default;

void TlThread::start() {
  if (FbolStarted.exchange(true)) return;
  TlThreadPtr self = shared_from_this();
  if (FbolFreeOnTerminate) FselfFree = self;
  platform::Error erro;
  const bool iniciada = platform::startDetachedThread(
      [self] {
        self->Execute();
        self->FevFim.set();
        self->deliverEnd();
      },
      &erro);
  if (!iniciada) {
    {
      std::lock_guard<std::mutex> lock(Fmu);
      FstrErro = erro.message();
    }
    Fstatus = 2;
    FevFim.set();
    deliverEnd();
  }
}

void TlThread::Execute() {
  // A stop asked before the body began keeps its 3, so the work sees canceled().
  TThreadStatus criado = 0;
  Fstatus.compare_exchange_strong(criado, 1);
  if (!Fproc) return;
  std::string msg;
  bool falhou = false;
  try {
    Fproc(*this);
  } catch (const std::exception& e) {
    falhou = true;
    msg = e.what();
  } catch (...) {
    falhou = true;
    msg = "Erro desconhecido na thread.";
  }
  if (!falhou) {
    // A plain store, so it also replaces a 3 written while the work was running; cancel and
    // forceTerminate put the 3 back after their wait.
    Fstatus = 4;
    return;
  }
  {
    // The text goes in before status 2, so a reader that sees the 2 finds the message already
    // there.
    std::lock_guard<std::mutex> lock(Fmu);
    FstrErro = msg;
  }
  Fstatus = 2;
  // Runs on the worker before the end event is set, so finished() is still false inside it; its
  // own exceptions are swallowed.
  if (FprocErro) {
    try {
      FprocErro(msg);
    } catch (...) {
    }
  }
}

void TlThread::deliverEnd() {
  // Nothing to deliver for an owned task without a callback.
  if (!FOnTerminate && !FselfFree) return;
  TlThreadPtr self = shared_from_this();
  platform::MainThread::post([self] {
    // FbolReleased is tested when the callback is delivered, not when it is posted, so an owner
    // can still drop a callback already in the queue.
    if (!self->FbolReleased.load() && self->FOnTerminate) {
      try {
        self->FOnTerminate(self->status());
      } catch (...) {
      }
    }
    self->FselfFree.reset();  // a free-on-terminate task releases itself here
  });
}

// ---------------------------------------------------------------- waits

bool TlThread::waitFim(std::uint32_t pms) {
  // The event takes a signed count, so larger values are capped: 4294967295 becomes 2147483647 ms,
  // about 24.8 days, instead of turning negative.
  int ms = pms > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(pms);
  return FevFim.wait(ms);
}

bool TlThread::wait(std::uint32_t pTimeout, TThreadStatus pstatus) {
  TThreadStatus s = Fstatus.load();
  if (s < 0 || s >= 2) return true;
  // Returns before the status swap, so with timeout 0 pstatus is not stored.
  if (pTimeout == 0) return false;
  // The new status goes in only over the one just seen: a body that ends in between
  // keeps its 2 or 4, and the wait sees it.
  if (pstatus != -1) {
    // A failed exchange reloads s with the current status, so each retry compares with fresh data
    // and stops once the body has ended.
    while (!Fstatus.compare_exchange_weak(s, pstatus))
      if (s < 0 || s >= 2) return true;
  }
  // The wait is cut into steps of at most 100 ms so that a system shutdown is noticed soon. 50
  // gives one step of 50; 250 gives two steps of 100, the remainder being dropped.
  std::uint32_t passos = pTimeout <= 100 ? 1 : pTimeout / 100;
  std::uint32_t passo = pTimeout <= 100 ? pTimeout : 100;
  for (std::uint32_t i = 0; i < passos; ++i) {
    if (qlSis::fechandoSistema()) return false;
    bool fim = waitFim(passo);
    s = Fstatus.load();
    if (s == 2 || s == 4) return true;
    // A body that ended without setting 2 or 4 (no work) would make every step return
    // at once; sleep the step so the timeout still means time.
    if (fim) std::this_thread::sleep_for(std::chrono::milliseconds(passo));
  }
  return false;
}

bool TlThread::waitTerminate(std::uint32_t pTimeout) {
  // Unlike wait, a mere stop request is enough here, even while the body is still running.
  auto pronto = [this] {
    TThreadStatus s = Fstatus.load();
    return FbolTerminated.load() || s == 2 || s == 3 || s == 4;
  };
  if (pronto()) return true;
  if (pTimeout == 0) return false;
  std::uint32_t passos = pTimeout <= 100 ? 1 : pTimeout / 100;
  std::uint32_t passo = pTimeout <= 100 ? pTimeout : 100;
  for (std::uint32_t i = 0; i < passos; ++i) {
    if (qlSis::fechandoSistema()) return false;
    bool fim = waitFim(passo);
    if (pronto()) return true;
    if (fim) std::this_thread::sleep_for(std::chrono::milliseconds(passo));
  }
  return false;
}

bool TlThread::cancel(std::uint32_t pintWait) {
  TThreadStatus s = Fstatus.load();
  if (s == 2 || s == 3 || s == 4) return false;
  terminate();
  bool r = wait(pintWait, 3);
  // The finished body may have written 2 or 4 over the 3, so it is set again. After a failed wait
  // with a nonzero timeout, the 3 from wait stays in place.
  if (r) Fstatus = 3;
  return r;
}

bool TlThread::canceled() const { return FbolTerminated.load() && Fstatus.load() == 3; }

bool TlThread::terminated() const { return FbolTerminated.load(); }

void TlThread::terminate() { FbolTerminated = true; }

bool TlThread::forceTerminate(std::uint32_t pTimeout) {
  terminate();
  bool r = wait(pTimeout, 3);
  // Set whatever the wait returned, so even timeout 0 marks the task, which cancel(0) does not do.
  // A body still running can replace it when it ends.
  Fstatus = 3;
  return r;
}

std::string TlThread::erro() const {
  std::lock_guard<std::mutex> lock(Fmu);
  return FstrErro;
}

// ---------------------------------------------------------------- class helpers

TlThreadPtr TlThread::wait(const TlThreadPtr& plThread, std::uint32_t pTimeout) {
  if (plThread) {
    try {
      plThread->wait(pTimeout, -1);
    } catch (...) {
    }
  }
  return plThread;
}

bool TlThread::waitTerminate(const TlThreadPtr& plThread, std::uint32_t pTimeout) {
  try {
    return plThread && plThread->waitTerminate(pTimeout);
  } catch (...) {
    return false;
  }
}

void TlThread::freeAndNil(TlThreadPtr& plThread, std::uint32_t pTimeout) {
  if (!plThread) return;
  try {
    plThread->forceTerminate(pTimeout);
    // The owner lets go: a callback of an owned task that has not run yet is dropped.
    // (An unstarted owned task has no thread and simply goes away.)
    if (!plThread->FbolFreeOnTerminate) plThread->FbolReleased = true;
  } catch (...) {
  }
  plThread.reset();
}

TlThreadPtr TlThread::waitRun(std::uint32_t pTimeout, TProc pProcExec) {
  TProcExec work = [pTimeout](TlThread& t) {
    auto t0 = Clock::now();
    while (elapsedMs(t0) < pTimeout && !t.terminated() && !qlSis::fechandoSistema()) {
      // The last slice is shortened: 250 ms sleeps about 100, 100 and 50. If time runs out between
      // the two clock readings the subtraction wraps, and the cap of 100 bounds that sleep.
      std::uint32_t falta = pTimeout - elapsedMs(t0);
      std::this_thread::sleep_for(std::chrono::milliseconds(falta < 100 ? falta : 100));
    }
  };
  TProcOnTerminate fim = [p = std::move(pProcExec)](TThreadStatus) {
    if (p) p();
  };
  return createGeral(true, true, std::move(work), nullptr, std::move(fim), false);
}

namespace {
// Shared by the caller and the callbacks through a shared_ptr, because abandoned work may still
// write here after runWaitFunc has returned.
struct RegWait {
  std::atomic<bool> fim{false};
  std::atomic<bool> resultado{false};
  std::mutex mu;
  std::string erro;
};
}  // namespace

bool TlThread::runWaitFunc(TFuncExec pFuncExec, std::string* ppntStrErro, bool pbolProcessMsg,
                           TFuncContinua pFuncContinua, std::uint32_t pintTimeout, const void*) {
  auto reg = std::make_shared<RegWait>();
  bool timer = timerOn(pintTimeout);
  TProcExec work = [reg, f = std::move(pFuncExec)](TlThread&) {
    if (f) reg->resultado = f();
  };
  TProcErro onErro = [reg](const std::string& m) {
    std::lock_guard<std::mutex> lock(reg->mu);
    reg->erro = m;
  };
  TProcOnTerminate onFim = [reg](TThreadStatus) { reg->fim = true; };
  // With a timer the task is owned, so freeAndNil can drop its callback; without one it frees
  // itself.
  TlThreadPtr t =
      createGeral(true, !timer, std::move(work), std::move(onErro), std::move(onFim), false);

  // The loop also ends when the body has returned, so a caller that does not process
  // messages is not left waiting for a callback that cannot arrive.
  auto terminou = [&] { return reg->fim.load() || t->finished(); };
  auto t0 = Clock::now();
  while (!terminou() && !qlSis::fechandoSistema()) {
    if (timer && elapsedMs(t0) >= pintTimeout) break;
    if (pFuncContinua) {
      bool continua = false;
      try {
        continua = pFuncContinua();
      } catch (...) {
      }
      if (!continua) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (pbolProcessMsg) platform::MainThread::processMessages();
  }
  if (timer) {
    try {
      // The wait inside returns as soon as the status is 2 or 4, so 5000 is only an upper bound
      // for work that has ended; unfinished work gets 1000 ms to react.
      freeAndNil(t, terminou() ? 5000 : 1000);
    } catch (...) {
    }
  } else {
    t.reset();  // free-on-terminate: it releases itself
  }
  if (ppntStrErro) {
    std::lock_guard<std::mutex> lock(reg->mu);
    *ppntStrErro = reg->erro;
  }
  return reg->resultado.load();
}

void TlThread::runWaitProc(TProc pprocExec, std::string* ppntStrErro, bool pbolProcessMsg,
                           TFuncContinua pFuncContinua, std::uint32_t pintTimeout) {
  TProcExec work;
  if (pprocExec) work = [p = std::move(pprocExec)](TlThread&) { p(); };
  // Without a callback and owned, deliverEnd posts nothing, so the end is seen through the event
  // alone.
  TlThreadPtr t = createGeral(false, false, std::move(work), nullptr, nullptr, false);
  t->start();
  bool timer = timerOn(pintTimeout);
  bool porTempo = false;
  auto t0 = Clock::now();
  while (!t->finished()) {
    if (timer && elapsedMs(t0) >= pintTimeout) {
      porTempo = true;
      break;
    }
    if (qlSis::fechandoSistema()) break;
    if (pFuncContinua) {
      bool continua = false;
      try {
        continua = pFuncContinua();
      } catch (...) {
      }
      if (!continua) break;
    }
    // Waits on the event instead of sleeping, so the loop goes on as soon as the body ends.
    t->waitFim(100);
    if (pbolProcessMsg) platform::MainThread::processMessages();
  }
  std::string texto;
  // Asked again after the loop: work that ended just as the time ran out reports its own error
  // text, not the timeout message.
  bool fim = t->finished();
  if (fim) {
    texto = t->erro();
    t->FbolReleased = true;
    t.reset();
  } else {
    texto = porTempo ? kMsgTempoExcedido : kMsgEsperaInterrompida;
    freeAndNil(t, 1000);
  }
  if (ppntStrErro) *ppntStrErro = texto;
}
