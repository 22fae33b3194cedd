#pragma once
// The library's process log, in three layers:
//  - TqonLog_Utils_Instance: a light per-class logger (class, user, system number) that
//    forwards every call to the process log and does nothing while there is none;
//  - TqlLog: the one process log (qlLogI::start creates and starts it), which formats
//    entries and names the file: FOLDER yyyyMM/NAME_yyyyMMdd.log, a folder per month
//    and a file per day;
//  - TllogThread: the writer, which queues formatted texts and lets its worker thread
//    append them to the file (every pause, or at once when 1000 texts are waiting, or
//    on the caller's thread in direct-write mode).
//
// Any thread may log. Nothing here throws to the caller; file errors are swallowed and
// the texts of that flush are lost. Texts are UTF-8; an existing file keeps the
// encoding its byte-order mark names; no byte-order mark is ever written.
//
// Tagged values (qlType::Tvar) live above this library: the file-server library turns
// them into TrecLogParametro records for logMetodoParametros (docs/log.md).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using TaryDinStr = std::vector<std::string>;
using TDateTime = double;  // days since 30/12/1899, time as the fraction

enum TTipoLog {
  tplSessaoCriada,
  tplSessaoConexao,
  tplSessaoConexaoOperante,
  tplSessaoFechada,
  tplLogIn,
  tplLogOff,
  tplMetodoIni,
  tplMetodoProgresso,
  tplMetodoParametros,
  tplMetodoResult,
  tplMetodoFim,
  tplSQL,
  tplErro,
  tplGeral,
  tplJSON,
};

enum TTipoLogSQL {
  tplSQLSelect,
  tplSQLUpdt,
  tplSQLInsert,
  tplSQLDelete,
  tplSQLDDL,
  tplSQLVariosTipos,
  tplSQLNaoInformado,
};

enum TtpStatusLogTrhead {
  tpstltParado = 0,
  tpstltParando = 1,
  tpstltIniciado = 2,
  tpstltSinalizada = 3
};

// One parameter of a server method as the parameters entry writes it: the tag number
// and the value already as text (see qlType's log helpers in the file-server library).
struct TrecLogParametro {
  std::int16_t tipo = 0;
  std::string valor;     // the value as text
  bool bolJson = false;  // written as "valor : " + the JSON text
  bool bolNulo = false;  // written as "valor: nulo"
};
using TaryLogParametro = std::vector<TrecLogParametro>;

// A moment of local time, to the millisecond.
struct TqlLogMomento {
  int ano = 1899, mes = 12, dia = 30, hora = 0, minuto = 0, segundo = 0, milissegundo = 0;
  int diaNumero() const { return ano * 10000 + mes * 100 + dia; }
};
// "Now" for every entry, header and file name of this facility.
using TfuncLogRelogio = std::function<TqlLogMomento()>;

class TLogWorker;
struct TllogFila;

// The background writer. Created stopped; reinicializa with a path starts its worker.
class TllogThread {
 public:
  // Empty path, a cap of 15 MiB, a pause of 0, 1000 cache lines, not started.
  TllogThread();
  TllogThread(const std::string& pstrArqLog, int pintTamanhoMaximoLogMB,
              int pintTempoProcessamentoMS);
  TllogThread(const std::string& pstrArqLog, int pintTamanhoMaximoLogMB,
              int pintTempoProcessamentoMS, int pintMaxLinhasEmCache);
  // Stops the worker, which writes what is still queued.
  virtual ~TllogThread();
  TllogThread(const TllogThread&) = delete;
  TllogThread& operator=(const TllogThread&) = delete;

  virtual std::string getNomeArqLog();
  // Stores the parameters and creates the file's folder. Does not start or stop.
  virtual void setParametros(const std::string& pstrArqLog, int pintTamanhoMaximoLogMB,
                             int pintMaxLinhasEmCache, int pintTempoProcessamentoMS);
  virtual std::string getNomeArqOld(const std::string& pstrArqLog);  // the name + ".old"
  // Stops; keeps the current path when pstrArqLog is empty; stores the parameters;
  // starts again when there is a path. The first form keeps the cache threshold.
  virtual void reinicializa(const std::string& pstrArqLog, int pintTamanhoMaximoLogMB,
                            int pintTempoProcessamentoMS);
  virtual void reinicializa(const std::string& pstrArqLog, int pintTamanhoMaximoLogMB,
                            int pintTempoProcessamentoMS, int pintMaxLinhasEmCache);
  // Queues one text (a line, or several joined by CR LF). With direct write on, the
  // text is in the file when this returns. Each thread queues into a buffer of its
  // own; a flush writes the texts of all threads in the order they were queued. Blocks
  // only while a flush takes this thread's buffer.
  virtual void log(const std::string& pstrMsg, bool pbolAddDataHr = false,
                   bool pbolAddThreadId = false);
  // The same without a copy of the text.
  void logTexto(std::string_view pstrMsg, bool pbolAddDataHr = false, bool pbolAddThreadId = false);

