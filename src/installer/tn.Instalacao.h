#pragma once
// installer::Instalacao: finding the company's servers and installing the workstation
// for them, as one service that the window (TtnCfg) and the unattended install both
// drive.
//
// Its inputs are values (Entrada: the host, port, id and name of a server given by
// hand, and the options); what it has to say goes out through callbacks (Retornos):
// the status line, the download's percent, the busy indicator of a long search, the
// inputs it changed itself (the seed configuration's host and port, the Internet
// choice of a contract user), the choice among several servers, and the boxes and
// questions for the user. It reads no control: the window's handlers copy what the
// user typed into Entrada and show what the service reports.
//
// Main thread only, except where a comment says otherwise. Errors of searching and
// installing are exceptions (std::exception) whose message is the text for the user;
// executaPedido catches them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "installer/tn.ArqUsuario.h"
#include "platform/platform.h"
#include "ui/dialogs.h"
#include "ui/memtable.h"

class TlDScKelm;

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

namespace installer {
struct ContractSearch;
class DiscoverySource;

// What the work starts from: the server given by hand and the options.
struct Entrada {
  std::string host;              // host or address (blanks around it are ignored)
  int porta = 0;                 // the Kelm port; 0 when none was given
  int id = 0;                    // the server id; 0 when none was given
  std::string nome;              // the name for its folder; empty: "Vorkel"
  bool adicionaServidor = true;  // keep the servers of the user's file
  bool todosUsuarios = false;    // the desktop shortcut for all users
  bool internet = false;         // connect through the Internet addresses
};

// Where the service reports. Every callback is optional; the boxes default to the
// process's dialogs (ui::dialogs()).
struct Retornos {
  // The status text changed: whether the work is busy, whether the download's
  // progress (0 to 100, starting at 0) shows, and whether the text tells a failure
  // (the same text may already have come as a box).
  std::function<void(const std::string& pstrMsg, bool pbolOcupado, bool pbolProgresso,
                     bool pbolFalha)>
      status;
  // The download reached this percent.
  std::function<void(int pintPercentual)> progresso;
  // A search of several seconds began (what is searched) or ended (empty text).
  std::function<void(const std::string& pstrBusca)> procurando;
  // The work changed one of its inputs.
  std::function<void(const Entrada&)> entrada;
  // A search found several servers: the user marks them and presses the button.
  std::function<void(int pintQuantidade)> escolha;
  // Work began (true) or ended (false), as the button shows it.
  std::function<void(bool pbolOcupado)> ocupado;
  // A box for the user; its answer.
  std::function<ui::DialogAnswer(const std::string& pstrTexto, const std::string& pstrTitulo,
                                 ui::DialogIcon, ui::DialogButtons)>
      mensagem;
  std::function<ui::DialogAnswer(const std::string& pstrTexto, const std::string& pstrTitulo)>
      pergunta;
  std::function<ui::DialogAnswer(const ui::TaskDialogSpec&)> tarefa;
};

class Instalacao {
 public:
  Instalacao();
  virtual ~Instalacao();
  Instalacao(const Instalacao&) = delete;
  Instalacao& operator=(const Instalacao&) = delete;

  static constexpr const char* kTituloErro = "Instalador da Estação";

  // The inputs and the callbacks. Change them between pieces of work only.
  Entrada& entrada() { return FrecEntrada; }
  const Entrada& entrada() const { return FrecEntrada; }
  Retornos& retornos() { return FrecRetornos; }
  // Tells the callback that the work changed an input.
  void entradaMudou();

  // The server table (shown by the window's grid): id, nm, ds, host, ips, kelmTCP,
  // kelmTCPc, fl, flJSON; index "idxId" on id, active.
  ui::MemTable cds;

  // Searches (empty table) or installs the marked servers, with the busy state and the
  // failure boxes; ignored while busy. An error of the work is logged, shown in a box
  // titled kTituloErro and in the status line. At its end a close asked meanwhile ends
  // the application.
  void executaPedido();

