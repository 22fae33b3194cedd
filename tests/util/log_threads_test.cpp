// Four threads log 100,000 entries each through the process log: every entry reaches
// the file once, whole, and each thread's entries keep their order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "support/test_support.h"
#include "util/qon.lib.Log.h"

namespace {

class LogThreadsTest : public testsupport::SandboxTest {
 protected:
  void TearDown() override {
    qlLogI::termina(true);
    SandboxTest::TearDown();
  }
};

TEST_F(LogThreadsTest, NoEntryLostOrInterleaved) {
  constexpr int kThreads = 4;
  constexpr int kPorThread = 100000;
  qlLogI::start("carga", path("logs"));
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([t] {
      auto l = qlLogI::create_logI("", "t" + std::to_string(t), 0);
      for (int i = 0; i < kPorThread; ++i) l->logMetodoProgresso("m", std::to_string(i) + " fim");
    });
  for (auto& th : ts) th.join();
  const std::string arq = qlLogI::log()->NomeArquivoCompleto();
  qlLogI::termina(true);  // the writer stops and writes what is queued

  const std::string texto = testsupport::readFile(arq);
  int proximo[kThreads] = {};
  std::size_t entradas = 0, pos = 0;
  // The banner comes first, up to its line of hyphens.
  ASSERT_EQ(texto.compare(0, 14, "log iniciado: "), 0);
  const std::string hifens = "\r\n" + std::string(71, '-') + "\r\n";
  pos = texto.find(hifens);
  ASSERT_NE(pos, std::string::npos);
  pos += hifens.size();
  while (pos < texto.size()) {
    const std::size_t fim = texto.find("\r\n", pos);
    ASSERT_NE(fim, std::string::npos) << "last line without CR LF";
    const std::string_view l(texto.data() + pos, fim - pos);
    pos = fim + 2;
    // "hh:mm:ss.zzz > #tN.m: I fim"
    ASSERT_GT(l.size(), 24u) << l;
    ASSERT_EQ(l.substr(12, 5), " > #t") << l;
    const int t = l[17] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << l;
    ASSERT_EQ(l.substr(18, 4), ".m: ") << l;
    const std::string resto(l.substr(22));
    ASSERT_EQ(resto, std::to_string(proximo[t]) + " fim") << "thread " << t;
    ++proximo[t];
    ++entradas;
  }
  EXPECT_EQ(entradas, static_cast<std::size_t>(kThreads) * kPorThread);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(proximo[t], kPorThread) << t;
}

}  // namespace