  // Stops any worker; starts a new one when the writer is stopped (true), else false.
  bool inicia();
  // Stops the worker and waits for it; it writes what is queued before it ends.
  void para();
  // When running: writes the queue on the calling thread, asks the worker for a
  // flush and waits (200 ms polls, at most 6 s) until it has answered.
  void salvaLogPendente();
  // Turns the process-wide direct write on, or back to the switch "gld".
  void setSalvaLogDireto(bool pbol);
  bool isParando();
  // True when stopped or stopping, or when a flush was asked for (which this call
  // then takes back, as the worker does when it wakes up for it).
  bool isSinalizada();
  TtpStatusLogTrhead status();
  std::size_t pendentes();  // texts waiting in the queue

  // Process-wide: every writer adds the thread id when forced.
  static void setForcaThreadID(bool pbol);
  static bool getForcaThreadID();
  // Process-wide direct write: on with the switch "gld" (-, /) or setGravarLogDireto(true).
  static bool getGravarLogDireto();
  static void setGravarLogDireto(bool pbol);

 private:
  friend class TLogWorker;
  void gravaPendentes();  // the flush, on the worker or the caller
  void rotaciona(const std::string& pstrArq, int pintMaxMB);
  void setStatus(TtpStatusLogTrhead p);
  void sinaliza();
  void executaWorker();
  void paraInterno();    // with FLockPara held
  bool iniciaInterno();  // with FLockPara held

  // The calling thread's buffer for this writer (registered on its first text).
  TllogFila& filaDaThread();

  // The threads' buffers (under FLockLog; a buffer whose thread ended is dropped by
  // the flush that empties it). Every text takes the next number of FintSeq with its
  // buffer's lock held, so a flush that holds every buffer's lock sees a whole prefix
  // of the numbering and merges it back into one order.
  std::vector<std::shared_ptr<TllogFila>> Ffilas;
  const std::uint64_t Fid;                    // this writer's number, for the threads' caches
  std::atomic<std::uint64_t> FintSeq{0};      // texts queued so far
  std::atomic<std::uint64_t> FintDrenado{0};  // FintSeq at the last flush's take
  std::string Flote;                          // the merged texts of a flush (FLockArquivo)
  std::unique_ptr<TLogWorker> FLogThread;
  std::mutex FLockStatus;
  std::mutex FLockLog;
  // Taken with FLockLog held, so flushes reach the file in queue order while
  // producers go on queueing during the write.
  std::mutex FLockArquivo;
  std::condition_variable FcvStatus;  // wakes the worker's pause (with FLockStatus)
  std::string FstrArqLog;
  std::atomic<int> FintMaxLinhasEmCache{1000};
  int FintProcessaMs = 0;
  int FintLogMaxMB = 15;
  std::atomic<TtpStatusLogTrhead> FtpStatus{tpstltParado};  // changed with FLockStatus held
  bool FbolTerminar = false;  // the worker is told to end (with FLockStatus)
  std::mutex FLockPara;       // one stop or start at a time
};

// The process log.
class TqlLog {
 public:
  TqlLog();
  ~TqlLog();
  TqlLog(const TqlLog&) = delete;
  TqlLog& operator=(const TqlLog&) = delete;

  // ---- properties
  std::string NomeArquivoCompleto();
  std::string NomeArquivo();
  void setNomeArquivo(const std::string& p);
  std::string DiretorioArquivo();
  // Creates the folder when missing; empty, or a folder that cannot be created,
  // stores ""; otherwise the folder with a trailing separator.
  void setDiretorioArquivo(const std::string& p);
  bool AdicionarHoraNoNome();
  void setAdicionarHoraNoNome(bool p);
  bool Pordia();
  void setPordia(bool p);
  std::string ExtencaoDoArquivoLog();
  void setExtencaoDoArquivoLog(const std::string& p);  // at most 255 characters kept
  bool threadId();
  void setThreadId(bool p);
  bool MostrarMsg();
  void setMostrarMsg(bool p);

