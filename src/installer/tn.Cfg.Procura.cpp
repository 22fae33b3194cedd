// Server discovery of the installer window: the seed configuration, the direct
// connection, the UDP sweep, the contract directory and the user's own servers.
#include <algorithm>
#include <cctype>
#include <exception>
#include <string>
#include <typeinfo>
#include <vector>

#include "cloud/lib.http.tls.h"
#include "cloud/vorkelSUtil.cliente.nativo.h"
#include "config/erp.ini.h"
#include "fileserver/kelm.dsc.h"
#include "fileserver/rpc.Credentials.h"
#include "installer/tn.ArqUsuario.h"
#include "installer/tn.Cfg.Contrato.h"
#include "installer/tn.Cfg.Fontes.h"
#include "installer/tn.Instalacao.h"
#include "net/lib.Telnet.h"
#include "net/lib.UDP.consts.h"
#include "net/lib.udp.Cliente.h"
#include "platform/platform.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "util/deploy.settings.h"
#include "util/lib.Thread.h"
#include "util/lib.estacao.h"
#include "util/lib.ip.nativo.h"
#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.JSON.h"
#include "util/qon.lib.Sistema.h"
#include "util/text.h"

namespace {

// A whole 32-bit decimal number (optional sign), else pintPadrao.
int inteiro(const std::string& s, int pintPadrao = 0) {
  // Nothing is trimmed here, so a blank around the digits gives pintPadrao, as do an empty text
  // and a lone sign; callers that read window fields trim first.
  std::size_t i = 0;
  bool negativo = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negativo = s[i++] == '-';
  if (i >= s.size()) return pintPadrao;
  long long n = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return pintPadrao;
    n = n * 10 + (s[i] - '0');
    // Tested after each digit, so n stays far below the range of long long however long the text
    // is. 2147483648 itself passes because "-2147483648" is a valid int; without the minus sign
    // the test after the loop turns it down.
    if (n > 2147483648LL) return pintPadrao;
  }
  if (negativo) n = -n;
  if (n > 2147483647LL) return pintPadrao;
  return static_cast<int>(n);
}

// The 0 that inteiro gives for a malformed number is outside the range, so one test refuses both
// bad text and bad ports.
bool portaValida(int p) { return p >= 1 && p <= 65535; }

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece, so
// the caller has to test each one.
std::vector<std::string> separa(const std::string& s, char sep) {
  std::vector<std::string> r;
  std::size_t i = 0;
  for (;;) {
    const std::size_t p = s.find(sep, i);
    r.push_back(s.substr(i, p == std::string::npos ? std::string::npos : p - i));
    if (p == std::string::npos) break;
    i = p + 1;
  }
  return r;
}

std::string dirExe() { return platform::extractFilePath(getExeInstalador()); }

// The contract directory service: system 21 asks, the Kelm port is the INI entry
// "kelm.c.tcp" of system 22.
class DiretorioServico : public installer::ContractDirectory {
 public:
  // The URL is returned so that buscaContrato can tell from its scheme whether the OpenSSL
  // libraries are needed.
  std::string preparaBase() override {
    lsUtilClienteN::setIdSistema(21);
    lsUtilClienteN::setURLBase(lsUtilClienteN::montaBaseURL());
    return lsUtilClienteN::getURL();
  }
  bool listaServidorPorClienteOuContrato(int pintContrato, TJSONValue& pja) override {
    return lsUtilClienteN::listaServidorPorClienteOuContrato(pintContrato, 0, pja);
  }
  bool erpPortaGet(int pintIdServidor, TJSONValue& pjo) override {
    return lsUtilClienteN::erpPortaGet(22, "", "kelm.c.tcp", pintIdServidor, pjo);
  }
};

// Both accessors of diretorioAtual hold this lock. As a function-local static it is built on first
// use, whatever the order of static initialisation.
std::mutex& diretorioMu() {
  static std::mutex m;
  return m;
}
// Null until a directory is first asked for or set.
std::shared_ptr<installer::ContractDirectory>& diretorioAtual() {
  static std::shared_ptr<installer::ContractDirectory> p;
  return p;
}