  // Status line (one blank + message), busy state, the progress bar; on the main
  // thread it logs "a: ..." and processes messages. From another thread it logs
  // "t: ..." and hands the change to the main thread.
  void mostraStatus(const std::string& pstrMsg, bool pbolOcupado = false,
                    bool pbolProgresso = false);
  // mostraStatus for a text that tells a failure.
  void mostraFalha(const std::string& pstrMsg, bool pbolOcupado = false,
                   bool pbolProgresso = false);
  // Adds one row (nothing, with a log line, for an id of 0 or less).
  void insereServidorLista(int pintId, const std::string& pstrNm, int pintFlJSON, int pintKelmTCPc,
                           int pintKelmTCP, int pintFl, const TaryDinStr& paryIps,
                           const std::string& pstrHost);

  // Switches "m", "nudp", "f".
  static bool modoManual();
  static bool semUDP();
  static bool forcaInstalar();

  // ------------------------------------------------------------ discovery and installation
  // Virtual so that tests (and a window without a network) can stand in for them.
  // First step (the window runs it 500 ms after the first showing): each discovery
  // source prepares itself (the seed configuration fills the inputs), then the first
  // search starts unless in manual mode.
  virtual void inicializa();
  // Searches with the host text and port: walks the discovery sources in their order
  // until one finds a server; true when one did. Shows the no-server dialog when none
  // did and no close was asked.
  virtual bool procuraServidor(const std::string& pstrHost, int pintPorta);
  // Installs the marked servers.
  virtual void instalaSelecionados();

  // Contract user: the logon name starts with contract numbers ("1234-5678-caixa").
  // Worked out once (FbytContratoUsario, FaryNroContrato).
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
  // several the user marks them.
  void escolheServidor();
  // Connects the process-wide Kelm client (TlDScKelm::global()) to the input's host
  // and port with its Internet choice, and reads the server's port map into
  // TqIni::global() (not saved). When the table's current row came from the contract
  // directory (FaryServSUtil, same id and host), the server's description must match
  // it first. Main thread; blocks while it connects. Never throws.
  bool conectaKelm();
  // Connects to the server at pstrHost:pintPorta (the input's Internet choice) and
  // reads its own description into prec; false when it cannot be had (no connection,
  // no valid description). Leaves the input's host and port at these values.
  bool descreveServidor(const std::string& pstrHost, int pintPorta, TrecServ& prec);
  // The server's own description (dadosTarnis) read into prec: version 4, the id, the
  // contract, kelmTCP = pintPorta, a valid kelmTCPc and a name. Any thread.
  static bool verificaServidor(TlDScKelm& pKelm, int pintId, int pintContrato, TrecServ& prec,
                               int pintPorta);
  // The UDP sweep; the rows it adds carry mark 2. True when the table holds a row.
  bool procuraUDP();
  // The UDP replies turned into candidates; true when there is one.
  bool _converteAry(const TaryDinStr& paryResposta, TaryRecServ& paryServ);
  // The contract directory, on a background task while the main thread stays
  // responsive.
  bool procuraSUtil();
  // Confirms one server of a contract through its internal addresses (background task;
  // writes only into pBusca).
  static void adicionaServidorContrato(installer::ContractSearch& pBusca, int pintIdServidor,
                                       int pintContrato);
  // Marks or adds the servers of the user's file (when the input keeps them).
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
  // Holds the folder's "erp.ini.lock" meanwhile (another installation's is waited for).
  bool salvaConfiguracao(std::string& pstrErro);
  // Takes the lock file pstrArq; one held elsewhere is waited for (a bounded time,
  // window messages processed). False on another error, when the time runs out or on
  // a cancel, with the last error in pErro.
  bool travaComEspera(platform::LockFile& ptrava, const std::string& pstrArq,
                      platform::Error& pErro);
  // The connection of the Kelm client and the input's choices into TqIni::global().
  void preencheIni();
  // Adds to FaryIE the marked rows of the user's file whose folder holds "quillet.exe"
  // (only while the input keeps the user's servers).
  void adicionaServidoresDoJSON();
  // The desktop shortcut (all users or this user; none in executable-folder mode) and
  // the reinstall shortcut "-f" in the common folder; raises when the common copy of
  // the installer is missing. Other shortcut failures are only logged.
  void criaatalhoTarnis();
  // Deletes the seed configuration file (FstrIniDelete) when it exists.
  void deleteIniLocal();
  // Called while the updater downloads: reports the percent received (the status text
  // stays), lets the main thread process messages a few times a second, and answers
  // false once a close was asked.
  bool progressoDownload(std::uint64_t pintRecebidos, std::uint64_t pintTotal);
  // Observer of the installation's steps ("connect", "connected", "hash", "download",
  // "verify", "config", "shared", "users", "shortcuts", "installed", "handoff",
  // "started"), called when each begins ("installed": every file is written); for
  // measurements and the unattended install. Empty by default.
  std::function<void(const char* pstrEtapa)> onEtapaInstalacao;

