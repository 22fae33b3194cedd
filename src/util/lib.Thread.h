#pragma once
// TlThread: a background task that runs one work procedure, records how it ended
// (status and error text), calls an optional error callback on the worker thread and an
// optional termination callback on the main thread (through platform::MainThread::post,
// so it runs when the main thread processes its messages).
//
// Tasks are held through std::shared_ptr (TlThreadPtr). A free-on-terminate task keeps
// itself alive until its termination callback has run; a waiter that holds a pointer
// keeps it valid for as long as it holds it. A task that does not stop in time is
// abandoned (its thread runs on, detached, until the work returns), never killed.
//
// Every wait loop ends early when qlSis::fechandoSistema() is set. Nothing here throws
// to the caller: errors of the work become status 2 and the error text.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "platform/platform.h"

class TlThread;
using TlThreadPtr = std::shared_ptr<TlThread>;

// -1 (only as an argument: leave the status), 0 created, 1 running, 2 error,
// 3 cancelled, 4 finished.
using TThreadStatus = std::int8_t;

class TlThread : public std::enable_shared_from_this<TlThread> {
  template <class B>
  using IfBool = std::enable_if_t<std::is_same_v<B, bool>, int>;

 public:
  using TProcExec = std::function<void(TlThread&)>;  // the work; may poll canceled()
  using TProc = std::function<void()>;               // work without arguments
  using TProcErro = std::function<void(const std::string&)>;
  using TProcOnTerminate = std::function<void(TThreadStatus)>;
  using TFuncExec = std::function<bool()>;
  using TFuncContinua = std::function<bool()>;

  static constexpr std::uint32_t kInfinito = 4294967295u;  // "no timer"

  // Construction. "start": the thread begins at once; "free": free-on-terminate.
  // Boolean parameters take only bool (a callback or a number is never taken for one).
  // create(pProcExec): not started, owned, status 0; start() begins it.
  static TlThreadPtr create(TProcExec pProcExec);
  static TlThreadPtr create(TProcExec pProcExec, TProcOnTerminate pProcOnTerminate);  // start, free
  static TlThreadPtr create(TProcExec pProcExec, TProcErro pProcErro,
                            TProcOnTerminate pProcOnTerminate);  // start, free
  template <class B, IfBool<B> = 0>
  static TlThreadPtr create(B pbolFreeOnTerminate, TProcExec pProcExec,
                            TProcOnTerminate pProcOnTerminate) {
    return createGeral(true, pbolFreeOnTerminate, std::move(pProcExec), nullptr,
                       std::move(pProcOnTerminate), false);
  }
  template <class B, IfBool<B> = 0>
  static TlThreadPtr create(B pbolFreeOnTerminate, TProcExec pProcExec, TProcErro pProcErro,
                            TProcOnTerminate pProcOnTerminate) {
    return createGeral(true, pbolFreeOnTerminate, std::move(pProcExec), std::move(pProcErro),
                       std::move(pProcOnTerminate), false);
  }
  template <class B1, class B2, IfBool<B1> = 0, IfBool<B2> = 0>
  static TlThreadPtr create(B1 pbolStart, B2 pbolFreeOnTerminate, TProcExec pProcExec,
                            TProcOnTerminate pProcOnTerminate) {
    return createGeral(pbolStart, pbolFreeOnTerminate, std::move(pProcExec), nullptr,
                       std::move(pProcOnTerminate), false);
  }
  // The general form. Free-on-terminate only when asked and not synchronous. With
  // pbolSyncronize the work runs at once on the calling thread (callbacks too) and the
  // result is nullptr.
  template <class B1, class B2, class B3, IfBool<B1> = 0, IfBool<B2> = 0, IfBool<B3> = 0>
  static TlThreadPtr create(B1 pbolStart, B2 pbolFreeOnTerminate, TProcExec pProcExec,
                            TProcErro pProcErro, TProcOnTerminate pProcOnTerminate,
                            B3 pbolSyncronize) {
    return createGeral(pbolStart, pbolFreeOnTerminate, std::move(pProcExec), std::move(pProcErro),
                       std::move(pProcOnTerminate), pbolSyncronize);
  }
  static TlThreadPtr createGeral(bool pbolStart, bool pbolFreeOnTerminate, TProcExec pProcExec,
                                 TProcErro pProcErro, TProcOnTerminate pProcOnTerminate,
                                 bool pbolSyncronize);

