#pragma once
// TdssC: one managed connection to a server of remote server methods. It connects to
// the first endpoint of its list that answers (and moves that one to the front),
// keeps one prepared command per server method, calls methods with tagged parameters
// and results (qlType::Tvar), records every failure in its error object and in a
// six-element error result, and reconnects by itself after errors that mean the
// connection is lost. No operation throws.
//
// Threads: without useThread everything runs on the caller's thread. With it the
// connection attempts run on a background task (TlThread); the command dictionary is
// locked, the execution of a command is not: one manager must not execute the same
// method from two threads at once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fileserver/dss.LogInstancia.h"
#include "fileserver/qlType.h"
#include "fileserver/rpc.Client.h"
#include "util/lib.Thread.h"
#include "util/qon.classe.Error.h"
#include "util/qon.lib.JSON.h"

class TdssC : public TqOwner {
 public:
  // One endpoint.
  struct TRecCfgDSC {
    std::int32_t porta = 0;
    std::string ip;
    std::string protocolo;  // "tcp/ip" or "http"; empty means "tcp/ip"
    std::string filter;     // transport filters as JSON text; empty means "{}"
    std::string usuario;    // carried and compared, not used for the connection
    std::string senha;
    std::string dsContext;     // empty means "datasnap/"
    std::int32_t timeOut = 0;  // connect time-out, ms
  };
  using TaryRecCfgDSC = std::vector<TRecCfgDSC>;
  // 0 connected, 1 connecting, 2 disconnected.
  using TStatusConexao = std::uint8_t;
  static constexpr TStatusConexao kConectado = 0, kConectando = 1, kDesconectado = 2;

  using TProcOnBeforeConecta =
      std::function<void(const TRecCfgDSC& precCfgDSC, bool& pbolContinuar)>;
  using TProcOnAfterConecta =
      std::function<void(const TRecCfgDSC& precCfgDSC, bool pbolConexaoInterna)>;
  using TProcOnErrorConecta =
      std::function<void(const TRecCfgDSC& precCfgDSC, const std::string& pstrErro)>;
  using TFuncOnReConecta = std::function<bool()>;
  using TFuncBeforeTryExecute =
      std::function<bool(const std::string& pstrClass, const std::string& pstrMethod)>;

  TdssC(const TaryRecCfgDSC& paryCfgDSC, bool pbolConexaoUsuario = false,
        TFuncOnReConecta pOnReConecta = nullptr, TProcOnBeforeConecta pOnBeforeConecta = nullptr,
        TProcOnAfterConecta pOnAfterConecta = nullptr,
        TProcOnErrorConecta pOnErrorConecta = nullptr, bool pbolManterConectado = false,
        bool pbolUseThread = false, TFuncBeforeTryExecute pfuncBeforeTryExecute = nullptr);
  ~TdssC() override;  // desConecta
  TdssC(const TdssC&) = delete;
  TdssC& operator=(const TdssC&) = delete;

  std::string className() const override { return "TdssC"; }

  // Copies the list; the current endpoint becomes its first element, or for an empty
  // list the default endpoint (texts empty, port 0, timeOut 10000).
  void setCfgDSc(const TaryRecCfgDSC& paryCfgDSC);
  // Starts a connection. With a thread: false at once. Without: whether connected.
  bool conecta(bool pbolConexaoInterna);
  bool conectaWait(int pintWait, bool pbolConexaoInterna);
  bool waitConecta(int pintWait);
  void cancelaTentativaConexao(int pintTimeOut);
  bool desConecta();  // always true

  TStatusConexao status() const { return FstatusConexao.load(); }
  TRecCfgDSC getCfgDSc() const;
  TaryRecCfgDSC getAryCfgDSc() const;  // the endpoint list in its current order

  // Calls pstrClass.pstrMethod. pbolIntNrVar: how many in-out parameters at the end of
  // the parameter array come back before the outputs.
  bool tryExecute(const std::string& pstrClass, const std::string& pstrMethod,
                  qlType::TAryDinTvar& paryTvarParametros, qlType::TAryDinTvar& paryTvarResult,
                  bool pbolObj = false, bool pbolRetentar = true, int pbolIntNrVar = 0);
  // The result holds the parameters at the positions listed (0 = first parameter).
  bool tryExecute(const std::string& pstrClass, const std::string& pstrMethod,
                  qlType::TAryDinTvar& paryTvarParametros, qlType::TAryDinTvar& paryTvarResult,
                  const std::vector<int>& paryIntResult, bool pbolRetentar = true);
  // A method that returns a table: one inner array per row.
  bool tryExecuteQuery(const std::string& pstrClass, const std::string& pstrMethod,
                       qlType::TAryDinTvar& paryTvarParametros,
                       qlType::TAryDinTvarAry& paryTvarResult, bool pbolRetentar = true);