// The contract search proper, on the background task.
bool buscaContrato(installer::ContractSearch& pBusca) {
  installer::ContractDirectory& dir = *pBusca.diretorio;
  const std::string base = dir.preparaBase();
  std::string causa;
  if (base.rfind("https://", 0) == 0 && !http::carregaOpenSSL(causa)) {
    platform::debugOutput("Tarnis: OpenSSL indisponível: " + causa);
    if (lSisN::useOpenSSL()) return false;
  }
  std::vector<int> feitos;
  for (int k : pBusca.contratos) {
    if (pBusca.cancelando) break;
    bool repetido = false;
    for (int f : feitos) repetido = repetido || f == k;
    if (repetido) continue;
    feitos.push_back(k);
    TJSONValue ja;
    if (!dir.listaServidorPorClienteOuContrato(k, ja) || !ja.is_array()) continue;
    for (const TJSONValue& e : ja) {
      if (pBusca.cancelando) break;
      if (!e.is_object()) continue;
      const int ids = inteiro(json::toStr(e, "ids"));
      if (ids > 0 && inteiro(json::toStr(e, "nrc")) == k)
        installer::Instalacao::adicionaServidorContrato(pBusca, ids, k);
    }
  }
  std::lock_guard<std::mutex> lock(pBusca.mu);
  return !pBusca.servidores.empty();
}

}  // namespace

// ---------------------------------------------------------------- contract directory

namespace installer {

// The caller gets its own shared_ptr, so a search under way keeps its directory alive even if
// setContractDirectory swaps it meanwhile.
std::shared_ptr<ContractDirectory> contractDirectory() {
  std::lock_guard<std::mutex> lock(diretorioMu());
  if (!diretorioAtual()) diretorioAtual() = std::make_shared<DiretorioServico>();
  return diretorioAtual();
}

// Returns the previous directory so that the caller can put it back; it is null if none was in use
// yet. Passing null makes the next contractDirectory() create a DiretorioServico.
std::shared_ptr<ContractDirectory> setContractDirectory(std::shared_ptr<ContractDirectory> p) {
  std::lock_guard<std::mutex> lock(diretorioMu());
  std::shared_ptr<ContractDirectory> anterior = diretorioAtual();
  diretorioAtual() = std::move(p);
  return anterior;
}

// Takes mu itself, so code that already holds mu must not call it: std::mutex is not recursive.
// The same goes for adiciona.
bool ContractSearch::contem(int pintId) {
  std::lock_guard<std::mutex> lock(mu);
  for (const auto& r : servidores)
    if (r.id == pintId) return true;
  return false;
}

void ContractSearch::adiciona(TrecServ prec) {
  std::lock_guard<std::mutex> lock(mu);
  servidores.push_back(std::move(prec));
}

}  // namespace installer

// ---------------------------------------------------------------- discovery sources

namespace installer {

void DiscoverySource::prepara(installer::Instalacao&) {}
DiscoverySource::Outcome DiscoverySource::procura(installer::Instalacao&, const SearchRequest&) {
  return Outcome::NotFound;
}
void DiscoverySource::completa(installer::Instalacao&) {}

namespace {

// The seed "erp.ini": opened at the first step, it fills the fields that the direct
// connection reads (the user may edit them before a later search).
class SeedConfigurationSource : public DiscoverySource {
 public:
  void prepara(installer::Instalacao& j) override {
    j.inicializaIni();
    TqIni* ini = TqIni::global();
    TrecIni_quillet& q = ini->quillet();
    installer::Entrada& e = j.entrada();
    e.internet = q.g.internet;
    e.host = e.internet ? q.internet.host : q.interno.host;
    e.porta = 3560;
    if (e.internet && q.internet.tcp > 0)
      e.porta = q.internet.tcp;
    else if (ini->kelm().c.tcp > 0)
      e.porta = ini->kelm().c.tcp;
    j.entradaMudou();
    logInstalador("inicializa - edit_servidor: " + e.host);
    logInstalador("inicializa - edit_porta: " + std::to_string(e.porta));
  }
};

// While a search of several seconds runs, the busy indicator says what is searched;
// it ends with the search, whatever way the search ends.
class IndicadorOcupado {
 public:
  IndicadorOcupado(installer::Instalacao& j, const std::string& pstrBusca) : j_(j) {
    if (j_.retornos().procurando) j_.retornos().procurando(pstrBusca);
  }
  ~IndicadorOcupado() {
    if (j_.retornos().procurando) j_.retornos().procurando(std::string());
  }
  IndicadorOcupado(const IndicadorOcupado&) = delete;
  IndicadorOcupado& operator=(const IndicadorOcupado&) = delete;

