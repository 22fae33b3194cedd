#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/platform.h"
#include "util/lib.Thread.h"
#include "util/qon.lib.Sistema.h"

namespace {

using namespace std::chrono_literals;

class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The thread running the tests takes the main-thread role, so queued callbacks run inside
    // processMessages() on this same thread.
    platform::MainThread::setCurrentAsMain();
    qlSis::setFechandoSistema(false);
  }
  void TearDown() override {
    qlSis::setFechandoSistema(false);
    // Messages still queued are handled here, after the test body's locals are gone. A test whose
    // callback refers to locals must therefore see it delivered or dropped before it returns.
    platform::MainThread::processMessages();
  }
  // Processes main-thread messages until pred holds (at most about 5 s).
  template <class P>
  bool pumpUntil(P pred) {
    for (int i = 0; i < 500 && !pred(); ++i) {
      platform::MainThread::processMessages();
      std::this_thread::sleep_for(10ms);
    }
    // Asks once more, because the last pass may have made pred true after the loop's own check.
    return pred();
  }
};

// Work that blocks until released or asked to stop (bounded).
struct Portao {
  platform::Event liberado{true, false};
  // The returned work refers to this object, so a Portao must outlive the task that uses it. If
  // nobody releases it, it ends by itself after 1000 waits of 10 ms, about 10 s.
  TlThread::TProcExec work() {
    return [this](TlThread& t) {
      for (int i = 0; i < 1000 && !liberado.isSet() && !t.terminated(); ++i) liberado.wait(10);
    };
  }
};

TEST_F(ThreadTest, WaitZeroOnARunningTaskLeavesItAlone) {
  Portao p;
  TlThreadPtr t = TlThread::create(false, false, p.work(), nullptr);
  t->start();
  // Without this the task might not have begun yet, and the zero waits below would not be tested
  // against running work.
  ASSERT_TRUE(pumpUntil([&] { return t->status() == 1; }));
  EXPECT_FALSE(t->wait(0, -1));
  EXPECT_FALSE(t->wait(0, 3));  // a zero wait does not store the status either
  EXPECT_EQ(t->status(), 1);
  p.liberado.set();
  EXPECT_TRUE(t->wait(5000));
  EXPECT_EQ(t->status(), 4);
  EXPECT_TRUE(t->wait(0, -1));
  EXPECT_FALSE(t->cancel(1000));  // already finished
  EXPECT_EQ(t->status(), 4);
}

TEST_F(ThreadTest, ErrorGoesToTheErrorCallbackOnTheWorkerAndStatusToTheMainThread) {
  std::thread::id idErro, idFim;
  std::string msgErro;
  // -9 is no status a task reports, so it stands for "callback not run yet".
  std::atomic<int> statusFim{-9};
  TlThreadPtr t = TlThread::create(
      false, [](TlThread&) { throw std::runtime_error("falhou aqui"); },
      [&](const std::string& m) {
        msgErro = m;
        idErro = std::this_thread::get_id();
      },
      [&](TThreadStatus s) {
        statusFim = s;
        idFim = std::this_thread::get_id();
      });
  ASSERT_TRUE(t->wait(5000));
  EXPECT_EQ(t->status(), 2);
  EXPECT_EQ(t->erro(), "falhou aqui");
  EXPECT_EQ(msgErro, "falhou aqui");
  EXPECT_NE(idErro, std::this_thread::get_id());
  // wait() has already returned true, so the end of the task and the delivery of its status are
  // separate events.
  EXPECT_EQ(statusFim.load(), -9);  // only delivered when the main thread processes messages
  ASSERT_TRUE(pumpUntil([&] { return statusFim.load() != -9; }));
  EXPECT_EQ(statusFim.load(), 2);
  EXPECT_EQ(idFim, std::this_thread::get_id());
}

TEST_F(ThreadTest, CallbackErrorsAreSwallowed) {
  std::atomic<bool> fim{false};
  // An int is thrown on purpose: an exception not derived from std::exception must also be caught
  // and still lead to the end callback.
  TlThread::run([](TlThread&) { throw 7; },
                [&](TThreadStatus) {
                  fim = true;
                  // Thrown after fim is set, this would come out of processMessages() into the
                  // test if it were not caught there.
                  throw std::runtime_error("no callback");
                });
  EXPECT_TRUE(pumpUntil([&] { return fim.load(); }));
}

