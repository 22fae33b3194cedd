// A huge frame of nested arrays decoded in a forked child whose address space is
// limited: a Linux-only case (fork and setrlimit), apart from the protocol's other
// cases so that those run in the Windows build too.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fileserver/rpc.Protocol.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOB_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOB_ASAN 1
#endif
#endif

namespace {

std::string nestedArrays(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }

// A 126 MiB frame of nested arrays, decoded in a child limited to 1 GiB of address
// space: it is refused as a bad reply instead of building a value many times its size.
TEST(RpcFrames, HugeNestedFrameIsRefusedWithinASmallMultipleOfItsSize) {
  const std::size_t n = 63u * 1024 * 1024;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
#ifndef SOB_ASAN  // the sanitizer reserves far more address space than that
    rlimit lim{1024ul << 20, 1024ul << 20};
    setrlimit(RLIMIT_AS, &lim);
#endif
    int rc = 3;
    try {
      std::string frame = rpc::encodeFrame(nestedArrays(n));
      rpc::FrameDecoder d(rpc::kDefaultMaxFrame);
      for (std::size_t i = 0; i < frame.size(); i += 65536)
        d.feed(frame.data() + i, std::min<std::size_t>(65536, frame.size() - i));
      frame = std::string();
      std::string p;
      if (!d.next(p)) _exit(4);
      rpc::decodeReply(p);
      rc = 5;
    } catch (const rpc::Error& e) {
      rc = e.code() == rpc::kBadReply &&
                   std::string(e.what()).find("aninhamento") != std::string::npos
               ? 0
               : 6;
    } catch (...) {
      rc = 7;  // out of memory
    }
    _exit(rc);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st)) << "signal " << WTERMSIG(st);
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

}  // namespace