 private:
  installer::Instalacao& j_;
};

// The host, port and id of the window's fields. In manual mode, or over the Internet,
// nothing else is searched when it fails.
class DirectConnectionSource : public DiscoverySource {
 public:
  Outcome procura(installer::Instalacao& j, const SearchRequest& b) override {
    const int id = j.entrada().id;
    bool achou = false;
    if (!b.contrato && portaValida(b.porta) && !b.host.empty() && id > 0) {
      j.mostraStatus("Localizando o servidor, aguarde...", true, false);
      if (j.cancelando()) return Outcome::Stop;
      achou = j.conectaKelm();
    }
    if (achou) {
      j.cds.close();
      j.cds.open();
      std::string nome = text::trim(j.entrada().nome, text::kControlsAndSpace);
      if (nome.empty()) nome = "Vorkel";
      j.insereServidorLista(id, nome, 0, b.porta, b.porta, 1, {b.host}, b.host);
      return Outcome::Found;
    }
    if (installer::Instalacao::modoManual() || j.entrada().internet) {
      j.mostraFalha("Confira o host, a porta e o ID do servidor.", false, false);
      return Outcome::Stop;
    }
    return Outcome::NotFound;
  }
};

// The broadcast on the local network (switch "nudp": none).
class UdpSweepSource : public DiscoverySource {
 public:
  Outcome procura(installer::Instalacao& j, const SearchRequest&) override {
    if (installer::Instalacao::semUDP()) return Outcome::NotFound;
    j.mostraStatus("Localizando o servidor via UDP...", true, false);
    if (j.cancelando()) return Outcome::Stop;
    IndicadorOcupado ocupado(j, j.isModoLocal() ? " Servidores: procurando neste computador (UDP " +
                                                      std::to_string(UDPConsts::kPortaMin) + " a " +
                                                      std::to_string(UDPConsts::kPortaMax) + ") "
                                                : " Servidores: procurando na rede local (UDP " +
                                                      std::to_string(UDPConsts::kPortaMin) + " a " +
                                                      std::to_string(UDPConsts::kPortaMax) + ") ");
    return j.procuraUDP() ? Outcome::Found : Outcome::NotFound;
  }
};

// The maker's contract directory, for a contract user only.
class ContractDirectorySource : public DiscoverySource {
 public:
  Outcome procura(installer::Instalacao& j, const SearchRequest& b) override {
    if (!b.contrato || j.cancelando()) return Outcome::NotFound;
    j.mostraStatus("Buscando os servidores do contrato no vorkelSUtil...", true, false);
    if (j.cancelando()) return Outcome::NotFound;
    IndicadorOcupado ocupado(j, " Servidores: procurando os servidores do contrato ");
    return j.procuraSUtil() ? Outcome::Found : Outcome::NotFound;
  }
};

// The servers the user installed before: they join the rows of a search that found
// servers, so the user keeps them.
class UsersFileSource : public DiscoverySource {
 public:
  void completa(installer::Instalacao& j) override { j.insereRegDoJSON(); }
};

}  // namespace

// The order is the search order: direct connection, broadcast, contract directory, up to the first
// Found or Stop. The first and last entries do not search; they act in prepara and completa, and
// the seed has to fill the fields before the direct connection reads them.
std::vector<std::unique_ptr<DiscoverySource>> fontesDescoberta() {
  std::vector<std::unique_ptr<DiscoverySource>> r;
  r.push_back(std::make_unique<SeedConfigurationSource>());
  r.push_back(std::make_unique<DirectConnectionSource>());
  r.push_back(std::make_unique<UdpSweepSource>());
  r.push_back(std::make_unique<ContractDirectorySource>());
  r.push_back(std::make_unique<UsersFileSource>());
  return r;
}

}  // namespace installer

namespace {

// A server's own text as a cause shows: at most 64 bytes, cut at a character's start.
std::string textoCurto(const std::string& s) {
  if (s.size() <= 64) return s;
  std::size_t n = 64;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n) + "...";
}

// Who a reply says it is, for the reason it was refused.
std::string quem(const TrecServ& r) {
  std::string q = "o servidor " + std::to_string(r.id);
  const std::string nome = text::trim(r.nm, text::kControlsAndSpace);
  if (!nome.empty()) q += " (" + textoCurto(nome) + ")";
  return q;
}

