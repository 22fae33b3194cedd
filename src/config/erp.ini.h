#pragma once
// TqIni: the system's INI configuration "erp.ini" in memory.
//
// The whole file is read when the object is created; each area of the system
// (database, communication server, file server, the updater Quillet, the cloud
// services, ...) maps onto a typed record that its reader fills, applying defaults
// and repair rules, and that its writer copies back into the in-memory file before
// flushing it (`updateFile`). Sections and keys the object does not know pass through
// unchanged. Booleans are stored "1"/"0"; dates "dd/MM/yyyy" and date-times
// "dd/MM/yyyy hh:mm:ss" (docs/ini.md).
//
// Every accessor of a record reads its area first when it was not read yet, so a
// record is never missing. Nothing here throws to the caller; file failures give
// defaults (reading) or false (writing).
//
// One instance per process is shared through TqIni::global(); it is created and
// written on the main thread; other threads only read records that the full reading
// at creation filled.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/lib.IniFile.h"

using TDateTime = double;  // days since 30/12/1899, time as the fraction

enum TqlDBServer : std::int32_t { tqldbsNulo = 0, tqldbsWindows = 1, tqldbsLinux = 2 };

// ---------------------------------------------------------------- records

struct TrecIni_Proxy {
  std::string usuario, senha, host;
  std::int32_t porta = 0;
};
struct TrecIni_quilletComunicacao {  // [quillet.interno], [quillet.internet], [quillet.nupdt]
  std::string host, ip;
  std::int32_t tcp = 0;  // the file server's port
  std::int32_t mc = 0;   // the communication server's port
  TrecIni_Proxy proxy;
};
struct TrecIni_quilletGeral {
  bool internet = false, selectDB = false, updt = false;
};
struct TrecIni_quilletServidor {
  bool procura = false;
};
struct TrecIni_UDP {
  std::int32_t ini = 0, fim = 0, timeOut = 0, nrPortas = 0;
  bool forca = false, aleatorio = false;
};
struct TrecIni_quilletPing {
  std::int32_t tentativa = 0, pacoteTamanho = 0;
};
struct TrecIni_quillet {
  TrecIni_quilletGeral g;
  TrecIni_quilletServidor s;
  TrecIni_UDP udp;
  TrecIni_quilletPing ping;
  TrecIni_quilletComunicacao internet, interno, nupdt;
};

struct TrecIni_dbA {  // [db]
  TqlDBServer tps = tqldbsNulo;
  std::int32_t porta = 0, portaEspelhoWS = 0, minutoDesconectaConexaoOciosa = 0,
               nrMaxConexaoOciosa = 0, pingar = 0, pingarTempoMS = 0;
  std::string ip, host, dir, db;
  bool desconectar = false, manual = false;
};

struct TrecIni_scComunicacao {  // [sc.comunicacao]
  std::int32_t mc = 0, controleUsuario = 0, controleUsuarioTeste = 0, http = 0, httpGE = 0,
               httpWS = 0;
  std::string ip_mc, host_mc;
  bool controleUsuarioForca = false, manual = false;
};
struct TrecIni_scPosto {
  bool monitorar = false;
};
struct TrecIni_ACBr {
  std::int32_t timeout = 0;
  bool timeout_thread = false;
  std::string ssllib;
};
struct TrecIni_sc {
  TrecIni_scComunicacao c;
  TrecIni_scPosto p;
  TrecIni_ACBr acbr;
  bool logMemoria = false;
};

struct TrecIni_kelmComunicacao {  // [kelm.comunicacao]
  std::int32_t tcp = 0, tcpC = 0;
};
struct TrecIni_kelm {
  TrecIni_kelmComunicacao c;
};

struct TrecIni_mobilePar {  // [mobile.par]
  std::int32_t portaDsWeb = 0, portaWeb = 0, transferenciaMBImagem = 0;
};
struct TrecIni_mobile {
  TrecIni_mobilePar par;
};

struct TrecIni_servImpECF {};
struct TrecIni_servImpImp {};
struct TrecIni_servImp {  // [servImp]; only `ip` is stored, and never written
  std::string ip, serv_porta;
  std::int32_t api = 0;
  TrecIni_servImpECF ecf;
  TrecIni_servImpImp etq, naoFiscal, comum, tef, balanca;
};