  // ---- life
  void Inicia();   // entries are accepted from now on
  void Termina();  // stops accepting, writes what is queued; the next start writes no banner
  // Writes what is queued and lets the file go; the next entry opens it again.
  void closeLogFile();
  std::string getNomeCompletoDoArquivoDeLog();
  void salvaLogPendente();
  void setSalvaLogDireto(bool pbol);
  TllogThread* getLogThread();

  // "dd/MM/yyyy", "hh:mm:ss" or "dd/MM/yyyy hh:mm:ss" of a date-time, as entries write them.
  static std::string dataHoraToStr(TDateTime p, bool pbolData = true, bool pbolHora = true);
  static std::string tipoLogToStr(TTipoLog p);
  static std::string tipoLogSQLToStr(TTipoLogSQL p);

  // ---- entries (system, user, class, method, ...); the system number and the user are
  // not written. An empty method or operation leaves its dot out of the header.
  void logMetodoProgresso(int psistema, const std::string& pstrUsuario,
                          const std::string& pstrClasse, const std::string& pstrMetodo,
                          const std::string& pstrOperacao, const std::string& pstrSQL,
                          const std::string& pstrJSON, const std::string& pstrMsg);
  void logMetodoProgresso(int psistema, const std::string& pstrUsuario,
                          const std::string& pstrClasse, const std::string& pstrMetodo,
                          const std::string& pstrOperacao, const TaryDinStr& pstlSQL,
                          const std::string& pstrJSON, const std::string& pstrMsg);
  void logMetodoIni(int psistema, const std::string& pstrUsuario, const std::string& pstrClasse,
                    const std::string& pstrMetodo);
  void logMetodoFim(int psistema, const std::string& pstrUsuario, const std::string& pstrClasse,
                    const std::string& pstrMetodo);
  // ptipoResult says what the result text holds; it is not written.
  void logMetodoResult(int psistema, const std::string& pstrUsuario, const std::string& pstrClasse,
                       const std::string& pstrMetodo, const std::string& pstrResult,
                       const std::string& pstrJSON, bool pbolResult, int ptipoResult = 0);
  void logErro(int psistema, const std::string& pstrUsuario, const std::string& pstrClasse,
               const std::string& pstrMetodo, const std::string& pstrOperacao,
               const std::string& pstrMsgTecnica, const std::string& pstrMsgErro,
               const std::string& pstrMsgUsuario, const std::string& pstrJSON,
               const std::string& pstrSQL);
  void logErro(int psistema, const std::string& pstrUsuario, const std::string& pstrClasse,
               const std::string& pstrMetodo, const std::string& pstrOperacao,
               const std::string& pstrMsgTecnica, const std::string& pstrMsgErro,
               const std::string& pstrMsgUsuario, const std::string& pstrJSON,
               const TaryDinStr& pstlSQL);
  void logWarning(int psistema, const std::string& pstrUsuario, const std::string& pstrClasse,
                  const std::string& pstrMetodo, const std::string& pstrOperacao,
                  const std::string& pstrMsgTecnica, const std::string& pstrMsgErro,
                  const std::string& pstrMsgUsuario, const std::string& pstrJSON,
                  const std::string& pstrSQL);
  void logWarning(int psistema, const std::string& pstrUsuario, const std::string& pstrClasse,
                  const std::string& pstrMetodo, const std::string& pstrOperacao,
                  const std::string& pstrMsgTecnica, const std::string& pstrMsgErro,
                  const std::string& pstrMsgUsuario, const std::string& pstrJSON,
                  const TaryDinStr& pstlSQL);
  void logGeral(int psistema, const std::string& pstrUsuario, const std::string& pstrClasse,
                const std::string& pstrMetodo, const std::string& pstrOperacao,
                const std::string& pstrMsg);
  void logJSON(int psistema, const std::string& pstrUsuario, const std::string& pstrClasse,
               const std::string& pstrMetodo, const std::string& pstrOperacao,
               const std::string& pstrJSON);
  void logSQL(int psistema, const std::string& pstrUsuario, const std::string& pstrClasse,
              const std::string& pstrMetodo, const std::string& pstrOperacao,
              const std::string& pstrMsg, const std::string& pstrJSON, const std::string& pstrSQL,
              TTipoLogSQL ptipoLogSQL);
  void logSQL(int psistema, const std::string& pstrUsuario, const std::string& pstrClasse,
              const std::string& pstrMetodo, const std::string& pstrOperacao,
              const std::string& pstrMsg, const std::string& pstrJSON, const TaryDinStr& pstlSQL,
              TTipoLogSQL ptipoLogSQL);
  void logMetodoParametros(int psistema, const std::string& pstrUsuario,
                           const std::string& pstrClasse, const std::string& pstrMetodo,
                           const TaryLogParametro& paryParametros);

