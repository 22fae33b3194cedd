// Lock files across two real processes: tarnis-tool holds the lock while this
// process tries it.
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

class Lock : public testsupport::SandboxTest {};

TEST_F(Lock, HeldByAnotherProcessIsBusyUntilReleased) {
  const std::string lockPath = path("erp.lock");
  std::string cmd = "'" + testsupport::binPath("tarnis-tool") + "' lock '" + lockPath + "' 2";
  FILE* child = ::popen(cmd.c_str(), "r");
  ASSERT_NE(child, nullptr);
  char line[256] = {0};
  // Blocks until the tool prints its line. Without this wait the test could try the lock before
  // the other process had taken it.
  ASSERT_NE(std::fgets(line, sizeof line, child), nullptr);
  ASSERT_STREQ(line, "locked\n");

  platform::LockFile lock;
  platform::Error err;
  EXPECT_FALSE(lock.tryLock(lockPath, &err));
  EXPECT_TRUE(err.isBusy()) << err.code() << " " << err.message();
  EXPECT_FALSE(lock.locked());
  // A second holder in the other process makes the tool report busy too.
  auto second = testsupport::run({testsupport::binPath("tarnis-tool"), "lock", lockPath, "0"});
  EXPECT_EQ(second.exitCode, 1);
  // rfind with position 0 is a test for a prefix: it gives 0 only if the output starts with "busy:
  // ".
  EXPECT_EQ(second.out.rfind("busy: ", 0), 0u) << second.out;
  // The file in use cannot be opened for writing either.
  EXPECT_FALSE(platform::canOpenForWrite(lockPath, &err));
  EXPECT_TRUE(err.isBusy());

  // pclose waits for the tool to end, so the lock is released by the time the file is looked for.
  // A result of 0 means it exited normally with status 0.
  EXPECT_EQ(::pclose(child), 0);
  EXPECT_FALSE(testsupport::exists(lockPath)) << "released lock file left behind";

  // The same object that was refused above is used again: a failed attempt must leave it able to
  // lock later.
  ASSERT_TRUE(lock.tryLock(lockPath, &err)) << err.message();
  EXPECT_TRUE(testsupport::exists(lockPath));
  lock.release();
  EXPECT_FALSE(testsupport::exists(lockPath));
}

TEST_F(Lock, WithinOneProcessAndAfterAMove) {
  const std::string p = path("a.lock");
  platform::LockFile first, second;
  platform::Error err;
  ASSERT_TRUE(first.tryLock(p, &err)) << err.message();
  // The refusal must hold between two objects of one process as well, not only between processes.
  EXPECT_FALSE(second.tryLock(p, &err));
  EXPECT_TRUE(err.isBusy());

  platform::LockFile moved = std::move(first);
  EXPECT_FALSE(first.locked());
  EXPECT_TRUE(moved.locked());
  // The move must hand the lock over without letting go of it. Only the release through the new
  // owner frees the path for second.
  EXPECT_FALSE(second.tryLock(p, &err));
  moved.release();
  EXPECT_TRUE(second.tryLock(p, &err)) << err.message();
}

TEST_F(Lock, StaleFileFromACrashHoldsNoLock) {
  const std::string p = path("stale.lock");
  // A file with no holder stands for what a crash leaves. Its mere existence must not count as a
  // lock.
  testsupport::writeFile(p, "");
  platform::LockFile lock;
  platform::Error err;
  ASSERT_TRUE(lock.tryLock(p, &err)) << err.message();
}

}  // namespace