struct TrecIni_greshLC {
  std::int32_t minutosEntreTesteConexao = 0, timeOutConecta = 0, timeOutMonitor = 0,
               timeOutLogin = 0, timeOutResposta = 0, timeOutRecebeBuf = 0;
};
struct TrecIni_greshComunicacao {  // [gresh.comunicacao]
  std::int32_t rest = 0, execRemotoTcp = 0, execRemotoHttp = 0, socketLC = 0, socketSLg = 0,
               socketSSC = 0, socketSN = 0, socketSI = 0, wsPorta = 0, sawPorta = 0;
  std::string ip, host, wsHost, wsKeyJWT, sawHost, sawKeyJWT;
  bool wsHTTPS = false, sawHTTPS = false;
  TrecIni_greshLC lc;
};
struct TrecIni_greshGeral {   // [gresh]
  std::int32_t servidor = 0;  // the server's id at the maker
  TDateTime autoData = 0;
  std::string nome;  // the server's name
  bool cloud = false;
};
struct TrecIniDB {  // [gresh.db]
  std::string ip, db;
  std::int32_t porta = 0;
};
struct TrecIni_gresh {
  TrecIni_greshComunicacao c;
  TrecIni_greshGeral g;
  TrecIniDB db;
};

struct TrecIni_tnc {  // [tnc]
  std::int32_t id = 0, contrato = 0;
  std::string tnc;
};

struct TrecIni_scp {
  struct {  // [scp.comunicacao]
    std::int32_t http = 0, socket = 0, nroTentativaIPExt = 0;
  } c;
  struct {  // [scp.sis]
    bool scu = false, scCRU = false, scSinc = false, scSMS = false, scMob = false, scW = false,
         scCert = false, scWApache = false, scL = false, scR = false, scSAT = false, scOT = false,
         scEFD = false, scCorreios = false, wmi = false, scEcommerce = false, scWS = false,
         scMonitor = false, scTask = false;
    TDateTime dtaUltimaConexaoGresh = 0;
  } sis;
  TrecIni_UDP udp;  // [scp.udp]
};

struct TrecIni_scR {
  std::int32_t max = 0;  // [scR]
  bool logSQL = false;
  struct {  // [scR.comunicacao]
    std::int32_t intervaloErroRecebimentoMin = 0, socket = 0, http = 0;
    std::string httpKeyJWT;
  } c;
};

struct TrecIni_scSMS {
  struct {
    std::int32_t http = 0;
  } c;  // [scSMS.comunicacao]
};
struct TrecIni_scCert {
  struct {
    std::int32_t http = 0;
  } c;  // [scCert.comunicacao]
};
struct TrecIni_scBck {
  struct {
    std::int32_t socket = 0;
  } c;  // [scBck.comunicacao]
  struct {
    std::string temp;
  } g;  // [scBck.geral]
};
struct TrecIni_scSATEcf {  // [scSAT.ecf]
  std::string porta, modelo, paginaCodigo, serialParity, serialStop, serialHandShake;
  std::int32_t configBarrasMostrarCodigo = 0, imprimeLogoLateral = 0, configBarrasLarguraLinha = 0,
               configBarrasAltura = 0, configBarrasMargem = 0, configQrcodeTipo = 0,
               configQrcodeLarguraModulo = 0, configQrcodeErrorLevel = 0, linhasEntreCupons = 0,
               espacoEntreLinhas = 0, colunasFonteNormal = 0, cortaPapel = 0, timeOut = 0,
               serialBaud = 0, serialData = 0, serialHardFlow = 0, serialSoftFlow = 0,
               serialMaxBandWidth = 0, serialSendBytesCount = 0, serialSendBytesInterval = 0;
  double fonteExpandida = 0;
};
struct TrecIni_scSAT {
  struct {
    std::string nomeDll;
    std::int32_t portaHttp = 0;
  } c;  // [scSAT.comunicacao]
  TrecIni_scSATEcf ecf;
};
struct TrecIni_scEFD {
  struct {
    std::int32_t socket = 0;
  } c;  // [scEFD.comunicacao]
};
struct TrecIni_manutencaoDB {  // [manutencao.db]
  std::string dir_bck;
  bool executando = false;
};
struct TrecIni_scEcommerce {
  struct {
    std::int32_t portaDssHTTP = 0;
    bool reiniciar = false;
  } c;  // [scEcommerce.comunica]
};
struct TrecIni_srvCloud {  // [srvCloud]
  std::string username;
};
struct TrecIni_dbEspelho {  // [db.espelho]
  std::string wsIP, redeIP, ftpIP, unidadeEspelhoRede, dirBase;
  std::int32_t wsPorta = 0, ftpPorta = 0;
  bool reiniAuto = false, verificaErroLog = false, verificaReiniPendente = false,
       verificaDownPendente = false, verificaDataPendente = false, verificaSegPendente = false;
};
struct TrecIni_scCRU {  // [scCRU]
  std::int32_t http = 0;
};
struct TrecIni_scSinc {  // [scSinc]
  std::int32_t http = 0, wsPorta = 0;
  std::string wsIP;
};
struct TrecIni_vovoruvaSisSA {  // [vovoruva.sis.sa]
  std::string host, ip;
  std::int32_t tcp = 0, socket = 0;
};
struct TrecIni_vovoruvaSis {  // [vovoruva.sis]
  std::string host, ip, temp;
  TrecIni_vovoruvaSisSA sa;
};