TEST_F(ThreadTest, FreeOnTerminateTaskStaysValidForItsWaiter) {
  std::atomic<bool> fim{false};
  TlThreadPtr t = TlThread::create([](TlThread&) { std::this_thread::sleep_for(50ms); },
                                   [&](TThreadStatus) { fim = true; });
  // A weak pointer watches the task without holding it; once the task has let go of itself, t is
  // the last holder and the reset below must destroy it.
  std::weak_ptr<TlThread> fraco = t;
  ASSERT_TRUE(t->freeOnTerminate());
  ASSERT_TRUE(pumpUntil([&] { return fim.load(); }));  // released itself after the callback
  EXPECT_EQ(t->status(), 4);                           // still valid for the holder
  EXPECT_TRUE(t->wait(100));
  t.reset();
  EXPECT_TRUE(fraco.expired());
}

TEST_F(ThreadTest, UnheldFreeOnTerminateTaskGoesAwayAfterItsCallback) {
  std::weak_ptr<TlThread> fraco;
  {
    // With no strong pointer left after this scope, the task has to keep itself alive until it is
    // done and then let go.
    TlThreadPtr t = TlThread::run([](TlThread&) {});
    fraco = t;
  }
  EXPECT_TRUE(pumpUntil([&] { return fraco.expired(); }));
}

TEST_F(ThreadTest, CancelAndForceTerminateOfCooperativeWork) {
  std::atomic<bool> viuCancelado{false};
  TlThreadPtr t = TlThread::create(
      false, false,
      [&](TlThread& self) {
        for (int i = 0; i < 1000 && !self.terminated(); ++i) std::this_thread::sleep_for(5ms);
        // Read right after terminated() turns true, so a cancel must mark the task cancelled no
        // later than it asks for the stop.
        viuCancelado = self.canceled();
      },
      nullptr);
  t->start();
  EXPECT_TRUE(t->cancel(5000));
  EXPECT_EQ(t->status(), 3);
  EXPECT_TRUE(viuCancelado.load());
  EXPECT_TRUE(t->canceled());
  EXPECT_TRUE(t->waitTerminate(0));

  Portao p;
  TlThreadPtr u = TlThread::create(false, false, p.work(), nullptr);
  // A task that was never started does not count as ended.
  EXPECT_FALSE(u->waitTerminate(0));
  u->start();
  EXPECT_TRUE(u->forceTerminate(5000));
  EXPECT_EQ(u->status(), 3);
}

// Work that ends the moment it is asked to stop, cancelled while running: the end
// lands right where the waiting side marks the task cancelled. Every cancel must see
// the end at once and answer true; a lost end would wait its whole time and answer
// false.
TEST_F(ThreadTest, CancelNeverLosesAnEndThatLandsWhileItMarksTheTask) {
  constexpr int kVezes = 3000;
  int perdidos = 0;
  // Each lost end costs the full 200 ms of cancel, so three are enough to stop the loop early.
  for (int i = 0; i < kVezes && perdidos < 3; ++i) {
    TlThreadPtr t = TlThread::create(
        false, false,
        [](TlThread& self) {
          // Spins without sleeping, so the end follows the stop request at once; the count only
          // bounds the loop.
          for (long n = 0; n < 400000000L && !self.terminated(); ++n) {
          }
        },
        nullptr);
    t->start();
    // Cancelling before the status is 1 would miss the case wanted here, an end of running work.
    for (long n = 0; n < 400000000L && t->status() != 1; ++n) {
    }
    if (!t->cancel(200)) ++perdidos;
    EXPECT_EQ(t->status(), 3);
    EXPECT_TRUE(t->wait(5000, -1) || t->status() == 3);
  }
  EXPECT_EQ(perdidos, 0);
}

TEST_F(ThreadTest, FreeAndNilAbandonsWorkThatDoesNotStopAndDropsItsCallback) {
  platform::Event liberado(true, false);
  std::atomic<bool> acabou{false}, callback{false};
  TlThreadPtr t = TlThread::create(
      false, false,
      [&](TlThread&) {
        liberado.wait(5000);  // ignores the stop request
        acabou = true;
      },
      [&](TThreadStatus) { callback = true; });
  t->start();
  std::weak_ptr<TlThread> fraco = t;
  // The work ignores the stop request, so this gives up after 150 ms and empties t while the
  // worker goes on.
  TlThread::freeAndNil(t, 150);
  EXPECT_FALSE(t);
  EXPECT_FALSE(acabou.load());
  EXPECT_FALSE(fraco.expired());  // the running work still holds it
  liberado.set();
  // The work refers to locals of this test, so the test must not return before the task is gone.
  ASSERT_TRUE(pumpUntil([&] { return fraco.expired(); }));
  EXPECT_TRUE(acabou.load());
  EXPECT_FALSE(callback.load());
  TlThreadPtr vazio;
  TlThread::freeAndNil(vazio, 100);  // nothing to do
}

