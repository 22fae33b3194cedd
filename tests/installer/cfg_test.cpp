// The installer window TtnCfg on the control model, headless: layout, server table,
// grid marks and drawing, busy/cancel/exception handling, status line, first showing.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "app/tn.util.h"
#include "installer/tn.Cfg.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "ui/dialogs.h"
#include "util/qon.lib.Sistema.h"

namespace {

// The window with its searching and installing replaced by the test's own steps.
class CfgDeTeste : public TtnCfg {
 public:
  std::function<void()> busca;
  std::function<void()> instala;
  int inicializacoes = 0;
  int buscas = 0;
  int instalacoes = 0;
  std::string hostBuscado;
  int portaBuscada = -1;

  void inicializa() override { ++inicializacoes; }
  bool procuraServidor(const std::string& pstrHost, int pintPorta) override {
    ++buscas;
    hostBuscado = pstrHost;
    portaBuscada = pintPorta;
    if (busca) busca();
    return false;
  }
  void instalaSelecionados() override {
    ++instalacoes;
    if (instala) instala();
  }
};

class Cfg : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    ui::Application::instance().reset();
    caixas = std::make_shared<ui::ScriptedDialogs>();
    anteriores = ui::setDialogs(caixas);
    qlSis::setParametros({"-l"});  // the debug log, so the tests can read its lines
  }
  void TearDown() override {
    ui::setDialogs(anteriores);
    qlSis::setParametros({});
    ui::Application::instance().reset();
    platform::removeFile(platform::changeFileExt(getExeInstalador(), ".log"));
    SandboxTest::TearDown();
  }
  static std::string log() {
    return testsupport::readFile(platform::changeFileExt(getExeInstalador(), ".log"));
  }
  static std::vector<std::string> textosDs(TtnCfg& f) {
    std::vector<std::string> r;
    for (int i = 0; i < f.dbgServ.rowCount(); ++i)
      r.push_back(f.dbgServ.paintCell(i, 1, false).text);
    return r;
  }
  static ui::CellPaint::Check marca(TtnCfg& f, int linha) {
    return f.dbgServ.paintCell(linha, 0, false).check;
  }

  std::shared_ptr<ui::ScriptedDialogs> caixas;
  std::shared_ptr<ui::Dialogs> anteriores;
};

// The window as created, before any search: its title names the running program's
// version, it is the application's main window with the host field focused, only the
// port field refuses letters, the install button ignores a click, and every control
// lies inside the window with the status line at its bottom.
TEST_F(Cfg, TheWindowAtCreationTakesTypingAndIgnoresInstall) {
  CfgDeTeste f;
  // The test program carries version 3.1.0.12.
  EXPECT_EQ(f.caption(), "Vorkel Vuzuzezo | Instalador -  Estação | 3.1.0.12");
  EXPECT_EQ(ui::Application::instance().mainForm(), &f);
  EXPECT_EQ(f.activeControl(), &f.edtServidor);
  struct Campo {
    ui::LabeledEdit* e;
    bool soDigitos;
  } campos[] = {{&f.edtServidor, false},
                {&f.edtNomeServidor, false},
                {&f.edtIdServidor, false},
                {&f.edtPorta, true}};
  for (const auto& c : campos) {
    SCOPED_TRACE(c.e->labelCaption());
    EXPECT_EQ(c.e->typeText("loja-1"), !c.soDigitos);
    EXPECT_EQ(c.e->text(), c.soDigitos ? "" : "loja-1");
    c.e->setText("");
    EXPECT_TRUE(c.e->typeText("211"));
    EXPECT_EQ(c.e->text(), "211");
  }
  f.btnConectar.click();
  EXPECT_EQ(f.instalacoes, 0) << "nothing to install yet";
  EXPECT_EQ(f.pnlStatus.caption(), " Procurando servidor...");
  EXPECT_FALSE(f.prbDown.visible());
  for (ui::Control* c : f.children()) {
    const ui::Rect& b = c->bounds();
    EXPECT_TRUE(b.left >= 0 && b.top >= 0 && b.left + b.width <= f.clientWidth() &&
                b.top + b.height <= f.clientHeight())
        << c->name();
  }
  EXPECT_EQ(f.pnlStatus.bounds().top + f.pnlStatus.bounds().height, f.clientHeight());
  EXPECT_FALSE(f.inicializado());
  EXPECT_FALSE(f.instalando());
  EXPECT_FALSE(f.cancelando());
}