// Areas whose sections are only passed through: their records carry nothing here.
struct TrecIni_ge {};
struct TrecIni_fcx {};
struct TrecIni_sa {};
struct TrecIni_erp {};
struct TrecIni_wsSC {};
struct TrecIni_eb {};
struct TrecIni_ponto {};
struct TrecIni_posto {};
struct TrecIni_scw {};
struct TrecIni_scws {};
struct TrecIni_biColetaDados {};
struct TrecIni_scwb {};
struct TrecIni_scwApache {};
struct TrecIni_scOT {};
struct TrecIni_scCorreios {};
struct TrecIni_display {};
struct TrecIni_login {};
struct TrecIni_wts {};
struct TrecIni_wtsCP {};
struct TrecIni_catraca {};

// The areas chosen by readIni / writeIni.
struct TrecIniAreas {
  bool sc = false, gresh = false, tnc = false, ge = false, fcx = false, sa = false, kelm = false,
       scp = false, eb = false, ponto = false, posto = false, vovoruvaSis = false, quillet = false,
       scSMS = false, mobile = false, erp = false, certificado = false, scw = false, scwb = false,
       scwApache = false, scR = false, scBck = false, scSAT = false, scOT = false, scEFD = false,
       scCorreios = false, display = false, db = false, login = false, wts = false,
       manutencaoDB = false, wtsCP = false, scEcommerce = false, servImp = false, srvCloud = false,
       scws = false, biColetaDados = false, espelho = false, cru = false, sinc = false,
       catraca = false;
};

using TprocIniProgresso = std::function<void(const std::string&)>;

// ---------------------------------------------------------------- TqIni

class TqIni {
 public:
  // Opens pstrIniFile (when neither the file nor its folder exists: the executable's
  // folder + its file name), reads it whole (a missing or unreadable file reads as
  // empty) and, with pbolReadAll, reads every area.
  explicit TqIni(const std::string& pstrIniFile, bool pbolReadAll = true,
                 bool pbolReadOnly = false);
  virtual ~TqIni();
  TqIni(const TqIni&) = delete;
  TqIni& operator=(const TqIni&) = delete;

  // ---- the process-wide instance
  // The shared instance, nullptr until set. Safe from any thread.
  static TqIni* global();
  // Makes p the shared instance (the previous one stays alive until the process ends,
  // so other threads never see it freed) and feeds qlSis's configuration hooks.
  static TqIni* setGlobal(std::unique_ptr<TqIni> p);
  // The installer's opening: full reading, read-only, set as the shared instance,
  // [quillet] "servidor.procura" false in memory.
  static TqIni* abreIniInstalador(const std::string& pstrIniFile);
  // The wait before updateFile's second attempt (default: qlSis::wait, which ends
  // early when the program closes). Tests install their own.
  static void setEsperaRetentativa(std::function<void(int pintMs)> p);

  // ---- file
  const std::string& fileName() const { return FstrFileName; }
  bool somenteLeitura() const { return FbolReadOnly; }
  bool scPortaMCZerada() const { return FbolSCPortaMCZerada; }
  ini::IniFile& arquivo() { return FiniF; }
  bool salva();       // = updateFile
  bool updateFile();  // flushes unless read-only; one retry after 5000 ms
  // False when the file could not be written; *pErro (when given) then holds the
  // system's error.
  bool salvaComo(const std::string& pstrArq, platform::Error* pErro = nullptr);
  void loadFile();
  bool valueExists(const std::string& pstrSecao, const std::string& pstrChave) const;
  bool sectionExists(const std::string& pstrSecao) const;
  void removeSecaoVazia(const std::string& pstrSecao);
  void eraseOld();