  // run: started, free-on-terminate (unless given).
  static TlThreadPtr run(TProcExec pProcExec, TProcOnTerminate pProcOnTerminate);
  template <class B, IfBool<B> = 0>
  static TlThreadPtr run(TProcExec pProcExec, B pbolSyncronize) {
    return createGeral(true, true, std::move(pProcExec), nullptr, nullptr, pbolSyncronize);
  }
  static TlThreadPtr run(TProc pProcExec);
  static TlThreadPtr run(TProcExec pProcExec);
  template <class B, IfBool<B> = 0>
  static TlThreadPtr run(TProcExec pProcExec, TProcErro pProcErro,
                         TProcOnTerminate pProcOnTerminate, B pbolSyncronize) {
    return createGeral(true, true, std::move(pProcExec), std::move(pProcErro),
                       std::move(pProcOnTerminate), pbolSyncronize);
  }
  template <class B1, class B2, IfBool<B1> = 0, IfBool<B2> = 0>
  static TlThreadPtr run(B1 pbolFreeOnTerminate, TProcExec pProcExec, TProcErro pProcErro,
                         TProcOnTerminate pProcOnTerminate, B2 pbolSyncronize) {
    return createGeral(true, pbolFreeOnTerminate, std::move(pProcExec), std::move(pProcErro),
                       std::move(pProcOnTerminate), pbolSyncronize);
  }
  // Waits up to pTimeout ms for the end; when the work has not finished, freeAndNil with
  // timeout 0 (abandoned). Returns whether it finished.
  static bool run(TProcExec pProcExec, std::uint32_t pTimeout);

  ~TlThread();
  TlThread(const TlThread&) = delete;
  TlThread& operator=(const TlThread&) = delete;

  // Starts a task made with create(pProcExec) or with pbolStart false; once only.
  void start();

  // Whether the work has ended (status 2 or 4) within pTimeout ms. pstatus other than
  // -1 is stored first (how cancel and forceTerminate mark the task).
  bool wait(std::uint32_t pTimeout, TThreadStatus pstatus = -1);
  // Whether stop was requested or the status is 2, 3 or 4, within pTimeout ms.
  bool waitTerminate(std::uint32_t pTimeout);
  // false at once when the task has ended; else requests stop and waits; true (status 3)
  // when it ended within pintWait.
  bool cancel(std::uint32_t pintWait);
  bool canceled() const;    // stop requested and status 3
  bool terminated() const;  // stop requested
  // Requests stop, waits, status 3; false when the work did not end (it is abandoned).
  bool forceTerminate(std::uint32_t pTimeout);
  // Requests stop without waiting.
  void terminate();

  TThreadStatus status() const { return Fstatus.load(); }
  std::string erro() const;
  bool freeOnTerminate() const { return FbolFreeOnTerminate; }
  // The thread body has returned.
  bool finished() const { return FevFim.isSet(); }
  bool started() const { return FbolStarted.load(); }

  // Class helpers.
  static TlThreadPtr wait(const TlThreadPtr& plThread, std::uint32_t pTimeout);
  static bool waitTerminate(const TlThreadPtr& plThread, std::uint32_t pTimeout);
  // forceTerminate(pTimeout) and release: the variable is cleared in every case. An
  // owned task's termination callback that has not run yet is dropped. Never throws.
  static void freeAndNil(TlThreadPtr& plThread, std::uint32_t pTimeout);
  // Runs pProcExec on the main thread about pTimeout ms later; does not block.
  static TlThreadPtr waitRun(std::uint32_t pTimeout, TProc pProcExec);
  // Runs the procedure in the background and waits on the calling (main) thread,
  // processing messages when pbolProcessMsg. The error text (empty on success, or
  // "Espera pela thread interrompida." / "Tempo limite de espera pela thread
  // excedido.") goes to *ppntStrErro when given. pintTimeout 0 or kInfinito: no timer.
  static void runWaitProc(TProc pprocExec, std::string* ppntStrErro, bool pbolProcessMsg,
                          TFuncContinua pFuncContinua, std::uint32_t pintTimeout);
  // Runs the function in the background and waits as above; returns its result (false
  // when it raised or did not end). plogI is accepted and not used.
  static bool runWaitFunc(TFuncExec pFuncExec, std::string* ppntStrErro, bool pbolProcessMsg,
                          TFuncContinua pFuncContinua, std::uint32_t pintTimeout,
                          const void* plogI = nullptr);

  static constexpr const char* kMsgEsperaInterrompida = "Espera pela thread interrompida.";
  static constexpr const char* kMsgTempoExcedido = "Tempo limite de espera pela thread excedido.";

 private:
  TlThread() = default;
  void Execute();                   // the thread body
  void deliverEnd();                // posts the termination callback to the main thread
  bool waitFim(std::uint32_t pms);  // waits for the body's end, at most pms

  std::atomic<TThreadStatus> Fstatus{0};
  mutable std::mutex Fmu;
  std::string FstrErro;
  TProcOnTerminate FOnTerminate;
  TProcErro FprocErro;
  TProcExec Fproc;

  std::atomic<bool> FbolTerminated{false};
  std::atomic<bool> FbolStarted{false};
  std::atomic<bool> FbolReleased{false};  // freed by its owner: drop the callback
  bool FbolFreeOnTerminate = false;
  platform::Event FevFim{true, false};
  TlThreadPtr FselfFree;  // keeps a free-on-terminate task alive until its callback ran
};