  // ------------------------------------------------------------ state, read only
  // A search or an installation is running (busy).
  bool instalando() const { return FbolInstalando; }
  // A close was asked; running work stops at its next check. Never cleared.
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
  // The servers the last installation recorded for the user (id, name, folder).
  const TaryTNArqUsuarioServ& servidoresInstalados() const { return FaryIE; }

  // ------------------------------------------------------------ failure causes
  // The kind of the last failure of a search or an installation, and its cause: the
  // client's error text and code, the system's text for a folder, a missing setting.
  // The cause goes to the debug log ("causa: ...") and to the status line after the
  // box; the boxes keep their texts. Cleared when executaPedido starts new work.
  enum class Falha { Nenhuma, SemServidor, Conexao, Download, Pasta, Configuracao, Outra };
  Falha falha() const { return FfalhaClasse; }
  const std::string& causaFalha() const { return FstrCausa; }
  // Whether the installation starts Quillet at its end (true unless set otherwise; the
  // unattended install starts it only when asked).
  void setIniciaQuillet(bool p) { FbolIniciaQuillet = p; }
  bool iniciaQuillet() const { return FbolIniciaQuillet; }
  // Records the kind and cause of a failure (kept: the first cause of a run wins
  // unless pbolSubstitui) and logs it.
  void registraFalha(Falha pfalha, const std::string& pstrCausa, bool pbolSubstitui = false);

 protected:
  // A close was asked (the window's close query).
  void pedeCancelamento() { FbolCancelando = true; }
  // The boxes, through the callbacks or the process's dialogs.
  ui::DialogAnswer mensagem(const std::string& pstrTexto, const std::string& pstrTitulo,
                            ui::DialogIcon picone, ui::DialogButtons pbotoes);
  ui::DialogAnswer pergunta(const std::string& pstrTexto, const std::string& pstrTitulo);
  ui::DialogAnswer tarefa(const ui::TaskDialogSpec& pspec);
  std::uint8_t FbytContratoUsario = 0;
  std::vector<int> FaryNroContrato;
  std::uint8_t FbytIsLocal = 0;
  // Cleared by the destructor: work delayed to the main thread checks it first.
  std::shared_ptr<bool> FpntVivo;

 private:
  Entrada FrecEntrada;
  Retornos FrecRetornos;
  bool FbolInstalando = false;
  bool FbolCancelando = false;
  TaryTNArqUsuarioServ FaryIE;
  std::string FstrDirNovo;
  std::string FstrIniDelete;
  std::string FstrArqNovo;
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
  Falha FfalhaClasse = Falha::Nenhuma;
  std::string FstrCausa;
  bool FbolIniciaQuillet = true;
  bool FbolStatusFalha = false;

  void etapaInstalacao(const char* pstrEtapa);
  std::chrono::steady_clock::time_point FtmpUltimoProgresso{};
  void montaTabela();
};

}  // namespace installer

// The seed configuration as it was when a run without the window began (the save of
// a server's configuration rewrites the opened seed). termina() leaves it as the
// window leaves it once Quillet has started (removed) after a run that installed, and
// as it was before the run (its bytes, or no file) after one that did not.
class TtnSementeGuardada {
 public:
  explicit TtnSementeGuardada(std::string pstrArq);
  void termina(bool pbolInstalou);

 private:
  std::string FstrArq;
  bool FbolExistia = false;
  std::string FstrConteudo;
};