// The server table keeps its rows in id order whatever the order they came in, with
// each text cut to the room its field has: the name to 100 characters, the row's
// text ("id - name") to 200, the host to 1000, and only whole addresses that fit 100.
TEST_F(Cfg, TheServerTableOrdersRowsByIdAndCutsTextsToTheirFields) {
  CfgDeTeste f;
  const std::string nome(150, 'n'), host(1200, 'h');
  TaryDinStr ips;
  for (int i = 10; i < 30; ++i) ips.push_back("10.0.0." + std::to_string(i));  // 9 characters each
  std::string dezIps;
  for (int i = 0; i < 10; ++i) dezIps += (i ? ";" : "") + ips[i];  // 99 characters
  f.insereServidorLista(30, "Filial", 1, 3571, 3570, 2, {"10.0.0.30"}, "filial");
  f.insereServidorLista(5, nome, 0, 3561, 3560, 1, ips, host);
  f.insereServidorLista(12, std::string(300, 'x'), 0, 3581, 3580, 2, {}, "deposito");
  f.insereServidorLista(0, "sem id", 0, 1, 1, 1, {}, "nada");  // no row without an id
  ASSERT_EQ(f.cds.recordCount(), 3);
  std::vector<std::int64_t> ids;
  for (f.cds.first(); !f.cds.eof(); f.cds.next())
    ids.push_back(f.cds.fieldByName("id").asInteger());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{5, 12, 30}));

  f.cds.first();
  EXPECT_EQ(f.cds.fieldByName("nm").asString(), nome.substr(0, 100));
  EXPECT_EQ(f.cds.fieldByName("ds").asString(), "5 - " + nome);
  EXPECT_EQ(f.cds.fieldByName("host").asString(), host.substr(0, 1000));
  EXPECT_EQ(f.cds.fieldByName("ips").asString(), dezIps);
  EXPECT_EQ(f.cds.fieldByName("kelmTCP").asInteger(), 3560);
  EXPECT_EQ(f.cds.fieldByName("kelmTCPc").asInteger(), 3561);
  EXPECT_EQ(f.cds.fieldByName("fl").asInteger(), 1);
  EXPECT_EQ(f.cds.fieldByName("flJSON").asInteger(), 0);
  f.cds.next();
  EXPECT_EQ(f.cds.fieldByName("ds").asString(), ("12 - " + std::string(300, 'x')).substr(0, 200));
  f.cds.next();
  EXPECT_EQ(f.cds.fieldByName("flJSON").asInteger(), 1);
  // The grid shows them in that order.
  EXPECT_EQ(textosDs(f),
            (std::vector<std::string>{
                "5 - " + nome, ("12 - " + std::string(300, 'x')).substr(0, 200), "30 - Filial"}));
}

TEST_F(Cfg, ContractNumbersAtTheStartOfTheLogonName) {
  struct Caso {
    const char* nome;
    std::vector<int> contratos;
  } casos[] = {{"1234-caixa", {1234}}, {"1234-5678-caixa", {1234, 5678}},
               {"1234", {}},           {"caixa-1234", {}},
               {"0-caixa", {}},        {"-12-caixa", {}},
               {"12--caixa", {12}},    {"12-x3-4-caixa", {12}},
               {"+5-caixa", {}},       {"99999999999-caixa", {}}};
  for (const auto& c : casos) EXPECT_EQ(TtnCfg::contratosDoNome(c.nome), c.contratos) << c.nome;

  // The window works the list out at creation, from the logon name of that moment.
  setenv("TARNIS_USER_NAME", "1234-5678-caixa", 1);
  CfgDeTeste f;
  setenv("TARNIS_USER_NAME", "caixa", 1);
  EXPECT_EQ(lSisN::getUsuarioLogado(), "caixa");
  EXPECT_TRUE(f.isUsuarioContrato());
  EXPECT_TRUE(f.isContratoDoUsuario(1234));
  EXPECT_TRUE(f.isContratoDoUsuario(5678));
  EXPECT_FALSE(f.isContratoDoUsuario(9));
  CfgDeTeste g;
  setenv("TARNIS_USER_NAME", "1234-caixa", 1);
  EXPECT_FALSE(g.isUsuarioContrato());
  EXPECT_TRUE(g.isContratoDoUsuario(9));
}

