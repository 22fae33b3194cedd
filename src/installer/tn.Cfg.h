#pragma once
// TtnCfg: the installer's one window. It holds the fields for a server typed by hand,
// the grid of servers found (table `cds`), the options, the search/install button, the
// close button and the status line, plus the state that discovery and installation
// share (busy and cancel flags, the servers to record, the folder being installed).
//
// The window is a ui::Form of the control model: it runs headless in tests and is
// rendered by the Qt view (src/ui/qt) in the program. Everything here runs on the main
// thread except where a comment says otherwise.
//
// Errors of searching and installing are exceptions (std::exception) whose message is
// the text for the user; btnConectarClick catches them.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "installer/tn.ArqUsuario.h"
#include "ui/controls.h"
#include "ui/grid.h"
#include "ui/memtable.h"

// Installation
#include <chrono>
#include <functional>

// Discovery
#include <nlohmann/json_fwd.hpp>
class TlDScKelm;
namespace installer {
struct ContractSearch;
class DiscoverySource;
}  // namespace installer

using TaryDinStr = std::vector<std::string>;

// One candidate server as discovery knows it.
struct TrecServ {
  std::int32_t tncid = 0;
  std::int32_t contrato = 0;
  std::int32_t versao_int = 0;
  std::int32_t v = 0;
  std::int32_t id = 0;
  std::int32_t kelmTCP = 0;
  std::int32_t kelmTCPc = 0;
  std::string nm;
  std::string host;
  std::string tnc;
  std::string versao_str;
  TaryDinStr ips;
};
using TaryRecServ = std::vector<TrecServ>;

class TtnCfg : public ui::Form {
 public:
  // Builds the controls and the server table, attaches the events and runs FormCreate.
  TtnCfg();
  // Runs FormDestroy (when the form was not destroyed before).
  ~TtnCfg() override;

  // Texts of the window.
  static constexpr const char* kCaption = "| Instalador -  Estação";
  static constexpr const char* kTituloErro = "Instalador da Estação";
  static constexpr const char* kBtnInstalar = "&Instalar";
  static constexpr const char* kBtnAguarde = "Aguarde...";

  // ------------------------------------------------------------ controls
  ui::GroupBox gbxCfgmanual;
  ui::LabeledEdit edtServidor;
  ui::LabeledEdit edtNomeServidor;
  ui::LabeledEdit edtIdServidor;
  ui::LabeledEdit edtPorta;
  ui::CheckBox chkAddServidor;
  ui::GroupBox gbxServidor;
  ui::Grid dbgServ;
  ui::CheckBox chkAllUser;
  ui::CheckBox chkInternet;
  ui::Button btnConectar;
  ui::Button btnFechar;
  ui::StatusPanel pnlStatus;
  ui::ProgressBar prbDown;

  // The server table behind the grid: id, nm, ds, host, ips, kelmTCP, kelmTCPc, fl,
  // flJSON; index "idxId" on id, active.
  ui::MemTable cds;

  // ------------------------------------------------------------ events
  void FormCreate();
  void FormShow();
  void FormDestroy();
  // Close-query handler: sets FbolCancelando; allows the close only when idle.
  void fechaConsulta(bool& CanClose);
  void btnFecharClick();
  // Searches (empty grid) or installs the marked servers; busy, cancel and exception
  // handling. Ignored while busy.
  void btnConectarClick();
  void dbgServCellClick(const ui::GridColumn& Column);
  void dbgServKeyDown(int& Key);
  void dbgServDrawColumnCell(ui::DrawCellArgs& args);
  void dbgServColEnter() {}
  void dbgServColExit() {}
  void cdsNewRecord(ui::MemTable& DataSet);

  // ------------------------------------------------------------ operations
  // Status line (one blank + message), busy state of the manual group and the button,
  // the progress bar; on the main thread it logs "a: ..." and processes messages. From
  // another thread it logs "t: ..." and hands the display change to the main thread.
  void mostraStatus(const std::string& pstrMsg, bool pbolOcupado = false,
                    bool pbolProgresso = false);
  // Adds one row (nothing, with a log line, for an id of 0 or less).
  void insereServidorLista(int pintId, const std::string& pstrNm, int pintFlJSON, int pintKelmTCPc,
                           int pintKelmTCP, int pintFl, const TaryDinStr& paryIps,
                           const std::string& pstrHost);
  // Switches the mark of the current row (1 <-> 2; anything else becomes 1).
  void alternaMarca(ui::MemTable& pcds, const std::string& pstrCampo);
  // Writes the three 7-Zip libraries beside the executable (failures only logged).
  // FormShow runs it on a thread of its own, so that the window paints at once;
  // esperaDLLs waits for that thread (before a search or an installation starts and
  // before FormDestroy deletes the files).
  void extraiDLLs();
  void esperaDLLs();

