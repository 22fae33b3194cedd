#include "installer/tn.Cfg.h"

#include <cctype>
#include <exception>
#include <string>

#include "installer/tn.Cfg.Fontes.h"
#include "platform/platform.h"
#include "ui/dialogs.h"
#include "util/lib.Thread.h"
#include "util/lib.dll.h"
#include "util/lib.estacao.h"
#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.Sistema.h"
#include "util/text.h"

namespace {

// The whole number in a field (blanks around it ignored), else 0.
int numeroDoCampo(const std::string& s) {
  const std::string t = text::trim(s, text::kControlsAndSpace);
  std::size_t i = 0;
  bool negativo = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negativo = t[i++] == '-';
  if (i >= t.size()) return 0;
  long long n = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return 0;
    n = n * 10 + (t[i] - '0');
    if (n > 2147483648LL) return 0;
  }
  if (negativo) n = -n;
  if (n > 2147483647LL) return 0;
  return static_cast<int>(n);
}

// The three 7-Zip libraries that live beside the executable while the window is open,
// in the order they are written.
struct TrecDll7z {
  int tipo;
  const char* arquivo;
};
// Both extraiDLLs and FormDestroy walk this list, so a library added here is unpacked and removed
// again.
constexpr TrecDll7z kDlls7z[] = {{lDll::kDll7z221_32, "7z221_32.dll"},
                                 {lDll::kDll7z221_64, "7z221_64.dll"},
                                 {lDll::kDll7z, "7za.dll"}};

std::string dirExe() { return platform::extractFilePath(getExeInstalador()); }

}  // namespace

// ---------------------------------------------------------------- construction

TtnCfg::TtnCfg()
    : ui::Form("tnCfg"),
      gbxCfgmanual("gbxCfgmanual", this),
      edtServidor("edtServidor", &gbxCfgmanual),
      edtNomeServidor("edtNomeServidor", &gbxCfgmanual),
      edtIdServidor("edtIdServidor", &gbxCfgmanual),
      edtPorta("edtPorta", &gbxCfgmanual),
      chkAddServidor("chkAddServidor", &gbxCfgmanual),
      gbxServidor("gbxServidor", this),
      dbgServ("dbgServ", &gbxServidor),
      chkAllUser("chkAllUser", this),
      chkInternet("chkInternet", this),
      btnConectar("btnConectar", this),
      btnFechar("btnFechar", this),
      pnlStatus("pnlStatus", this),
      prbDown("prbDown", &pnlStatus) {
  // The fields are the service's inputs; what it reports shows in the controls.
  edtServidor.onChange = [this] { edtServidorChange(); };
  edtPorta.onChange = [this] { edtPortaChange(); };
  edtIdServidor.onChange = [this] { edtIdServidorChange(); };
  edtNomeServidor.onChange = [this] { edtNomeServidorChange(); };
  chkAddServidor.onChange = [this] { chkAddServidorChange(); };
  chkAllUser.onChange = [this] { chkAllUserChange(); };
  chkInternet.onChange = [this] { chkInternetChange(); };
  installer::Retornos& r = retornos();
  r.status = [this](const std::string& m, bool o, bool p, bool) { mostraStatusJanela(m, o, p); };
  r.progresso = [this](int p) {
    if (p != prbDown.position()) prbDown.setPosition(p);
  };
  r.procurando = [this](const std::string& b) { mostraProcura(b); };
  r.entrada = [this](const installer::Entrada& e) { mostraEntrada(e); };
  r.escolha = [this](int n) { mostraEscolha(n); };
  r.ocupado = [this](bool o) { mostraOcupado(o); };
  montaLayout();

  onCreate = [this] { FormCreate(); };
  onShow = [this] { FormShow(); };
  onDestroy = [this] { FormDestroy(); };
  btnConectar.onClick = [this] { btnConectarClick(); };
  btnFechar.onClick = [this] { btnFecharClick(); };
  dbgServ.onCellClick = [this](ui::Grid&, const ui::GridColumn& c) { dbgServCellClick(c); };
  dbgServ.onKeyDown = [this](ui::Grid&, int& k) { dbgServKeyDown(k); };
  dbgServ.onDrawColumnCell = [this](ui::Grid&, ui::DrawCellArgs& a) { dbgServDrawColumnCell(a); };
  dbgServ.onColEnter = [this](ui::Grid&) { dbgServColEnter(); };
  dbgServ.onColExit = [this](ui::Grid&) { dbgServColExit(); };
  cds.onNewRecord = [this](ui::MemTable& t) { cdsNewRecord(t); };

  auto& app = ui::Application::instance();
  if (!app.mainForm()) app.setMainForm(this);
  // logInstalador's box goes through the window's dialogs.
  setMensagemLogInstalador([](const std::string& pstrMsg) {
    ui::dialogs().messageBox(pstrMsg, ui::Application::instance().title(), ui::DialogIcon::None,
                             ui::DialogButtons::OK);
  });

  create();
}

