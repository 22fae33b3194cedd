// The per-user server file: reading rules on good and broken files, writing rules,
// validation with folder repair, and the lock shared with other processes.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <thread>

#include "installer/tn.ArqUsuario.h"
#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// Keeps the process-wide list cache from leaking between tests. tnArqUsuario holds on to the list
// it has read, so the cache is cleared after the sandbox is set up and again before it is torn
// down. comum_ ends in a slash, so file and folder names are appended to it directly.
class ArqUsuarioTest : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    tnArqUsuario::limpaCache();
    comum_ = path("common/vorkel/");
    fs::create_directories(comum_);
  }
  void TearDown() override {
    tnArqUsuario::limpaCache();
    SandboxTest::TearDown();
  }
  std::string arq() const { return comum_ + "tn.json"; }
  // The directory must end in a slash, because the file name is appended as it stands. The content
  // is a plain word, which is enough for the validation tests that accept such a folder.
  void quillet(const std::string& dir) { writeFile(dir + "quillet.exe", "stub"); }
  std::string comum_;
};

TEST_F(ArqUsuarioTest, FileLivesInTheCommonFolder) { EXPECT_EQ(tnArqUsuario::getArq(), arq()); }

struct BadCase {
  const char* name;
  std::string content;
  std::vector<int> ids;  // what the reader gives for "tester"
};

// Each case reads the broken file, writes a one-server list over it and reads again. The cache is
// cleared before both reads so that they come from disk. The final list must hold exactly the
// written server, so no entry of the broken file may survive for this user.
TEST_F(ArqUsuarioTest, BrokenFilesReadAsTheRulesSayAndTheNextWriteReplacesThem) {
  std::string garbage(1 << 20, '\0');
  // A fixed formula gives the same bytes on each run: index 0 gives 7, index 1 gives 138, index 2
  // gives 269 % 251 = 18. Values stay between 0 and 250 and repeat after 251 bytes.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 131 + 7) % 251);
  // An entry without a usable dir is dropped, while one with an unusable id stays with id 0. The
  // range cases would expose a plain narrowing: 4294967301 is 2^32 + 5 and would become 5, but 0
  // is expected. -2147483648 still fits and is kept, one less does not, and 7.9 is cut to 7. The
  // deep nesting would strain a reader that recurses without a limit.
  const std::vector<BadCase> cases = {
      {"empty", "", {}},
      {"truncated", R"({"tester":[{"id":1,"nm":"a","dir":"/x/"})", {}},
      {"not an object", "42", {}},
      {"array", R"([{"tester":[]}])", {}},
      {"member not an array", R"({"tester":{"id":1,"dir":"/x/"}})", {}},
      {"elements not objects", R"({"tester":[1,"a",[],{"id":5,"nm":"b","dir":"/y/"}]})", {5}},
      {"id as string",
       R"({"tester":[{"id":"7","nm":"c","dir":"/z/"},{"id":"x","nm":"d","dir":"/w/"}]})",
       {7, 0}},
      {"missing dir skipped", R"({"tester":[{"id":3,"nm":"e"},{"id":4,"nm":"f","dir":""}]})", {}},
      {"split over lines", "{\"tester\":[{\"id\":9,\r\n\"nm\":\"g\",\"dir\":\"/v/\"}]}\r\n", {9}},
      {"garbage", garbage, {}},
      {"invalid utf-8", "{\"tester\":[{\"id\":2,\"nm\":\"\xff\xfe\xc3\",\"dir\":\"/u/\"}]}", {2}},
      {"other case", R"({"Tester":[{"id":1,"nm":"a","dir":"/x/"}]})", {}},
      {"user twice: the first wins",
       R"({"tester":[{"id":1,"dir":"/x/"}],"tester":[{"id":2,"dir":"/y/"}]})",
       {1}},
      {"ids out of the 32-bit range",
       R"({"tester":[{"id":4294967301,"dir":"/a/"},{"id":1e300,"dir":"/b/"},{"id":-2147483649,"dir":"/c/"},)"
       R"({"id":"4294967301","dir":"/d/"},{"id":18446744073709551621,"dir":"/e/"},{"id":-2147483648,"dir":"/f/"},)"
       R"({"id":7.9,"dir":"/g/"}]})",
       {0, 0, 0, 0, 0, INT32_MIN, 7}},
      {"nested too deep",
       "{\"tester\":[{\"id\":1,\"dir\":\"/x/\",\"n\":" + std::string(200000, '[') +
           std::string(200000, ']') + "}]}",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tnArqUsuario::limpaCache();
    writeFile(arq(), c.content);
    std::vector<int> ids;
    for (const auto& s : tnArqUsuario::usuarioServidor()) ids.push_back(s.id);
    EXPECT_EQ(ids, c.ids);

    std::string erro;
    ASSERT_TRUE(tnArqUsuario::tryWriteServidor({{11, "Loja", "/d/"}}, erro)) << erro;
    tnArqUsuario::limpaCache();
    auto lidos = tnArqUsuario::usuarioServidor();
    ASSERT_EQ(lidos.size(), 1u);
    EXPECT_EQ(lidos[0], (TrecTNArqUsuarioServ{11, "Loja", "/d/"}));
  }
}

// Every file beside tn.json whose name begins with "tn.json.corrompido-".
std::vector<std::string> guardados(const std::string& dir) {
  std::vector<std::string> out;
  // The iteration order is unspecified, so callers may count or search the result but not rely on
  // positions. rfind with position 0 matches only at the start of the name.
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("tn.json.corrompido-", 0) == 0)
      out.push_back(e.path().string());
  return out;
}

