// The library catalogue seen through extraction. This program carries a blob whose
// text names its resource under each resource name the libraries are published under
// (tests/util/dll.cmake), so a kind's extracted file shows which resource it got.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"
#include "util/lib.dll.h"

namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

class DllCatalogue : public testsupport::SandboxTest {
 protected:
  std::vector<std::string> names(const std::string& dir) const {
    std::vector<platform::DirEntry> es;
    platform::listDirectory(dir, es);
    std::vector<std::string> r;
    for (const auto& e : es) r.push_back(e.name);
    return r;
  }
};

// Every kind: the extraction writes exactly one file, at the path the name lookup
// gives for the folder, holding the resource the catalogue names for the kind; a kind
// without a resource or without a file writes nothing.
TEST_F(DllCatalogue, EachKindExtractsTheResourceItNamesToTheFileItNames) {
  int extraidos = 0;
  for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 129, -1}) {
    SCOPED_TRACE(k);
    const std::string d = path("k" + std::to_string(k + 1));
    platform::createDirectories(d);
    const std::string res = lDll::getNomeResDll(k), arq = lDll::getArquivoDll(k, d);
    const bool esperado = !res.empty() && !arq.empty();
    EXPECT_EQ(lDll::extraiDll(k, d), esperado);
    if (!esperado) {
      EXPECT_TRUE(names(d).empty());
      continue;
    }
    ++extraidos;
    EXPECT_EQ(arq, d + "/" + lDll::getNomeArquivoDll(k));
    EXPECT_EQ(names(d), std::vector<std::string>{lDll::getNomeArquivoDll(k)});
    EXPECT_EQ(readFile(arq), "recurso " + res + "\n");
  }
  // Kinds 1 to 11 and 14 to 17 carry a library; 12 and 13 name a file but no resource.
  EXPECT_EQ(extraidos, 15);
  // The upper bit of a kind does not change the resource it names.
  EXPECT_EQ(lDll::getNomeResDll(129), lDll::getNomeResDll(1));
}

// Kinds that share a file name: the first one extracted stays, the next is told the
// file is there already. Without a folder the default library folder is used.
TEST_F(DllCatalogue, AFilePresentAlreadyIsKeptAndTheDefaultFolderIsUsed) {
  const std::string d = path("libs");
  platform::createDirectories(d);
  ASSERT_EQ(lDll::getNomeArquivoDll(3), lDll::getNomeArquivoDll(5));
  EXPECT_TRUE(lDll::extraiDll(3, d));
  EXPECT_TRUE(lDll::extraiDll(5, d));
  EXPECT_EQ(readFile(lDll::getArquivoDll(3, d)), "recurso " + lDll::getNomeResDll(3) + "\n");
  EXPECT_EQ(names(d).size(), 1u);

  // Without a folder: the executable's until the folder layer installs its own.
  EXPECT_EQ(lDll::getArquivoDll(1),
            platform::extractFilePath(platform::executablePath()) + lDll::getNomeArquivoDll(1));
  const std::string padrao = path("padrao");
  platform::createDirectories(padrao);
  lDll::setDiretorioDllPadrao([padrao] { return padrao; });
  EXPECT_TRUE(lDll::extraiDll(14, ""));
  EXPECT_TRUE(lDll::extraiDll(15, padrao + "/"));
  lDll::setDiretorioDllPadrao(nullptr);
  EXPECT_EQ(names(padrao).size(), 2u);
  EXPECT_EQ(readFile(padrao + "/" + lDll::getNomeArquivoDll(14)),
            "recurso " + lDll::getNomeResDll(14) + "\n");
  EXPECT_EQ(readFile(padrao + "/" + lDll::getNomeArquivoDll(15)),
            "recurso " + lDll::getNomeResDll(15) + "\n");
}

}  // namespace
