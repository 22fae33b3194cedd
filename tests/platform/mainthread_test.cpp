// The main-thread dispatcher and the Event class under several threads.
#include <atomic>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {
using platform::MainThread;

TEST(MainThreadDispatcher, RunsPostsFromOtherThreadsOnTheMainThreadInOrder) {
  ASSERT_TRUE(MainThread::isMainThread());
  // Atomic because posts, and with them wakes, come from four threads at once. The other counters
  // are plain and rely on being touched only on the main thread.
  std::atomic<int> wakes{0};
  int hookCalls = 0;
  MainThread::setWakeHook([&] { ++wakes; });
  MainThread::setEventHook([&] { ++hookCalls; });

  constexpr int kThreads = 4, kPosts = 200;
  std::map<int, std::vector<int>> seen;  // touched on the main thread only
  bool offMain = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      EXPECT_FALSE(MainThread::isMainThread());
      MainThread::processMessages();  // does nothing away from the main thread
      for (int i = 0; i < kPosts; ++i)
        MainThread::post([&, t, i] {
          if (!MainThread::isMainThread()) offMain = true;
          seen[t].push_back(i);
        });
    });
  }
  // Process while the threads still post.
  for (int round = 0; round < 1000 && MainThread::pendingCount() == 0; ++round)
    std::this_thread::yield();
  // Takes whatever has been posted so far; the wait above gives up after 1000 yields, so that may
  // be nothing. The second call, after the joins, picks up the rest, because by then no thread can
  // post any more.
  MainThread::processMessages();
  for (auto& th : threads) th.join();
  MainThread::processMessages();
  EXPECT_EQ(MainThread::pendingCount(), 0u);
  EXPECT_FALSE(offMain);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPosts)) << t;
    // Order is promised within each posting thread only. How the four sequences interleave is left
    // open.
    for (int i = 0; i < kPosts; ++i) EXPECT_EQ(seen[t][i], i);
  }
  // One wake for each post, 4 * 200 = 800, whereas the event hook counts 2: once for each
  // processMessages call on the main thread and not for those made by the workers.
  EXPECT_EQ(wakes.load(), kThreads * kPosts);
  EXPECT_EQ(hookCalls, 2);
  // Both hooks capture locals by reference and must be removed before these go out of scope.
  MainThread::setWakeHook(nullptr);
  MainThread::setEventHook(nullptr);
}

TEST(MainThreadDispatcher, WorkPostedWhileProcessingWaitsForTheNextCall) {
  int runs = 0;
  // Posts itself again on each run. If processMessages drained the queue until it was empty, it
  // would never return.
  std::function<void()> again = [&] {
    ++runs;
    MainThread::post(again);
  };
  MainThread::post(again);
  MainThread::processMessages();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(MainThread::pendingCount(), 1u);
  MainThread::post([] { throw std::runtime_error("task failure"); });
  std::vector<std::string> lines;
  platform::setDebugSink([&](const std::string& s) { lines.push_back(s); });
  // The task already queued still has the old body. The next call runs it (runs = 2) and it posts
  // the new body, which runs in the call after that (runs = 3) and posts nothing more.
  again = [&] { ++runs; };
  MainThread::processMessages();  // a throwing task does not stop the others
  platform::setDebugSink(nullptr);
  EXPECT_EQ(runs, 2);
  MainThread::processMessages();
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(MainThread::pendingCount(), 0u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("task failure"), std::string::npos);
}

TEST(EventClass, ManualAndAutoReset) {
  platform::Event manual(true, false);
  EXPECT_FALSE(manual.wait(10));
  std::thread setter([&] { manual.set(); });
  EXPECT_TRUE(manual.wait(5000));
  setter.join();
  // A manual event stays set after a successful wait, so a second wait with no timeout succeeds
  // too, until reset() is called.
  EXPECT_TRUE(manual.wait(0));
  EXPECT_TRUE(manual.isSet());
  manual.reset();
  EXPECT_FALSE(manual.isSet());

  platform::Event autoReset(false, false);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  // The two waiters that are not released must time out after 300 ms and add 0. If set() comes
  // before any thread waits, the event stays set for the first one to arrive.
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { woken += autoReset.wait(300) ? 1 : 0; });
  autoReset.set();  // releases exactly one waiter
  for (auto& w : waiters) w.join();
  EXPECT_EQ(woken.load(), 1);
  EXPECT_FALSE(autoReset.isSet());
}

}  // namespace