TEST_F(ArqUsuarioTest, AByteOrderMarkIsSkippedAndNoOtherUserIsLost) {
  const std::string corpo =
      R"({"ana":[{"id":1,"nm":"A","dir":"/a/"}],"tester":[{"id":3,"nm":"T","dir":"/t/"}]})";
  struct {
    const char* nome;
    std::string bytes;
  } casos[] = {
      {"utf-8", "\xEF\xBB\xBF" + corpo},
      {"utf-8 with accents", "\xEF\xBB\xBF" +
                                 std::string(R"({"ana":[{"id":1,"nm":"A","dir":"/a/"}],)") +
                                 "\"tester\":[{\"id\":3,\"nm\":\"T\xC3\xA7\",\"dir\":\"/t/\"}]}"},
      {"utf-16 le",
       [&] {
         std::string b = "\xFF\xFE";
         // Adds a zero byte after each character, so '{' becomes 7B 00. This is correct UTF-16
         // only because corpo is plain ASCII. The braces build a two-character string, which keeps
         // the zero byte.
         for (char c : corpo) b += std::string{c, '\0'};
         return b;
       }()},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    tnArqUsuario::limpaCache();
    writeFile(arq(), c.bytes);
    auto lidos = tnArqUsuario::usuarioServidor();
    ASSERT_EQ(lidos.size(), 1u);
    EXPECT_EQ(lidos[0].id, 3);
    EXPECT_EQ(lidos[0].nm, c.nome == std::string("utf-8 with accents") ? "Tç" : "T");
    EXPECT_TRUE(tnArqUsuario::usuarioInstalado("ana"));
    std::string erro;
    ASSERT_TRUE(tnArqUsuario::tryWriteServidor({{4, "L", "/q/"}}, erro)) << erro;
    // The expected text is the same for the three encodings: UTF-8 without a mark, with ana's
    // member carried over and tester's placed last.
    EXPECT_EQ(
        readFile(arq()),
        R"({"ana":[{"id":1,"nm":"A","dir":"/a/"}],"tester":[{"id":4,"nm":"L","dir":"/q/"}]})");
    // A leading mark does not make the file count as unreadable, so no copy is set aside.
    EXPECT_TRUE(guardados(comum_).empty());
  }
}

