// tarnis-tool log-demo FOLDER N: four threads' entries in the day's file.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

// Runs tarnis-tool as a child process and judges log-demo from outside. A good run prints the
// log's path, which leads the test to the file whose lines and entries it counts; unusable
// arguments must give exit code 2.
class LogToolTest : public testsupport::SandboxTest {};

TEST_F(LogToolTest, FourThreadsOfEntriesInTheDaysFile) {
  auto r = testsupport::run({testsupport::binPath("tarnis-tool"), "log-demo", path("logs"), "2500"},
                            sandboxEnv());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Only the text before the first newline is taken as the path, so log-demo must print it first
  // and alone on its line.
  std::string arq = r.out.substr(0, r.out.find('\n'));
  ASSERT_EQ(arq.rfind(path("logs/"), 0), 0u) << arq;
  const std::string t = testsupport::readFile(arq);
  std::size_t linhas = 0, por[4] = {};
  for (std::size_t p = 0; (p = t.find("\r\n", p)) != std::string::npos; p += 2) ++linhas;
  for (int k = 0; k < 4; ++k)
    for (std::size_t p = 0;
         (p = t.find("> #demo" + std::to_string(k) + ".progresso: ", p)) != std::string::npos; ++p)
      ++por[k];
  // Each entry is one CR LF line, so 4 + 4 * 2500 gives 10004. An entry split over two lines or an
  // extra banner line breaks the sum.
  EXPECT_EQ(linhas, 4u + 4 * 2500);  // the banner's four lines (no configuration)
  for (int k = 0; k < 4; ++k) EXPECT_EQ(por[k], 2500u) << k;
  EXPECT_EQ(t.rfind("log iniciado: ", 0), 0u);
  // The banner names the running program with its file version.
  EXPECT_NE(t.find("\r\nexe: " + testsupport::binPath("tarnis-tool") +
                   " [ 1.0.0.0 ]\r\nusuario do windows: "),
            std::string::npos);
}

TEST_F(LogToolTest, BadArguments) {
  EXPECT_EQ(testsupport::run({testsupport::binPath("tarnis-tool"), "log-demo", path("x")}).exitCode,
            2);
  EXPECT_EQ(testsupport::run({testsupport::binPath("tarnis-tool"), "log-demo", path("x"), "muitos"})
                .exitCode,
            2);
}

}  // namespace
