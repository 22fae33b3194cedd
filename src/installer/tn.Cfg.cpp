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

// A decimal number of at most nine digits, nothing else; false otherwise.
bool leInteiro(const std::string& s, int& n) {
  if (s.empty() || s.size() > 9) return false;
  n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return true;
}

// The port typed in the window: a whole number, else 0.
int portaDoTexto(const std::string& s) {
  int n = 0;
  return leInteiro(s, n) ? n : 0;
}

// The addresses joined with ";", keeping only whole addresses that fit the field.
std::string juntaIps(const TaryDinStr& pary, std::size_t max) {
  std::string r;
  for (const auto& ip : pary) {
    std::size_t novo = r.size() + (r.empty() ? 0 : 1) + ip.size();
    if (novo > max) break;
    if (!r.empty()) r += ";";
    r += ip;
  }
  return r;
}

// The three 7-Zip libraries that live beside the executable while the window is open,
// in the order they are written.
struct TrecDll7z {
  int tipo;
  const char* arquivo;
};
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
      prbDown("prbDown", &pnlStatus),
      cds("cds"),
      FaryFontes(installer::fontesDescoberta()),
      FpntVivo(std::make_shared<bool>(true)) {
  montaTabela();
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
  // The table goes before the grid (member order): unbind them first.
  dbgServ.setDataSource(nullptr);
  cds.close();
}

void TtnCfg::montaTabela() {
  using ui::FieldType;
  cds.addField("id", FieldType::Integer);
  cds.addField("nm", FieldType::String, 100);
  cds.addField("ds", FieldType::String, 200);
  cds.addField("host", FieldType::String, 1000);
  cds.addField("ips", FieldType::String, 100);
  cds.addField("kelmTCP", FieldType::Integer);
  cds.addField("kelmTCPc", FieldType::Integer);
  cds.addField("fl", FieldType::Integer);
  cds.addField("flJSON", FieldType::Integer);
  cds.addIndex("idxId", {"id"});
  cds.setIndexName("idxId");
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
  FbolCancelando = true;
  CanClose = !FbolInstalando;
}

void TtnCfg::btnFecharClick() { close(); }

void TtnCfg::btnConectarClick() {
  if (FbolInstalando) return;
  esperaDLLs();
  FbolInstalando = true;
  dbgServ.setEnabled(false);
  chkInternet.setEnabled(false);
  btnConectar.setEnabled(false);
  btnConectar.setCaption(kBtnAguarde);

  FfalhaClasse = Falha::Nenhuma;
  FstrCausa.clear();
  auto trataErro = [this](const std::string& pstrMsg) {
    if (FbolCancelando) return;
    try {
      logInstalador(pstrMsg);
      ui::dialogs().messageBox(pstrMsg, kTituloErro, ui::DialogIcon::Error, ui::DialogButtons::OK);
      mostraStatus(pstrMsg, false, false);
    } catch (...) {
      // Showing the error must not keep the window busy.
    }
  };
  try {
    if (cds.active() && cds.recordCount() > 0)
      instalaSelecionados();
    else
      procuraServidor(edtServidor.text(), portaDoTexto(edtPorta.text()));
  } catch (const std::exception& e) {
    trataErro(e.what());
  } catch (...) {
    trataErro("Erro desconhecido.");
  }

  FbolInstalando = false;
  dbgServ.setEnabled(true);
  chkInternet.setEnabled(true);
  if (FbolCancelando) {
    ui::Application::instance().terminate();
  } else {
    gbxCfgmanual.setEnabled(true);
    btnConectar.setEnabled(true);
    btnConectar.setCaption(kBtnInstalar);
  }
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
    args.paint.showText = false;
    args.paint.text.clear();
    const bool marcado = !ui::isNull(args.value) && ui::valueInt(args.value) != 2;
    args.paint.check = marcado ? ui::CellPaint::Check::Checked : ui::CellPaint::Check::Unchecked;
  }
}

void TtnCfg::cdsNewRecord(ui::MemTable& DataSet) { DataSet.fieldByName("fl").setInteger(2); }

// ---------------------------------------------------------------- operations

