/*
 * Connects to the first endpoint that answers and runs named server methods over that connection.
 * The public call methods go through executa, which takes a prepared command from getCommand,
 * fills its parameters, runs it and converts the results; getCommand connects on demand. Failures
 * end in FError, and registraErro decides whether an error also calls for a reconnect, after which
 * the caller may try once more. Commands are built on the connection object, so they must be
 * dropped before it is replaced or closed. FstatusConexao and the endpoint list are shared with
 * the background connection task; FmuCfg guards the list.
 */
#include "fileserver/dss.Cliente.h"

#include <chrono>
#include <thread>

#include "fileserver/rpc.Credentials.h"
#include "util/qon.lib.Sistema.h"

using qlType::TAryDinTvar;
using qlType::TAryDinTvarAry;
using qlType::Tvar;

namespace {

const char* const kCRLF = "\r\n";
// Used when a returned value has a type that valueToTvar does not convert; the type code goes into
// the technical message.
const char* const kMsgInesperado = "O servidor retornou um valor inesperado";

}  // namespace

TdssC::TdssC(const TaryRecCfgDSC& paryCfgDSC, bool pbolConexaoUsuario,
             TFuncOnReConecta pOnReConecta, TProcOnBeforeConecta pOnBeforeConecta,
             TProcOnAfterConecta pOnAfterConecta, TProcOnErrorConecta pOnErrorConecta,
             bool pbolManterConectado, bool pbolUseThread,
             TFuncBeforeTryExecute pfuncBeforeTryExecute)
    : FlogI(dss::criaLogInstancia("", "dssC", qlSis::sistema())),
      FOnAfterConecta(std::move(pOnAfterConecta)),
      FOnBeforeConecta(std::move(pOnBeforeConecta)),
      FOnErrorConecta(std::move(pOnErrorConecta)),
      FError(std::make_unique<TqClassError>(this)),
      FbolManterConectado(pbolManterConectado),
      FbolUseThread(pbolUseThread),
      FbolConexaoUsuario(pbolConexaoUsuario),
      FOnReConecta(std::move(pOnReConecta)),
      FprocBeforeTryExecute(std::move(pfuncBeforeTryExecute)) {
  // Only creates the connection object; nothing is opened yet. The first call connects through
  // getCommand if conecta was not called before.
  criaConexao(FdbC);
  setCfgDSc(paryCfgDSC);
}

TdssC::~TdssC() {
  try {
    // A running attempt has a task that captures this, so it is ended before the members are
    // destroyed. Exceptions are swallowed because one that leaves a destructor terminates the
    // program.
    desConecta();
  } catch (...) {
  }
}

void TdssC::setCfgDSc(const TaryRecCfgDSC& paryCfgDSC) {
  std::lock_guard<std::mutex> lock(FmuCfg);
  // An open connection is left alone. The new list counts from the next pass of trabalhoConexao,
  // which copies the list afresh each time.
  FaryRecCfgDSC = paryCfgDSC;
  if (!FaryRecCfgDSC.empty()) {
    FrecCfgDSc = FaryRecCfgDSC.front();
  } else {
    FrecCfgDSc = TRecCfgDSC{};
    FrecCfgDSc.timeOut = 10000;
  }
}

TdssC::TRecCfgDSC TdssC::getCfgDSc() const {
  // Returns a copy made under the lock, because the connection task can replace the current
  // endpoint at the same moment.
  std::lock_guard<std::mutex> lock(FmuCfg);
  return FrecCfgDSc;
}

TdssC::TaryRecCfgDSC TdssC::getAryCfgDSc() const {
  std::lock_guard<std::mutex> lock(FmuCfg);
  return FaryRecCfgDSC;
}

void TdssC::log(const std::string& pstrMetodo, const std::string& pstrMsg) {
  if (qlSis::logDebug() && FlogI) FlogI->logMetodoProgresso(pstrMetodo, pstrMsg);
}

bool TdssC::conectado() const { return FdbC && FdbC->connected(); }

// ---------------------------------------------------------------- connection helpers

void TdssC::criaConexao(std::unique_ptr<rpc::Connection>& pdsc) {
  // Assigning destroys any previous connection object, so commands made from it must already be
  // gone; conecta calls freeCommands first for this reason.
  pdsc = std::make_unique<rpc::Connection>();
  pdsc->loginPrompt = false;
  pdsc->connectionName.clear();
  pdsc->driverName = "DataSnap";
  pdsc->getDriverFunc.clear();
  pdsc->libraryName.clear();
  pdsc->vendorLib.clear();
  pdsc->clearParams();
}

