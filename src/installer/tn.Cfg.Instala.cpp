// TtnCfg: installing the marked servers. For each one: connect to its Kelm service,
// create its folder in the common folder, obtain and check its updater, write its
// configuration files; then keep the newest updater as the shared one, record the
// user's servers, create the shortcuts, start Quillet and end the application.
#include <cctype>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include "config/erp.ini.h"
#include "config/qon.lib.Dir.h"
#include "fileserver/kelm.dsc.h"
#include "installer/tn.ArqUsuario.h"
#include "installer/tn.Instalacao.h"
#include "platform/platform.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "util/lib.estacao.h"
#include "util/lib.hash.h"
#include "util/lib.ip.nativo.h"
#include "util/lib.shortcut.h"
#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.Sistema.h"
#include "util/temp.file.h"
#include "util/text.h"

namespace {

constexpr const char* kCRLF = "\r\n";
constexpr const char* kNomeAtalho = "Vorkel Vuzuzezo";
constexpr const char* kDescricaoAtalho =
    "Instalador do sistema de gestão empresarial para estação de trabalho";
constexpr const char* kNomeAtalhoReinstalacao = "Definir empresas para o usuário";

bool comeca(const std::string& s, const std::string& prefixo) {
  return s.size() >= prefixo.size() && s.compare(0, prefixo.size(), prefixo) == 0;
}

// The items of a ";" list, blanks around them dropped, empty items skipped.
TaryDinStr itensLista(const std::string& s) {
  TaryDinStr r;
  std::size_t ini = 0;
  for (;;) {
    const auto p = s.find(';', ini);
    std::string item =
        text::trim(s.substr(ini, p == std::string::npos ? std::string::npos : p - ini),
                   text::kBlanksAndBreaks);
    if (!item.empty()) r.push_back(item);
    if (p == std::string::npos) break;
    ini = p + 1;
  }
  return r;
}

// A character that a file name cannot hold on Windows (and so in a folder we create
// for a server on any platform: the same folders are copied between machines).
bool nomeDiretorioValido(const std::string& s) {
  // The bytes are read as unsigned so that those of accented letters (128 and up) are not negative
  // and do not fall under the control character test below 32.
  for (unsigned char c : s) {
    if (c < 32) return false;
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        return false;
      default:
        break;
    }
  }
  return true;
}

// Temporary files here are deleted with three attempts 50 ms apart.
constexpr std::uint8_t kTentativasTemp = 3;
constexpr std::uint16_t kEsperaTempMs = 50;
// How long another installation on this workstation may hold a file we must write (an
// updater being placed, a server folder's configuration being saved) before this one
// gives up. A placement copies and syncs an updater: seconds, with eight at once.
constexpr int kEsperaTravaMs = 15000;

// Shows the servers marked for installation (not those from the user's file) while
// alive; the whole table again afterwards, whatever way the walk ends.
class FiltroMarcados {
 public:
  // False shows the marked rows the search found, true the marked rows that came from the user's
  // file. The field positions are looked up once here because the filter function runs per record.
  // The table is held by reference and must outlive this object.
  explicit FiltroMarcados(ui::MemTable& t, bool pbolDoArquivo) : t_(t) {
    const int fl = t.fieldIndex("fl");
    const int flJSON = t.fieldIndex("flJSON");
    t.setFilter([fl, flJSON, pbolDoArquivo](const ui::MemTable&, const ui::MemTable::Record& r) {
      const bool doArquivo = ui::valueInt(r[static_cast<std::size_t>(flJSON)]) == 1;
      return ui::valueInt(r[static_cast<std::size_t>(fl)]) == 1 && doArquivo == pbolDoArquivo;
    });
    t.setFiltered(true);
  }
  ~FiltroMarcados() {
    // The installation loop throws while a filter is alive, so this destructor can run during
    // unwinding; an exception leaving it would end the program.
    try {
      t_.setFiltered(false);
    } catch (...) {
    }
  }
  // A copy would switch the filter off when it was destroyed, while the original still counted on
  // it.
  FiltroMarcados(const FiltroMarcados&) = delete;
  FiltroMarcados& operator=(const FiltroMarcados&) = delete;

 private:
  ui::MemTable& t_;
};

}  // namespace