TEST_F(ArqUsuarioTest, AnUnreadableFileIsKeptAsideBeforeItIsReplaced) {
  // The closing brace of the object is missing. The pass number appended below makes the two
  // broken contents differ, so the copies can be told apart.
  const std::string lixo = "{\"ana\":[{\"id\":1,\"nm\":\"A\",\"dir\":\"/a/\"}]";  // cut short
  for (int vez = 1; vez <= 2; ++vez) {
    tnArqUsuario::limpaCache();
    writeFile(arq(), lixo + std::to_string(vez));
    std::string erro;
    ASSERT_TRUE(tnArqUsuario::tryWriteServidor({{4, "L", "/q/"}}, erro)) << erro;
    // Ana's entry is absent here because the broken text could not be merged. It survives only in
    // the copy set aside.
    EXPECT_EQ(readFile(arq()), R"({"tester":[{"id":4,"nm":"L","dir":"/q/"}]})");
    auto g = guardados(comum_);
    ASSERT_EQ(g.size(),
              static_cast<size_t>(vez));  // a second one in the same second gets its own name
    std::vector<std::string> conteudos;
    for (const auto& f : g) conteudos.push_back(readFile(f));
    EXPECT_NE(std::find(conteudos.begin(), conteudos.end(), lixo + std::to_string(vez)),
              conteudos.end());
  }
  // A readable file is never kept aside.
  std::string erro;
  // The file on disk is now the valid one written by the second pass, so the count of copies must
  // stay at two.
  ASSERT_TRUE(tnArqUsuario::tryWriteServidor({{5, "M", "/r/"}}, erro)) << erro;
  EXPECT_EQ(guardados(comum_).size(), 2u);
}

TEST_F(ArqUsuarioTest, AFileThatCannotBeReadIsNotOverwritten) {
  const std::string antes = R"({"ana":[]})";
  writeFile(arq(), antes);
  writeFile(path("lista.json"), R"([{"id":1,"nm":"a","dir":"/a/"}])");
  // fs::permissions replaces the whole mode by default, so this leaves write access and takes away
  // reading. A writer that ignored the failed read could still overwrite the file.
  fs::permissions(arq(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
  // The write runs in another process, as nobody when we are root (root reads anything).
  std::vector<std::string> argv = {testsupport::binPath("tarnis-tool"), "write-users",
                                   path("lista.json")};
  if (geteuid() == 0) {
    // The unprivileged user must be able to enter and write these folders and read the input list.
    // Otherwise the run would fail for another reason than the unreadable tn.json.
    for (const auto& d : {root(), path("common"), comum_}) fs::permissions(d, fs::perms::all);
    fs::permissions(path("lista.json"), fs::perms::all);
    argv.insert(argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    argv[0] = "/usr/bin/setpriv";
  }
  auto r = testsupport::run(argv, sandboxEnv());
  EXPECT_EQ(r.out, "false\nNão foi possível ler o arquivo de empresas existente.\n") << r.err;
  // Reading is restored first, since the check below must open the file itself when the test does
  // not run as root.
  fs::permissions(arq(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(readFile(arq()), antes);
}

TEST_F(ArqUsuarioTest, WritingOneUserKeepsTheOtherAndMovesTheWrittenMemberToTheEnd) {
  // The closing brace is left off on purpose: the expected file is this text followed by the new
  // tester member and the brace.
  const std::string outro = R"({"ana":[{"id":1,"nm":"A","dir":"/a/"}])";
  writeFile(arq(),
            R"({"tester":[{"id":3,"nm":"T","dir":"/t/"}],"ana":[{"id":1,"nm":"A","dir":"/a/"}]})");
  std::string erro;
  ASSERT_TRUE(tnArqUsuario::tryWriteServidor({{4, "Loja \"4\" ç", "/q/"}}, erro)) << erro;
  std::string disco = readFile(arq());
  EXPECT_EQ(disco, outro.substr(0, outro.size()) +
                       R"(,"tester":[{"id":4,"nm":"Loja \"4\" \u00e7","dir":"/q/"}]})");
  for (unsigned char c : disco) EXPECT_LT(c, 128);
  tnArqUsuario::limpaCache();
  auto lidos = tnArqUsuario::usuarioServidor();
  ASSERT_EQ(lidos.size(), 1u);
  EXPECT_EQ(lidos[0].nm, "Loja \"4\" ç");
  EXPECT_TRUE(tnArqUsuario::usuarioInstalado("ana"));
  EXPECT_FALSE(tnArqUsuario::usuarioInstalado("Ana"));
  // No temporary file stays behind.
  int n = 0;
  // The prefix ends in a dot, so tn.json itself is not counted, but tn.json.lock would be. A count
  // of zero therefore covers the lock file too.
  for (auto& e : fs::directory_iterator(comum_))
    n += e.path().filename().string().rfind("tn.json.", 0) == 0;
  EXPECT_EQ(n, 0);
}

TEST_F(ArqUsuarioTest, ValidationNeedsTheCommonUpdaterAndRepairsFolders) {
  const std::string perdido = comum_ + "sumiu/";
  // Three outcomes in one list: server 7 has a lost folder and is found again under "7 - Loja",
  // server 0 is found under its name alone, and server 8 has no matching folder and drops out.
  writeFile(arq(), "{\"tester\":[{\"id\":7,\"nm\":\"Loja\",\"dir\":\"" + perdido +
                       "\"},{\"id\":0,\"nm\":\"Matriz\",\"dir\":\"/nada/"
                       "\"},{\"id\":8,\"nm\":\"X\",\"dir\":\"/nada/\"}]}");
  fs::create_directories(comum_ + "7 - Loja");
  quillet(comum_ + "7 - Loja/");
  fs::create_directories(comum_ + "Matriz");
  quillet(comum_ + "Matriz/");

  TaryTNArqUsuarioServ lista;
  EXPECT_FALSE(tnArqUsuario::validaInstalacaoUsuario(lista)) << "no common quillet.exe";
  EXPECT_TRUE(lista.empty());

  quillet(comum_);
  ASSERT_TRUE(tnArqUsuario::validaInstalacaoUsuario(lista));
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0].dir, comum_ + "7 - Loja/");
  EXPECT_EQ(lista[1].dir, comum_ + "Matriz/");
  // The repaired list was written back; server 8 left with it.
  tnArqUsuario::limpaCache();
  auto lidos = tnArqUsuario::usuarioServidor();
  ASSERT_EQ(lidos.size(), 2u);
  EXPECT_EQ(lidos[0].dir, comum_ + "7 - Loja/");
}