TEST_F(Cfg, MarkTwoShowsEmptyAndTogglesByClickAndSpaceOnlyOnTheMarkColumn) {
  CfgDeTeste f;
  f.setVisible(true);  // shown without the first-showing work
  f.insereServidorLista(5, "Matriz", 0, 3561, 3560, 2, {"10.0.0.5"}, "10.0.0.5");
  EXPECT_EQ(marca(f, 0), ui::CellPaint::Check::Unchecked);
  EXPECT_FALSE(f.dbgServ.paintCell(0, 0, false).showText);

  f.dbgServ.clickCell(0, 0);
  EXPECT_EQ(f.cds.fieldByName("fl").asInteger(), 1);
  EXPECT_EQ(marca(f, 0), ui::CellPaint::Check::Checked);
  f.dbgServ.clickCell(0, 0);
  EXPECT_EQ(marca(f, 0), ui::CellPaint::Check::Unchecked);
  f.dbgServ.clickCell(0, 1);  // "Servidor": no change
  EXPECT_EQ(f.cds.fieldByName("fl").asInteger(), 2);

  // Space on the "Servidor" column does nothing; on "#" it switches.
  ASSERT_EQ(f.dbgServ.selectedField(), "ds");
  f.dbgServ.keyDown(ui::key::kSpace);
  EXPECT_EQ(f.cds.fieldByName("fl").asInteger(), 2);
  f.dbgServ.setSelectedIndex(0);
  f.dbgServ.keyDown(ui::key::kSpace);
  EXPECT_EQ(f.cds.fieldByName("fl").asInteger(), 1);
  f.dbgServ.keyDown('A');
  EXPECT_EQ(f.cds.fieldByName("fl").asInteger(), 1);
  f.dbgServ.keyDown(ui::key::kSpace);
  EXPECT_EQ(f.cds.fieldByName("fl").asInteger(), 2);
}

TEST_F(Cfg, NullMarkShowsEmptyAndBecomesOne) {
  CfgDeTeste f;
  f.cds.open();
  f.cds.append();
  f.cds.fieldByName("id").setInteger(4);
  f.cds.fieldByName("fl").clear();
  f.cds.post();
  EXPECT_EQ(marca(f, 0), ui::CellPaint::Check::Unchecked);
  f.alternaMarca(f.cds, "fl");
  EXPECT_EQ(f.cds.fieldByName("fl").asInteger(), 1);
  // Any mark other than 1 and 2 shows checked and becomes 1.
  f.cds.edit();
  f.cds.fieldByName("fl").setInteger(0);
  f.cds.post();
  EXPECT_EQ(marca(f, 0), ui::CellPaint::Check::Checked);
  f.alternaMarca(f.cds, "fl");
  EXPECT_EQ(f.cds.fieldByName("fl").asInteger(), 1);
  // A new row gets mark 2.
  f.cds.append();
  EXPECT_EQ(f.cds.fieldByName("fl").asInteger(), 2);
  f.cds.cancel();
  // A closed or empty table: nothing to switch, no row appears.
  f.cds.close();
  f.alternaMarca(f.cds, "fl");
  f.cds.open();
  f.alternaMarca(f.cds, "fl");
  EXPECT_EQ(f.cds.recordCount(), 0);
}