void TdssC::cfgConexao(rpc::Connection& pdsc, const TRecCfgDSC& prec) {
  // Builds one name=value line per parameter and hands the whole text over at once. Empty context,
  // filter and protocol are replaced by their defaults here, so the record itself keeps the empty
  // texts.
  std::string text;
  text += std::string(rpc::kDatasnapContext) + "=" +
          (prec.dsContext.empty() ? "datasnap/" : prec.dsContext) + "\n";
  text += std::string(rpc::kDriverName) + "=DataSnap\n";
  text += std::string(rpc::kHostName) + "=" + prec.ip + "\n";
  text += std::string(rpc::kPort) + "=" + std::to_string(prec.porta) + "\n";
  text += std::string(rpc::kFilters) + "=" + (prec.filter.empty() ? "{}" : prec.filter) + "\n";
  text += std::string(rpc::kCommunicationProtocol) + "=" +
          (prec.protocolo.empty() ? "tcp/ip" : prec.protocolo) + "\n";
  text += std::string(rpc::kConnectTimeout) + "=" + std::to_string(prec.timeOut) + "\n";
  // The credentials stay blank at this point. The hook set by instalaCredenciais supplies them,
  // and usuario and senha of the record are not used.
  text += std::string(rpc::kAuthPassword) + "=\n";
  text += std::string(rpc::kAuthUser) + "=\n";
  pdsc.setParamsText(text);
}

bool TdssC::compareRecCfgDSC(const TRecCfgDSC& a, const TRecCfgDSC& b) {
  // Compares the raw fields, without the defaults of cfgConexao: an empty protocolo and "tcp/ip"
  // count as different endpoints although both connect the same way.
  return a.ip == b.ip && a.porta == b.porta && a.protocolo == b.protocolo && a.filter == b.filter &&
         a.dsContext == b.dsContext && a.timeOut == b.timeOut && a.usuario == b.usuario &&
         a.senha == b.senha;
}

TdssC::TRecCfgDSC TdssC::criaRecCfgDSc(const std::string& pstrIP, std::int32_t pintPorta,
                                       const std::string& pstrUsuario, const std::string& pstrSenha,
                                       const std::string& pstrProtocolo,
                                       const std::string& pstrDSContext,
                                       const std::string& pstrFilter, std::int32_t pTimeOut) {
  TRecCfgDSC r;
  r.porta = pintPorta;
  r.ip = pstrIP;
  r.protocolo = pstrProtocolo;
  r.filter = pstrFilter;
  r.usuario = pstrUsuario;
  r.senha = pstrSenha;
  r.dsContext = pstrDSContext;
  r.timeOut = pTimeOut;
  return r;
}

TdssC::TRecCfgDSC TdssC::criaRecCfgDSc(std::int32_t pintPorta, const std::string& pstrIP,
                                       const std::string& pstrFilter,
                                       const std::string& pstrProtocolo,
                                       const std::string& pstrDSContext,
                                       const std::string& pstrUsuario, const std::string& pstrSenha,
                                       std::int32_t pTimeOut) {
  // Same record as the other overload, with the port first. The type of the first argument picks
  // the overload, but the order of the texts differs too (ip, filter, protocol, context, user,
  // password), and the compiler cannot notice texts that are swapped.
  return criaRecCfgDSc(pstrIP, pintPorta, pstrUsuario, pstrSenha, pstrProtocolo, pstrDSContext,
                       pstrFilter, pTimeOut);
}

void TdssC::instalaCredenciais() {
  // Copied to a local so that the hook holds only this flag and no pointer to the manager.
  bool usuario = FbolConexaoUsuario;
  FdbC->onBeforeConnect = [usuario](rpc::Connection& c) {
    // Fetched when the hook runs, not when it is installed, so a connection opened later gets the
    // credentials current at that time.
    rpc::DayCredentials cred = rpc::currentCredentials(usuario);
    c.setParam(rpc::kAuthUser, cred.user);
    c.setParam(rpc::kAuthPassword, cred.password);
  };
}

// ---------------------------------------------------------------- connecting