// ---------------------------------------------------------------- instalaSelecionados

void installer::Instalacao::etapaInstalacao(const char* pstrEtapa) {
  if (onEtapaInstalacao) onEtapaInstalacao(pstrEtapa);
}

void installer::Instalacao::instalaSelecionados() {
  FaryIE.clear();
  FfalhaClasse = Falha::Nenhuma;
  FstrCausa.clear();
  std::string strMelhor;
  std::uint64_t intVersaoMelhor = 0;
  bool bolFalha = false;
  const std::string strDirComum = getDirComum(false, true);
  // With the common folder reserved to a group, a user outside it could write nothing
  // there: say so before anything is asked of a server.
  const std::string strSemDireito = lws::motivoSemDireitoPastaComum(strDirComum);
  if (!strSemDireito.empty()) {
    registraFalha(Falha::Pasta, strSemDireito, true);
    mostraStatus(strSemDireito, true);
    throw std::runtime_error(strSemDireito);
  }
  const TaryDinStr aryPastas = qlDir::pastasEmOrdem(strDirComum);

  if (cds.active()) {
    FiltroMarcados filtro(cds, false);
    cds.first();
    while (!cds.eof() && !FbolCancelando) {
      const int intId = static_cast<int>(cds.fieldByName("id").asInteger());
      const std::string strNome = cds.fieldByName("nm").asString();
      const std::string strId = std::to_string(intId);

      std::string strPasta = strId + "-" + strNome;
      for (const auto& p : aryPastas) {
        if (comeca(p, strId + "-") || comeca(p, strId + " -")) {
          strPasta = p;
          break;
        }
      }

      std::string strHost = text::trim(cds.fieldByName("host").asString(), text::kBlanksAndBreaks);
      const std::string strIps = cds.fieldByName("ips").asString();
      const TaryDinStr aryIps = itensLista(strIps);
      if (!strHost.empty() && text::iequals(strHost, lSisN::getNomeComputador())) {
        const std::string strPrimeiro =
            text::trim(strIps.substr(0, strIps.find(';')), text::kBlanksAndBreaks);
        if (!strPrimeiro.empty() && lIPn::ipLocal(true, strPrimeiro)) strHost = "127.0.0.1";
      }
      FrecEntrada.host = strHost;
      FrecEntrada.porta = static_cast<int>(cds.fieldByName("kelmTCP").asInteger());
      if (isUsuarioContrato() && !modoManual()) FrecEntrada.internet = false;
      entradaMudou();

      mostraStatus("Conectando a " + strNome, true);
      if (FbolCancelando) break;

      etapaInstalacao("connect");
      bool bolConectado = conectaKelm();
      for (std::size_t i = 0; !bolConectado && i < aryIps.size() && !FbolCancelando; ++i) {
        FrecEntrada.host = aryIps[i];
        entradaMudou();
        bolConectado = conectaKelm();
      }
      etapaInstalacao("connected");

      if (!bolConectado) {
        bolFalha = true;
        logInstalador("Sem conexão ou portas válidas para " + strNome);
        mostraFalha("Sem conexão com " + strNome + ": " + FstrCausa, true);
      } else if (!FbolCancelando) {
        if (!nomeDiretorioValido(strPasta)) {
          registraFalha(Falha::Pasta,
                        "o nome da pasta \"" + strPasta +
                            "\" tem um caractere que um nome de arquivo não admite",
                        true);
          throw std::runtime_error("Nome de diretório inválido para " + strNome);
        }
        FstrDirNovo = strDirComum + strPasta + platform::kPathSep;
        if (!qlDir::verificaECriaDir(FstrDirNovo, true)) {
          platform::Error e;
          platform::createDirectories(FstrDirNovo, &e);
          registraFalha(Falha::Pasta, FstrDirNovo + ": " + e.message(), true);
          mostraFalha("Não foi possível criar " + FstrDirNovo + ": " + e.message(), true);
          throw std::runtime_error("Não foi possível criar " + FstrDirNovo);
        }
        if (TqIni* ini = TqIni::global()) {
          ini->gresh().g.servidor = intId;
          ini->gresh().g.nome = strNome;
        }
        FstrArqNovo = FstrDirNovo + "quillet.exe";
        if (preparaQuillet()) {
          FaryIE.push_back(TrecTNArqUsuarioServ{intId, strNome, FstrDirNovo});
          const std::uint64_t v = qlArq::getFileVersionNumerica(FstrArqNovo);
          if (v > intVersaoMelhor) {
            intVersaoMelhor = v;
            strMelhor = FstrArqNovo;
          }
        } else {
          bolFalha = true;
        }
      }
      cds.next();
    }
  }
  if (FbolCancelando) return;

  if (bolFalha)
    throw std::runtime_error(
        "Uma ou mais empresas não foram instaladas. Confira a conexão e tente novamente.");

  adicionaServidoresDoJSON();
  if (FaryIE.empty()) throw std::runtime_error("Selecione ao menos uma empresa para continuar.");

  etapaInstalacao("shared");
  const std::string strQuillet = strDirComum + "quillet.exe";
  if (!strMelhor.empty() && qlArq::getFileVersionNumerica(strQuillet) <= intVersaoMelhor) {
    // Marked in use while it exists: a placement of quillet.exe by another process
    // leaves it alone.
    util::TempFileInUse tmp(qlArq::nomeTemporario(strQuillet), kTentativasTemp, kEsperaTempMs);
    // The bytes are already on the disk in the server's folder: the shared copy gets
    // them without a second copy where the file system allows (both names are only
    // ever replaced, never rewritten), else by one copy.
    std::string strErro;
    if (!platform::shareFileData(strMelhor, tmp.path()))
      strErro = qlArq::retornaErroCopia(
          qlArq::copiaArquivoVariasFormas(strMelhor, tmp.path(), 1, nullptr, 61440, false), true);
    bool bolOk = strErro.empty();
    if (bolOk)
      bolOk = instalaExecutavelPreparado(tmp.path(), strQuillet, strErro, true, kEsperaTravaMs);
    if (!bolOk) {
      registraFalha(Falha::Pasta, strQuillet + ": " + strErro, true);
      throw std::runtime_error("Não foi possível preparar o Quillet. " + strErro);
    }
  }
  if (qlArq::getFileVersionNumerica(strQuillet) == 0) {
    registraFalha(Falha::Download, strQuillet + " não tem versão", true);
    throw std::runtime_error("Não foi possível localizar um Quillet válido.");
  }

  etapaInstalacao("users");
  std::string strErro;
  if (!tnArqUsuario::tryWriteServidor(FaryIE, strErro)) {
    registraFalha(Falha::Pasta, tnArqUsuario::getArq() + ": " + strErro, true);
    throw std::runtime_error("Não foi possível salvar as empresas selecionadas. " + strErro);
  }

  etapaInstalacao("shortcuts");
  criaatalhoTarnis();

  etapaInstalacao("installed");
  if (!FbolIniciaQuillet) return;  // the unattended install without Quillet ends here
  etapaInstalacao("handoff");
  if (!qlArq::abre(strQuillet, "-allSisDir " + getParamDeAllDir())) {
    registraFalha(Falha::Outra, strQuillet + " não pôde ser iniciado", true);
    throw std::runtime_error("Não foi possível abrir o Quillet.");
  }
  etapaInstalacao("started");
  deleteIniLocal();
  ui::Application::instance().terminate();
}