// Why leServidorJSON refused a reply (the record as it read it).
std::string motivoRecusa(const TJSONValue& pjson, const TrecServ& r) {
  if (r.v != 3 && r.v != 4)
    return "uma resposta traz a versão \"v\" " + textoCurto(json::toStr(pjson, UDPConsts::kV)) +
           ", e só 3 e 4 são lidas";
  if (r.id < 1)
    return "uma resposta traz o id " + textoCurto(json::toStr(pjson, UDPConsts::kId)) +
           ", e o id deve ser 1 ou mais";
  return quem(r) + " informou a porta \"kelm.c.tcp\" " +
         textoCurto(json::toStr(pjson, UDPConsts::kKelmTCP)) + ", fora de 1 a 65535";
}

// The key of the internal connections is a deployment setting: without a valid one
// every server refuses the connection, and that is the cause to name.
bool chaveCredencialValida() {
  const std::string chave = deploy::setting(rpc::credentialSettingName(false));
  if (chave.size() != 64) return false;
  // unsigned char matters: std::isxdigit is undefined for negative values, which a plain char may
  // hold for accented letters.
  for (unsigned char c : chave)
    if (!std::isxdigit(c)) return false;
  return true;
}

std::string textoCodigo(const TqClassError& e) {
  std::string r = e.getErro();
  if (r.empty()) r = "erro desconhecido";
  // Type 2 errors carry their number: text "x" with id 5 becomes "x (código 5)".
  if (e.getTipoErro() == 2) r += " (código " + std::to_string(e.getIdErro()) + ")";
  return r;
}

// Why the Kelm client could not connect: the client's error text and code, and the
// missing setting when that is the reason.
std::string causaConexao(TlDScKelm& pkelm, const std::string& pstrHost, int pintPorta) {
  const std::string destino = pstrHost + ":" + std::to_string(pintPorta);
  std::string r = "sem conexão com " + destino;
  if (TdssC* c = pkelm.dssC()) {
    // The client's text, with the address when it does not name it already.
    const std::string t = textoCodigo(c->erro());
    // For host "srv" and port 3560, a text that already contains "srv:3560" is used as it is; any
    // other gets "srv:3560: " in front.
    r = t.find(destino) != std::string::npos ? t : destino + ": " + t;
  }
  // The missing key becomes the main message and the text built so far goes into the parentheses,
  // so the client's own error is not lost.
  if (!chaveCredencialValida())
    r = std::string("a configuração \"") + rpc::credentialSettingName(false) +
        "\" não está definida ou não tem 64 dígitos hexadecimais, e o servidor recusa a "
        "conexão sem ela (" +
        r + ")";
  return r;
}

std::string causaChamada(TlDScKelm& pkelm, const std::string& pstrMetodo) {
  // Without a dssC object the text names only the method.
  std::string r = "a chamada " + pstrMetodo + " falhou";
  if (TdssC* c = pkelm.dssC()) r += ": " + textoCodigo(c->erro());
  return r;
}

}  // namespace

// ---------------------------------------------------------------- record reading

bool installer::Instalacao::leServidorJSON(const TJSONValue& pjson, TrecServ& prec) {
  prec = TrecServ{};
  prec.v = inteiro(json::toStr(pjson, UDPConsts::kV));
  if (prec.v != 3 && prec.v != 4) return false;
  prec.id = inteiro(json::toStr(pjson, UDPConsts::kId));
  prec.nm = json::toStr(pjson, UDPConsts::kNm);
  prec.host = text::trim(json::toStr(pjson, UDPConsts::kHost), text::kControlsAndSpace);
  prec.kelmTCP = inteiro(json::toStr(pjson, UDPConsts::kKelmTCP));
  prec.kelmTCPc = inteiro(json::toStr(pjson, UDPConsts::kKelmTCPc));
  if (pjson.is_object()) {
    auto it = pjson.find(UDPConsts::kIps);
    if (it != pjson.end() && it->is_array()) {
      for (int i = 0; i < static_cast<int>(it->size()); ++i) {
        std::string ip = text::trim(json::toAryStr(*it, i), text::kControlsAndSpace);
        if (!ip.empty()) prec.ips.push_back(std::move(ip));
      }
    }
  }
  if (prec.v == 4) {
    prec.tncid = inteiro(json::toStr(pjson, UDPConsts::kTncid));
    prec.tnc = json::toStr(pjson, UDPConsts::kTnc);
    prec.contrato = inteiro(json::toStr(pjson, UDPConsts::kContrato));
    prec.versao_int = inteiro(json::toStr(pjson, UDPConsts::kVersaoInt));
    prec.versao_str = json::toStr(pjson, UDPConsts::kVersaoStr);
  }
  return prec.id >= 1 && portaValida(prec.kelmTCP);
}