  // ---- areas
  void readAll();
  void readIni(const TrecIniAreas& p);
  void writeIni(const TrecIniAreas& p);
  void writeAll(bool pbolForcarGravar = false, const TprocIniProgresso& pproc = nullptr);
  void writeEstacao(bool pbolForcarGravar = false);

  void readDB();
  void readSC();
  void readGresh();
  void readTNC();
  void readGe();
  void readFCx();
  void readSA();
  void readKelm();
  void readSCP();
  void readSCR();
  void readSCSMS();
  void readERP();
  void readWSSC();
  void readCert();
  void readEB();
  void readPonto();
  void readPosto();
  void readVovoruvaSis();
  void readMobile();
  void readQuillet();
  void readSCW();
  void readSCWS();
  void readBIColetaDados();
  void readSCWB();
  void readSCWApache();
  void readSCBck();
  void readSCSAT();
  void readSCOT();
  void readSCEFD();
  void readSCCorreios();
  void readDisplay();
  void readLogin();
  void readWTS();
  void readManutencaoDB();
  void readWtsCP();
  void readSCEcommerce();
  void readServImp();
  void readSrvCloud();
  void readDBEspelho();
  void readSCCRU();
  void readSCSinc();
  void readCatraca();

  bool tryReadMobile();
  bool tryReadSCEFD();
  bool tryReadSCEcommerce();
  bool tryReadServImp();
  bool tryReadSCCRU();
  bool tryReadSCSinc();
  bool tryReadDB();
  bool tryReadSCSMS();
  bool tryReadSC();

  void writeDB();
  void writeSC();
  void writeGresh(bool pbolForcaGravar = false);
  void writeTNC();
  void writeGe() {}
  void writeFCx(const TprocIniProgresso& pproc = nullptr) { (void)pproc; }
  void writeSA() {}
  void writeKelm();
  void writeSCP();
  void writeSCR();
  void writeSCSMS();
  void writeERP() {}
  void writeEB() {}
  void writePonto() {}
  void writePosto() {}
  void writeVovoruvaSis() {}
  void writeMobile();
  void writeQuillet(bool pbolForcaGravar = false);
  void writeCert();
  void writeSCW() {}
  void writeSCWB() {}
  void writeSCWApache() {}
  void writeSCBck();
  void writeSCSAT();
  void writeSCOT() {}
  void writeSCEFD();
  void writeSCCorreios() {}
  void writeDisplay() {}
  void writeLogin() {}
  void writeWTS() {}
  void writeManutencaoDB();
  void writeWtsCP() {}
  void writeSCEcommerce();
  void writeServImp(bool pbolWriteFcxIndiceRG = false) { (void)pbolWriteFcxIndiceRG; }
  void writeSrvCloud();
  void writeSCWS() {}
  void writeBIColetaDados() {}
  void writeDBEspelho();
  void writeSCCRU();
  void writeSCSinc();
  void writeCatraca() {}

  // ---- records (each read on first access)
  TrecIni_dbA& db();
  TrecIni_sc& sc();
  TrecIni_gresh& gresh();
  TrecIni_tnc& tnc();
  TrecIni_ge& ge();
  TrecIni_fcx& fcx();
  TrecIni_sa& sa();
  TrecIni_kelm& kelm();
  TrecIni_scCert& scCert();
  TrecIni_scp& scp();
  TrecIni_scR& scR();
  TrecIni_scSMS& scSMS();
  TrecIni_eb& eb();
  TrecIni_mobile& mobile();
  TrecIni_scw& scw();
  TrecIni_ponto& ponto();
  TrecIni_posto& posto();
  TrecIni_vovoruvaSis& vovoruvaSis();
  TrecIni_quillet& quillet();
  TrecIni_erp& erp();
  TrecIni_wsSC& wsSC();
  TrecIni_scwb& scwb();
  TrecIni_scwApache& scwApache();
  TrecIni_scBck& scBck();
  TrecIni_scSAT& scSAT();
  TrecIni_scOT& scOT();
  TrecIni_scEFD& scEFD();
  TrecIni_scCorreios& scCorreios();
  TrecIni_display& display();
  TrecIni_login& login();
  TrecIni_wts& wts();
  TrecIni_manutencaoDB& manutencaoDB();
  TrecIni_wtsCP& wtsCP();
  TrecIni_scEcommerce& scEcommerce();
  TrecIni_servImp& servImp();
  TrecIni_srvCloud& srvCloud();
  TrecIni_scws& scws();
  TrecIni_biColetaDados& biColetaDados();
  TrecIni_dbEspelho& dbEspelho();
  TrecIni_scCRU& scCRU();
  TrecIni_scSinc& scSinc();
  TrecIni_catraca& catraca();
  // Whether [scSMS.comunicacao] was read already (the port map fills it only then).
  bool scSMSLido() const { return FrecSCSMS != nullptr; }

