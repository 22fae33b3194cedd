// Every file operation on a missing, unreadable or read-only path gives its failure
// value and text, and nothing throws. The checks run as nobody so that the
// permissions hold even when the tests run as root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/test_support.h"
#include "tests/util/arquivo_nobody.h"
#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.Sistema.h"

namespace {

using arquivotest::comoNobody;
using arquivotest::Falhas;
using testsupport::writeFile;

// The tree is built by the test's own process and used by the child. Modes are set only after the
// files are written, since a folder at 0555 takes no new entries from an ordinary user.
class Permissao : public testsupport::SandboxTest {
 protected:
  // The sandbox root is opened to 0755 because the child may run under another account and has to
  // pass through it to reach any path below.
  void SetUp() override {
    SandboxTest::SetUp();
    ::chmod(root().c_str(), 0755);
    writeFile(path("segredo"), "s");  // unreadable
    ::chmod(path("segredo").c_str(), 0600);
    writeFile(path("ro/dentro.txt"), "d");  // in a read-only folder
    writeFile(path("ro/meu.txt"), "m");     // nobody's own file in that folder
    // Only root may give a file away, so the owner changes just in that case. Ownership matters
    // later: a file's mode can be changed by its owner, even where the folder is read-only.
    if (::geteuid() == 0) ::chown(path("ro/meu.txt").c_str(), 65534, 65534);
    ::chmod(path("ro/meu.txt").c_str(), 0600);
    ::chmod(path("ro").c_str(), 0555);
    writeFile(path("fechada/x"), "x");  // a folder nobody cannot enter
    ::chmod(path("fechada").c_str(), 0700);
    // This source is readable and its folder is open to all, so a copy that fails has failed
    // because of the other end.
    writeFile(path("livre/ok.txt"), std::string(5000, 'o'));
    ::chmod(path("livre").c_str(), 0777);
    ::chmod(path("livre/ok.txt").c_str(), 0644);
  }
};

TEST_F(Permissao, FailuresAreReportedNotThrown) {
  // The body runs in a child process, where a gtest assertion would not reach the parent's result.
  // Failures are therefore collected as text and returned.
  const std::string r = comoNobody([this] {
    Falhas f;
    const std::string seg = path("segredo"), ro = path("ro/dentro.txt"),
                      livre = path("livre/ok.txt");
    // Copies from an unreadable source.
    f.check(qlArq::copiaArquivoVariasFormas(seg, path("livre/c1"), 1) == 2, "m1 unreadable source");
    // The code depends on the method: 1 and 2 answer 2 for an unreadable source, 3 answers 5 and 4
    // answers 4. For method 0 only a nonzero code is required.
    f.check(qlArq::copiaArquivoVariasFormas(seg, path("livre/c2"), 2) == 2, "m2 unreadable source");
    f.check(qlArq::copiaArquivoVariasFormas(seg, path("livre/c3"), 3) == 5, "m3 unreadable source");
    f.check(qlArq::copiaArquivoVariasFormas(seg, path("livre/c4"), 4) == 4, "m4 unreadable source");
    f.check(qlArq::copiaArquivoVariasFormas(seg, path("livre/c0"), 0) != 0, "m0 unreadable source");
    // Copies into a read-only folder.
    f.check(qlArq::copiaArquivoVariasFormas(livre, path("ro/n1"), 1) == 3, "m1 read-only folder");
    // Methods 1 and 2 tell this case from an unreadable source (3 against 2), while 3 and 4 return
    // the same code for both.
    f.check(qlArq::copiaArquivoVariasFormas(livre, path("ro/n2"), 2) == 3, "m2 read-only folder");
    f.check(qlArq::copiaArquivoVariasFormas(livre, path("ro/n3"), 3) == 5, "m3 read-only folder");
    f.check(qlArq::copiaArquivoVariasFormas(livre, path("ro/n4"), 4) == 4, "m4 read-only folder");
    f.check(qlArq::copiaArquivoVariasFormas(livre, path("ro/sub/n4"), 4) == 3,
            "m4 folder not created");
    f.check(qlArq::tryCopiaArquivoVariasFormas(livre, path("ro/n0"), 0, nullptr, 61440, 2, 5) != 0,
            "retrying copy");
    f.check(qlArq::tryCopiaArquivoVariasFormas(seg, path("livre/t"), 1, nullptr, 61440, 2, 5) == 2,
            "retrying copy of an unreadable source");
    f.check(
        qlArq::retornaErroCopia(2, true).find(platform::systemMessage(EACCES)) != std::string::npos,
        "system part names the access error: " + qlArq::retornaErroCopia(2, true));
    // Delete, move, rename in a read-only folder.
    f.check(!qlArq::delete_(ro, 2, 5), "delete in a read-only folder");
    // Removing a name needs write permission on the folder, not on the file, so the 0555 folder is
    // what blocks the delete.
    f.check(platform::fileExists(ro), "the file stays");
    f.check(!qlArq::moveFile(ro, path("livre/m"), true, true), "move out of a read-only folder");
    // The destination cannot be cleared away here, and the source must survive that failure.
    f.check(!qlArq::moveFile(livre, ro, true, true), "move onto a file in a read-only folder");
    f.check(platform::fileExists(livre), "the source stays");
    // The name starts filled so that the check below proves that a failed rename empties it.
    std::string novo = "x";
    f.check(!qlArq::renomeia_random(ro, "_", novo, "", ""), "rename in a read-only folder");
    f.check(novo.empty(), "no new name");
    // delete grants full control after the first failure (nobody owns meu.txt).
    f.check(!qlArq::delete_(path("ro/meu.txt"), 2, 5), "delete own file in a read-only folder");
    // The folder still refuses the delete, but the mode has gone from 0600 to 0666: a failed
    // delete can leave changed permissions behind.
    struct stat st {};
    f.check(::stat(path("ro/meu.txt").c_str(), &st) == 0 && (st.st_mode & 0777) == 0666,
            "first failure granted full control");
    // A closing program stops the retries at once.
    qlSis::setFechandoSistema(true);
    const auto t0 = std::chrono::steady_clock::now();
    f.check(!qlArq::delete_(ro, 250, 1000), "delete while closing");
    f.check(std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30),
            "delete stopped early");
    // The flag is cleared because the checks below run in the same child.
    qlSis::setFechandoSistema(false);
    // Texts, sizes, in-use, listings.
    std::string s = "intacto";
    f.check(!qlArq::readStr(seg, s), "readStr unreadable");
    f.check(s == "intacto", "readStr left the text");
    TaryDinStr linhas{"l"};
    f.check(!qlArq::readStr(seg, linhas, true), "readStr lines unreadable");
    f.check(!qlArq::saveStr("x", path("ro/novo.txt")), "saveStr in a read-only folder");
    f.check(!qlArq::saveStr("x", ro), "saveStr onto a root file");
    f.check(!qlArq::writeStr(path("ro/novo.txt"), {"x"}), "writeStr in a read-only folder");
    // A true answer thus does not prove that another process holds the file.
    f.check(qlArq::isArqInUse(seg), "an unreadable file counts as in use");
    std::string erro;
    std::int64_t tam = 0;
    // The size starts at 0, so -1 shows that the function wrote it on failure.
    f.check(!qlArq::tryFileSize(erro, tam, path("fechada/x")) && !erro.empty() && tam == -1,
            "tryFileSize behind a closed folder");
    f.check(qlArq::fileSize(path("fechada/x")) == -1, "fileSize behind a closed folder");
    TaryDinStr lista{"lixo"};
    qlArq::dirPasta(path("fechada/*"), lista, "AD");
    f.check(lista.empty(), "dirPasta of a closed folder");
    // Permissions on someone else's file.
    erro.clear();
    // Changing the mode of another user's file gives EPERM, not the EACCES of a refused read.
    f.check(!lws::trySetPermissaoCompletaArq(seg, &erro), "grant on a root file");
    f.check(
        erro == "Falha ao definir permissões no arquivo. Código de erro: " + std::to_string(EPERM),
        erro);
    f.check(!lws::trySetPermissaoCompletaDir(path("ro")), "grant on a folder without elevation");
    return f.texto;
  });
  // A failed check does not stop the others, so this comparison prints every failed line at once.
  EXPECT_EQ(r, "");
}

}  // namespace