bool installer::Instalacao::isIPRedeLocalValido(const std::string& pstrIP) {
  return pstrIP.find(':') == std::string::npos && lIPn::isIP(pstrIP) &&
         lIPn::isIPRedeLocal(pstrIP, true);
}

bool installer::Instalacao::isModoLocal() {
  if (FbytIsLocal == 0) {
    bool local;
    if (qlSis::isSwitch("rede")) {
      local = false;
    } else if (qlSis::isSwitch("local")) {
      local = true;
    } else {
      std::string erro;
      local = qlSis::trySistemaRodando({"vorkelSP.exe"}, {""}, 0, nullptr, erro);
    }
    FbytIsLocal = local ? 1 : 2;
  }
  return FbytIsLocal == 1;
}

// ---------------------------------------------------------------- start

void installer::Instalacao::inicializaIni() {
  std::string ini = getDirComum(false, true) + "erp.ini";
  logInstalador("inicializaIni - ini: " + ini);
  if (!platform::fileExists(ini)) {
    ini = platform::joinPath(dirExe(), "erp.ini");
    logInstalador("inicializaIni - ini 2: " + ini);
  }
  FstrIniDelete = ini;
  // Every save of an INI file marks its temporary in use while it exists: what is left
  // unmarked beside the seed is a killed save's.
  qlArq::apagaTemporarios(ini);
  TqIni::abreIniInstalador(ini);
  if (platform::directoryExists(getDirComum(false, true)))
    lws::trySetPermissaoCompletaArq(tnArqUsuario::getArq());
}

void installer::Instalacao::inicializa() {
  for (const auto& fonte : FaryFontes) fonte->prepara(*this);
  if (modoManual()) {
    mostraStatus("Informe os dados do servidor", false, false);
    return;
  }
  executaPedido();
}

// ---------------------------------------------------------------- search

bool installer::Instalacao::procuraServidor(const std::string& pstrHost, int pintPorta) {
  FaryServSUtil.clear();
  FintForaDoLimite = FintDescartadas = FintRecusadas = 0;
  FaryRecusas.clear();
  installer::SearchRequest busca;
  busca.host = text::trim(pstrHost, text::kControlsAndSpace);
  busca.porta = pintPorta;
  busca.contrato = !modoManual() && isUsuarioContrato();
  if (busca.contrato && FrecEntrada.internet) {
    FrecEntrada.internet = false;
    entradaMudou();
  }

  bool achou = false;
  for (const auto& fonte : FaryFontes) {
    const installer::DiscoverySource::Outcome r = fonte->procura(*this, busca);
    if (r == installer::DiscoverySource::Outcome::Stop) return false;
    if (r == installer::DiscoverySource::Outcome::Found) {
      achou = true;
      break;
    }
  }

  if (!achou && !FbolCancelando) {
    cds.close();
    ui::TaskDialogSpec d;
    d.title = "Vorkel Vuzuzezo";
    d.mainInstruction = "Conecta servidor";
    d.content = "Nenhum servidor encontrado";
    d.mainIcon = ui::DialogIcon::Error;
    d.footer = "Tarnis";
    d.footerIcon = ui::DialogIcon::Warning;
    d.expandedText =
        "Verifique se o servidor está ligado e se este computador tem acesso à rede interna ou "
        "à VPN.";
    d.expandButtonCaption = "Mais detalhes";
    d.collapseButtonCaption = "Menos detalhes";
    d.buttons = ui::DialogButtons::OK;
    // A server that answered but was refused is named with the reason.
    std::string semServidor = "nenhum servidor respondeu à busca";
    if (FintRecusadas > 0) {
      semServidor = std::to_string(FintRecusadas) + (FintRecusadas == 1
                                                         ? " resposta à busca foi recusada: "
                                                         : " respostas à busca foram recusadas: ");
      for (std::size_t i = 0; i < FaryRecusas.size(); ++i)
        semServidor += (i ? "; " : "") + FaryRecusas[i];
      if (static_cast<std::size_t>(FintRecusadas) > FaryRecusas.size()) semServidor += "; ...";
    }
    registraFalha(Falha::SemServidor,
                  causaFalha().empty() ? semServidor : semServidor + "; antes: " + causaFalha(),
                  true);
    tarefa(d);
    // The search is over: the status line no longer says it is searching.
    mostraFalha("Nenhum servidor encontrado", false, false);
  }

  if (achou && !FbolCancelando) {
    for (const auto& fonte : FaryFontes) fonte->completa(*this);
    cds.first();
    escolheServidor();
  }
  return achou;
}

