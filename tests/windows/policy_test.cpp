// Settings from the machine's policy key (a domain administrator's values): the lowest
// layer, under the file beside the program and the environment. The values have names
// of their own, since every test of this build shares the wine prefix's registry.
#include <windows.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "util/deploy.settings.h"
#include "util/qon.lib.Arquivo.h"

namespace {

constexpr wchar_t kChave[] = L"Software\\Policies\\Vorkel\\Tarnis";

// The test's values in the policy key, deleted again at the end.
class ValoresPolitica {
 public:
  ValoresPolitica() {
    ok_ = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kChave, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &chave_, nullptr) == ERROR_SUCCESS;
  }
  ~ValoresPolitica() {
    for (const auto& n : nomes_) ::RegDeleteValueW(chave_, n.c_str());
    if (ok_) ::RegCloseKey(chave_);
  }
  bool ok() const { return ok_; }
  void texto(const std::wstring& nome, const std::wstring& valor, DWORD tipo = REG_SZ) {
    nomes_.push_back(nome);
    ::RegSetValueExW(chave_, nome.c_str(), 0, tipo, reinterpret_cast<const BYTE*>(valor.c_str()),
                     static_cast<DWORD>((valor.size() + 1) * sizeof(wchar_t)));
  }
  void numero(const std::wstring& nome, DWORD valor) {
    nomes_.push_back(nome);
    ::RegSetValueExW(chave_, nome.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&valor),
                     sizeof valor);
  }
  void binario(const std::wstring& nome) {
    nomes_.push_back(nome);
    const BYTE b[3] = {1, 2, 3};
    ::RegSetValueExW(chave_, nome.c_str(), 0, REG_BINARY, b, sizeof b);
  }

 private:
  HKEY chave_ = nullptr;
  bool ok_ = false;
  std::vector<std::wstring> nomes_;
};

class PolicyTest : public testsupport::SandboxTest {
 protected:
  void TearDown() override {
    unsetenv("TARNIS_SETTINGS_FILE");
    unsetenv("TARNIS_SETTING_TESTE_POLITICA_TEXTO");
    unsetenv("TARNIS_SETTING_COMMON_FOLDER_GROUP");
    deploy::reload();
    SandboxTest::TearDown();
  }
};

TEST_F(PolicyTest, PolicyValuesAreReadUnderTheFileBesideTheProgramAndTheEnvironment) {
  ValoresPolitica p;
  ASSERT_TRUE(p.ok());
  p.texto(L"teste.politica.texto", L"da pol\u00edtica");
  p.texto(L"teste.politica.expandir", L"%SystemRoot%\\x", REG_EXPAND_SZ);
  p.numero(L"TESTE.POLITICA.NUMERO", 42);
  p.texto(L"teste.politica.local", L"pol\u00edtica");
  p.binario(L"teste.politica.binario");
  testsupport::writeFile(path("local.settings"), "teste.politica.local = arquivo\n");
  setenv("TARNIS_SETTINGS_FILE", path("local.settings").c_str(), 1);
  deploy::reload();
  struct Caso {
    const char* nome;
    const char* esperado;
  } casos[] = {
      {"teste.politica.texto", "da pol\xC3\xADtica"},
      {"teste.politica.expandir", "%SystemRoot%\\x"},  // not expanded
      {"teste.politica.numero", "42"},
      {"teste.politica.local", "arquivo"},  // the file beside the program wins
      {"teste.politica.binario", ""},       // not a text or a number: skipped
  };
  for (const auto& c : casos) EXPECT_EQ(deploy::setting(c.nome), c.esperado) << c.nome;
  setenv("TARNIS_SETTING_TESTE_POLITICA_TEXTO", "ambiente", 1);
  EXPECT_EQ(deploy::setting("teste.politica.texto"), "ambiente");
}

// With common.folder.group the grant names the group (here Administrators, which every
// Windows has) and a group the machine does not know gives no rights at all. Wine keeps
// no access lists of its own (it maps them to the Unix mode bits), so the list the grant
// writes is not read back here.
TEST_F(PolicyTest, TheCommonFolderGroupMustBeAGroupOfTheMachine) {
  const std::string dir = path("comum");
  ASSERT_TRUE(platform::createDirectories(dir));
  testsupport::writeFile(path("comum/tn.json"), "{}");
  setenv("TARNIS_SETTING_COMMON_FOLDER_GROUP", "Administrators", 1);
  ASSERT_TRUE(lws::grupoPastaComumExiste());
  std::string erro;
  EXPECT_TRUE(lws::trySetPermissaoCompletaDir(dir, &erro)) << erro;
  EXPECT_TRUE(lws::trySetPermissaoCompletaArq(path("comum/tn.json"), &erro)) << erro;
  EXPECT_EQ(lws::motivoSemDireitoPastaComum(dir), "");  // the administrator

  setenv("TARNIS_SETTING_COMMON_FOLDER_GROUP", "grupo-que-nao-existe", 1);
  EXPECT_FALSE(lws::grupoPastaComumExiste());
  EXPECT_FALSE(lws::trySetPermissaoCompletaDir(dir, &erro));
  EXPECT_NE(erro.find("não existe"), std::string::npos) << erro;
}

}  // namespace