  // ---- sessions (dates as "dd/MM/yyyy hh:mm:ss")
  void logSessaoCriada(int psistema, const std::string& pstrUsuario, const std::string& pstrClasse,
                       const std::string& pstrStatus, const std::string& pstrNome);
  void logSessaoConexao(int psistema, const std::string& pstrUsuario, const std::string& pstrClasse,
                        const std::string& pstrStatus, const std::string& pstrNome,
                        const std::string& pstrIP, int pintPorta, const std::string& pstrProtocolo);
  void logSessaoConexaoOperante(int psistema, const std::string& pstrUsuario,
                                const std::string& pstrClasse, const std::string& pstrNome);
  void logSessaoConexaoFechada(int psistema, const std::string& pstrUsuario,
                               const std::string& pstrClasse, const std::string& pstrNome,
                               TDateTime pdtaInicio, TDateTime pdtaFim);
  void logLogIn(int psistema, const std::string& pstrUsuario, const std::string& pstrClasse,
                const std::string& pstrSessao, const std::string& pstrIP,
                const std::string& pstrOSUsuario, const std::string& pstrOSString,
                const std::string& pstrOSNome, const std::string& pstrOSSP,
                const std::string& pstrOSArquitetura, const std::string& pstrOSPlataforma,
                const std::string& pstrWTS, const std::string& pstrExe,
                const std::string& pstrExeParametros);
  void logLogOff(int psistema, const std::string& pstrUsuario, const std::string& pstrClasse,
                 const std::string& pstrSessao, TDateTime pdtaInicio, TDateTime pdtaFim,
                 const std::string& pstrMotivo);

 private:
  bool cabecalho(const std::string& pstrClasse, const std::string& pstrMetodo,
                 const std::string& pstrOperacao, std::string& pstr, TqlLogMomento& pmomento);
  void escreve(const std::string& pstrEntrada, const TqlLogMomento& pmomento);
  std::string nomeDoArquivo(const TqlLogMomento& pmomento);
  std::string banner(const TqlLogMomento& pmomento);
  void frame(bool pbolErro, const std::string& pstrClasse, const std::string& pstrMetodo,
             const std::string& pstrOperacao, const std::string& pstrMsgTecnica,
             const std::string& pstrMsgErro, const std::string& pstrMsgUsuario,
             const std::string& pstrJSON, const std::string* pstrSQL, const TaryDinStr* pstlSQL);

  std::mutex FLock;  // the fields below and the change of day; the atomics change under it
  std::atomic<bool> FbolIniciado{false};
  std::atomic<bool> FbolPrimeiroLog{true};
  bool FbolMostrarMsg = false;
  std::string FstrNomeArquivoCompleto;
  std::string FNomeArquivo;
  std::string FDiretorioArquivo;
  std::atomic<int> Fdta{0};  // yyyyMMdd of the current file, 0 when none
  bool FbolAdicionarHoraNoNome = false;
  bool FbolPorDia = true;
  std::string FstrExtencaoDoArquivoLog = ".log";
  std::unique_ptr<TllogThread> FlogThread;
  std::atomic<bool> FbolThreadId{false};
};

// A per-class logger; every call forwards to the process log, or does nothing.
class TqonLog_Utils_Instance {
 public:
  TqonLog_Utils_Instance(const std::string& pstrUsuario, const std::string& pstrClasse,
                         std::int16_t psistema)
      : FstrClasse(pstrClasse), FstrUsuario(pstrUsuario), Fsistema(psistema) {}

  const std::string& classe() const { return FstrClasse; }
  const std::string& usuario() const { return FstrUsuario; }
  std::int16_t sistema() const { return Fsistema; }