  // Switches "m", "nudp", "f".
  static bool modoManual();
  static bool semUDP();
  static bool forcaInstalar();

  // ------------------------------------------------------------ discovery and installation
  // Virtual so that tests (and a window without a network) can stand in for them.
  // First step after the window is shown (500 ms after the first showing): each
  // discovery source prepares itself (the seed configuration fills the fields), then
  // the first search starts unless the window is in manual mode.
  virtual void inicializa();
  // Searches with the host text and port: walks the discovery sources in their order
  // until one finds a server; true when one did. Shows the no-server dialog when none
  // did and no close was asked.
  virtual bool procuraServidor(const std::string& pstrHost, int pintPorta);
  // Installs the marked servers.
  virtual void instalaSelecionados();

  // Contract user: the logon name starts with contract numbers ("1234-5678-caixa").
  // Worked out once per window (FbytContratoUsario, FaryNroContrato).
  bool isUsuarioContrato();
  // True for a user who is not a contract user; else only for one of its contracts.
  bool isContratoDoUsuario(int pintContrato);
  // The contract numbers at the start of a logon name (empty when none).
  static std::vector<int> contratosDoNome(const std::string& pstrNome);

  // Discovery
  // Opens the seed configuration (the common folder's "erp.ini", else the executable
  // folder's) as the process-wide TqIni, read-only; its path goes to FstrIniDelete.
  void inicializaIni();
  // After a successful search: a single row is marked and installed at once; with
  // several the window waits for the user's marks.
  void escolheServidor();
  // Connects the process-wide Kelm client (TlDScKelm::global()) to the host and port
  // of edtServidor / edtPorta with the chkInternet choice, and reads the server's port
  // map into TqIni::global() (not saved). When the grid's current row came from the
  // contract directory (FaryServSUtil, same id and host), the server's description
  // must match it first. Main thread; blocks while it connects. Never throws.
  bool conectaKelm();
  // The server's own description (dadosTarnis) read into prec: version 4, the id, the
  // contract, kelmTCP = pintPorta, a valid kelmTCPc and a name. Any thread.
  static bool verificaServidor(TlDScKelm& pKelm, int pintId, int pintContrato, TrecServ& prec,
                               int pintPorta);
  // The UDP sweep; the rows it adds carry mark 2. True when the table holds a row.
  bool procuraUDP();
  // The UDP replies turned into candidates; true when there is one.
  bool _converteAry(const TaryDinStr& paryResposta, TaryRecServ& paryServ);
  // The contract directory, on a background task while the window stays responsive.
  bool procuraSUtil();
  // Confirms one server of a contract through its internal addresses (background task;
  // writes only into pBusca).
  static void adicionaServidorContrato(installer::ContractSearch& pBusca, int pintIdServidor,
                                       int pintContrato);
  // Marks or adds the servers of the user's file (when chkAddServidor is checked).
  void insereRegDoJSON();
  // Switches "rede" / "local", else whether the server program runs here. Cached.
  bool isModoLocal();
  // An IPv4 text of the local network (172.16-31 included), never IPv6.
  static bool isIPRedeLocalValido(const std::string& pstrIP);
  // Reads a server record from a discovery reply or a server description; true when
  // it is valid (version 3 or 4, id >= 1, kelmTCP 1..65535).
  static bool leServidorJSON(const nlohmann::ordered_json& pjson, TrecServ& prec);

  // Installation
  // The steps below run on the main thread inside instalaSelecionados; they raise the
  // texts for the user as std::runtime_error where noted, and otherwise report through
  // their result.
  // Obtains the current server's updater into FstrArqNovo (kept when it already has
  // the published hash, else downloaded and checked) and saves the configuration;
  // asks whether to retry when the updater cannot be had. False on failure or cancel.
  bool preparaQuillet();
  // Writes "erp.ini" and "erp_base.ini" into FstrDirNovo through temporary files; the
  // previous base file is restored when the second step fails. False with the text.
  bool salvaConfiguracao(std::string& pstrErro);
  // The connection of the Kelm client and the window's choices into TqIni::global().
  void preencheIni();
  // Adds to FaryIE the marked rows of the user's file whose folder holds "quillet.exe"
  // (only while chkAddServidor is checked).
  void adicionaServidoresDoJSON();
  // The desktop shortcut (all users or this user; none in executable-folder mode) and
  // the reinstall shortcut "-f" in the common folder; raises when the common copy of
  // the installer is missing. Other shortcut failures are only logged.
  void criaatalhoTarnis();
  // Deletes the seed configuration file (FstrIniDelete) when it exists.
  void deleteIniLocal();
  // Called while the updater downloads: moves prbDown to the percent received (the
  // status text stays), lets the window process messages a few times a second, and
  // answers false once a close was asked.
  bool progressoDownload(std::uint64_t pintRecebidos, std::uint64_t pintTotal);
  // Observer of the installation's steps ("connect", "connected", "hash", "download",
  // "verify", "config", "shared", "users", "shortcuts", "installed", "handoff",
  // "started"), called when each begins ("installed": every file is written); for
  // measurements and the unattended install. Empty by default.
  std::function<void(const char* pstrEtapa)> onEtapaInstalacao;

