#pragma once
// TtnCfg: the installer's one window. It holds the fields for a server typed by hand,
// the grid of servers found (the service's table `cds`), the options, the
// search/install button, the close button and the status line. Discovery and
// installation are the service it stands on (installer::Instalacao, tn.Instalacao.h):
// the handlers copy the fields into the service's inputs and show what it reports.
//
// The window is a ui::Form of the control model: it runs headless in tests and is
// rendered by the Qt view (src/ui/qt) in the program. Everything here runs on the main
// thread.
#include <memory>
#include <string>
#include <thread>

#include "installer/tn.Instalacao.h"
#include "ui/controls.h"
#include "ui/grid.h"

class TtnCfg : public ui::Form, public installer::Instalacao {
 public:
  // Builds the controls, binds the grid to the server table, attaches the events and
  // runs FormCreate.
  TtnCfg();
  // Runs FormDestroy (when the form was not destroyed before).
  ~TtnCfg() override;

  // Texts of the window.
  static constexpr const char* kCaption = "| Instalador -  Estação";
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

  // ------------------------------------------------------------ events
  void FormCreate();
  void FormShow();
  void FormDestroy();
  // Close-query handler: sets FbolCancelando; allows the close only when idle.
  void fechaConsulta(bool& CanClose);
  void btnFecharClick();
  // Searches (empty grid) or installs the marked servers, with the fields as the
  // inputs (executaPedido). Ignored while busy.
  void btnConectarClick();
  void dbgServCellClick(const ui::GridColumn& Column);
  void dbgServKeyDown(int& Key);
  void dbgServDrawColumnCell(ui::DrawCellArgs& args);
  void dbgServColEnter() {}
  void dbgServColExit() {}
  void cdsNewRecord(ui::MemTable& DataSet);
  // A field changed: its value becomes the service's input.
  void edtServidorChange();
  void edtPortaChange();
  void edtIdServidorChange();
  void edtNomeServidorChange();
  void chkAddServidorChange();
  void chkAllUserChange();
  void chkInternetChange();

  // ------------------------------------------------------------ operations
  // Switches the mark of the current row (1 <-> 2; anything else becomes 1).
  void alternaMarca(ui::MemTable& pcds, const std::string& pstrCampo);
  // Writes the three 7-Zip libraries beside the executable (failures only logged).
  // FormShow runs it on a thread of its own, so that the window paints at once;
  // esperaDLLs waits for that thread (before a search or an installation starts and
  // before FormDestroy deletes the files).
  void extraiDLLs();
  void esperaDLLs();

  // The work of the first showing is done.
  bool inicializado() const { return FbolInicializado; }

 private:
  bool FbolInicializado = false;
  // While the service's input is shown in the fields, their change handlers keep still.
  bool FbolMostrandoEntrada = false;

  void montaLayout();
  // What the service reports, shown in the controls.
  void mostraEntrada(const installer::Entrada& prec);
  void mostraStatusJanela(const std::string& pstrMsg, bool pbolOcupado, bool pbolProgresso);
  void mostraOcupado(bool pbolOcupado);
  void mostraProcura(const std::string& pstrBusca);
  void mostraEscolha(int pintQuantidade);
  std::string FstrLegendaServidores;
  std::string FstrBusca;
  std::thread FthrDLLs;  // extraiDLLs while the window shows
};