void installer::Instalacao::escolheServidor() {
  logInstalador("escolheServidor - ini");
  if (!cds.active()) return;
  const int n = cds.recordCount();
  if (n == 1) {
    logInstalador("escolheServidor - cds.recordCount = 1");
    cds.first();
    ui::Field& fl = cds.fieldByName("fl");
    if (fl.isNull() || fl.asInteger() != 1) {
      cds.edit();
      fl.setInteger(1);
      cds.post();
    }
    instalaSelecionados();
  } else if (n > 1) {
    logInstalador("escolheServidor - varios");
    const std::string aviso = avisoRespostasDeixadas();
    mostraStatus(
        aviso.empty() ? std::string("Escolha o servidor") : "Escolha o servidor (" + aviso + ")",
        false, false);
    FrecEntrada.todosUsuarios = true;
    entradaMudou();
    if (FrecRetornos.escolha) FrecRetornos.escolha(n);
  }
}

bool installer::Instalacao::conectaKelm() {
  TlDScKelm& kelm = TlDScKelm::global();
  const std::string host = text::trim(FrecEntrada.host, text::kControlsAndSpace);
  const int porta = FrecEntrada.porta;
  TrecIni_quilletComunicacao rec;
  rec.host = host;
  rec.ip = host;
  rec.tcp = porta;
  logInstalador("conectaKelm - conectaKelm: " + host + ":" + std::to_string(porta));
  std::string causa;
  bool ok = !host.empty() && portaValida(porta);
  if (!ok) {
    causa = "host ou porta inválidos (" + host + ":" + std::to_string(porta) + ")";
  } else {
    ok = kelm.inicializa(rec, nullptr, nullptr, nullptr, FrecEntrada.internet);
    if (!ok) causa = causaConexao(kelm, host, porta);
  }

  int esperado = 0;
  if (ok && cds.active() && cds.recordCount() > 0) {
    const int idLinha = static_cast<int>(cds.fieldByName("id").asInteger());
    for (const TrecServ& s : FaryServSUtil) {
      if (s.id != idLinha || s.host != host) continue;
      TrecServ r;
      ok = verificaServidor(kelm, s.id, s.contrato, r, porta);
      if (ok) esperado = r.kelmTCPc;
      if (!ok) causa = "a descrição do servidor não confere com a do contrato";
      break;
    }
  }
  if (ok) {
    ok = kelm.getPortasSCePreencheIni(false);
    if (!ok) causa = causaChamada(kelm, "getPortasSC");
    TqIni* ini = TqIni::global();
    const int tcpC = ini ? ini->kelm().c.tcpC : 0;
    if (ok && !portaValida(tcpC)) {
      ok = false;
      causa = "o mapa de portas do servidor não traz uma porta válida em \"kelm.c.tcpC\" (" +
              std::to_string(tcpC) + ")";
    } else if (ok && esperado != 0 && tcpC != esperado) {
      ok = false;
      causa = "a porta \"kelm.c.tcpC\" do mapa de portas (" + std::to_string(tcpC) +
              ") difere da descrição do servidor (" + std::to_string(esperado) + ")";
    }
  }
  logInstalador(ok ? "conectaKelm: sucesso"
                   : "conectaKelm - falha na conexao ou na leitura das portas");
  if (!ok) {
    const bool semChave = !chaveCredencialValida();
    registraFalha(semChave ? Falha::Configuracao : Falha::Conexao, causa, true);
  }
  return ok;
}

bool installer::Instalacao::descreveServidor(const std::string& pstrHost, int pintPorta,
                                             TrecServ& prec) {
  FrecEntrada.host = pstrHost;
  FrecEntrada.porta = pintPorta;
  entradaMudou();
  if (!conectaKelm()) return false;
  const std::optional<TJSONValue> d = TlDScKelm::global().dadosTarnis();
  return d && json::toSucesso(*d) && leServidorJSON(*d, prec);
}

bool installer::Instalacao::verificaServidor(TlDScKelm& pKelm, int pintId, int pintContrato,
                                             TrecServ& prec, int pintPorta) {
  const std::optional<TJSONValue> j = pKelm.dadosTarnis();
  const bool valido = j && json::toSucesso(*j) && leServidorJSON(*j, prec) && prec.v == 4 &&
                      prec.id == pintId && prec.contrato == pintContrato &&
                      prec.kelmTCP == pintPorta && portaValida(prec.kelmTCPc);
  return valido && !text::trim(prec.nm, text::kControlsAndSpace).empty();
}