  void logMetodoProgresso(const std::string& pstrMetodo, const std::string& pstrMsg);
  void logMetodoProgresso(const std::string& pstrMetodo, const std::string& pstrOperacao,
                          const std::string& pstrSQL, const std::string& pstrJSON,
                          const std::string& pstrMsg);
  void logMetodoProgresso(const std::string& pstrMetodo, const std::string& pstrOperacao,
                          const TaryDinStr& pstlSQL, const std::string& pstrJSON,
                          const std::string& pstrMsg);
  void logMetodoIni(const std::string& pstrMetodo);
  void logMetodoFim(const std::string& pstrMetodo);
  void logMetodoFim(const std::string& pstrMetodo, bool pbolResult);  // "fim - result: True|False"
  void logMetodoResult(const std::string& pstrMetodo, bool pbolResult);  // "result: True|False"
  void logMetodoResult(const std::string& pstrMetodo, const std::string& pstrResult,
                       const std::string& pstrJSON, bool pbolResult, int ptipoResult = 0);
  void logMetodoErro(const std::string& pstrMetodo, const std::string& pstrMsg);
  void logMetodoWarning(const std::string& pstrMetodo, const std::string& pstrMsg);
  void logErro(const std::string& pstrMetodo, const std::string& pstrOperacao,
               const std::string& pstrMsgTecnica, const std::string& pstrMsgErro,
               const std::string& pstrMsgUsuario, const std::string& pstrJSON = "",
               const std::string& pstrSQL = "");
  void logErro(const std::string& pstrMetodo, const std::string& pstrOperacao,
               const std::string& pstrMsgTecnica, const std::string& pstrMsgErro,
               const std::string& pstrMsgUsuario, const std::string& pstrJSON,
               const TaryDinStr& pstlSQL);
  void logMetodoErro(const std::string& pstrMetodo, const std::string& pstrOperacao,
                     const std::string& pstrMsgTecnica, const std::string& pstrMsgErro,
                     const std::string& pstrMsgUsuario, const std::string& pstrJSON = "",
                     const std::string& pstrSQL = "");
  void logWarning(const std::string& pstrMetodo, const std::string& pstrOperacao,
                  const std::string& pstrMsgTecnica, const std::string& pstrMsgErro,
                  const std::string& pstrMsgUsuario, const std::string& pstrJSON = "",
                  const std::string& pstrSQL = "");
  void logWarning(const std::string& pstrMetodo, const std::string& pstrOperacao,
                  const std::string& pstrMsgTecnica, const std::string& pstrMsgErro,
                  const std::string& pstrMsgUsuario, const std::string& pstrJSON,
                  const TaryDinStr& pstlSQL);
  void logGeral(const std::string& pstrMetodo, const std::string& pstrOperacao,
                const std::string& pstrMsg);
  void logJSON(const std::string& pstrMetodo, const std::string& pstrOperacao,
               const std::string& pstrJSON);
  void logSQL(const std::string& pstrMetodo, const std::string& pstrOperacao,
              const std::string& pstrMsg, const std::string& pstrJSON, const std::string& pstrSQL,
              TTipoLogSQL ptipoLogSQL);
  void logSQL(const std::string& pstrMetodo, const std::string& pstrOperacao,
              const std::string& pstrMsg, const std::string& pstrJSON, const TaryDinStr& pstlSQL,
              TTipoLogSQL ptipoLogSQL);
  void logMetodoParametros(const std::string& pstrMetodo, const TaryLogParametro& paryParametros);

  // Forwarded to the writer; exceptions are swallowed (getLogThread then gives nullptr).
  void salvaLogPendente();
  void setSalvaLogDireto(bool pbol);
  TllogThread* getLogThread();

  // A new logger with the same user and system and another class.
  std::unique_ptr<TqonLog_Utils_Instance> clone(const std::string& pstrClasse) const;

 private:
  std::string FstrClasse;
  std::string FstrUsuario;
  std::int16_t Fsistema;
};

// The process-wide log.
class qlLogI {
 public:
  qlLogI() = delete;
  static std::unique_ptr<TqonLog_Utils_Instance> create_logI(const std::string& pstrUsuario,
                                                             const std::string& pstrClasse,
                                                             std::int16_t psistema);
  // Creates the process log when there is none (or stops it and configures it again
  // with pbolReConfigurar) and starts it. Always true.
  static bool start(const std::string& pstrNomeArquivo, const std::string& pstrDiretorioArquivo,
                    bool pbolReConfigurar = false, bool pbolCfgDefault = true,
                    bool pbolMostrarMsg = false, bool pbolPordia = true, bool pbolThreadId = false,
                    bool pbolbolAdicionarHoraNoNome = false);
  // Stops the process log (writing what is queued); with freeLog it is gone afterwards.
  static void termina(bool freeLog = true);
  // The process log, or nullptr. A log freed by termina stays valid memory for a
  // caller that got it before (its entries are dropped), so this is safe from any thread.
  static TqlLog* log();

  // The name of the process-wide ERP configuration file for the banner, "" when the
  // configuration does not exist. Installed by the library that owns the configuration.
  static void setFuncNomeIni(std::function<std::string()> p);
  // The clock of every entry; nullptr restores the system's local time. For tests.
  static void setRelogio(TfuncLogRelogio p);
  static TqlLogMomento agora();
};