  static std::string getErroMsg(const qlType::TAryDinTvar& ary);
  static std::string getErroMsg(const qlType::TAryDinTvarAry& ary);
  static std::optional<TJSONValue> getErroJson(const qlType::TAryDinTvar& ary);
  static std::optional<TJSONValue> getErroJson(const qlType::TAryDinTvarAry& ary);
  template <class... T>
  static qlType::TAryDinTvar aryToTAryDinTvar(T... p) {
    return qlType::aryToTAryDinTvar(std::move(p)...);
  }

  static void criaConexao(std::unique_ptr<rpc::Connection>& pdsc);
  static void cfgConexao(rpc::Connection& pdsc, const TRecCfgDSC& precCfgDSC);
  static bool compareRecCfgDSC(const TRecCfgDSC& precA, const TRecCfgDSC& precB);
  static TRecCfgDSC criaRecCfgDSc(const std::string& pstrIP, std::int32_t pintPorta,
                                  const std::string& pstrUsuario, const std::string& pstrSenha,
                                  const std::string& pstrProtocolo,
                                  const std::string& pstrDSContext, const std::string& pstrFilter,
                                  std::int32_t pTimeOut);
  static TRecCfgDSC criaRecCfgDSc(std::int32_t pintPorta, const std::string& pstrIP,
                                  const std::string& pstrFilter, const std::string& pstrProtocolo,
                                  const std::string& pstrDSContext, const std::string& pstrUsuario,
                                  const std::string& pstrSenha, std::int32_t pTimeOut);

  TqClassError& erro() { return *FError; }
  bool manterConectado() const { return FbolManterConectado; }
  void setManterConectado(bool p) { FbolManterConectado = p; }
  bool useThread() const { return FbolUseThread; }
  bool conexaoUsuario() const { return FbolConexaoUsuario; }
  // The connection object (for diagnostics and tests); may be nullptr.
  rpc::Connection* conexao() { return FdbC.get(); }

 private:
  struct Passo;  // a failing step of a call: technical message, operation, user message
  void instalaCredenciais();
  void trabalhoConexao(TlThread* ptask);
  bool tentaEndpoint(const TRecCfgDSC& prec);
  void onErroConexao(const std::string& pstrErro);
  void onTerminoConexao(TThreadStatus pstatus, bool pbolConexaoInterna);
  rpc::Command* getCommand(const std::string& pstrNome, bool& pbolSemConexao);
  void dropCommand(const std::string& pstrNome);
  void freeCommands();
  bool conectado() const;
  void registraErro(const std::exception* e, const std::string& pstrErroSemExcecao,
                    const std::string& pstrMsgTecnica, const std::string& pstrOperacao,
                    const std::string& pstrMsg);
  void reconecta();
  void erroResult(qlType::TAryDinTvar& pary);
  void log(const std::string& pstrMetodo, const std::string& pstrMsg);
  // One attempt of a call; pmode 1 = first form, 2 = positions, 3 = query.
  bool executa(const std::string& pstrClass, const std::string& pstrMethod,
               qlType::TAryDinTvar& paryParametros, qlType::TAryDinTvar* paryResult,
               qlType::TAryDinTvarAry* paryRows, bool pbolObj, int pintNrVar,
               const std::vector<int>* paryIntResult);

  std::unique_ptr<dss::ILogInstancia> FlogI;
  TaryRecCfgDSC FaryRecCfgDSC;
  TlThreadPtr FTask;
  TProcOnAfterConecta FOnAfterConecta;
  TProcOnBeforeConecta FOnBeforeConecta;
  TProcOnErrorConecta FOnErrorConecta;
  std::atomic<TStatusConexao> FstatusConexao{kDesconectado};
  std::unique_ptr<rpc::Connection> FdbC;
  std::map<std::string, std::unique_ptr<rpc::Command>> FDBXCommands;
  std::recursive_mutex FmonitorCommands;  // guards FDBXCommands
  std::int32_t FintIdErro = 0;
  std::unique_ptr<TqClassError> FError;
  bool FbolManterConectado = false;
  bool FbolUseThread = false;
  bool FbolConexaoUsuario = false;
  TFuncOnReConecta FOnReConecta;
  TRecCfgDSC FrecCfgDSc;
  TFuncBeforeTryExecute FprocBeforeTryExecute;
  mutable std::mutex FmuCfg;  // guards the endpoint list and the current endpoint
  bool FbolNegado = false;    // the last attempt was refused by the before-execute check
};