TEST_F(Cfg, RowsShowInAscendingIdOrderAndEvenRowsArePainted) {
  CfgDeTeste f;
  for (int id : {12, 3, 7})
    f.insereServidorLista(id, "S" + std::to_string(id), 0, 0, 3560, 2, {}, "h");
  EXPECT_EQ(textosDs(f), (std::vector<std::string>{"3 - S3", "7 - S7", "12 - S12"}));
  const ui::Color cinza{245, 245, 245};
  EXPECT_FALSE(f.dbgServ.paintCell(0, 1, false).background.has_value());
  EXPECT_EQ(f.dbgServ.paintCell(1, 1, false).background, cinza);
  EXPECT_EQ(f.dbgServ.paintCell(1, 0, false).background, cinza);
  EXPECT_FALSE(f.dbgServ.paintCell(1, 1, true).background.has_value());  // selected
  EXPECT_FALSE(f.dbgServ.paintCell(2, 1, false).background.has_value());
  EXPECT_EQ(f.dbgServ.paintCell(1, 1, false).text, "7 - S7");
}

TEST_F(Cfg, InsertedRowsCarryEveryFieldAndIdZeroOnlyLogs) {
  CfgDeTeste f;
  f.insereServidorLista(0, "Zero", 0, 3561, 3560, 1, {"1.2.3.4"}, "srv0");
  f.insereServidorLista(-3, "Menos", 0, 3561, 3570, 1, {}, "srvm");
  EXPECT_FALSE(f.cds.active());
  EXPECT_NE(
      log().find(
          "# insereServidorLista - inserindo: r.id <= 0 - kelmTCP: 3560, host: srv0, nm: Zero\n"),
      std::string::npos)
      << log();
  EXPECT_NE(log().find("r.id <= 0 - kelmTCP: 3570, host: srvm, nm: Menos"), std::string::npos);

  // Addresses join with ";" and only whole addresses that fit the field stay.
  TaryDinStr ips;
  for (int i = 0; i < 12; ++i) ips.push_back("192.168.100." + std::to_string(100 + i));
  f.insereServidorLista(9, "Loja", 1, 3561, 3560, 1, ips, "192.168.100.100");
  ASSERT_EQ(f.cds.recordCount(), 1);
  auto v = [&](const char* c) { return f.cds.fieldByName(c).asString(); };
  EXPECT_EQ(v("id"), "9");
  EXPECT_EQ(v("nm"), "Loja");
  EXPECT_EQ(v("ds"), "9 - Loja");
  EXPECT_EQ(v("host"), "192.168.100.100");
  EXPECT_EQ(v("kelmTCP"), "3560");
  EXPECT_EQ(v("kelmTCPc"), "3561");
  EXPECT_EQ(v("fl"), "1");
  EXPECT_EQ(v("flJSON"), "1");
  // Six addresses of 15 characters fit in 100; the seventh would be cut.
  EXPECT_EQ(v("ips"),
            "192.168.100.100;192.168.100.101;192.168.100.102;192.168.100.103;192.168.100.104;"
            "192.168.100.105");
  EXPECT_NE(log().find("# insereServidorLista - inserindo: 9 - Loja\n"), std::string::npos);
}

TEST_F(Cfg, ButtonSearchesWhenTheGridIsEmptyAndInstallsOtherwise) {
  CfgDeTeste f;
  f.setVisible(true);  // shown without the first-showing work
  f.edtServidor.setText("srv.local");
  f.edtPorta.setText("3560");
  f.btnConectarClick();
  EXPECT_EQ(f.buscas, 1);
  EXPECT_EQ(f.hostBuscado, "srv.local");
  EXPECT_EQ(f.portaBuscada, 3560);
  f.edtPorta.setText("35x");
  f.btnConectarClick();
  EXPECT_EQ(f.portaBuscada, 0);
  EXPECT_EQ(f.btnConectar.caption(), "&Instalar");
  EXPECT_TRUE(f.btnConectar.enabled());

  f.insereServidorLista(1, "A", 0, 0, 3560, 1, {}, "h");
  f.btnConectarClick();
  EXPECT_EQ(f.instalacoes, 1);
  EXPECT_EQ(f.buscas, 2);
  EXPECT_EQ(caixas->count(), 0u);
}