void TtnCfg::mostraStatus(const std::string& pstrMsg, bool pbolOcupado, bool pbolProgresso) {
  if (!platform::MainThread::isMainThread()) {
    // Controls and the debug log belong to the main thread: the change goes there.
    std::weak_ptr<bool> vivo = FpntVivo;
    platform::MainThread::post([this, vivo, pstrMsg, pbolOcupado, pbolProgresso] {
      if (vivo.expired()) return;
      pnlStatus.setCaption(" " + pstrMsg);
      gbxCfgmanual.setEnabled(!pbolOcupado);
      btnConectar.setEnabled(!FbolInstalando && gbxCfgmanual.enabled() && gbxCfgmanual.visible());
      prbDown.setVisible(pbolProgresso);
      if (pbolProgresso) {
        prbDown.setMax(100);
        prbDown.setPosition(0);
      }
      logInstalador("t: " + pnlStatus.caption());
    });
    return;
  }
  pnlStatus.setCaption(" " + pstrMsg);
  gbxCfgmanual.setEnabled(!pbolOcupado);
  btnConectar.setEnabled(!FbolInstalando && gbxCfgmanual.enabled() && gbxCfgmanual.visible());
  prbDown.setVisible(pbolProgresso);
  if (pbolProgresso) {
    prbDown.setMax(100);
    prbDown.setPosition(0);
  }
  logInstalador("a: " + pnlStatus.caption());
  ui::processMessages();
}

void TtnCfg::insereServidorLista(int pintId, const std::string& pstrNm, int pintFlJSON,
                                 int pintKelmTCPc, int pintKelmTCP, int pintFl,
                                 const TaryDinStr& paryIps, const std::string& pstrHost) {
  if (pintId <= 0) {
    logInstalador("insereServidorLista - inserindo: r.id <= 0 - kelmTCP: " +
                  std::to_string(pintKelmTCP) + ", host: " + pstrHost + ", nm: " + pstrNm);
    return;
  }
  if (!cds.active()) cds.open();
  cds.append();
  cds.fieldByName("id").setInteger(pintId);
  cds.fieldByName("nm").setString(pstrNm);
  cds.fieldByName("ds").setString(std::to_string(pintId) + " - " + pstrNm);
  cds.fieldByName("host").setString(pstrHost);
  cds.fieldByName("ips").setString(
      juntaIps(paryIps, static_cast<std::size_t>(cds.fieldByName("ips").size())));
  cds.fieldByName("kelmTCP").setInteger(pintKelmTCP);
  cds.fieldByName("kelmTCPc").setInteger(pintKelmTCPc);
  cds.fieldByName("fl").setInteger(pintFl);
  cds.fieldByName("flJSON").setInteger(pintFlJSON);
  logInstalador("insereServidorLista - inserindo: " + cds.fieldByName("ds").asString());
  cds.post();
}

void TtnCfg::alternaMarca(ui::MemTable& pcds, const std::string& pstrCampo) {
  // A closed or empty table has no row to switch (editing it would add one).
  if (!pcds.active() || (pcds.state() == ui::MemTable::State::Browse && pcds.recordCount() == 0))
    return;
  if (pcds.state() != ui::MemTable::State::Edit && pcds.state() != ui::MemTable::State::Insert)
    pcds.edit();
  ui::Field& f = pcds.fieldByName(pstrCampo);
  f.setInteger(!f.isNull() && f.asInteger() == 1 ? 2 : 1);
  pcds.post();
}

void TtnCfg::registraFalha(Falha pfalha, const std::string& pstrCausa, bool pbolSubstitui) {
  if (FfalhaClasse != Falha::Nenhuma && !pbolSubstitui) return;
  FfalhaClasse = pfalha;
  FstrCausa = pstrCausa;
  logInstalador("causa: " + pstrCausa);
}

bool TtnCfg::modoManual() { return qlSis::isSwitch("m"); }
bool TtnCfg::semUDP() { return qlSis::isSwitch("nudp"); }
bool TtnCfg::forcaInstalar() { return qlSis::isSwitch("f"); }

// ---------------------------------------------------------------- contract user

std::vector<int> TtnCfg::contratosDoNome(const std::string& pstrNome) {
  std::vector<int> r;
  std::string s = pstrNome;
  for (;;) {
    const auto p = s.find('-');
    if (p == std::string::npos || p == 0) break;
    int n = 0;
    if (!leInteiro(s.substr(0, p), n) || n <= 0) break;
    r.push_back(n);
    s = s.substr(p + 1);
  }
  return r;
}

bool TtnCfg::isUsuarioContrato() {
  if (FbytContratoUsario == 0) {
    FaryNroContrato = contratosDoNome(lSisN::getUsuarioLogado());
    FbytContratoUsario = FaryNroContrato.empty() ? 2 : 1;
  }
  return FbytContratoUsario == 1;
}

bool TtnCfg::isContratoDoUsuario(int pintContrato) {
  if (!isUsuarioContrato()) return true;
  for (int n : FaryNroContrato)
    if (n == pintContrato) return true;
  return false;
}

// ---------------------------------------------------------------- discovery and installation
// Searching lives in tn.Cfg.Procura.cpp, installing in tn.Cfg.Instala.cpp.