TtnCfg::~TtnCfg() {
  FpntVivo.reset();
  destroy();
  esperaDLLs();
  dbgServ.setDataSource(nullptr);
}

void TtnCfg::montaLayout() {
  setCaption(kCaption);
  setClientSize(542, 430);
  setBorderStyle(BorderStyle::Single);
  setOnlyCloseButton(true);
  setPosition(Position::ScreenCenter);
  setFont(ui::Font{"Tahoma", 8, false});

  // Manual entry: labels sit above their edits.
  gbxCfgmanual.setBounds(8, 4, 526, 124);
  edtServidor.setBounds(12, 32, 384, 21);
  edtServidor.setLabelCaption("Host ou IP");
  edtPorta.setBounds(408, 32, 106, 21);
  edtPorta.setLabelCaption("Porta");
  edtPorta.setNumbersOnly(true);
  edtNomeServidor.setBounds(12, 76, 384, 21);
  edtNomeServidor.setLabelCaption("Nome do servidor");
  edtIdServidor.setBounds(408, 76, 106, 21);
  edtIdServidor.setLabelCaption("Id do servidor");
  chkAddServidor.setBounds(12, 102, 500, 17);
  chkAddServidor.setCaption("Adicioanar o servidor a lista de servidores do usuário");
  // This box also decides whether insereRegDoJSON adds the servers installed before.
  chkAddServidor.setChecked(true);

  gbxServidor.setBounds(8, 134, 526, 206);
  gbxServidor.setCaption(" Servidores ");
  gbxServidor.setFont(ui::Font{"Tahoma", 10, true});
  dbgServ.setBounds(8, 26, 510, 172);
  dbgServ.setFont(ui::Font{"Tahoma", 8, false});
  dbgServ.addColumn(ui::GridColumn{"fl", "#", 30, ui::Alignment::Center});
  dbgServ.addColumn(ui::GridColumn{"ds", "Servidor", 437, ui::Alignment::Left});
  dbgServ.options() =
      ui::GridOptions{};  // whole rows, no editing, resize, tabs, cancel on exit, title clicks
  dbgServ.setDataSource(&cds);

  chkAllUser.setBounds(12, 350, 330, 17);
  chkAllUser.setCaption("Criar atalho para todos os usuários");
  chkInternet.setBounds(12, 372, 330, 17);
  chkInternet.setCaption("Conexão via Internet");

  btnConectar.setBounds(366, 356, 80, 27);
  btnConectar.setCaption(kBtnInstalar);
  btnConectar.setEnabled(false);
  btnFechar.setBounds(454, 356, 80, 27);
  btnFechar.setCaption("Fecha&r");

  pnlStatus.setBounds(0, 406, 542, 24);
  pnlStatus.setAlignment(ui::Alignment::Left);
  pnlStatus.setCaption(" Procurando servidor...");
  prbDown.setBounds(372, 4, 164, 16);
  prbDown.setVisible(false);

  setActiveControl(&edtServidor);
}

// ---------------------------------------------------------------- events

