// The self-update thread against cloud-sim on 127.0.0.1:23435 (direct mode, "-vpn"),
// with the placement routine, the stop event and the download checks; HTTPS on port
// 443 inside a network namespace of its own through tarnis-tool.
#include <mutex>
#include <regex>
#include <set>

#include "cloud/jwt.util.h"
#include "cloud/tn.Vovoruva.h"
#include "cloud_fixture.h"
#include "util/lib.versao.h"

namespace {

using cloudtest::CloudTest;

// Drives a self-update of a fake old executable in a scratch folder, then judges the run from
// outside by the returned message, the debug lines, the folder's contents and the requests the
// simulator logged. A test calls publica() first, since it writes the published file and returns
// the metadata that startSim serves. After that the update runs in this process, through
// executaAutoUpdate or the thread from iniciaAutoUpdate, or in a tarnis-tool process. The derived
// HTTPS fixture wraps the same steps in a shell script. The environment, the qlSis parameters and
// the debug sink are process-wide state set anew in SetUp, so a test that changes them affects the
// calls that follow it.
class AutoUpdateTest : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    setenv("TARNIS_SETTING_CLOUD_HOST", "127.0.0.1", 1);
    platform::createDirectories(path("comum"));
    exe_ = path("comum/tarnis.exe");
    // Plain text is enough for the running copy, because the update compares its MD5 with the
    // published one. It also makes an untouched file easy to recognise in the assertions.
    testsupport::writeFile(exe_, "executavel antigo");
    // The sink may be called from the update thread while the test thread reads the lines, so both
    // sides take mu_.
    platform::setDebugSink([this](const std::string& l) {
      std::lock_guard<std::mutex> g(mu_);
      linhas_.push_back(l);
    });
    qlSis::setParametros({"-vpn"});
  }
  void TearDown() override {
    // The sink captures this, so it is removed before the fixture goes away. A test that starts a
    // thread has to join it before reaching this point.
    platform::setDebugSink(nullptr);
    CloudTest::TearDown();
  }
  // A versioned executable (the placement refuses any other), followed by n bytes.
  std::string publica(std::size_t n) {
    std::string c = testsupport::readFile(testsupport::binPath("quillet-stub"));
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns a string.
    EXPECT_TRUE(versioninfo::stampImage(c, versioninfo::joinVersion({9, 1, 0, 0}),
                                        versioninfo::joinVersion({9, 1, 0, 0})));
    // The padding is deterministic and sets how long a throttled download lasts. Mixing in i >> 8
    // keeps the pattern from repeating every 256 bytes: i = 44 gives 84, while i = 300 gives 85
    // instead of 84 again.
    for (std::size_t i = 0; i < n; ++i) c += static_cast<char>((i * 31) ^ (i >> 8));
    testsupport::writeFile(path("pub.exe"), c);
    return R"({"arquivos":[{"arq":"tarnis.exe","idsis":21,"tparq":1,"caminho":")" +
           testsupport::nativePath(path("pub.exe")) + "\"}]}";
  }
  // Returns a copy taken under the lock, so the caller can iterate over it while more lines
  // arrive.
  std::vector<std::string> linhas() {
    std::lock_guard<std::mutex> g(mu_);
    return linhas_;
  }
  // Sorted, so that a test can compare the whole folder with a literal list whatever order the
  // system lists it in. Comparing the whole list also catches leftover lock or partial files.
  std::vector<std::string> pasta() {
    std::vector<platform::DirEntry> ls;
    platform::listDirectory(path("comum"), ls);
    std::vector<std::string> r;
    for (const auto& e : ls) r.push_back(e.name);
    std::sort(r.begin(), r.end());
    return r;
  }
  std::string exe_;

 private:
  std::mutex mu_;
  std::vector<std::string> linhas_;
};

TEST_F(AutoUpdateTest, PublishedFileWithAnotherMd5ReplacesTheRunningCopy) {
  auto s = startSim(publica(200000), {"--listen", "http:23435"});
  // Starts as "?" so that the empty string expected afterwards proves that the run itself cleared
  // the message.
  std::string msg = "?";
  executaAutoUpdate(exe_, std::make_shared<platform::Event>(true, false), &msg);
  EXPECT_EQ(msg, "");
  EXPECT_EQ(testsupport::readFile(exe_), testsupport::readFile(path("pub.exe")));
  EXPECT_EQ(testsupport::readFile(exe_ + ".old"), "executavel antigo");
  EXPECT_EQ(pasta(), (std::vector<std::string>{"tarnis.exe", "tarnis.exe.old"}));
  EXPECT_TRUE(linhas().empty());

  // Now the same MD5 (the service writes it in lower case): nothing is downloaded.
  executaAutoUpdate(exe_, nullptr, &msg);
  EXPECT_EQ(msg, "");
  // Counts over both runs, since the simulator's log covers its whole life: one download from the
  // first run plus none from the second gives 1.
  int downloads = 0;
  for (const auto& l : s.requests()) downloads += l.find("/arq/downFilesStr") != std::string::npos;
  EXPECT_EQ(downloads, 1);
  EXPECT_TRUE(linhas().empty());
}

