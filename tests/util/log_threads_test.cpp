// Four threads log 100,000 entries each through the process log: every entry reaches
// the file once, whole, and each thread's entries keep their order.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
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

// Each thread queues into a buffer of its own; the file still holds the texts in the
// order they were queued across threads: two threads taking turns text by text, and
// short-lived threads one after another (whose buffers outlive them until written).
TEST_F(LogThreadsTest, TheFileKeepsTheOrderOfTheTextsAcrossThreads) {
  const std::string arq = path("ordem.log");
  std::vector<std::string> esperado;
  {
    TllogThread w;
    w.reinicializa(arq, 0, 0, 50);  // flushes every 50 texts and at every pause
    std::mutex m;
    std::condition_variable cv;
    int vez = 0;
    constexpr int kVoltas = 3000;
    auto turno = [&](int eu, const char* nome) {
      for (int i = 0; i < kVoltas; ++i) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return vez % 2 == eu; });
        w.log(nome + std::to_string(i));
        ++vez;
        cv.notify_all();
      }
    };
    std::thread a(turno, 0, "a"), b(turno, 1, "b");
    a.join();
    b.join();
    for (int i = 0; i < kVoltas; ++i) {
      esperado.push_back("a" + std::to_string(i));
      esperado.push_back("b" + std::to_string(i));
    }
    for (int i = 0; i < 40; ++i) {
      std::thread([&w, i] { w.log("c" + std::to_string(i)); }).join();
      esperado.push_back("c" + std::to_string(i));
    }
    w.log("fim");
    esperado.push_back("fim");
  }  // the writer stops and writes what is queued
  std::vector<std::string> linhas;
  const std::string texto = testsupport::readFile(arq);
  for (std::size_t pos = 0; pos < texto.size();) {
    const std::size_t fim = texto.find("\r\n", pos);
    ASSERT_NE(fim, std::string::npos);
    linhas.push_back(texto.substr(pos, fim - pos));
    pos = fim + 2;
  }
  ASSERT_EQ(linhas.size(), esperado.size());
  for (std::size_t i = 0; i < linhas.size(); ++i) ASSERT_EQ(linhas[i], esperado[i]) << "line " << i;
}

}  // namespace