TEST_F(ThreadTest, RunWithTimeoutReturnsWhileTheWorkGoesOn) {
  platform::Event liberado(true, false);
  std::atomic<bool> acabou{false};
  // The unsigned second argument picks the form that waits and answers whether the work ended in
  // time: false here after 200 ms, with the work neither stopped nor cancelled.
  bool fim = TlThread::run(
      [&](TlThread&) {
        liberado.wait(5000);
        acabou = true;
      },
      200u);
  EXPECT_FALSE(fim);
  EXPECT_FALSE(acabou.load());
  liberado.set();
  EXPECT_TRUE(pumpUntil([&] { return acabou.load(); }));
  EXPECT_TRUE(TlThread::run([](TlThread&) {}, 5000u));
}

TEST_F(ThreadTest, SynchronousFormRunsOnTheCaller) {
  std::thread::id idWork;
  TThreadStatus fim = -1;
  TlThreadPtr t = TlThread::create(
      true, true, [&](TlThread&) { idWork = std::this_thread::get_id(); }, nullptr,
      [&](TThreadStatus s) { fim = s; }, true);
  // No task object comes back. Work and status callback have both run before create() returns, so
  // plain variables can be read without pumping.
  EXPECT_FALSE(t);
  EXPECT_EQ(idWork, std::this_thread::get_id());
  EXPECT_EQ(fim, 4);
}

TEST_F(ThreadTest, WaitRunRunsOnTheMainThreadLater) {
  std::atomic<bool> rodou{false};
  std::thread::id id;
  auto t0 = std::chrono::steady_clock::now();
  TlThread::waitRun(500, [&] {
    rodou = true;
    id = std::this_thread::get_id();
  });
  EXPECT_FALSE(rodou.load());
  ASSERT_TRUE(pumpUntil([&] { return rodou.load(); }));
  // Leaves 50 ms of slack under the requested 500 ms for timer granularity.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 450ms);
  EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(ThreadTest, RunWaitProcTexts) {
  // Starts non-empty to show that success clears the text.
  std::string erro = "x";
  TlThread::runWaitProc([] { std::this_thread::sleep_for(20ms); }, &erro, true, nullptr,
                        TlThread::kInfinito);
  EXPECT_EQ(erro, "");
  TlThread::runWaitProc([] { throw std::runtime_error("quebrou"); }, &erro, false, nullptr, 5000);
  EXPECT_EQ(erro, "quebrou");

  // Abandoned work outlives the test body: it holds its event by value.
  auto liberado = std::make_shared<platform::Event>(true, false);
  // A callback that answers false ends the wait long before the 5000 ms limit, which gives the
  // interrupted text instead of the time limit one below.
  TlThread::runWaitProc([liberado] { liberado->wait(5000); }, &erro, true, [] { return false; },
                        5000);
  EXPECT_EQ(erro, "Espera pela thread interrompida.");
  TlThread::runWaitProc([liberado] { liberado->wait(5000); }, &erro, true, nullptr, 200);
  EXPECT_EQ(erro, "Tempo limite de espera pela thread excedido.");
  liberado->set();
}

TEST_F(ThreadTest, RunWaitFuncResultAndError) {
  std::string erro = "x";
  EXPECT_TRUE(
      TlThread::runWaitFunc([] { return true; }, &erro, true, nullptr, TlThread::kInfinito));
  EXPECT_EQ(erro, "");
  EXPECT_FALSE(TlThread::runWaitFunc([] { return false; }, &erro, true, nullptr, 0));
  // An exception counts as false and leaves its message in erro. The return type is spelled out
  // because the body has no return statement to deduce bool from.
  EXPECT_FALSE(TlThread::runWaitFunc([]() -> bool { throw std::runtime_error("sem contrato"); },
                                     &erro, true, nullptr, TlThread::kInfinito));
  EXPECT_EQ(erro, "sem contrato");
  // Without message processing the wait still ends when the work has.
  EXPECT_TRUE(
      TlThread::runWaitFunc([] { return true; }, nullptr, false, nullptr, TlThread::kInfinito));
  // Timer on, work too slow: false, the work is abandoned.
  auto liberado = std::make_shared<platform::Event>(true, false);
  EXPECT_FALSE(TlThread::runWaitFunc(
      [liberado] {
        liberado->wait(5000);
        return true;
      },
      &erro, true, nullptr, 200));
  liberado->set();
}

TEST_F(ThreadTest, ClosingFlagEndsWaits) {
  Portao p;
  TlThreadPtr t = TlThread::create(false, false, p.work(), nullptr);
  t->start();
  qlSis::setFechandoSistema(true);
  // With the flag set, both waits answer false although the work is still running and was not
  // asked to stop.
  EXPECT_FALSE(t->wait(10000));
  EXPECT_FALSE(t->waitTerminate(10000));
  std::string erro;
  auto liberado = std::make_shared<platform::Event>(true, false);
  TlThread::runWaitProc([liberado] { liberado->wait(5000); }, &erro, true, nullptr,
                        TlThread::kInfinito);
  EXPECT_EQ(erro, "Espera pela thread interrompida.");
  // Must be cleared before the last wait, which would otherwise answer false again; that wait also
  // keeps p alive until the work has ended.
  qlSis::setFechandoSistema(false);
  liberado->set();
  p.liberado.set();
  EXPECT_TRUE(t->wait(5000));
}

}  // namespace