TEST_F(AutoUpdateTest, StopEventCancelsASlowDownload) {
  if (lSisN::useOpenSSL())
    GTEST_SKIP() << "older than Windows 10 (wine's default version): the thread needs the OpenSSL "
                    "libraries, which this test program does not carry";
  auto s = startSim(publica(200000), {"--listen", "http:23435", "--slow-bytes-per-s", "40000"});
  auto ev = std::make_shared<platform::Event>(true, false);
  auto t = iniciaAutoUpdate(exe_, ev);
  ASSERT_TRUE(t);
  // Wait until the download is under way (the metadata request is answered at once).
  for (int i = 0; i < 200; ++i) {
    bool metadados = false;
    for (const auto& l : s.requests()) metadados = metadados || l == "POST /arq/dadosArquivo 200";
    if (metadados) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The download's own temporary is named after the placement's temporary beside the
  // program, so that the next placement knows what a killed run left there.
  const std::regex temporario(
      "tarnis\\.exe\\.[[:alnum:]]{8}\\.[[:alnum:]]{3}\\.[[:alnum:]]{8}\\.[[:alnum:]]{3}");
  bool achou = false;
  for (const auto& n : pasta()) {
    if (n == "tarnis.exe" || n == "tarnis.exe.autoupdate.lock") continue;
    EXPECT_TRUE(std::regex_match(n, temporario)) << n;
    achou = achou || std::regex_match(n, temporario);
  }
  EXPECT_TRUE(achou);
  ev->set();
  t->join();
  const auto l = linhas();
  EXPECT_NE(std::find(l.begin(), l.end(), "Tarnis AutoUpdate: Download de vovoruvacao cancelado."),
            l.end())
      << (l.empty() ? "" : l.back());
  EXPECT_EQ(testsupport::readFile(exe_), "executavel antigo");
  // Only the executable is left (the test binary carries no OpenSSL libraries to write).
  EXPECT_EQ(pasta(), std::vector<std::string>{"tarnis.exe"});
}

// Each case makes the simulator contradict its own metadata in one way or fail the download
// request. Whatever the reason for the refusal, the old executable must stay in place with no
// ".old" copy and no partial file beside it.
TEST_F(AutoUpdateTest, DownloadsThatDoNotMatchTheMetadataAreRefused) {
  struct Caso {
    std::vector<std::string> sw;
    const char* msg;
  } casos[] = {
      {{"--oversize", "1000"}, "O tamanho da resposta excede os metadados."},
      {{"--wrong-size"}, "O tamanho do arquivo baixado difere dos metadados."},
      {{"--wrong-md5"}, "O MD5 do arquivo baixado difere dos metadados."},
      {{"--status", "/arq/downFilesStr=512"}, "/arq/downFilesStr retornou HTTP 512. retorno: "},
  };
  for (const auto& c : casos) {
    auto sw = c.sw;
    // The listen switch is put in front of the case's own switches. This is done on a copy, as the
    // table is const.
    sw.insert(sw.begin(), {"--listen", "http:23435"});
    auto s = startSim(publica(50000), sw);
    std::string msg;
    executaAutoUpdate(exe_, nullptr, &msg);
    EXPECT_EQ(msg, c.msg);
    EXPECT_EQ(testsupport::readFile(exe_), "executavel antigo");
    EXPECT_EQ(pasta(), std::vector<std::string>{"tarnis.exe"}) << c.msg;
  }
}

TEST_F(AutoUpdateTest, SizesAboveTheCapOrTheFreeSpaceAreRefusedBeforeTheDownload) {
  std::string dados = publica(1000);
  // The metadata ends in "}]}", so inserting three characters before the end lands inside the file
  // object, just after its "caminho" value. The announced size is then far above the
  // 536870912-byte cap (512 MiB), while the real file stays small.
  dados.insert(dados.size() - 3, ",\"fs\":1000000000000000");
  {
    // Lives in a block of its own, so this simulator object is destroyed before the second one is
    // started on the same port.
    auto s = startSim(dados, {"--listen", "http:23435"});
    std::string msg;
    executaAutoUpdate(exe_, nullptr, &msg);
    EXPECT_EQ(msg,
              "O tamanho anunciado do arquivo (1000000000000000 bytes) excede o limite de "
              "536870912 bytes.");
    EXPECT_EQ(testsupport::readFile(exe_), "executavel antigo");
    EXPECT_EQ(pasta(), std::vector<std::string>{"tarnis.exe"});
    for (const auto& l : s.requests()) EXPECT_EQ(l.find("downFilesStr"), std::string::npos) << l;
  }
  // The common folder on a 16 MiB disk: a file that fits the cap does not fit there
  // with room to spare.
  if (std::getenv("TARNIS_UNDER_WINE"))
    GTEST_SKIP() << "the small disk is a Linux mount namespace, where no Windows tool runs";
  // Tries the operation itself with a harmless command, which answers whether this user and this
  // system allow it.
  if (testsupport::run({"/usr/bin/unshare", "-m", "/bin/true"}).exitCode != 0)
    GTEST_SKIP() << "no mount namespaces here (unshare -m needs root)";
  auto s = startSim(publica(1000), {"--listen", "http:23435"});
  auto env = childEnv();
  env["TARNIS_SETTING_CLOUD_HOST"] = "127.0.0.1";
  env["TOOL"] = testsupport::binPath("tarnis-tool");
  env["DIR"] = path("pequeno");
  platform::createDirectories(path("pequeno"));
  // The mounts are made private first so that the small disk does not spread to the host. Because
  // the disk vanishes with the namespace, the script itself has to print the executable and the
  // folder listing; pasta() could not see them afterwards. Only the mount namespace is new, so the
  // simulator on the loopback is still reachable.
  auto r = testsupport::run(
      {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
       "mount --make-rprivate / && mount -t tmpfs -o size=16m tmpfs \"$DIR\" || exit 9\n"
       "printf 'executavel antigo' > \"$DIR/tarnis.exe\"\n"
       "\"$TOOL\" self-update \"$DIR/tarnis.exe\" -vpn; echo rc=$?; cat \"$DIR/tarnis.exe\"; echo; "
       "ls "
       "\"$DIR\""},
      env, 30000);
  // Calling rfind with position 0 is a prefix test. The text after "para baixar " is left out of
  // the comparison.
  EXPECT_EQ(r.out.rfind("Tarnis AutoUpdate: Espaço livre insuficiente em " + path("pequeno") +
                            "/ para baixar ",
                        0),
            0u)
      << r.out << r.err;
  // The old content is written without a newline, and the script's bare echo supplies the one
  // expected here.
  EXPECT_NE(r.out.find("\nrc=1\nexecutavel antigo\n"), std::string::npos) << r.out;
  for (const auto& l : s.requests()) EXPECT_EQ(l.find("downFilesStr"), std::string::npos) << l;
}

// Ends that download nothing. Another party placing "tarnis.exe" (its lock busy) ends
// the run silently, before any request; an empty published file, or a running file
// whose MD5 cannot be computed (it is gone), ends it with its message after the
// metadata and before any download.
TEST_F(AutoUpdateTest, EndsBeforeAnyDownload) {
  struct Caso {
    const char* nome;
    bool trava, vazio, semExe;
    const char* msg;
  } casos[] = {
      {"lock busy", true, false, false, ""},
      {"empty published file", false, true, false, "O executavel publicado esta vazio."},
      {"running file gone", false, false, true,
       "Nao foi possivel calcular o MD5 do executavel atual."},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string dados = publica(1000);
    // Overwrites the file publica() has just written, before the simulator starts. The metadata
    // still points to the same path.
    if (c.vazio) testsupport::writeFile(path("pub.exe"), "");
    auto s = startSim(dados, {"--listen", "http:23435"});
    platform::LockFile trava;
    if (c.trava) {
      // Stands in for the other party by holding the lock from the test itself. The name has to be
      // the one the update derives from the executable's path, otherwise the run would go ahead
      // and send requests.
      ASSERT_TRUE(trava.tryLock(exe_ + ".autoupdate.lock"));
    }
    if (c.semExe) platform::removeFile(exe_);
    // The captured lines accumulate over the cases, so each pass counts only its own. The last
    // case, for example, starts at 1 and ends at 2.
    const auto antes = linhas().size();
    std::string msg = "?";
    executaAutoUpdate(exe_, std::make_shared<platform::Event>(true, false), &msg);
    EXPECT_EQ(msg, c.msg);
    const auto l = linhas();
    EXPECT_EQ(l.size() - antes, *c.msg ? 1u : 0u);
    // The size is checked again because a failed EXPECT does not stop the test, and back() on an
    // empty vector is undefined.
    if (*c.msg && l.size() > antes) {
      EXPECT_EQ(l.back(), std::string("Tarnis AutoUpdate: ") + c.msg);
    }
    const auto pedidos = s.requests();
    if (c.trava) {
      EXPECT_TRUE(pedidos.empty()) << testing::PrintToString(pedidos);
    } else {
      EXPECT_NE(std::find(pedidos.begin(), pedidos.end(), "POST /arq/dadosArquivo 200"),
                pedidos.end());
    }
    for (const auto& p : pedidos) EXPECT_EQ(p.find("downFilesStr"), std::string::npos) << p;
    // Released before the folder is listed, because the list expected next has no lock file in it.
    trava.release();
    EXPECT_EQ(pasta(),
              c.semExe ? std::vector<std::string>{} : std::vector<std::string>{"tarnis.exe"});
    if (!c.semExe) {
      EXPECT_EQ(testsupport::readFile(exe_), "executavel antigo");
    }
    // Restores the old executable for the next pass. It has to follow the folder check, which
    // expects an empty folder in the case where the file was removed.
    testsupport::writeFile(exe_, "executavel antigo");
  }
}

TEST_F(AutoUpdateTest, NauOrTheSettingOffStartsNothingAndWritesNothing) {
  auto s = startSim(publica(1000), {"--listen", "http:23435"});
  qlSis::setParametros({"-NAU"});
  EXPECT_EQ(iniciaAutoUpdate(exe_, std::make_shared<platform::Event>(true, false)), nullptr);
  qlSis::setParametros({"/nau"});
  EXPECT_EQ(iniciaAutoUpdate(exe_, std::make_shared<platform::Event>(true, false)), nullptr);
  // The same in a process of its own, by the switch or by the setting from any layer.
  testsupport::writeFile(path("central.settings"), "# packaged\nautoupdate = off\n");
  testsupport::writeFile(path("on.settings"), "autoupdate = on\n");
  struct Caso {
    const char* nome;
    std::vector<std::string> switches;
    std::map<std::string, std::string> env;
  };
  const Caso casos[] = {
      {"switch", {"-nau"}, {}},
      {"central file", {}, {{"TARNIS_CENTRAL_SETTINGS_FILE", path("central.settings")}}},
      {"environment", {}, {{"TARNIS_SETTING_AUTOUPDATE", "N\xC3\x83O"}}},
      {"environment over the files",
       {},
       {{"TARNIS_SETTINGS_FILE", path("on.settings")}, {"TARNIS_SETTING_AUTOUPDATE", "0"}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    auto env = childEnv();
    env["TARNIS_SETTING_CLOUD_HOST"] = "127.0.0.1";
    for (const auto& [k, v] : c.env) env[k] = v;
    std::vector<std::string> argv = {testsupport::binPath("tarnis-tool"), "self-update", exe_,
                                     "-vpn"};
    argv.insert(argv.end(), c.switches.begin(), c.switches.end());
    auto r = testsupport::run(argv, env);
    EXPECT_EQ(testsupport::text(r.out), "no thread started\n") << r.err;
  }
  EXPECT_EQ(pasta(), std::vector<std::string>{"tarnis.exe"});
  EXPECT_TRUE(s.requests().empty());
  EXPECT_TRUE(linhas().empty());
  // Without "nau" the process does update, and writes nothing else beside the program,
  // also when the central file's "off" is overridden by the file beside the program.
  auto env = childEnv();
  env["TARNIS_SETTING_CLOUD_HOST"] = "127.0.0.1";
  env["TARNIS_CENTRAL_SETTINGS_FILE"] = path("central.settings");
  env["TARNIS_SETTINGS_FILE"] = path("on.settings");
  auto r =
      testsupport::run({testsupport::binPath("tarnis-tool"), "self-update", exe_, "-vpn"}, env);
  EXPECT_EQ(r.out, "") << r.err;
  EXPECT_EQ(pasta(), (std::vector<std::string>{"tarnis.exe", "tarnis.exe.old"}));
}

TEST_F(AutoUpdateTest, WithoutSettingsNothingIsSent) {
  auto s = startSim(publica(1000), {"--listen", "http:23435"});
  unsetenv("TARNIS_SETTING_CLOUD_HOST");
  std::string msg;
  executaAutoUpdate(exe_, nullptr, &msg);
  EXPECT_EQ(
      msg, "Configure sawHost, sawPorta e sawKeyJWT em [gresh.comunicacao] e informe o idSistema.");
  // The host is put back before the key is removed, so that each call lacks a single setting.
  // Either one missing gives the same message and stops the run before any request.
  setenv("TARNIS_SETTING_CLOUD_HOST", "127.0.0.1", 1);
  unsetenv("TARNIS_SETTING_SAWKEYJWT");
  executaAutoUpdate(exe_, nullptr, &msg);
  EXPECT_EQ(
      msg, "Configure sawHost, sawPorta e sawKeyJWT em [gresh.comunicacao] e informe o idSistema.");
  EXPECT_TRUE(s.requests().empty());
  EXPECT_EQ(testsupport::readFile(exe_), "executavel antigo");
}

// HTTPS as an ordinary customer machine reaches it: https://127.0.0.1/gresh/sa on port
// 443, inside a private network namespace, through tarnis-tool processes.
class HttpsNamespaceTest : public AutoUpdateTest {
 protected:
  // A skip raised in SetUp keeps the test body from running, so the tests below need no check of
  // their own. The certificates are made only once the namespace is known to be available.
  void SetUp() override {
    AutoUpdateTest::SetUp();
    if (std::getenv("TARNIS_UNDER_WINE"))
      GTEST_SKIP() << "tarnis-tool inside a Linux network namespace: the Linux build's case";
    if (testsupport::run({"/usr/bin/unshare", "-n", "/bin/true"}).exitCode != 0)
      GTEST_SKIP() << "no network namespaces here (unshare -n needs root)";
    makeCertificates();
  }
  // Runs the script in a new network namespace with its loopback up and cloud-sim on
  // 127.0.0.1:443 (update service) serving CERT.
  testsupport::RunResult emNamespace(const std::string& cert, const std::string& comandos) {
    const std::string dados = publica(120000);
    testsupport::writeFile(path("d.json"), dados);
    testsupport::writeFile(path("ns.sh"),
                           "ip link set lo up || exit 9\n"
                           "\"$SIM\" --data d.json --listen https:443 --cert " +
                               cert + ".pem --key " + cert +
                               ".key --log ns.log > ns.out &\nSP=$!\n"
                               "for i in $(seq 200); do grep -q ready ns.out 2>/dev/null && break; "
                               "sleep 0.02; done\n" +
                               comandos + "\nkill $SP\nwait $SP\n");
    auto env = childEnv();
    env["TARNIS_SETTING_CLOUD_HOST"] = "127.0.0.1";
    env["SIM"] = testsupport::binPath("cloud-sim");
    env["TOOL"] = testsupport::binPath("tarnis-tool");
    // The sandbox root is passed as $0 and entered first, which is what lets the script use
    // relative names such as d.json and ns.log.
    return testsupport::run(
        {"/bin/sh", "-c", "cd \"$0\" && exec /usr/bin/unshare -n /bin/sh ns.sh", root()}, env,
        30000);
  }
};

TEST_F(HttpsNamespaceTest, TrustedCertificateUpdatesOnBothStacks) {
  auto r = emNamespace(
      "srv",
      "SSL_CERT_FILE=$PWD/ca.pem \"$TOOL\" self-update $PWD/comum/tarnis.exe; echo rc=$?\n"
      "cp comum/tarnis.exe.old comum/tarnis.exe; rm comum/tarnis.exe.old\n"
      "SSL_CERT_FILE=$PWD/ca.pem \"$TOOL\" self-update $PWD/comum/tarnis.exe -openssl; echo rc=$?");
  EXPECT_EQ(r.out, "rc=0\nrc=0\n") << r.err;
  EXPECT_EQ(testsupport::readFile(exe_), testsupport::readFile(path("pub.exe")));
  const std::string log = testsupport::readFile(path("ns.log"));
  EXPECT_NE(log.find("POST /gresh/sa/arq/downFilesStr 200"), std::string::npos) << log;
  // OpenSSL is linked in: nothing was written beside the executable for it.
  EXPECT_EQ(testsupport::namesIn(path("comum")),
            (std::set<std::string>{"tarnis.exe", "tarnis.exe.old"}));
}

// The first simulator is stopped and waited for before the second starts, since both listen on
// port 443. The tool's own output is discarded, so only the exit codes are left to inspect.
TEST_F(HttpsNamespaceTest, ServerResettingAfterEachReplyEndsNoProcess) {
  // The update service closes every connection after its reply with a reset: the
  // client's close alert meets a dead socket. The run ends by itself on both stacks.
  auto r = emNamespace(
      "srv",
      "kill $SP; wait $SP\n"
      "\"$SIM\" --data d.json --listen https:443 --cert srv.pem --key srv.key --log ns.log "
      "--reset-after-reply > r.out &\nSP=$!\n"
      "for i in $(seq 200); do grep -q ready r.out 2>/dev/null && break; sleep 0.02; done\n"
      "SSL_CERT_FILE=$PWD/ca.pem \"$TOOL\" self-update $PWD/comum/tarnis.exe -openssl >/dev/null; "
      "echo rc=$?\n"
      "SSL_CERT_FILE=$PWD/ca.pem \"$TOOL\" self-update $PWD/comum/tarnis.exe >/dev/null; echo "
      "rc=$?");
  // A shell reports death by signal as 128 plus the signal number, so 141 is 128 + 13, SIGPIPE:
  // the process was killed for writing to the closed connection. Other exit codes are accepted
  // here.
  EXPECT_EQ(r.out.find("rc=141"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("rc="), std::string::npos) << r.out << r.err;
  // The running copy is either the old one or the published one, never anything else.
  const std::string agora = testsupport::readFile(exe_);
  EXPECT_TRUE(agora == "executavel antigo" || agora == testsupport::readFile(path("pub.exe")));
}

TEST_F(HttpsNamespaceTest, UntrustedCertificateIsRefusedOnBothStacks) {
  // The default road probes the native stack first, which refuses and forces OpenSSL,
  // which refuses too; "-openssl" goes to OpenSSL directly.
  auto r = emNamespace(
      "self",
      "SSL_CERT_FILE=$PWD/ca.pem \"$TOOL\" self-update $PWD/comum/tarnis.exe; echo rc=$?\n"
      "\"$TOOL\" self-update $PWD/comum/tarnis.exe -openssl; echo rc=$?");
  EXPECT_EQ(r.out,
            "Tarnis AutoUpdate: /getUTC: HttpError: SSLServerVerification: self-signed "
            "certificate\nrc=1\n"
            "Tarnis AutoUpdate: /getUTC: HttpError: SSLServerVerification: self-signed "
            "certificate\nrc=1\n")
      << r.err;
  EXPECT_EQ(testsupport::readFile(exe_), "executavel antigo");
  // An empty log shows that the connection failed during the handshake, before any request reached
  // the service.
  EXPECT_EQ(testsupport::readFile(path("ns.log")), "");
}

TEST_F(HttpsNamespaceTest, ContractDirectoryOverHttps) {
  // "localhost" is not the internal address: https://localhost/asu.
  std::string dados =
      R"({"contratos":[{"nrc":4711,"servidores":[{"ids":5,"nr_porta":211,"ip_interno":"127.0.0.1"}]}]})";
  testsupport::writeFile(path("c.json"), dados);
  // The script calls ./tarnis-tool from the sandbox root, so a copy has to be there.
  platform::copyFile(testsupport::binPath("tarnis-tool"), path("tarnis-tool"), false);
  auto r = emNamespace(
      "srv",
      "kill $SP; wait $SP\n"
      "\"$SIM\" --data c.json --listen https:443 --cert srv.pem --key srv.key --log c.log > c.out "
      "&\n"
      "SP=$!\nfor i in $(seq 200); do grep -q ready c.out 2>/dev/null && break; sleep 0.02; done\n"
      "SSL_CERT_FILE=$PWD/ca.pem TARNIS_SETTING_CLOUD_HOST=localhost ./tarnis-tool contracts 4711;"
      " echo rc=$?\n"
      "TARNIS_SETTING_CLOUD_HOST=localhost ./tarnis-tool contracts 4711; echo rc=$?");
  // Compares everything before the second run's exit code. The first run trusts ca.pem and lists
  // the contract's server; the second is given no CA file and must fail on the issuer.
  EXPECT_EQ(r.out.substr(0, r.out.find("rc=1")),
            "ids=5 nrc=4711 nr_porta=211 ip_interno=127.0.0.1\nrc=0\n"
            "HttpError: SSLServerVerification: unable to get local issuer certificate\n")
      << r.out << r.err;
}

}  // namespace