bool installer::Instalacao::procuraUDP() {
  TaryRecServ candidatos;
  cds.close();
  logInstalador("procuraUDP - ini");
  TaryDinStr respostas;
  bool r = false;
  TlUDPCliente::Estatisticas estat;
  FintForaDoLimite = FintDescartadas = FintRecusadas = 0;
  FaryRecusas.clear();
  const bool ouviu = TlUDPCliente::testeBroadCast(UDPConsts::kPortaMin, UDPConsts::kPortaMax,
                                                  UDPConsts::kTimeOutMs, respostas,
                                                  UDPConsts::kRequisicaoPS, isModoLocal(), &estat);
  FintDescartadas = estat.descartadas;
  const bool convertidos = ouviu && !FbolCancelando && _converteAry(respostas, candidatos);
  if (!FbolCancelando && !avisoRespostasDeixadas().empty()) {
    logInstalador("procuraUDP - " + avisoRespostasDeixadas());
    mostraStatus(avisoRespostasDeixadas(), true, false);
  }
  if (convertidos) {
    cds.open();
    for (const TrecServ& c : candidatos) {
      bool existe = false;
      for (int i = 0; i < cds.recordCount() && !existe; ++i)
        existe = ui::valueInt(cds.valueAt(i, "id")) == c.id;
      if (existe) continue;
      insereServidorLista(c.id, c.nm, 0, c.kelmTCPc, c.kelmTCP, 2, c.ips, c.host);
    }
    r = cds.recordCount() > 0;
  }
  logInstalador("procuraUDP - fim");
  return r;
}

bool installer::Instalacao::_converteAry(const TaryDinStr& paryResposta, TaryRecServ& paryServ) {
  std::vector<int> ids;  // the distinct servers taken, capped
  for (const std::string& resposta : paryResposta) {
    TrecServ r;
    logInstalador("_converteAry - resposta UDP: " + resposta);
    if (resposta.empty()) continue;
    // The older servers' form (not JSON) is not read.
    if (resposta[0] != '{') continue;
    TJSONValue jo;
    if (!json::tryStrToJsonObj(resposta, jo)) {
      anotaRecusa("uma resposta não é um objeto JSON válido");
      continue;
    }
    if (!leServidorJSON(jo, r)) {
      anotaRecusa(motivoRecusa(jo, r));
      continue;
    }
    if (!isContratoDoUsuario(r.contrato)) {
      anotaRecusa(r.v == 3 ? quem(r) + " responde na versão 3, que não informa o contrato"
                           : quem(r) + " é do contrato " + std::to_string(r.contrato) +
                                 ", que não é deste usuário");
      continue;
    }
    if (isUsuarioContrato()) {
      TaryDinStr ips;
      if (isModoLocal()) ips.push_back("127.0.0.1");
      for (const std::string& ip : r.ips)
        if (isIPRedeLocalValido(ip) && !(isModoLocal() && ip == "127.0.0.1")) ips.push_back(ip);
      if (ips.empty()) {
        anotaRecusa(quem(r) + " não informa endereço da rede local");
        continue;
      }
      r.ips = std::move(ips);
      r.host = r.ips.front();
    }
    if (r.host.empty() && r.ips.empty()) {
      anotaRecusa(quem(r) + " não informa host nem endereços");
      continue;
    }
    if (std::find(ids.begin(), ids.end(), r.id) == ids.end()) {
      if (ids.size() >= static_cast<std::size_t>(UDPConsts::kMaxServidores)) {
        ++FintForaDoLimite;
        continue;
      }
      ids.push_back(r.id);
    }
    paryServ.push_back(std::move(r));
  }
  return !paryServ.empty();
}

void installer::Instalacao::anotaRecusa(const std::string& pstrMotivo) {
  ++FintRecusadas;
  if (FaryRecusas.size() < kMaxRecusas) FaryRecusas.push_back(pstrMotivo);
}

