// tarnis-tool copy and dirs, run as the administrator would run them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;

class FilesTool : public testsupport::SandboxTest {};

TEST_F(FilesTool, CopyPrintsCodeAndText) {
  const std::string tool = testsupport::binPath("tarnis-tool");
  writeFile(path("a"), "conteudo");
  auto r = run({tool, "copy", "2", path("a"), path("b")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "code=0\ntext=\n");
  EXPECT_EQ(readFile(path("b")), "conteudo");

  r = run({tool, "copy", "0", path("falta"), path("c")});
  EXPECT_EQ(r.exitCode, 1);
  // Every method fails in turn; the shell copy, last, finds no source.
  EXPECT_EQ(
      r.out.rfind("code=6\ntext=Arquivo de origem ñ existe.\r\nMensagem do sistema operacional: [ ",
                  0),
      0u)
      << r.out;

  EXPECT_EQ(run({tool, "copy", "um", path("a"), path("c")}).exitCode, 2);
  EXPECT_EQ(run({tool, "copy", "1", path("a")}).exitCode, 2);
}

TEST_F(FilesTool, DirsPrintsEveryRule) {
  // A copy in the sandbox: the rules create folders beside the executable.
  const std::string tool = path("inst/tarnis-tool");
  std::filesystem::create_directories(path("inst"));
  std::filesystem::copy_file(testsupport::binPath("tarnis-tool"), tool);
  auto r = run({tool, "dirs"}, sandboxEnv());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("getDirTemp(1)=" + path("inst/tester/arq/temp/") + "\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("pastaEspecial.CommonAppData=" + path("common/") + "\n"), std::string::npos)
      << r.out;
  r = run({tool, "dirs", "-i"}, sandboxEnv());
  EXPECT_NE(r.out.find("getDirTemp(1)=" + path("inst/arq/temp/") + "\n"), std::string::npos)
      << r.out;
}

}  // namespace