void TtnCfg::FormCreate() {
  setCaption(std::string("Vorkel Vuzuzezo ") + kCaption + " | " +
             qlArq::getFileVersion(getExeInstalador()));
  // Must be 0 for the call below to read the login name anew and refill the list just cleared.
  FbytContratoUsario = 0;
  FaryNroContrato.clear();
  isUsuarioContrato();
  FbolInicializado = false;
  FbytIsLocal = 0;
  onCloseQuery = [this](bool& c) { fechaConsulta(c); };
}

void TtnCfg::FormShow() {
  if (FbolInicializado) return;
  // 8 MB of libraries: written beside the first frame, not before it.
  try {
    FthrDLLs = std::thread([this] { extraiDLLs(); });
  } catch (const std::exception&) {
    extraiDLLs();  // no thread: as before, on this one
  }
  FbolInicializado = true;
  // The window may be gone before the delayed step runs.
  std::weak_ptr<bool> vivo = FpntVivo;
  TlThread::waitRun(500, [this, vivo] {
    if (vivo.expired()) return;
    esperaDLLs();
    if (!ui::Application::instance().terminated()) inicializa();
  });
}

void TtnCfg::esperaDLLs() {
  if (FthrDLLs.joinable()) FthrDLLs.join();
}

void TtnCfg::extraiDLLs() {
  logInstalador("extraiDLLs");
  const std::string dir = dirExe();
  for (const auto& d : kDlls7z) lDll::extraiDll(d.tipo, dir);
}

void TtnCfg::FormDestroy() {
  esperaDLLs();
  logInstalador("FormDestroy - delete dlls");
  const std::string dir = dirExe();
  for (const auto& d : kDlls7z) {
    const std::string arq = platform::joinPath(dir, d.arquivo);
    if (platform::fileExists(arq)) platform::removeFile(arq);
  }
}

void TtnCfg::fechaConsulta(bool& CanClose) {
  pedeCancelamento();
  CanClose = !instalando();
}

void TtnCfg::btnFecharClick() { close(); }

void TtnCfg::btnConectarClick() {
  if (instalando()) return;
  esperaDLLs();
  executaPedido();
}

void TtnCfg::edtServidorChange() {
  if (!FbolMostrandoEntrada) entrada().host = edtServidor.text();
}
void TtnCfg::edtPortaChange() {
  if (!FbolMostrandoEntrada) entrada().porta = numeroDoCampo(edtPorta.text());
}
void TtnCfg::edtIdServidorChange() {
  if (!FbolMostrandoEntrada) entrada().id = numeroDoCampo(edtIdServidor.text());
}
void TtnCfg::edtNomeServidorChange() {
  if (!FbolMostrandoEntrada) entrada().nome = edtNomeServidor.text();
}
void TtnCfg::chkAddServidorChange() {
  if (!FbolMostrandoEntrada) entrada().adicionaServidor = chkAddServidor.checked();
}
void TtnCfg::chkAllUserChange() {
  if (!FbolMostrandoEntrada) entrada().todosUsuarios = chkAllUser.checked();
}
void TtnCfg::chkInternetChange() {
  if (!FbolMostrandoEntrada) entrada().internet = chkInternet.checked();
}

void TtnCfg::dbgServCellClick(const ui::GridColumn& Column) {
  if (text::iequals(Column.fieldName, "fl")) alternaMarca(cds, "fl");
}

void TtnCfg::dbgServKeyDown(int& Key) {
  if (Key == ui::key::kSpace && text::iequals(dbgServ.selectedField(), "fl"))
    alternaMarca(cds, "fl");
}

void TtnCfg::dbgServDrawColumnCell(ui::DrawCellArgs& args) {
  if (args.recNo % 2 == 0 && !args.selected) args.paint.background = ui::Color{245, 245, 245};
  if (args.col && text::iequals(args.col->fieldName, "fl")) {
    // The cell holds 1 or 2; the number is hidden and a check box drawn instead. Null counts as
    // unchecked.
    args.paint.showText = false;
    args.paint.text.clear();
    const bool marcado = !ui::isNull(args.value) && ui::valueInt(args.value) != 2;
    args.paint.check = marcado ? ui::CellPaint::Check::Checked : ui::CellPaint::Check::Unchecked;
  }
}