TEST_F(Cfg, BusyStateAndASecondClickWhileBusyIsIgnored) {
  CfgDeTeste f;
  f.setVisible(true);  // shown without the first-showing work
  f.busca = [&] {
    EXPECT_TRUE(f.instalando());
    EXPECT_FALSE(f.dbgServ.enabled());
    EXPECT_FALSE(f.chkInternet.enabled());
    EXPECT_FALSE(f.btnConectar.enabled());
    EXPECT_EQ(f.btnConectar.caption(), "Aguarde...");
    f.mostraStatus("Localizando o servidor, aguarde...", true, false);
    EXPECT_FALSE(f.gbxCfgmanual.enabled());
    EXPECT_FALSE(f.edtServidor.isEnabled());
    EXPECT_FALSE(f.btnConectar.enabled());  // stays off while busy
    f.btnConectarClick();                   // a click that arrives while messages are processed
  };
  f.btnConectarClick();
  EXPECT_EQ(f.buscas, 1);
  EXPECT_FALSE(f.instalando());
  EXPECT_TRUE(f.dbgServ.enabled());
  EXPECT_TRUE(f.chkInternet.enabled());
  EXPECT_TRUE(f.gbxCfgmanual.enabled());
  EXPECT_TRUE(f.btnConectar.enabled());
}

TEST_F(Cfg, CloseDuringBusyWorkKeepsTheWindowAndEndsTheApplicationWithoutABox) {
  CfgDeTeste f;
  f.setVisible(true);  // shown without the first-showing work
  f.busca = [&] {
    EXPECT_FALSE(f.close());  // the frame's close button
    EXPECT_TRUE(f.visible());
    EXPECT_TRUE(f.cancelando());
    EXPECT_FALSE(ui::Application::instance().terminated());
    f.btnFechar.click();  // and "Fecha&r"
    EXPECT_TRUE(f.visible());
    throw std::runtime_error(
        "Uma ou mais empresas não foram instaladas.");  // work stopping at its check
  };
  f.btnConectarClick();
  EXPECT_EQ(caixas->count(), 0u);
  EXPECT_TRUE(ui::Application::instance().terminated());
  EXPECT_FALSE(f.instalando());
  EXPECT_EQ(f.btnConectar.caption(), "Aguarde...");  // the application is ending: not restored
  EXPECT_EQ(f.pnlStatus.caption(), " Procurando servidor...");
}

TEST_F(Cfg, IdleCloseGoesThroughAndEndsTheApplication) {
  CfgDeTeste f;
  f.setVisible(true);  // shown without the first-showing work
  f.btnFechar.click();
  EXPECT_FALSE(f.visible());
  EXPECT_TRUE(f.cancelando());
  EXPECT_TRUE(ui::Application::instance().terminated());
}

TEST_F(Cfg, AnExceptionShowsTheBoxAndTheStatusLineAndRestoresTheButton) {
  CfgDeTeste f;
  f.setVisible(true);  // shown without the first-showing work
  f.busca = [] { throw std::runtime_error("Confira o host, a porta e o ID do servidor."); };
  f.btnConectarClick();
  auto s = caixas->shown();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].text, "Confira o host, a porta e o ID do servidor.");
  EXPECT_EQ(s[0].title, "Instalador da Estação");
  EXPECT_EQ(s[0].icon, ui::DialogIcon::Error);
  EXPECT_EQ(s[0].buttons, ui::DialogButtons::OK);
  EXPECT_EQ(f.pnlStatus.caption(), " Confira o host, a porta e o ID do servidor.");
  EXPECT_EQ(f.btnConectar.caption(), "&Instalar");
  EXPECT_TRUE(f.btnConectar.enabled());
  EXPECT_TRUE(f.gbxCfgmanual.enabled());
  EXPECT_TRUE(f.dbgServ.enabled());
  EXPECT_FALSE(ui::Application::instance().terminated());
  EXPECT_NE(log().find("# Confira o host, a porta e o ID do servidor.\n"), std::string::npos);

  f.busca = [] { throw 42; };  // not an exception object
  f.btnConectarClick();
  ASSERT_EQ(caixas->count(), 2u);
  EXPECT_EQ(caixas->shown()[1].text, "Erro desconhecido.");
}

