// What a path itself is when it may be a symbolic link: the status of the entry (a link
// is never followed), the target text a link holds, and the canonical path with every
// link and dot resolved. The archive component's guard against links rests on these.
#include "platform/fileattr.h"

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {
using platform::Error;
using platform::PathKind;

class FileAttr : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    testsupport::writeFile(path("arquivo"), "12345");
    ASSERT_TRUE(platform::createDirectories(path("pasta/sub")));
    // Links hold relative targets, as an archive's entries do.
    for (const auto& l : kLinks) {
      Error err;
      const bool feito = platform::createSymlink(l[1], path(l[0]), &err);
      // wine makes no symbolic links (and says so): the cases of links are left out there.
      if (!feito && platform::getEnv("TARNIS_UNDER_WINE")) return;
      ASSERT_TRUE(feito) << l[0] << ": " << err.message();
    }
    links_ = true;
  }
  static constexpr const char* kLinks[3][2] = {
      {"link-arquivo", "arquivo"}, {"link-pasta", "pasta"}, {"link-quebrado", "sumiu"}};
  bool links_ = false;  // the links of kLinks are there
  bool isLink(const std::string& nome) const { return nome.rfind("link-", 0) == 0; }
};

TEST_F(FileAttr, LinkStatusTellsWhatThePathItselfIsNeverWhatALinkPointsTo) {
  struct Caso {
    const char* nome;
    PathKind tipo;
    std::uint64_t tamanho;
  };
  const Caso casos[] = {
      {"arquivo", PathKind::File, 5},       {"pasta", PathKind::Directory, 0},
      {"link-arquivo", PathKind::Link, 0},  {"link-pasta", PathKind::Link, 0},
      {"link-quebrado", PathKind::Link, 0}, {"pasta/sub/", PathKind::Directory, 0},
  };
  for (const Caso& c : casos) {
    if (!links_ && isLink(c.nome)) continue;
    SCOPED_TRACE(c.nome);
    platform::PathStatus st;
    Error err;
    ASSERT_TRUE(platform::linkStatus(path(c.nome), st, &err)) << err.message();
    EXPECT_EQ(st.kind, c.tipo);
    EXPECT_EQ(st.size, c.tamanho);
  }

  platform::PathStatus st;
  Error err;
  EXPECT_FALSE(platform::linkStatus(path("nada"), st, &err));
  EXPECT_TRUE(err.isNotFound()) << err.message();
  EXPECT_FALSE(platform::linkStatus(path("nada/abaixo"), st, &err));
  EXPECT_TRUE(err.isNotFound()) << err.message();

  // The permission bits follow the read-only state, and the time is the last write's.
  ASSERT_TRUE(platform::linkStatus(path("arquivo"), st));
  EXPECT_NE(st.permissions & 0200u, 0u);
  EXPECT_EQ(st.modifiedTime, platform::fileModifiedTime(path("arquivo")).value_or(-1));
  ASSERT_TRUE(platform::setReadOnly(path("arquivo"), true));
  ASSERT_TRUE(platform::linkStatus(path("arquivo"), st));
  EXPECT_EQ(st.permissions & 0222u, 0u);
  platform::setReadOnly(path("arquivo"), false);
}

TEST_F(FileAttr, ReadLinkGivesTheTargetAsWrittenAndRefusesWhatIsNoLink) {
  for (const auto& l : kLinks) {
    if (!links_) break;
    SCOPED_TRACE(l[0]);
    std::string alvo;
    Error err;
    ASSERT_TRUE(platform::readLink(path(l[0]), alvo, &err)) << err.message();
    EXPECT_EQ(alvo, l[1]);
  }
  for (const char* nome : {"arquivo", "pasta", "nada"}) {
    SCOPED_TRACE(nome);
    std::string alvo = "antes";
    Error err;
    EXPECT_FALSE(platform::readLink(path(nome), alvo, &err));
    EXPECT_FALSE(err.ok());
    EXPECT_EQ(alvo, "");
  }
}

TEST_F(FileAttr, CanonicalPathResolvesLinksAndDotsOfWhatExists) {
  Error err;
  const std::string pasta = platform::canonicalPath(path("pasta"), &err);
  ASSERT_FALSE(pasta.empty()) << err.message();
  EXPECT_TRUE(platform::directoryExists(pasta));
  EXPECT_EQ(platform::absolutePath(pasta), pasta);
  const std::string arquivo = platform::canonicalPath(path("arquivo"));
  EXPECT_TRUE(platform::fileExists(arquivo));
  EXPECT_EQ(platform::extractFilePath(arquivo), platform::extractFilePath(pasta));

  const struct {
    const char* caminho;
    const std::string& esperado;
  } casos[] = {{"link-pasta", pasta},
               {"pasta/./sub/..", pasta},
               {"link-pasta/sub/..", pasta},
               {"link-arquivo", arquivo}};
  for (const auto& c : casos) {
    if (!links_ && isLink(c.caminho)) continue;
    SCOPED_TRACE(c.caminho);
    EXPECT_EQ(platform::canonicalPath(path(c.caminho), &err), c.esperado) << err.message();
  }

  for (const char* nome : {"nada", "link-quebrado"}) {
    if (!links_ && isLink(nome)) continue;
    SCOPED_TRACE(nome);
    EXPECT_EQ(platform::canonicalPath(path(nome), &err), "");
    EXPECT_TRUE(err.isNotFound()) << err.message();
  }
}

}  // namespace