// ---------------------------------------------------------------- the updater

bool installer::Instalacao::preparaQuillet() {
  mostraStatus("Baixando...", true, true);
  while (!FbolCancelando) {
    bool bolOk = false;
    std::string strErro;
    {
      // Named after the updater and marked in use: the placement of the folder's updater
      // by the next installation removes it when a killed run left it.
      util::TempFileInUse tmp(qlArq::nomeTemporario(FstrArqNovo), kTentativasTemp, kEsperaTempMs);
      try {
        etapaInstalacao("hash");
        std::string strHash;
        if (auto r = TlDScKelm::global().versaoQuillet(); r && r->sucesso())
          strHash = r->getStr("h", "");
        std::string strAtual;
        if (strHash.empty()) {
          strErro = "O Kelm não informou o hash do Quillet.";
        } else if (hashArquivo(FstrArqNovo, strAtual) && strAtual == strHash) {
          bolOk = qlArq::getFileVersionNumerica(FstrArqNovo) != 0;
        } else {
          etapaInstalacao("download");
          // The hash of what was received is computed while it is written: the
          // verification reads nothing again.
          std::string strRecebido;
          const bool bolBaixou = TlDScKelm::global().downFilesStrHTTP(
              "quillet.exe", tmp.path(), strErro, nullptr,
              [this](std::uint64_t pintRecebidos, std::uint64_t pintTotal) {
                return progressoDownload(pintRecebidos, pintTotal);
              },
              &strRecebido);
          etapaInstalacao("verify");
          if (bolBaixou) {
            if (strRecebido.empty() || strRecebido != strHash ||
                qlArq::getFileVersionNumerica(tmp.path()) == 0) {
              strErro = "O executável recebido não corresponde ao arquivo publicado no Kelm.";
            } else if (!FbolCancelando) {
              bolOk = instalaExecutavelPreparado(tmp.path(), FstrArqNovo, strErro, false,
                                                 kEsperaTravaMs);
            }
          }
        }
      } catch (const std::exception& e) {
        bolOk = false;
        strErro = e.what();
      }
    }
    if (FbolCancelando) return false;

    if (bolOk) {
      etapaInstalacao("config");
      bolOk = salvaConfiguracao(strErro);
      if (bolOk) return true;
      if (!strErro.empty()) {
        registraFalha(Falha::Configuracao, strErro, true);
        mostraFalha("Salvando configuração: " + strErro, true);
      }
      if (!FbolCancelando)
        mensagem(strErro, kTituloErro, ui::DialogIcon::Error, ui::DialogButtons::OK);
      return false;
    }
    if (strErro.empty()) strErro = "Não foi possível preparar o Quillet.";
    registraFalha(Falha::Download, strErro, true);
    mostraFalha("Baixando: " + strErro, true, true);
    if (pergunta(strErro + kCRLF + "Deseja tentar novamente?", kTituloErro) !=
        ui::DialogAnswer::Yes)
      return false;
  }
  return false;
}