TEST_F(Cfg, StatusLineProgressBarAndTheButtonFollowMostraStatus) {
  CfgDeTeste f;
  f.setVisible(true);  // shown without the first-showing work
  f.mostraStatus("Baixando o Quillet...", true, true);
  EXPECT_EQ(f.pnlStatus.caption(), " Baixando o Quillet...");
  EXPECT_FALSE(f.gbxCfgmanual.enabled());
  EXPECT_FALSE(f.btnConectar.enabled());
  EXPECT_TRUE(f.prbDown.visible());
  EXPECT_EQ(f.prbDown.max(), 100);
  EXPECT_EQ(f.prbDown.position(), 0);
  EXPECT_NE(log().find("# a:  Baixando o Quillet...\n"), std::string::npos);

  f.mostraStatus("Escolha o servidor", false, false);
  EXPECT_TRUE(f.gbxCfgmanual.enabled());
  EXPECT_TRUE(f.btnConectar.enabled());
  EXPECT_FALSE(f.prbDown.visible());
  f.gbxCfgmanual.setVisible(false);
  f.mostraStatus("x", false, false);
  EXPECT_FALSE(f.btnConectar.enabled());  // the manual group must be visible too
  f.gbxCfgmanual.setVisible(true);

  // From another thread the change is handed to the main thread.
  std::thread([&] { f.mostraStatus("da thread", true, false); }).join();
  EXPECT_EQ(f.pnlStatus.caption(), " x");
  ui::processMessages();
  EXPECT_EQ(f.pnlStatus.caption(), " da thread");
  EXPECT_FALSE(f.gbxCfgmanual.enabled());
  EXPECT_NE(log().find("# t:  da thread\n"), std::string::npos);
}

TEST_F(Cfg, FirstShowingWritesTheLibrariesAndRunsInicializaOnceHalfASecondLater) {
  const std::string dir = platform::extractFilePath(getExeInstalador());
  const char* const nomes[] = {"7z221_32.dll", "7z221_64.dll", "7za.dll"};
  for (const char* n : nomes) platform::removeFile(dir + n);
  {
    CfgDeTeste f;
    const auto t0 = std::chrono::steady_clock::now();
    f.show();
    EXPECT_TRUE(f.inicializado());
    // The libraries are written beside the first frame, on a thread of their own; they
    // are all there when the delayed step runs.
    while (f.inicializacoes == 0 &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) {
      ui::processMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(f.inicializacoes, 1);
    for (const char* n : nomes) EXPECT_TRUE(platform::fileExists(dir + n)) << n;
    EXPECT_NE(log().find("# extraiDLLs\n"), std::string::npos);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(450));
    // Showing again does not repeat the first-showing work.
    f.setVisible(false);
    f.show();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ui::processMessages();
    EXPECT_EQ(f.inicializacoes, 1);
  }
  for (const char* n : nomes) EXPECT_FALSE(platform::fileExists(dir + n)) << n;
  EXPECT_NE(log().find("# FormDestroy - delete dlls\n"), std::string::npos);
}

TEST_F(Cfg, AWindowGoneBeforeTheDelayedStepIsLeftAlone) {
  {
    CfgDeTeste f;
    f.show();
  }
  // The delayed step of the destroyed window arrives now and must do nothing.
  EXPECT_TRUE(testsupport::waitUntil([] { return platform::MainThread::pendingCount() >= 1; }))
      << "it did arrive";
  ui::processMessages();
  EXPECT_EQ(platform::MainThread::pendingCount(), 0u);
  EXPECT_EQ(log().find("inicializaIni"), std::string::npos) << log();
  EXPECT_EQ(caixas->count(), 0u);
  EXPECT_FALSE(ui::Application::instance().terminated());
}

TEST_F(Cfg, TheApplicationTerminatingBeforeTheDelayedStepSkipsIt) {
  CfgDeTeste f;
  f.show();
  ui::Application::instance().terminate();
  ASSERT_TRUE(testsupport::waitUntil([] { return platform::MainThread::pendingCount() >= 1; }));
  ui::processMessages();
  EXPECT_EQ(f.inicializacoes, 0);
}

}  // namespace