bool TdssC::conecta(bool pbolConexaoInterna) {
  // An earlier attempt must end first, because its task works on the FdbC object that is replaced
  // below.
  cancelaTentativaConexao(120000);
  if (FdbC && FdbC->connected()) {
    try {
      desConecta();
    } catch (...) {
    }
  }
  freeCommands();  // the commands belong to the connection object
  criaConexao(FdbC);
  // The hook belongs to the connection object, so it has to be installed again on each new one.
  instalaCredenciais();
  // Set before the task starts, so that waitConecta called right afterwards sees an attempt in
  // progress and reconecta does not start a second one.
  FstatusConexao = kConectando;
  if (FbolUseThread) {
    FTask = TlThread::run(
        false, [this](TlThread& t) { trabalhoConexao(&t); },
        [this](const std::string& e) { onErroConexao(e); },
        [this, pbolConexaoInterna](TThreadStatus s) { onTerminoConexao(s, pbolConexaoInterna); },
        false);
    // The outcome is not known yet; it arrives through onTerminoConexao, and waitConecta can wait
    // for it.
    return false;
  }
  // Without a thread the same three steps run here in the same order: work, error handler, end
  // handler. The end handler also runs after an error.
  bool erro = false;
  try {
    trabalhoConexao(nullptr);
  } catch (const std::exception& e) {
    erro = true;
    onErroConexao(e.what());
  } catch (...) {
    erro = true;
    onErroConexao("erro desconhecido");
  }
  onTerminoConexao(erro ? 2 : 4, pbolConexaoInterna);
  return FstatusConexao == kConectado;
}