namespace {

// Tasks that have ended, one way or another: every wait answers at once that they
// ended, a cancel answers false and leaves the status as it was, and only the
// cancelled one says it was cancelled.
TEST_F(ThreadTest, WaitAndCancelOnTasksThatEnded) {
  struct Caso {
    const char* nome;
    TlThread::TProcExec work;
    bool cancelar;  // cancelled while running (the work stops when asked)
    TThreadStatus status;
    const char* erro;
  };
  const Caso casos[] = {
      {"finished", [](TlThread&) {}, false, 4, ""},
      {"failed", [](TlThread&) { throw std::runtime_error("quebrou"); }, false, 2, "quebrou"},
      {"failed without a text", [](TlThread&) { throw 7; }, false, 2,
       "Erro desconhecido na thread."},
      {"cancelled",
       [](TlThread& t) {
         for (int i = 0; i < 1000 && !t.terminated(); ++i) std::this_thread::sleep_for(5ms);
       },
       true, 3, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TlThreadPtr t = TlThread::create(false, false, c.work, nullptr);
    t->start();
    if (c.cancelar) {
      ASSERT_TRUE(pumpUntil([&] { return t->status() == 1; }));
      ASSERT_TRUE(t->cancel(20000));
    } else {
      // A generous bound: under wine an exception unwinding on a worker can be slow.
      ASSERT_TRUE(t->wait(20000));
    }
    ASSERT_TRUE(pumpUntil([&] { return t->finished(); }));
    EXPECT_EQ(t->status(), c.status);
    EXPECT_TRUE(t->wait(0));
    EXPECT_TRUE(t->waitTerminate(0));
    EXPECT_FALSE(t->cancel(1000));
    EXPECT_EQ(t->status(), c.status);  // the cancel changed nothing
    EXPECT_EQ(t->canceled(), c.status == 3);
    EXPECT_EQ(t->erro(), c.erro);
  }
}

// The end is seen while waiting, whichever way the work ends: a wait long enough
// answers true; a stop asked is seen by waitTerminate before the work has ended, and
// work that ignores the stop and finishes is not cancelled.
TEST_F(ThreadTest, WaitsSeeTheEndThatComesWhileTheyWait) {
  for (const bool falha : {false, true}) {
    SCOPED_TRACE(falha ? "fails" : "finishes");
    Portao p;
    TlThreadPtr t = TlThread::create(
        false, false,
        [&p, falha, w = p.work()](TlThread& self) {
          p.liberado.wait(5000);
          if (falha) throw std::runtime_error("quebrou");
          w(self);
        },
        nullptr);
    t->start();
    ASSERT_TRUE(pumpUntil([&] { return t->status() == 1; }));
    EXPECT_FALSE(t->waitTerminate(0));
    std::thread libera([&] { p.liberado.set(); });
    EXPECT_TRUE(t->wait(10000));
    libera.join();
    EXPECT_EQ(t->status(), falha ? 2 : 4);
  }
  Portao p;
  TlThreadPtr t = TlThread::create(
      false, false, [&p](TlThread&) { p.liberado.wait(5000); }, nullptr);
  t->start();
  ASSERT_TRUE(pumpUntil([&] { return t->status() == 1; }));
  t->terminate();
  EXPECT_TRUE(t->waitTerminate(0));  // asked to stop, still running
  EXPECT_EQ(t->status(), 1);
  EXPECT_FALSE(t->canceled());
  p.liberado.set();
  EXPECT_TRUE(t->wait(5000));
  EXPECT_EQ(t->status(), 4);
  EXPECT_FALSE(t->canceled());  // it ended on its own
}

}  // namespace