  // ---- direct access to any key
  std::string readCustomString(const std::string& pstrSecao, const std::string& pstrChave,
                               const std::string& pdefault) const;
  std::int32_t readCustomInteger(const std::string& pstrSecao, const std::string& pstrChave,
                                 std::int32_t pdefault) const;
  bool readCustomBool(const std::string& pstrSecao, const std::string& pstrChave,
                      bool pdefault) const;
  TDateTime readCustomDate(const std::string& pstrSecao, const std::string& pstrChave,
                           TDateTime pdefault) const;
  TDateTime readCustomDateTime(const std::string& pstrSecao, const std::string& pstrChave,
                               TDateTime pdefault) const;
  double readCustomFloat(const std::string& pstrSecao, const std::string& pstrChave,
                         double pdefault) const;
  TDateTime readCustomTime(const std::string& pstrSecao, const std::string& pstrChave,
                           TDateTime pdefault) const;
  std::string readGenericoStr(const std::string& pstrSecao, const std::string& pstrChave,
                              const std::string& pdefault) const;
  bool readGenericoBol(const std::string& pstrSecao, const std::string& pstrChave,
                       bool pdefault) const;
  std::int32_t readGenericoInt(const std::string& pstrSecao, const std::string& pstrChave,
                               std::int32_t pdefault) const;
  std::int64_t readGenericoInt64(const std::string& pstrSecao, const std::string& pstrChave,
                                 std::int64_t pdefault) const;
  // The generic writers change the in-memory file only (no flush).
  void writeGenericoStr(const std::string& pstrSecao, const std::string& pstrChave,
                        const std::string& pvalor);
  void writeGenericoBol(const std::string& pstrSecao, const std::string& pstrChave, bool pvalor);
  void writeGenericoInt(const std::string& pstrSecao, const std::string& pstrChave,
                        std::int32_t pvalor);
  void writeGenericoInt64(const std::string& pstrSecao, const std::string& pstrChave,
                          std::int64_t pvalor);

  // The value a key has for the program: the record's field (after defaults and
  // repairs) when the key belongs to a modelled area, else the file's text ("" when
  // missing). The text form is the one a save writes.
  std::string valorEfetivo(const std::string& pstrSecao, const std::string& pstrChave);

  // Copies the records of sc, gresh, tnc, ge, fcx, sa, kelm, scCert, scp, scSMS, eb,
  // mobile, scw, ponto, posto, vovoruvaSis, quillet, erp and wsSC that pini has read.
  void assign(TqIni& pini);
  bool verificaIdServidor(bool pbolraise = false);
  std::string getServicoSCPNome();
  std::string getServicoSCPDisplay();
  std::string getServicoSCWTSNome();
  std::string getServicoSCWTSDisplay();
  static std::string getServicoSCPNome_v1457Menor() { return "vorkelSCP"; }
  static std::string getServicoSCWTSNome_v1457Menor() { return "vorkelSCWTS"; }

  // Value texts as the file stores them (exposed for tests and the tool).
  static std::string dateToStr(TDateTime p);
  static std::string dateTimeToStr(TDateTime p);
  static bool strToDateTime(const std::string& pstr, TDateTime& p);  // date, date-time or time
  static bool strToInt(const std::string& pstr, std::int64_t& p);    // decimal, optional sign