// The repair write of the validation never overwrites a list that another process
// wrote for the same user after this one read it.
TEST_F(ArqUsuarioTest, TheRepairWriteLeavesAListChangedMeanwhileAlone) {
  quillet(comum_);
  fs::create_directories(comum_ + "7 - Loja");
  quillet(comum_ + "7 - Loja/");
  writeFile(arq(), "{\"tester\":[{\"id\":7,\"nm\":\"Loja\",\"dir\":\"" + comum_ + "sumiu/\"}]}");
  // This read fills the cache. It is deliberately not cleared afterwards, so the validation below
  // works from the old list while the disk already holds another one.
  ASSERT_EQ(tnArqUsuario::usuarioServidor().size(), 1u);  // read, and kept for the process
  const std::string outro = "{\"tester\":[{\"id\":9,\"nm\":\"Nova\",\"dir\":\"/outra/\"}]}";
  writeFile(arq(), outro);  // another process, in between
  TaryTNArqUsuarioServ lista;
  ASSERT_TRUE(tnArqUsuario::validaInstalacaoUsuario(lista));
  ASSERT_EQ(lista.size(), 1u);
  // The caller still gets the repaired folder for the list it had read; only the write to disk is
  // withheld.
  EXPECT_EQ(lista[0].dir, comum_ + "7 - Loja/");
  EXPECT_EQ(readFile(arq()), outro);
}

TEST_F(ArqUsuarioTest, BusyLockIsWaitedForAboutTwoSecondsThenReported) {
  struct Case {
    int holdSeconds;
    bool ok;
  };
  // Holding for 3 s outlasts the wait of about 2 s, and 1 s does not. The failing case must come
  // first, because it checks that tn.json does not exist and the successful case creates it.
  for (Case c : {Case{3, false}, Case{1, true}}) {
    SCOPED_TRACE(c.holdSeconds);
    testsupport::Child holder({testsupport::binPath("tarnis-tool"), "lock", arq() + ".lock",
                               std::to_string(c.holdSeconds)});
    // Wait until the other process holds it.
    for (int i = 0; i < 200 && !fs::exists(arq() + ".lock"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The lock file can appear slightly before the lock on it is taken, so a short pause follows
    // its appearance.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto t0 = std::chrono::steady_clock::now();
    std::string erro;
    bool ok = tnArqUsuario::tryWriteServidor({{1, "a", "/a/"}}, erro);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_EQ(ok, c.ok) << erro;
    if (!c.ok) {
      EXPECT_FALSE(erro.empty());
      // The bound sits 200 ms under two seconds to allow for timing differences, and it rules out
      // a write that gives up at once.
      EXPECT_GE(ms, 1800);
      EXPECT_FALSE(fs::exists(arq()));
    }
    // The holder must have ended before the next pass, or its lock would disturb that case's
    // timing.
    holder.wait(5000);
  }
}

}  // namespace