void TdssC::trabalhoConexao(TlThread* ptask) {
  for (;;) {
    // Works on a copy, so the lock is not held during callbacks and network attempts. Each pass
    // copies again and so picks up a list changed by setCfgDSc during the pause.
    TaryRecCfgDSC lista = getAryCfgDSc();
    bool parou = false, conectou = false;
    for (std::size_t i = 0; i < lista.size(); ++i) {
      if (ptask && (ptask->canceled() || ptask->terminated())) {
        parou = true;
        break;
      }
      bool continuar = true;
      // The callback can clear continuar, which ends the whole attempt, including the
      // keep-connected loop, and not just this endpoint. An exception from it also ends the
      // attempt, through onErroConexao.
      if (FOnBeforeConecta) FOnBeforeConecta(lista[i], continuar);
      if (!continuar) {
        parou = true;
        break;
      }
      if (!tentaEndpoint(lista[i])) continue;
      conectou = true;
      std::lock_guard<std::mutex> lock(FmuCfg);
      FrecCfgDSc = lista[i];
      // Moves the endpoint that answered to the front so that the next attempt starts with it.
      // With the list A, B, C and B answering (i = 1), the order becomes B, A, C. The members are
      // read again under the lock, so a list set in the meantime is kept, and entries equal to B
      // are not repeated.
      if (i != 0) {
        TaryRecCfgDSC nova{lista[i]};
        for (const TRecCfgDSC& r : FaryRecCfgDSC)
          if (!compareRecCfgDSC(r, lista[i])) nova.push_back(r);
        FaryRecCfgDSC = std::move(nova);
      }
      break;
    }
    // Repeated passes need a task. Without one a single pass is made even when FbolManterConectado
    // is set, as the caller's thread would otherwise be held.
    if (parou || conectou || !FbolManterConectado || !ptask) break;
    // Keep-connected loop: the next pass 30 s after this one, unless cancelled.
    for (int k = 0; k < 300; ++k) {
      // The pause is cut into 300 steps of 100 ms so that a cancel or a system shutdown is noticed
      // within about a tenth of a second.
      if (ptask->canceled() || ptask->terminated() || qlSis::fechandoSistema()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (conectado()) FstatusConexao = kConectado;
}

bool TdssC::tentaEndpoint(const TRecCfgDSC& prec) {
  // Closed first because the parameters of the same connection object are changed for each
  // endpoint.
  FdbC->close();
  if (FdbC->hasParams() && FdbC->param(rpc::kCommunicationProtocol) == prec.protocolo) {
    FdbC->setParam(rpc::kHostName, prec.ip);
    FdbC->setParam(rpc::kPort, std::to_string(prec.porta));
  } else {
    cfgConexao(*FdbC, prec);
  }
  try {
    FdbC->open();
  } catch (const std::exception& e) {
    // Kept so that a caller can tell why the connection failed (text and code).
    const auto* re = dynamic_cast<const rpc::Error*>(&e);
    // Type 2 marks an error that carries an rpc code, as in registraErro; other exceptions are
    // stored with type 0 and code 0.
    FError->setErroCompleto(e.what(), prec.ip + ":" + std::to_string(prec.porta), "", "conecta",
                            re ? re->code() : 0, re ? 2 : 0, TqClassError::kTipoErroPadrao);
    // An exception from the callback is swallowed so that the remaining endpoints are still tried.
    if (FOnErrorConecta) {
      try {
        FOnErrorConecta(prec, e.what());
      } catch (...) {
      }
    }
  }
  return FdbC->connected();
}

void TdssC::onErroConexao(const std::string&) { FstatusConexao = kDesconectado; }

void TdssC::onTerminoConexao(TThreadStatus, bool pbolConexaoInterna) {
  // The status passed in is ignored; the connection itself decides. The state is set before the
  // callback, so FOnAfterConecta already sees status() as connected, and an exception from it does
  // not undo the connection.
  if (conectado()) {
    FstatusConexao = kConectado;
    if (FOnAfterConecta) {
      try {
        FOnAfterConecta(getCfgDSc(), pbolConexaoInterna);
      } catch (...) {
      }
    }
  } else {
    FstatusConexao = kDesconectado;
  }
}

bool TdssC::conectaWait(int pintWait, bool pbolConexaoInterna) {
  bool r = conecta(pbolConexaoInterna);
  // pintWait matters only with a thread. Without one, conecta has already finished and its result
  // is final.
  if (FbolUseThread) return waitConecta(pintWait);
  return r;
}

bool TdssC::waitConecta(int pintWait) {
  // Waits only while an attempt is in progress; when disconnected it returns false at once. A
  // negative wait counts as 0, since the cast to unsigned would turn it into a very long one.
  if (FstatusConexao == kConectado) return true;
  if (FstatusConexao == kConectando && FbolUseThread && FTask)
    return FTask->wait(static_cast<std::uint32_t>(pintWait < 0 ? 0 : pintWait), -1);
  return false;
}

void TdssC::cancelaTentativaConexao(int pintTimeOut) {
  FstatusConexao = kDesconectado;
  if (FbolUseThread && FTask) TlThread::freeAndNil(FTask, static_cast<std::uint32_t>(pintTimeOut));
}

bool TdssC::desConecta() {
  // The status alone is not enough: cancelaTentativaConexao sets it to disconnected even when the
  // connection is open, and then the close below is still needed.
  if (FstatusConexao == kDesconectado && !conectado()) return true;
  cancelaTentativaConexao(120000);
  // Commands go before the connection is closed, since each was built on it.
  freeCommands();
  if (FdbC) FdbC->close();
  FstatusConexao = kDesconectado;
  return true;
}

// ---------------------------------------------------------------- commands

void TdssC::freeCommands() {
  std::lock_guard<std::recursive_mutex> lock(FmonitorCommands);
  FDBXCommands.clear();
}

void TdssC::dropCommand(const std::string& pstrNome) {
  std::lock_guard<std::recursive_mutex> lock(FmonitorCommands);
  FDBXCommands.erase(pstrNome);
}

struct TdssC::Passo {
  std::string tecnica, operacao, msg;
};

rpc::Command* TdssC::getCommand(const std::string& pstrNome, bool& pbolSemConexao) {
  pbolSemConexao = false;
  // Held for the whole method, including connecting and error handling. Both can reach
  // freeCommands, which takes the same lock on the same thread, so the mutex has to be recursive.
  std::lock_guard<std::recursive_mutex> lock(FmonitorCommands);
  auto it = FDBXCommands.find(pstrNome);
  // A cached command is returned without checking the connection. If the connection has been lost,
  // the execution fails and registraErro deals with it.
  if (it != FDBXCommands.end()) return it->second.get();
  // Connecting on demand, with up to 5 s of waiting when a thread is used. The flag true tells
  // FOnAfterConecta that the manager itself asked for the connection.
  if (!conectado()) conectaWait(5000, true);
  if (!conectado()) {
    pbolSemConexao = true;
    return nullptr;
  }
  rpc::Command* cmd = nullptr;
  try {
    // Must come after the connecting above, because conecta replaces the object behind FdbC.
    auto novo = std::make_unique<rpc::Command>(*FdbC);
    novo->commandType = "DataSnap.ServerMethod";
    novo->text = pstrNome;
    cmd = novo.get();
    FDBXCommands[pstrNome] = std::move(novo);
  } catch (const std::exception& e) {
    registraErro(&e, "", "Erro ao executar createDBXCommand (" + pstrNome + ")", "createDBXCommand",
                 "Erro ao executar a conexão com o metodo do servidor");
    return nullptr;
  }
  try {
    cmd->prepare();
  } catch (const std::exception& e) {
    // An unprepared command is never kept: the next call prepares a new one.
    FDBXCommands.erase(pstrNome);
    registraErro(&e, "", "Erro ao executar pdbxc.Prepare", "tryPrepare",
                 "Erro ao preparar a função do servidor");
    return nullptr;
  }
  return cmd;
}

// ---------------------------------------------------------------- errors

void TdssC::registraErro(const std::exception* e, const std::string& pstrErroSemExcecao,
                         const std::string& pstrMsgTecnica, const std::string& pstrOperacao,
                         const std::string& pstrMsg) {
  // e may be null; then the text passed in is used and both type and code stay 0, as the
  // dynamic_cast of a null pointer gives null.
  std::string texto = e ? e->what() : pstrErroSemExcecao;
  std::int16_t tipo = 0;
  std::int32_t id = 0;
  if (auto* re = dynamic_cast<const rpc::Error*>(e)) {
    tipo = 2;
    id = re->code();
  }
  FError->setErroCompleto(texto, pstrMsgTecnica, pstrMsg, pstrOperacao, id, tipo,
                          TqClassError::kTipoErroPadrao);
  // Reconnects for an rpc error that isCallError does not class as an error of the call itself,
  // and for a reset connection recognised by its text, whatever the exception type. Other failures
  // leave the connection and its commands as they are.
  bool reconectar = (tipo == 2 && !rpc::isCallError(id)) ||
                    texto.find("Connection reset by peer") != std::string::npos;
  if (reconectar) reconecta();
}

void TdssC::reconecta() {
  // An attempt already under way is left to finish; going on would cancel it through conecta.
  if (FstatusConexao == kConectando) return;
  log("tryExecute", "recnoectando");
  if (conectado()) desConecta();
  // FOnReConecta runs only if the wait succeeded. Its return value is not used and its exceptions
  // are swallowed.
  if (conectaWait(5000, true) && FOnReConecta) {
    try {
      FOnReConecta();
    } catch (...) {
    }
  }
}

void TdssC::erroResult(TAryDinTvar& pary) {
  // The order is fixed, since getErroMsg and getErroJson read by index: 0 false, 1 error text, 2
  // technical message, 3 user message, 4 operation, 5 the whole error as JSON.
  pary.clear();
  pary.push_back(Tvar::bol(false));
  pary.push_back(Tvar::str(FError->getErro()));
  pary.push_back(Tvar::str(FError->getMsgTecnica()));
  pary.push_back(Tvar::str(FError->getMsg()));
  pary.push_back(Tvar::str(FError->getOperacao()));
  TJSONValue j = erroToJson(*FError);
  pary.push_back(Tvar::json(&j));
}

std::string TdssC::getErroMsg(const TAryDinTvar& ary) {
  // A leading boolean true means success and gives an empty text. Otherwise the user message at 3
  // is preferred, with the error text at 1 as the fallback. Sizes and null elements are checked,
  // so a short or empty array is accepted.
  if (!ary.empty() && ary[0] && ary[0]->varTipo == qlType::vrBol && ary[0]->varBol) return "";
  std::string msg = ary.size() > 3 && ary[3] ? ary[3]->varStr : "";
  if (msg.empty() && ary.size() > 1 && ary[1]) msg = ary[1]->varStr;
  return msg;
}

std::string TdssC::getErroMsg(const TAryDinTvarAry& ary) {
  // Looking at the first row is enough, because tryExecuteQuery reports a failure as a single row.
  return ary.empty() ? "" : getErroMsg(ary.front());
}

std::optional<TJSONValue> TdssC::getErroJson(const TAryDinTvar& ary) {
  try {
    if (ary.empty() || !ary[0] || ary[0]->varBol) return std::nullopt;
    // Element 5 exists only in the full error layout; a shorter array gives no JSON. The object is
    // returned as a copy, independent of the array.
    if (ary.size() < 6 || !ary[5]) return std::nullopt;
    if (const TJSONValue* o = ary[5]->varJsonObj()) return *o;
  } catch (...) {
  }
  return std::nullopt;
}

std::optional<TJSONValue> TdssC::getErroJson(const TAryDinTvarAry& ary) {
  return ary.empty() ? std::nullopt : getErroJson(ary.front());
}

// ---------------------------------------------------------------- calls

bool TdssC::executa(const std::string& pstrClass, const std::string& pstrMethod,
                    TAryDinTvar& paryParametros, TAryDinTvar* paryResult, TAryDinTvarAry* paryRows,
                    bool pbolObj, int pintNrVar, const std::vector<int>* paryIntResult) {
  // Makes one attempt, and the pointers choose its form. A non-null paryRows asks for a table, a
  // non-null paryIntResult returns the parameters at those positions, and with neither the outputs
  // at the end are returned. On false the caller decides about a retry and builds the error
  // result.
  const std::string nome = pstrClass + "." + pstrMethod;
  const bool query = paryRows != nullptr;
  const std::string metodoLog = paryIntResult ? "tryExecute2" : "tryExecute";
  // Cleared for each attempt so that an earlier refusal does not block the retry of a later call.
  FbolNegado = false;
  if (FprocBeforeTryExecute && !FprocBeforeTryExecute(pstrClass, pstrMethod)) {
    std::string t = "Não é possível executar o metodo (" + nome + ")." + kCRLF +
                    "Negado por doBeforeTryExecute";
    FError->setErroCompleto(t, t, t, query ? "tryExecuteQuery" : "tryExecute", 0, 0,
                            TqClassError::kTipoErroPadrao);
    FbolNegado = true;  // refused calls are not retried
    return false;
  }
  if (!paryIntResult) {
    log(metodoLog, "class: " + nome);
    log(metodoLog, "get dbxC");
  }
  bool semConexao = false;
  rpc::Command* cmd = getCommand(nome, semConexao);
  if (!cmd) return false;
  auto& params = cmd->parameters();
  // Inputs.
  try {
    // Fewer values than parameters is normal, as the rest are outputs; more cannot be placed and
    // is an error.
    if (paryParametros.size() > params.size())
      throw rpc::Error(rpc::kParameterCount, "O método " + nome + " tem " +
                                                 std::to_string(params.size()) +
                                                 " parâmetros; foram informados " +
                                                 std::to_string(paryParametros.size()));
    // The command is reused between calls, so values left by the previous call are cleared first.
    // Parameters without an input then go out as null of their declared type.
    for (std::size_t i = 0; i < params.size(); ++i)
      params[i].value = rpc::Value::null(params[i].desc.type);
    for (std::size_t i = 0; i < paryParametros.size(); ++i) {
      if (!paryParametros[i]) continue;
      // The call works on a copy so that a retry sends the same values again.
      if (paryParametros[i]->varTipo == qlType::vrNull) continue;  // null of the declared type
      rpc::Value v;
      if (qlType::tvarToValue(*paryParametros[i], v, false)) params[i].value = std::move(v);
    }
  } catch (const std::exception& e) {
    // registraErro may reconnect, and that destroys every command. After it cmd and params must
    // not be used, so this and the later handlers return right away.
    registraErro(&e, "", "Erro ao setar os parametros de entrada.", "setParametrosIn",
                 "Não foi possível executar a operação.");
    return false;
  }
  if (!paryIntResult) log(metodoLog, "dbxC configurado e preparado");
  // Execution.
  rpc::QueryResult tabela;
  try {
    if (!paryIntResult) log(metodoLog, "dbxC.executeUpdate [ini]");
    if (query)
      tabela = cmd->executeQuery();
    else
      cmd->executeUpdate();
    if (!paryIntResult) log(metodoLog, "dbxC.executeUpdate [fim]");
  } catch (const std::exception& e) {
    if (!paryIntResult) log(metodoLog, std::string("dbxC.ExecuteUpdate erro: ") + e.what());
    if (query)
      registraErro(&e, "", "Erro ao executar dbxC.ExecuteQuery (" + nome + ")", "tryExecuteQuery",
                   "Erro ao executar a função no servidor");
    else
      registraErro(&e, "", "Erro ao executar dbxC.ExecuteUpdate (" + nome + ")", "tryExecute",
                   "Erro ao executar a função no servidor");
    return false;
  }
  // Results.
  if (query) {
    bool ok = true;
    try {
      paryRows->clear();
      for (const auto& row : tabela.rows) {
        TAryDinTvar linha;
        for (std::size_t l = 0; l < row.size(); ++l) {
          qlType::TvarPtr v = qlType::valueToTvar(row[l], false);
          if (!v) {
            // Only the first value that cannot be converted is recorded. The cell becomes null so
            // that the row keeps its width, and the loop goes on, but the attempt still ends as
            // failed.
            if (ok) {
              int code = l < tabela.columnCodes.size() ? tabela.columnCodes[l] : row[l].typeCode;
              FError->setErroCompleto(kMsgInesperado,
                                      std::string(kMsgInesperado) +
                                          ". dbxR.ValueType[l].DataType = " + std::to_string(code),
                                      "", "tryExecuteQuery", 0, 0, TqClassError::kTipoErroPadrao);
            }
            ok = false;
            v = Tvar::null();
          }
          linha.push_back(std::move(v));
        }
        paryRows->push_back(std::move(linha));
      }
    } catch (const std::exception& e) {
      registraErro(&e, "", "Erro ao recuperar o resultado da função.", "tryDBxRToTVar",
                   "Não foi possível executar a operação.");
      return false;
    }
    return ok;
  }
  if (!paryIntResult) log(metodoLog, "verifique result");
  try {
    const int n = static_cast<int>(paryParametros.size());
    const int c = static_cast<int>(params.size());
    std::vector<int> posicoes;
    if (paryIntResult) {
      // The result follows the order of this list, and a position may appear more than once.
      posicoes = *paryIntResult;
    } else {
      const int d = c - n;
      // No outputs: the call has succeeded and paryResult keeps what the caller had in it.
      if (d <= 0) {
        if (!paryIntResult) log(metodoLog, "dbxC.ExecuteUpdate; = true");
        return true;
      }
      const int k = pintNrVar < 0 ? 0 : pintNrVar;
      // Takes the last k inputs and then all outputs. With c = 5 parameters, n = 3 inputs and k =
      // 1, d is 2 and l runs from 5 - 2 - 1 = 2 to 4: the third input, then both outputs. A k
      // greater than n starts below 0 (k = 4 gives -1) and is rejected by the range check below.
      for (int l = c - d - k; l < c; ++l) posicoes.push_back(l);
    }
    if (posicoes.empty()) return true;
    // Collected separately and moved to paryResult at the end, so a failure halfway leaves no
    // partial result.
    TAryDinTvar out;
    for (std::size_t l = 0; l < posicoes.size(); ++l) {
      int pos = posicoes[l];
      if (pos < 0 || pos >= c)
        throw rpc::Error(rpc::kParameterCount,
                         "Parâmetro " + std::to_string(pos) + " inexistente em " + nome);
      qlType::TvarPtr v = qlType::valueToTvar(params[static_cast<std::size_t>(pos)].value, pbolObj);
      if (!v) {
        std::string code = std::to_string(params[static_cast<std::size_t>(pos)].value.typeCode);
        std::string tecnica = std::string(kMsgInesperado) +
                              (paryIntResult ? ". dbxc.Parameters[paryIntResult[l]].DataType = "
                                             : ". dbxc.Parameters[l].DataType = ") +
                              code;
        if (!paryIntResult) log(metodoLog, "erro: " + tecnica);
        FError->setErroCompleto(kMsgInesperado, tecnica, "", "tryExecute", 0, 0,
                                TqClassError::kTipoErroPadrao);
        if (!paryIntResult) log(metodoLog, "dbxC.ExecuteUpdate; = false");
        return false;
      }
      out.push_back(std::move(v));
    }
    *paryResult = std::move(out);
  } catch (const std::exception& e) {
    registraErro(&e, "", "Erro ao recuperar o resultado da função [" + nome + "].", "tryDBxCToTVar",
                 "Não foi possível executar a operação.");
    return false;
  }
  if (!paryIntResult) log(metodoLog, "dbxC.ExecuteUpdate; = true");
  return true;
}

bool TdssC::tryExecute(const std::string& pstrClass, const std::string& pstrMethod,
                       TAryDinTvar& paryTvarParametros, TAryDinTvar& paryTvarResult, bool pbolObj,
                       bool pbolRetentar, int pbolIntNrVar) {
  log("tryExecute", "ini");
  bool ok = false;
  try {
    ok = executa(pstrClass, pstrMethod, paryTvarParametros, &paryTvarResult, nullptr, pbolObj,
                 pbolIntNrVar, nullptr);
  } catch (const std::exception& e) {
    // executa handles most failures itself; this catches what it lets through, such as an
    // exception from the before-execute callback.
    registraErro(&e, "",
                 "Erro ao executar dbxC.ExecuteUpdate (" + pstrClass + "." + pstrMethod + ")",
                 "tryExecute", "Erro ao executar a função no servidor");
  }
  if (!ok) {
    // At most two attempts: the nested call passes false for pbolRetentar. executa can also fail
    // after the server has run the method, for instance while converting results, so a retry may
    // run it a second time; passing false for pbolRetentar avoids that.
    if (pbolRetentar && !FbolNegado) {
      log("tryExecute", "tryExecute...");
      // Dropped so that the second attempt prepares a new command. If registraErro has
      // reconnected, the entry is already gone and the erase does nothing.
      dropCommand(pstrClass + "." + pstrMethod);
      ok = tryExecute(pstrClass, pstrMethod, paryTvarParametros, paryTvarResult, pbolObj, false,
                      pbolIntNrVar);
      log("tryExecute", "fim");
      return ok;
    }
    log("tryExecute", "erro sem reconectar");
    // Written only after the last attempt, so the result describes the error that finally remained
    // in FError.
    erroResult(paryTvarResult);
  }
  log("tryExecute", "fim");
  return ok;
}

bool TdssC::tryExecute(const std::string& pstrClass, const std::string& pstrMethod,
                       TAryDinTvar& paryTvarParametros, TAryDinTvar& paryTvarResult,
                       const std::vector<int>& paryIntResult, bool pbolRetentar) {
  log("tryExecute2", "ini");
  bool ok = false;
  try {
    ok = executa(pstrClass, pstrMethod, paryTvarParametros, &paryTvarResult, nullptr, false, 0,
                 &paryIntResult);
  } catch (const std::exception& e) {
    registraErro(&e, "",
                 "Erro ao executar dbxC.ExecuteUpdate (" + pstrClass + "." + pstrMethod + ")",
                 "tryExecute", "Erro ao executar a função no servidor");
  }
  if (!ok) {
    // Same retry rule as in the first form, with the same list of positions passed on.
    if (pbolRetentar && !FbolNegado) {
      dropCommand(pstrClass + "." + pstrMethod);
      ok = tryExecute(pstrClass, pstrMethod, paryTvarParametros, paryTvarResult, paryIntResult,
                      false);
      log("tryExecute2", "fim");
      return ok;
    }
    erroResult(paryTvarResult);
  }
  log("tryExecute2", "fim");
  return ok;
}

bool TdssC::tryExecuteQuery(const std::string& pstrClass, const std::string& pstrMethod,
                            TAryDinTvar& paryTvarParametros, TAryDinTvarAry& paryTvarResult,
                            bool pbolRetentar) {
  bool ok = false;
  try {
    ok = executa(pstrClass, pstrMethod, paryTvarParametros, nullptr, &paryTvarResult, false, 0,
                 nullptr);
  } catch (const std::exception& e) {
    registraErro(&e, "",
                 "Erro ao executar dbxC.ExecuteQuery (" + pstrClass + "." + pstrMethod + ")",
                 "tryExecuteQuery", "Erro ao executar a função no servidor");
  }
  if (!ok) {
    if (pbolRetentar && !FbolNegado) {
      dropCommand(pstrClass + "." + pstrMethod);
      return tryExecuteQuery(pstrClass, pstrMethod, paryTvarParametros, paryTvarResult, false);
    }
    // Rows gathered before the failure are thrown away. The caller gets exactly one row in the
    // layout of erroResult, which the array forms of getErroMsg and getErroJson expect.
    paryTvarResult.clear();
    TAryDinTvar linha;
    erroResult(linha);
    paryTvarResult.push_back(std::move(linha));
  }
  return ok;
}
