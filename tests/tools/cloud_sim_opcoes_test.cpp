// cloud-sim names what is wrong with its command line before it listens anywhere.
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

TEST(CloudSimOptions, ABadValueOrAnUnknownOptionIsNamed) {
  struct Caso {
    std::vector<std::string> args;
    std::string erro;
  } casos[] = {
      {{"--listen", "http:abc"},
       "cloud-sim: bad value for --listen: \"abc\" is not a whole number"},
      {{"--listen", "http:0", "--expire-tokens", "3x"},
       "cloud-sim: bad value for --expire-tokens: \"3x\" is not a whole number"},
      {{"--listen", "http:0", "--status", "/a=ok"},
       "cloud-sim: bad value for --status: \"ok\" is not a whole number"},
      {{"--listen", "http:0", "--oversize"}, "cloud-sim: missing value for --oversize"},
      {{"--porta", "1"}, "cloud-sim: unknown option --porta"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.erro);
    std::vector<std::string> argv{testsupport::binPath("cloud-sim")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = testsupport::run(argv, {}, 10000);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.rfind(c.erro + "\n", 0), 0u) << r.err;
  }
}

}  // namespace
