// Folder rules: run in a probe copied into the sandbox (the executable's folder
// matters), and the server-folder lookup and folder creation in process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "config/qon.lib.Dir.h"
#include "support/test_support.h"
#include "tests/util/arquivo_nobody.h"

namespace {

namespace fs = std::filesystem;
using testsupport::exists;
using testsupport::writeFile;

// Checks the folder rules by two routes. For rules that depend on where the executable lies,
// regras runs the copied probe with chosen switches and environment and turns its output into a
// map, which the tests compare with paths built by path(). The lookup and creation functions of
// qlDir are called directly, on folders that each test lays out under the sandbox first. Those
// tests change the folders step by step, so each expectation depends on the steps before it.
class Dir : public testsupport::SandboxTest {
 protected:
  // Copies the probe to REL/dir_probe under the sandbox, runs it, returns its rules.
  std::map<std::string, std::string> regras(const std::string& rel,
                                            const std::vector<std::string>& args = {},
                                            std::map<std::string, std::string> env = {}) {
    const std::string exe = path(rel + "/dir_probe");
    fs::create_directories(path(rel));
    std::error_code ec;
    fs::copy_file(testsupport::binPath("dir_probe"), exe, fs::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << ec.message();
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    // emplace keeps an existing key, so a variable passed by the test wins over the sandbox's, and
    // TMPDIR is added only when neither has set it.
    for (const auto& [k, v] : sandboxEnv()) env.emplace(k, v);
    env.emplace("TMPDIR", path("tmp"));
    const auto r = testsupport::run(argv, env, 20000);
    // EXPECT is used because ASSERT returns no value and cannot stand in a function that returns a
    // map; after a failure the caller still gets whatever lines were printed.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> m;
    std::istringstream in(r.out);
    for (std::string linha; std::getline(in, linha);) {
      // Splits at the first '=', so a path that itself contains '=' stays whole; a line without
      // one is skipped.
      const auto eq = linha.find('=');
      if (eq != std::string::npos) m[linha.substr(0, eq)] = linha.substr(eq + 1);
    }
    return m;
  }
};

TEST_F(Dir, RulesBesideTheExecutable) {
  // The doubled and trailing spaces are deliberate: the user folder must come out as "Ana Maria/",
  // with inner runs collapsed and the end trimmed.
  auto m = regras("inst", {}, {{"TARNIS_USER_NAME", "Ana  Maria "}});
  const std::string exe = path("inst/");
  // In the names, (0) is the shared path and (1) the one with the user's folder in it, as in arq/
  // against Ana Maria/arq/.
  const std::map<std::string, std::string> esperado = {
      {"getDiretorioDoExe", exe},
      {"getDiretorioRaiz", exe},
      {"getDirUsuario(1)", "Ana Maria/"},
      {"getDiretorioArq(0)", exe + "arq/"},
      {"getDiretorioArq(1)", exe + "Ana Maria/arq/"},
      {"getDirTemp(0)", exe + "arq/temp/"},
      {"getDirTemp(1)", exe + "Ana Maria/arq/temp/"},
      {"getDiretorioQuilletCache", exe + "Ana Maria/arq/cache/"},
      {"getDiretorioQuilletCache(semUsuario)", exe + "arq/cache/"},
      {"getDiretorioVovoruvacaoSistema", exe + "arq/temp/"},
      {"getDiretorioDllStr", exe},
      {"getArquivoIni_Nome_Only", "erp.ini"},
      {"getArquivoIni_Nome_Only_Base", "erp_base.ini"},
      {"getArquivoIni", exe + "Ana Maria/erp.ini"},
      {"pastaTemp", path("tmp/")},
      {"pastaEspecial.CommonAppData", path("common/")},
      {"pastaEspecial.LocalAppData", path("local/")},
      {"pastaEspecial.Desktop", path("desktop/")},
      {"pastaEspecial.CommonDesktop", path("common-desktop/")},
      {"pastaEspecial.Temp", path("tmp/")},
  };
  // A rule the probe did not print reads as an empty string here, so it fails the comparison under
  // its own name.
  for (const auto& [nome, valor] : esperado) EXPECT_EQ(m[nome], valor) << nome;
  // regras creates only inst/ itself, so these folders show that evaluating the rules also creates
  // them.
  EXPECT_TRUE(platform::directoryExists(exe + "Ana Maria/arq/temp"));
  EXPECT_TRUE(platform::directoryExists(exe + "arq/cache"));
  // Not below a "sis" folder with an "erp.ini": a path that no file system holds.
  const std::string servidor = m["getDiretorioRaizServer"];
  EXPECT_EQ(m["getKelmArquivoCfg"], servidor + "sis/kelM.erp");
  EXPECT_FALSE(qlDir::verificaECriaDir(servidor + "sis/"));
  EXPECT_FALSE(platform::fileExists(m["getKelmArquivoCfg"]));
}

TEST_F(Dir, InternalModesDropTheUserPart) {
  for (const char* sw : {"-i", "/d"}) {
    // sw + 1 skips the switch character, giving each mode its own folder: "-i" runs in modoi/ and
    // "/d" in modod/.
    auto m = regras(std::string("modo") + (sw + 1), {sw}, {{"TARNIS_USER_NAME", "Ana  Maria "}});
    const std::string exe = path(std::string("modo") + (sw + 1) + "/");
    EXPECT_EQ(m["getDirUsuario(1)"], "") << sw;
    EXPECT_EQ(m["getDirTemp(1)"], exe + "arq/temp/") << sw;
    EXPECT_EQ(m["getArquivoIni"], exe + "erp.ini") << sw;
  }
}

TEST_F(Dir, ServerRootAndLibraryFolder) {
  // The probe is copied beside this erp.ini, in a folder named sis, which makes the parent srv/
  // the server root.
  writeFile(path("srv/sis/erp.ini"), "[x]\n");
  writeFile(path("srv/sis/7z.dll"), "dll");
  auto m = regras("srv/sis", {"dll:7z.dll", "dll:outra.dll"});
  EXPECT_EQ(m["getDiretorioRaizServer"], path("srv/"));
  EXPECT_EQ(m["getKelmArquivoCfg"], path("srv/sis/kelM.erp"));
  EXPECT_EQ(m["getDiretorioVovoruvacaoCache"], path("srv/sis/cache/"));
  EXPECT_EQ(m["getDiretorioDllStr(outra.dll)"],
            path("srv/sis/outra.dll"));  // the root is srv/sis/ itself

  // Root beside a "sis" folder that holds the library only there.
  writeFile(path("app/sis/7z.dll"), "dll");
  m = regras("app", {"dll:7z.dll", "dll:nada.dll"});
  // The library is missing beside the executable, so the rule falls back to the sis/ folder below
  // it. A library found in neither place still gets a path, the one in the root.
  EXPECT_EQ(m["getDiretorioDllStr(7z.dll)"], path("app/sis/7z.dll"));
  EXPECT_EQ(m["getDiretorioDllStr(nada.dll)"], path("app/nada.dll"));
}

// Of several folders of one server, the first in name order (letters without regard
// to case) wins, whatever order the file system lists them in.
TEST_F(Dir, ServerFolderLookupTakesTheFirstInNameOrder) {
  const std::string base = path("common/vorkel/");
  std::string primeira;
  // The test proves something only if the file system lists another folder before the right one.
  // Each round makes four folders, such as 12-B0, 12-a0, 12-c0 and 12-d0; if 12-a0 is listed first
  // they are removed and the next suffix is tried, otherwise they stay and primeira becomes 12-a0.
  // "12-B" is there because plain byte order would put it before "12-a".
  for (int k = 0; k < 20 && primeira.empty(); ++k) {
    const std::string sufixo = std::to_string(k);
    const std::string nomes[] = {"12-B", "12-a", "12-c", "12-d"};
    for (const auto& n : nomes) platform::createDirectories(base + n + sufixo);
    std::vector<platform::DirEntry> e;
    platform::listDirectory(base, e);
    std::string listada;
    for (const auto& x : e)
      if (listada.empty() && x.name.rfind("12", 0) == 0) listada = x.name;
    if (listada != "12-a" + sufixo) primeira = "12-a" + sufixo;
    for (const auto& n : nomes)
      if (primeira.empty()) fs::remove_all(base + n + sufixo);
  }
  // Stops here if all twenty rounds listed the right folder first, since the lookup would then
  // pass without sorting.
  ASSERT_FALSE(primeira.empty());
  EXPECT_EQ(qlDir::getDirGeEstacaoServidorDir(base, "12", false, false, true),
            base + primeira + "/");
  const auto pastas = qlDir::pastasEmOrdem(base);
  // Rejected rounds were removed, so only the four folders of the last round remain.
  ASSERT_EQ(pastas.size(), 4u);
  EXPECT_EQ(pastas[0], primeira);
}

TEST_F(Dir, ServerFolderLookup) {
  const std::string base = path("common/vorkel/");
  platform::createDirectories(base + "12 - loja");
  writeFile(base + "12 - loja/quillet.exe", "q");
  // Neither neighbour may match "12": in 123-outra another digit follows the number, and 1-outra
  // has only its beginning.
  platform::createDirectories(base + "123-outra");
  platform::createDirectories(base + "1-outra");
  EXPECT_EQ(qlDir::getDirGeEstacaoServidorDir(base, "12", false, false, true), base + "12 - loja/");

  // With the last argument true, the "12 - loja" form counts only while it holds quillet.exe; with
  // false the name is enough.
  fs::remove(base + "12 - loja/quillet.exe");
  EXPECT_EQ(qlDir::getDirGeEstacaoServidorDir(base, "12", false, false, true), "");
  EXPECT_EQ(qlDir::getDirGeEstacaoServidorDir(base, "12", false, false, false),
            base + "12 - loja/");
  // This form needs no quillet.exe, so it is found although "12 - loja" sorts before it and is
  // still there.
  platform::createDirectories(base + "12-matriz");
  EXPECT_EQ(qlDir::getDirGeEstacaoServidorDir(base, "12", false, false, true), base + "12-matriz/");
  platform::createDirectories(base + "12");
  EXPECT_EQ(qlDir::getDirGeEstacaoServidorDir(base, "12", false, false, true), base + "12/");

  // Without a match the result is empty unless the third argument is true; then a vorkel/ folder
  // comes back, the common one or, with the fourth argument true, the local one.
  EXPECT_EQ(qlDir::getDirGeEstacaoServidorDir(base, "7"), "");
  EXPECT_EQ(qlDir::getDirGeEstacaoServidorDir(base, "7", true, false), path("common/vorkel/"));
  EXPECT_EQ(qlDir::getDirGeEstacaoServidorDir(base, "", true, true), path("local/vorkel/"));
  EXPECT_EQ(qlDir::getDirGeEstacaoServidorDir(path("falta/"), "12"), "");
}

TEST_F(Dir, VerificaECriaDir) {
  EXPECT_TRUE(qlDir::verificaECriaDir(path("a/b/c/")));
  EXPECT_TRUE(platform::directoryExists(path("a/b/c")));
  // An existing folder counts as success, with or without the final slash.
  EXPECT_TRUE(qlDir::verificaECriaDir(path("a/b/c")));
  writeFile(path("arquivo"), "x");
  // A plain file stands where a parent folder is needed, so creation must report failure.
  EXPECT_FALSE(qlDir::verificaECriaDir(path("arquivo/sub/")));
  EXPECT_FALSE(qlDir::verificaECriaDir(""));
  ::chmod(path("a").c_str(), 0700);
  EXPECT_TRUE(qlDir::verificaECriaDir(path("a"), true));
  struct stat st {};
  ASSERT_EQ(::stat(path("a").c_str(), &st), 0);
  // The widened mode is compared only when running as root; for other users the true result above
  // is the whole check. The mask drops the file type bits from st_mode.
  if (::geteuid() == 0) {
    EXPECT_EQ(st.st_mode & 0777, 0777u);
  }

  ::chmod(root().c_str(), 0755);
  platform::createDirectories(path("ro"));
  ::chmod(path("ro").c_str(), 0555);
  // Root ignores the 0555 bits, so these checks go through comoNobody, after the sandbox root was
  // opened to 0755 so that another user can pass through it. Failures are gathered as text and
  // returned, and an empty string means both checks held.
  const std::string r = arquivotest::comoNobody([this] {
    arquivotest::Falhas f;
    f.check(!qlDir::verificaECriaDir(path("ro/novo/"), true), "created inside a read-only folder");
    f.check(qlDir::getDirGeEstacaoServidorDir(path("ro/"), "12").empty(),
            "lookup in a read-only folder");
    return f.texto;
  });
  EXPECT_EQ(r, "");
}

}  // namespace