std::string installer::Instalacao::avisoRespostasDeixadas() const {
  const std::int64_t n = static_cast<std::int64_t>(FintForaDoLimite) + FintDescartadas;
  if (n == 0) return "";
  std::string r = std::to_string(n) + (n == 1 ? " resposta à busca UDP ficou de fora"
                                              : " respostas à busca UDP ficaram de fora");
  if (FintForaDoLimite > 0 && FintDescartadas > 0)
    r += " (a lista mostra no máximo " + std::to_string(UDPConsts::kMaxServidores) +
         " servidores e guarda no máximo " + std::to_string(UDPConsts::kMaxRespostas) +
         " respostas)";
  else if (FintForaDoLimite > 0)
    r += " (a lista mostra no máximo " + std::to_string(UDPConsts::kMaxServidores) + " servidores)";
  else
    r += " (são guardadas no máximo " + std::to_string(UDPConsts::kMaxRespostas) + " respostas)";
  return r;
}

bool installer::Instalacao::procuraSUtil() {
  auto busca = std::make_shared<installer::ContractSearch>();
  busca->contratos = FaryNroContrato;
  busca->diretorio = installer::contractDirectory();
  busca->cancelando = FbolCancelando;
  std::string erro;
  // The cancel flag belongs to the main thread: the wait copies it for the task.
  TlThread::runWaitFunc([busca] { return buscaContrato(*busca); }, &erro, true,
                        [this, busca] {
                          if (FbolCancelando) busca->cancelando = true;
                          return true;
                        },
                        0);
  if (!erro.empty()) logInstalador("procuraSUtil - " + erro);
  {
    std::lock_guard<std::mutex> lock(busca->mu);
    FaryServSUtil = busca->servidores;
  }
  if (FbolCancelando || FaryServSUtil.empty()) return false;
  for (const TrecServ& s : FaryServSUtil)
    insereServidorLista(s.id, s.nm, 0, s.kelmTCPc, s.kelmTCP, 2, s.ips, s.host);
  return true;
}

void installer::Instalacao::adicionaServidorContrato(installer::ContractSearch& pBusca,
                                                     int pintIdServidor, int pintContrato) {
  if (pBusca.contem(pintIdServidor)) return;
  TJSONValue jo;
  if (!pBusca.diretorio->erpPortaGet(pintIdServidor, jo)) return;
  const int porta = inteiro(json::toStr(jo, "nr_porta"));
  if (!portaValida(porta)) return;
  for (const std::string& item : separa(json::toStr(jo, "ip_interno"), ',')) {
    if (pBusca.cancelando) break;
    const std::string ip = text::trim(item, text::kControlsAndSpace);
    if (!isIPRedeLocalValido(ip)) continue;
    if (!lTelnet::testaPorta(ip, porta, nullptr, 1000)) continue;
    try {
      TlDScKelm kelm;
      TrecIni_quilletComunicacao rec;
      rec.ip = ip;
      rec.tcp = porta;
      TrecServ r;
      if (kelm.inicializa(rec, nullptr, nullptr, nullptr, false) &&
          verificaServidor(kelm, pintIdServidor, pintContrato, r, porta)) {
        r.host = ip;
        r.ips.clear();
        pBusca.adiciona(std::move(r));
        return;
      }
    } catch (const std::exception& e) {
      platform::debugOutput(std::string("Tarnis - falha consultando dadosTarnis: ") +
                            typeid(e).name());
    } catch (...) {
      platform::debugOutput("Tarnis - falha consultando dadosTarnis: desconhecida");
    }
  }
}

void installer::Instalacao::insereRegDoJSON() {
  if (!FrecEntrada.adicionaServidor) return;
  TaryTNArqUsuarioServ servidores;
  if (!tnArqUsuario::validaInstalacaoUsuario(servidores)) return;
  for (const TrecTNArqUsuarioServ& s : servidores) {
    // A server is its id: one renamed since (same id, another name) is the row found,
    // which keeps the name the server gives now.
    int linha = -1;
    if (cds.active()) {
      for (int i = 0; i < cds.recordCount() && linha < 0; ++i)
        if (ui::valueInt(cds.valueAt(i, "id")) == s.id) linha = i;
    }
    if (linha < 0) {
      logInstalador("insereRegDoJSON: inserindo manual - " + std::to_string(s.id) + " - " + s.nm);
      insereServidorLista(s.id, s.nm, 1, 0, 0, 1, {}, s.dir);
      continue;
    }
    if (ui::valueInt(cds.valueAt(linha, "fl")) == 1) continue;
    cds.setRecNo(linha + 1);
    logInstalador("insereRegDoJSON: " + std::to_string(s.id) + " - " + s.nm + " - " +
                  cds.fieldByName("ds").asString());
    cds.edit();
    cds.fieldByName("fl").setInteger(1);
    cds.post();
  }
}