  // ------------------------------------------------------------ state, read only
  // The work of the first showing is done.
  bool inicializado() const { return FbolInicializado; }
  // A search or an installation is running (the window is busy).
  bool instalando() const { return FbolInstalando; }
  // The user asked to close; running work stops at its next check. Never cleared.
  bool cancelando() const { return FbolCancelando; }
  // The seed configuration file opened by the first step (deleted after the hand-off).
  const std::string& iniLocal() const { return FstrIniDelete; }
  // The servers of the user's contracts confirmed by the last search.
  const TaryRecServ& servidoresContrato() const { return FaryServSUtil; }
  // What the last UDP sweep left out, for the log, the status line and the unattended
  // output: "" when nothing, else how many replies and why (more than
  // UDPConsts::kMaxServidores servers, or the reply list's own bound).
  std::string avisoRespostasDeixadas() const;
  // Why the replies of the last sweep that were not taken were refused (at most
  // kMaxRecusas texts, one per reply, the server's texts cut and as they came).
  const TaryDinStr& recusasUDP() const { return FaryRecusas; }
  static constexpr std::size_t kMaxRecusas = 8;

  // ------------------------------------------------------------ failure causes
  // The kind of the last failure of a search or an installation, and its cause: the
  // client's error text and code, the system's text for a folder, a missing setting.
  // The cause goes to the debug log ("causa: ...") and to the status line after the
  // box; the boxes keep their texts. Cleared when the button starts new work.
  enum class Falha { Nenhuma, SemServidor, Conexao, Download, Pasta, Configuracao, Outra };
  Falha falha() const { return FfalhaClasse; }
  const std::string& causaFalha() const { return FstrCausa; }
  // Whether the installation starts Quillet at its end (true unless set otherwise; the
  // unattended install starts it only when asked).
  void setIniciaQuillet(bool p) { FbolIniciaQuillet = p; }
  bool iniciaQuillet() const { return FbolIniciaQuillet; }

 private:
  bool FbolInicializado = false;
  bool FbolInstalando = false;
  bool FbolCancelando = false;
  TaryTNArqUsuarioServ FaryIE;
  std::string FstrDirNovo;
  std::string FstrIniDelete;
  std::string FstrArqNovo;
  std::uint8_t FbytIsLocal = 0;
  std::uint8_t FbytContratoUsario = 0;
  std::vector<int> FaryNroContrato;
  TaryRecServ FaryServSUtil;
  // The last sweep: replies left out by the server cap and by the reply list's bound,
  // replies refused (counted, the first kMaxRecusas with their reason).
  std::int32_t FintForaDoLimite = 0;
  std::int32_t FintDescartadas = 0;
  std::int32_t FintRecusadas = 0;
  TaryDinStr FaryRecusas;
  void anotaRecusa(const std::string& pstrMotivo);
  // The sources a search walks, in their order (tn.Cfg.Fontes.h).
  std::vector<std::unique_ptr<installer::DiscoverySource>> FaryFontes;

  // Records the kind and cause of a failure (kept: the first cause of a run wins
  // unless pbolSubstitui) and logs it.
  void registraFalha(Falha pfalha, const std::string& pstrCausa, bool pbolSubstitui = false);
  Falha FfalhaClasse = Falha::Nenhuma;
  std::string FstrCausa;
  bool FbolIniciaQuillet = true;

  // Installation
  void etapaInstalacao(const char* pstrEtapa);
  std::chrono::steady_clock::time_point FtmpUltimoProgresso{};

  void montaLayout();
  void montaTabela();
  // Cleared by the destructor: work delayed to the main thread checks it first.
  std::shared_ptr<bool> FpntVivo;
  std::thread FthrDLLs;  // extraiDLLs while the window shows
};