// Rows start unmarked; insereServidorLista then overwrites this with its own pintFl.
void TtnCfg::cdsNewRecord(ui::MemTable& DataSet) { DataSet.fieldByName("fl").setInteger(2); }

// ---------------------------------------------------------------- what the service reports

void TtnCfg::mostraEntrada(const installer::Entrada& e) {
  FbolMostrandoEntrada = true;
  if (edtServidor.text() != e.host) edtServidor.setText(e.host);
  if (numeroDoCampo(edtPorta.text()) != e.porta) edtPorta.setText(std::to_string(e.porta));
  if (numeroDoCampo(edtIdServidor.text()) != e.id) edtIdServidor.setText(std::to_string(e.id));
  if (edtNomeServidor.text() != e.nome) edtNomeServidor.setText(e.nome);
  chkAddServidor.setChecked(e.adicionaServidor);
  chkAllUser.setChecked(e.todosUsuarios);
  chkInternet.setChecked(e.internet);
  FbolMostrandoEntrada = false;
}

void TtnCfg::mostraStatusJanela(const std::string& pstrMsg, bool pbolOcupado, bool pbolProgresso) {
  pnlStatus.setCaption(" " + pstrMsg);
  gbxCfgmanual.setEnabled(!pbolOcupado);
  btnConectar.setEnabled(!instalando() && gbxCfgmanual.enabled() && gbxCfgmanual.visible());
  prbDown.setVisible(pbolProgresso);
  if (pbolProgresso) {
    prbDown.setMax(100);
    prbDown.setPosition(0);
  }
}

void TtnCfg::mostraOcupado(bool pbolOcupado) {
  dbgServ.setEnabled(!pbolOcupado);
  chkInternet.setEnabled(!pbolOcupado);
  if (pbolOcupado) {
    btnConectar.setEnabled(false);
    btnConectar.setCaption(kBtnAguarde);
  } else if (!cancelando()) {
    gbxCfgmanual.setEnabled(true);
    btnConectar.setEnabled(true);
    btnConectar.setCaption(kBtnInstalar);
  }
}

// While a search of several seconds runs, the progress bar moves as a busy indicator
// (no end known) and the servers' group says what is searched; both go back after.
void TtnCfg::mostraProcura(const std::string& pstrBusca) {
  if (!pstrBusca.empty()) {
    FstrLegendaServidores = gbxServidor.caption();
    FstrBusca = pstrBusca;
    gbxServidor.setCaption(pstrBusca);
    prbDown.setMax(0);
    prbDown.setVisible(true);
    ui::processMessages();
    return;
  }
  prbDown.setVisible(false);
  prbDown.setMax(100);
  if (gbxServidor.caption() == FstrBusca) gbxServidor.setCaption(FstrLegendaServidores);
}

void TtnCfg::mostraEscolha(int pintQuantidade) {
  gbxServidor.setCaption(" Servidores [ " + std::to_string(pintQuantidade) + " ] ");
  if (pintQuantidade < 13) dbgServ.setVerticalScrollBar(false);
  btnConectar.setEnabled(true);
}

// ---------------------------------------------------------------- operations

void TtnCfg::alternaMarca(ui::MemTable& pcds, const std::string& pstrCampo) {
  // A closed or empty table has no row to switch (editing it would add one).
  if (!pcds.active() || (pcds.state() == ui::MemTable::State::Browse && pcds.recordCount() == 0))
    return;
  // A record already being edited or inserted is reused, so that its pending values are posted
  // together with the mark.
  if (pcds.state() != ui::MemTable::State::Edit && pcds.state() != ui::MemTable::State::Insert)
    pcds.edit();
  ui::Field& f = pcds.fieldByName(pstrCampo);
  // 1 becomes 2; 2 and null become 1.
  f.setInteger(!f.isNull() && f.asInteger() == 1 ? 2 : 1);
  pcds.post();
}
