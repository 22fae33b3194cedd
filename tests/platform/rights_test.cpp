// A file that is rewritten (written under a temporary name and swapped in) keeps the
// rights it had: the permissions everyone was given and, where the process may set
// it, its owner. Both replace routines, and the two files the installer rewrites.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

struct Rights {
  mode_t mode;
  uid_t uid;
  gid_t gid;
};
Rights rightsOf(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return {static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

class RewriteRights : public testsupport::SandboxTest {
 protected:
  // The target with the given mode, owned by nobody when the tests run as root.
  void target(const std::string& p, const std::string& data, mode_t mode) {
    writeFile(p, data);
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
    if (::geteuid() == 0) {
      const passwd* pw = ::getpwnam("nobody");
      ASSERT_NE(pw, nullptr);
      ASSERT_EQ(::chown(p.c_str(), pw->pw_uid, pw->pw_gid), 0);
    }
  }
};

TEST_F(RewriteRights, BothReplaceRoutinesKeepModeAndOwner) {
  struct Case {
    const char* name;
    std::function<bool(const std::string& from, const std::string& to)> replace;
  } routines[] = {
      {"moveReplaceDurable",
       [](const std::string& f, const std::string& t) {
         return platform::moveReplaceDurable(f, t);
       }},
      {"replaceFile",
       [](const std::string& f, const std::string& t) { return platform::replaceFile(t, f, ""); }},
  };
  // The everyone-rights of the platform mapping (0666, 0777) and narrower ones.
  for (mode_t mode : {mode_t{0666}, mode_t{0777}, mode_t{0640}, mode_t{0600}}) {
    for (const auto& r : routines) {
      SCOPED_TRACE(std::string(r.name) + " mode " + std::to_string(mode));
      const std::string t = path("alvo.json"), n = path("alvo.json.novo");
      target(t, "antigo", mode);
      const Rights before = rightsOf(t);
      writeFile(n, "novo");  // created with this process's umask and owner
      ASSERT_TRUE(r.replace(n, t));
      EXPECT_EQ(readFile(t), "novo");
      const Rights after = rightsOf(t);
      EXPECT_EQ(after.mode, before.mode);
      EXPECT_EQ(after.uid, before.uid);
      EXPECT_EQ(after.gid, before.gid);
    }
  }
  // A new file made runnable before it replaces a plain one stays runnable.
  const std::string t = path("prog"), n = path("prog.novo");
  target(t, "antigo", 0664);
  writeFile(n, "novo");
  ASSERT_EQ(::chmod(n.c_str(), 0755), 0);
  ASSERT_TRUE(platform::moveReplaceDurable(n, t));
  EXPECT_EQ(rightsOf(t).mode, mode_t{0775});
}

// The per-user file and an erp.ini, rewritten by the installer's own code.
TEST_F(RewriteRights, PerUserFileAndIniKeepTheirRights) {
  auto env = sandboxEnv();
  const std::string tool = testsupport::binPath("tarnis-tool");
  const std::string comum = path("common/vorkel");
  platform::createDirectories(comum);
  writeFile(path("lista.json"), "[{\"id\":1,\"nm\":\"loja\",\"dir\":\"" + comum + "/1-loja/\"}]");
  target(comum + "/tn.json", "{}", 0666);
  auto r = testsupport::run({tool, "write-users", path("lista.json")}, env);
  ASSERT_EQ(r.out, "true\n") << r.err;
  EXPECT_NE(readFile(comum + "/tn.json").find("loja"), std::string::npos);
  EXPECT_EQ(rightsOf(comum + "/tn.json").mode, mode_t{0666});

  writeFile(path("entrada.ini"), "[db]\nporta=3050\n");
  target(path("erp.ini"), "[db]\nporta=1\n", 0666);
  const Rights before = rightsOf(path("erp.ini"));
  r = testsupport::run({tool, "ini-save", path("entrada.ini"), path("erp.ini")}, env);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(readFile(path("erp.ini")).find("3050"), std::string::npos);
  const Rights after = rightsOf(path("erp.ini"));
  EXPECT_EQ(after.mode, mode_t{0666});
  EXPECT_EQ(after.uid, before.uid);
}

// A writer of the per-user file killed after writing its temporary leaves it; the
// next writer, holding the file's lock, removes it.
TEST_F(RewriteRights, PerUserFileWriterRemovesWhatAKilledWriterLeft) {
  const std::string comum = path("common/vorkel");
  platform::createDirectories(comum);
  writeFile(comum + "/tn.json.Ab12Cd34.x9Z", "{\"meio\":");
  writeFile(comum + "/tn.json.nao-e-temporario", "x");
  writeFile(path("lista.json"), "[{\"id\":1,\"nm\":\"loja\",\"dir\":\"" + comum + "/1-loja/\"}]");
  auto r = testsupport::run(
      {testsupport::binPath("tarnis-tool"), "write-users", path("lista.json")}, sandboxEnv());
  ASSERT_EQ(r.out, "true\n") << r.err;
  EXPECT_FALSE(testsupport::exists(comum + "/tn.json.Ab12Cd34.x9Z"));
  EXPECT_TRUE(testsupport::exists(comum + "/tn.json.nao-e-temporario"));
}

}  // namespace
