#pragma once
// TlDScKelm: the installer's client of the Kelm file server. It builds the endpoint
// list of a server, connects through a TdssC, calls the server methods of
// "TdssMArquivo", downloads files from the server's REST interface (streamed to a
// temporary file; a large updater is never held in memory) and copies the server's
// port map into the INI configuration (TqIni::global()).
//
// The process-wide instance (TlDScKelm::global()) lives from its first use to the end
// of the process. The HTTP download, the INI reload and the port-map filling use the
// current endpoint of that instance, whatever instance they are called on.
// All operations run on the caller's thread; none throws.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/erp.ini.h"
#include "fileserver/dss.Cliente.h"
#include "util/qon.lib.JSON.h"

class TlDScKelm : public TqOwner {
 public:
  using TProcLog = std::function<void(const std::string& pstrLinha)>;

  TlDScKelm();
  ~TlDScKelm() override;  // desConecta and free the manager
  TlDScKelm(const TlDScKelm&) = delete;
  TlDScKelm& operator=(const TlDScKelm&) = delete;
  std::string className() const override { return "TlDScKelm"; }

  // The process-wide instance, created on first use, never freed.
  static TlDScKelm& global();

  // The transport of the endpoints that montaConexaoIni and montaConexaoEstatica
  // build: "tcp/ip" (the default) or "http". Process-wide; for tools and tests.
  static void setProtocoloPadrao(const std::string& pstrProtocolo);
  static std::string getProtocoloPadrao();

  // Replaces the manager with one for the connection block's endpoints and connects
  // (on this thread, one pass). Returns whether it connected.
  bool inicializa(const TrecIni_quilletComunicacao& precConexao,
                  TdssC::TProcOnBeforeConecta pOnBeforeConecta = nullptr,
                  TdssC::TProcOnAfterConecta pOnAfterConecta = nullptr,
                  TdssC::TProcOnErrorConecta pOnErrorConecta = nullptr, bool pbolInternet = false);
  void montaConexaoIni(const TrecIni_quilletComunicacao& precConexao);
  // "127.0.0.1", "servidor" and "server" (and their addresses), with the block's port.
  void montaConexaoEstatica();
  bool conectado() const;
  // The manager's current endpoint; an empty endpoint while there is none.
  TdssC::TRecCfgDSC getCfgDSc() const;
  const TdssC::TaryRecCfgDSC& getAryConexao() const { return FaryConexao; }
  bool internet() const { return FbolInternet; }
  const TrecIni_quilletComunicacao& recConexao() const { return FrecConexao; }
  TdssC* dssC() { return FdssC.get(); }

  // The download folder: executable folder + "arq" + "temp" + the per-user part; created.
  static std::string dirTempDown();

  // Progress of a download on the caller's thread: bytes received so far and the
  // announced length (0 while unknown). Returning false aborts the transfer (the
  // download then fails with its connection error text).
  using TProcProgresso = std::function<bool(std::uint64_t pintRecebidos, std::uint64_t pintTotal)>;

  // Downloads one file over HTTP into pstrCaminhoCompletoArqLocal. False with the
  // error text on an HTTP or connection failure; false with an empty text when the
  // file could not be moved into place. Gives up after 90 s without a byte (one hour
  // in all); with pProcProgresso it is called while the body arrives. A body longer
  // than its Content-Length is refused; a body without one ends with the connection:
  // an orderly close ends it, a reset fails the download, and it may not pass
  // kLimiteDownloadSemTamanho bytes.
  static constexpr std::uint64_t kLimiteDownloadSemTamanho = 1ull << 30;  // 1 GiB
  // The limit without progress (ms) and the cap of a body without a length; 0 puts
  // the default back. Process-wide; for tests and tools.
  static void setLimitesDownload(int pintSemProgressoMs, std::uint64_t pintSemTamanho);
  // pstrHash, when given, receives the file hash (hashArquivo's) of the bytes written
  // into the file, computed as they were written: "" unless the file is in place.
  bool downFilesStrHTTP(const std::string& pstrNomeArqDown,
                        const std::string& pstrCaminhoCompletoArqLocal, std::string& pstrErro,
                        const TProcLog& pProcLog = nullptr,
                        const TProcProgresso& pProcProgresso = nullptr,
                        std::string* pstrHash = nullptr);
  // Downloads one file through the server method "downFilesStr" (held in memory).
  bool downFilesStrTCP(const std::string& pstrNomeArqDown,
                       const std::string& pstrCaminhoCompletoArqLocal, std::string& pstrErro);
  // Moves a temporary file into place: plain move, then with the old destination moved
  // aside as NAME_apagar_.EXT, then as NAMEddMMyyhhmmsszzz_apagar_.EXT.
  static bool moveTemporario(const std::string& pstrTemporario, const std::string& pstrDestino);
  // The text of a move that failed: both paths and the system's text of its last error.
  static std::string erroMove(const std::string& pstrTemporario, const std::string& pstrDestino);

  // Reads the server's port map into the INI records; false (nothing changed) when the
  // call fails or there is no INI configuration.
  bool getPortasSCePreencheIni(bool pbolSalvaIni);

  // GET "http://IP:PORT/rs/TdssMArquivo/reloadIni" (1 s); every failure is ignored.
  static void reloadIni(const std::string& pstrIP, std::int32_t pintPorta);
  static void reloadIni();  // the global instance's endpoint and [kelm.comunicacao] "tcpC"

  // Server-method wrappers. JSON replies: sucesso false (with the error) after any failure.
  std::unique_ptr<TqlJSONObj> getPortasSC();
  std::unique_ptr<TqlJSONObj> versaoQuillet();
  std::unique_ptr<TqlJSONObj> versaoQuilletFCx();
  std::unique_ptr<TqlJSONObj> vovoruvaArqSI();
  std::unique_ptr<TqlJSONObj> listaArquivos(std::int32_t pintIdSistema);
  // A deep copy of the server's description; nothing when not connected or on failure.
  std::optional<TJSONValue> dadosTarnis();
  std::string getHashCompleto(bool pbolCompactado, std::int32_t pintIdSistema);  // "" on failure
  std::int32_t getPortaSocket();                                                 // 0 on failure

 private:
  std::unique_ptr<TqlJSONObj> chamaJson(const std::string& pstrMetodo, qlType::TAryDinTvar pary);

  std::unique_ptr<TdssC> FdssC;
  TrecIni_quilletComunicacao FrecConexao;
  bool FbolInternet = false;
  TdssC::TaryRecCfgDSC FaryConexao;
};