 private:
  struct Binder;
  // One full save: the first flush that fails twice makes the later flushes of the
  // same save try once, without waiting again.
  struct Lote {
    explicit Lote(TqIni& p) : ini(p), externo(p.FbolGravandoTudo) {
      if (!externo) ini.FbolGravandoTudo = true, ini.FbolFalhaGravacao = false;
    }
    ~Lote() {
      if (!externo) ini.FbolGravandoTudo = false, ini.FbolFalhaGravacao = false;
    }
    Lote(const Lote&) = delete;
    Lote& operator=(const Lote&) = delete;
    TqIni& ini;
    bool externo;
  };
  void abre(const std::string& pstrIniFile, bool pbolReadAll);
  void bindArea(Binder& b, int area);
  void applyQuilletMC();
  void percorreAreas(const TrecIniAreas& p, bool pbolLer);
  void writeKeyJWT(const std::string& pstrSecao, const std::string& pstrChave,
                   const std::string& pvalor, const char* psetting);
  bool findEfetivo(const std::string& pstrSecao, const std::string& pstrChave, std::string& pvalor);

  std::string FstrFileName;
  bool FbolSCPortaMCZerada = false;
  bool FbolReadOnly = false;
  bool FbolGravandoTudo = false;      // inside writeAll / writeEstacao / salvaComo
  bool FbolFalhaGravacao = false;     // a flush of that run failed twice: no more waits
  bool FbolAdiaGravacao = false;      // inside writeAll: the areas' flushes wait for its end
  bool FbolGravacaoPendente = false;  // an area flush was put off
  ini::IniFile FiniF;

  std::unique_ptr<TrecIni_sc> FrecSC;
  std::unique_ptr<TrecIni_tnc> FrecTnc;
  std::unique_ptr<TrecIni_ge> FrecGE;
  std::unique_ptr<TrecIni_vovoruvaSis> FrecVovoruvaSis;
  std::unique_ptr<TrecIni_ponto> FrecPonto;
  std::unique_ptr<TrecIni_sa> FrecSA;
  std::unique_ptr<TrecIni_wtsCP> FrecWtsCP;
  std::unique_ptr<TrecIni_fcx> FrecFCx;
  std::unique_ptr<TrecIni_quillet> FrecQuillet;
  std::unique_ptr<TrecIni_gresh> FrecGresh;
  std::unique_ptr<TrecIni_eb> FrecEB;
  std::unique_ptr<TrecIni_posto> FrecPosto;
  std::unique_ptr<TrecIni_scp> FrecSCP;
  std::unique_ptr<TrecIni_kelm> FrecKelm;
  std::unique_ptr<TrecIni_scSMS> FrecSCSMS;
  std::unique_ptr<TrecIni_mobile> FrecMobile;
  std::unique_ptr<TrecIni_scw> FrecSCW;
  std::unique_ptr<TrecIni_scws> FrecSCWS;
  std::unique_ptr<TrecIni_erp> FrecERP;
  std::unique_ptr<TrecIni_scCert> FrecSCCert;
  std::unique_ptr<TrecIni_scwb> FrecSCWB;
  std::unique_ptr<TrecIni_scwApache> FrecSCWApache;
  std::unique_ptr<TrecIni_scR> FrecSCR;
  std::unique_ptr<TrecIni_scBck> FrecSCBck;
  std::unique_ptr<TrecIni_scSAT> FrecSCSAT;
  std::unique_ptr<TrecIni_scOT> FrecSCOT;
  std::unique_ptr<TrecIni_scEFD> FrecSCEFD;
  std::unique_ptr<TrecIni_scCorreios> FrecSCCorreios;
  std::unique_ptr<TrecIni_display> FrecDisplay;
  std::unique_ptr<TrecIni_login> FrecLogin;
  std::unique_ptr<TrecIni_dbA> FrecDB;
  std::unique_ptr<TrecIni_dbEspelho> FrecDBEspelho;
  std::unique_ptr<TrecIni_scCRU> FrecCRU;
  std::unique_ptr<TrecIni_scSinc> FrecSinc;
  std::unique_ptr<TrecIni_wts> FrecWTS;
  std::unique_ptr<TrecIni_manutencaoDB> FrecManutencaoDB;
  std::unique_ptr<TrecIni_scEcommerce> FrecSCEcommerce;
  std::unique_ptr<TrecIni_servImp> FrecservImp;
  std::unique_ptr<TrecIni_srvCloud> FrecsrvCloud;
  std::unique_ptr<TrecIni_biColetaDados> FrecBIColetaDados;
  std::unique_ptr<TrecIni_wsSC> FrecWSSC;
  std::unique_ptr<TrecIni_catraca> FrecCatraca;
};