bool installer::Instalacao::progressoDownload(std::uint64_t pintRecebidos,
                                              std::uint64_t pintTotal) {
  using Relogio = std::chrono::steady_clock;
  if (pintTotal > 0) {
    const std::uint64_t r = pintRecebidos > pintTotal ? pintTotal : pintRecebidos;
    const int intPos = static_cast<int>(r * 100 / pintTotal);
    if (FrecRetornos.progresso) FrecRetornos.progresso(intPos);
  }
  // The window repaints and notices a close request while the body arrives; a few
  // times a second is enough for that.
  const Relogio::time_point agora = Relogio::now();
  if (agora - FtmpUltimoProgresso >= std::chrono::milliseconds(50)) {
    FtmpUltimoProgresso = agora;
    ui::processMessages();
  }
  return !FbolCancelando;
}

// ---------------------------------------------------------------- configuration files

bool installer::Instalacao::travaComEspera(platform::LockFile& ptrava, const std::string& pstrArq,
                                           platform::Error& pErro) {
  using Relogio = std::chrono::steady_clock;
  const Relogio::time_point fim = Relogio::now() + std::chrono::milliseconds(kEsperaTravaMs);
  for (;;) {
    if (ptrava.tryLock(pstrArq, &pErro)) return true;
    if (!pErro.isBusy() || Relogio::now() >= fim) return false;
    qlSis::processMsg();
    if (FbolCancelando) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool installer::Instalacao::salvaConfiguracao(std::string& pstrErro) {
  pstrErro.clear();
  mostraStatus("Salvando configuração", true);
  if (FbolCancelando) return false;
  preencheIni();

  TqIni* ini = TqIni::global();
  const std::string S = FstrDirNovo + qlDir::getArquivoIni_Nome_Only();
  const std::string A = FstrDirNovo + qlDir::getArquivoIni_Nome_Only_Base();
  platform::Error e;
  // One installation at a time writes a server folder's two files; the others wait
  // their turn, and the one holding the lock clears what killed saves left.
  platform::LockFile trava;
  if (!travaComEspera(trava, S + ".lock", e)) {
    if (FbolCancelando) return false;
    pstrErro = "Não foi possível preparar a configuração em " + FstrDirNovo + ". " + e.message();
    return false;
  }
  qlArq::apagaTemporarios(S);
  qlArq::apagaTemporarios(A);
  util::TempFile TS(qlArq::nomeTemporario(S), kTentativasTemp, kEsperaTempMs);
  util::TempFile TA(qlArq::nomeTemporario(A), kTentativasTemp, kEsperaTempMs);
  const std::string BA = TA.path() + ".old";

  if (!ini || !ini->salvaComo(TS.path(), &e) || !ini->salvaComo(TA.path(), &e)) {
    pstrErro = "Não foi possível preparar a configuração em " + FstrDirNovo +
               (e.ok() ? std::string() : ". " + e.message());
    return false;
  }

  const bool bolBaseNova = !platform::pathExists(A);
  const bool bolBase = bolBaseNova ? platform::moveNoReplace(TA.path(), A, &e)
                                   : platform::replaceFile(A, TA.path(), BA, &e);
  if (!bolBase) {
    pstrErro = "Não foi possível gravar o INI base. " + e.message();
    if (!bolBaseNova && !platform::pathExists(A) && platform::pathExists(BA))
      platform::moveNoReplace(BA, A);
    else if (!bolBaseNova && platform::pathExists(A))
      platform::removeFile(BA);  // the base file is untouched: its copy is not needed
    return false;
  }

  if (platform::moveReplaceDurable(TS.path(), S, &e)) {
    if (!bolBaseNova) platform::removeFile(BA);
    return true;
  }
  pstrErro = "Não foi possível gravar o INI do servidor. " + e.message();
  if (bolBaseNova) {
    platform::removeFile(A);
  } else if (!platform::moveReplaceDurable(BA, A)) {
    pstrErro += std::string(kCRLF) + "INI base anterior preservado em " + BA;
  }
  return false;
}

void installer::Instalacao::preencheIni() {
  TqIni* ini = TqIni::global();
  if (!ini) return;
  const TdssC::TRecCfgDSC cfg = TlDScKelm::global().getCfgDSc();
  const std::string strIP = cfg.ip;
  const std::string strHost = text::trim(FrecEntrada.host, text::kBlanksAndBreaks);
  const bool bolInternet = FrecEntrada.internet;

  TrecIni_quillet& q = ini->quillet();
  q.g.internet = bolInternet;
  q.s.procura = !bolInternet && !lIPn::ipOuHostLocal(strIP, strHost);
  TrecIni_quilletComunicacao& bloco = bolInternet ? q.internet : q.interno;
  bloco.ip = strIP;
  bloco.host = strHost;
  bloco.tcp = cfg.porta;
  bloco.mc = ini->sc().c.mc;

  ini->db().ip = strIP;
  ini->db().host = strHost;
  ini->sc().c.ip_mc = strIP;
  ini->sc().c.host_mc = strHost;
  ini->sc().c.manual = bolInternet;

  const std::string strImp = ini->servImp().ip;
  if (strImp.empty() || lIPn::ipLocal(true, strImp)) ini->servImp().ip = strIP;
}

// ---------------------------------------------------------------- user's servers

void installer::Instalacao::adicionaServidoresDoJSON() {
  if (!FrecEntrada.adicionaServidor || !cds.active()) return;
  FiltroMarcados filtro(cds, true);
  for (cds.first(); !cds.eof(); cds.next()) {
    const std::string strDir = cds.fieldByName("host").asString();
    if (strDir.empty()) continue;
    if (platform::fileExists(platform::includeTrailingSep(strDir) + "quillet.exe"))
      FaryIE.push_back(
          TrecTNArqUsuarioServ{static_cast<std::int32_t>(cds.fieldByName("id").asInteger()),
                               cds.fieldByName("nm").asString(), strDir});
  }
}

// ---------------------------------------------------------------- shortcuts

void installer::Instalacao::criaatalhoTarnis() {
  const std::string strDir = getDirComum(false, true);
  std::string strArq = strDir + "tarnis.exe";
  // In executable-folder mode nothing is placed: when the program file there has
  // another name (the Linux build is "tarnis"), the reinstall shortcut starts the
  // running file, so that it points at a program that exists.
  if (isDirExe() && !platform::fileExists(strArq)) strArq = getExeInstalador();
  if (!isDirExe()) {
    logInstalador("criaatalhoTarnis - strArq: " + strArq);
    const std::string strExe = getExeInstalador();
    if (!text::iequals(strArq, strExe)) {
      logInstalador("criaatalhoTarnis - cria dir: " + strDir);
      if (qlDir::verificaECriaDir(strDir, true)) {
        logInstalador("criaatalhoTarnis - copia: " + strExe + " para " + strArq);
        std::string strErro;
        if (!instalaExecutavel(strExe, strArq, strErro, nullptr, kEsperaTravaMs) &&
            !strErro.empty())
          logInstalador("criaatalhoTarnis - erro: " + strErro);
      }
    }
    if (!platform::fileExists(strArq))
      throw std::runtime_error("Não foi possível preparar o executável para o atalho.");

    bool bolFeito = false;
    std::string strErro;
    if (FrecEntrada.todosUsuarios) {
      logInstalador("criaatalhoTarnis - criando atalho all user");
      if (tryCriaAtalho(strArq, kNomeAtalho, kDescricaoAtalho, "", "",
                        platform::Folder::CommonDesktop, strErro)) {
        logInstalador("criaatalhoTarnis - criando atalho all user: sucesso");
        bolFeito = true;
      } else {
        logInstalador("criaatalhoTarnis - criando atalho all user erro: " + strErro);
        const std::string strExistente =
            getArquivoAtalho(strArq, kNomeAtalho, platform::Folder::CommonDesktop);
        if (!getPastaEspecial(platform::Folder::CommonDesktop).empty() &&
            platform::fileExists(strExistente)) {
          logInstalador("criaatalhoTarnis - atalho ja existe: " + strExistente);
          bolFeito = true;
        }
      }
    }
    if (!bolFeito) {
      logInstalador("criaatalhoTarnis - criando atalho user");
      if (tryCriaAtalho(strArq, kNomeAtalho, kDescricaoAtalho, "", "", platform::Folder::Desktop,
                        strErro))
        logInstalador("criaatalhoTarnis - criando atalho user: sucesso");
      else
        logInstalador("criaatalhoTarnis - criando atalho user erro: " + strErro);
    }
  }

  const std::string strAtalho =
      getDirComum(true, true) + kNomeAtalhoReinstalacao + platform::kShortcutExt;
  logInstalador("criaatalhoTarnis - criando atalho de reinstalação: " + strAtalho);
  std::string strErro;
  if (tryCriaAtalho(strArq, kNomeAtalhoReinstalacao, "", "-f", strAtalho, platform::Folder::Desktop,
                    strErro))
    logInstalador("criaatalhoTarnis - criando atalho reinstalação: sucesso");
  else
    logInstalador("criaatalhoTarnis - criando atalho reinstalação: " + strErro);
}

// ---------------------------------------------------------------- the seed file

void installer::Instalacao::deleteIniLocal() {
  logInstalador("deleteIniLocal: " + FstrIniDelete);
  if (!FstrIniDelete.empty() && platform::fileExists(FstrIniDelete))
    platform::removeFile(FstrIniDelete);
}

TtnSementeGuardada::TtnSementeGuardada(std::string pstrArq) : FstrArq(std::move(pstrArq)) {
  FbolExistia = !FstrArq.empty() && platform::fileExists(FstrArq) &&
                platform::readFile(FstrArq, FstrConteudo);
}

void TtnSementeGuardada::termina(bool pbolInstalou) {
  if (FstrArq.empty()) return;
  std::string atual;
  const bool existe = platform::fileExists(FstrArq);
  if (pbolInstalou || !FbolExistia) {
    if (existe) platform::removeFile(FstrArq);
    return;
  }
  if (existe && platform::readFile(FstrArq, atual) && atual == FstrConteudo) return;
  util::TempFileInUse tmp(qlArq::nomeTemporario(FstrArq), kTentativasTemp, kEsperaTempMs);
  if (platform::writeFile(tmp.path(), FstrConteudo))
    platform::moveReplaceDurable(tmp.path(), FstrArq);
}
