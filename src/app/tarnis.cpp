#include "app/tarnis.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "app/tarnis.ajuda.h"
#include "app/tarnis.pacote.h"
#include "app/tn.util.Executavel.h"
#include "app/tn.util.h"
#include "cloud/gresh.cliente.url.h"
#include "cloud/tn.Vovoruva.h"
#include "config/qon.lib.Dir.h"
#include "installer/tn.ArqUsuario.h"
#include "installer/tn.Autonomo.h"
#include "installer/tn.Comando.h"
#include "platform/central.h"
#include "platform/childprocess.h"
#include "platform/console.h"
#include "platform/fileattr.h"
#include "platform/platform.h"
#include "util/lib.dll.h"
#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.Sistema.h"
#include "util/text.h"

namespace {

// How long an unattended run waits for another one placing the common copy (the copy
// and sync of the whole program).
constexpr int kEsperaCopiaComumMs = 30000;

std::function<int()>& passoJanela() {
  static std::function<int()> fn;
  return fn;
}

std::function<bool(std::string&)>& verificaJanela() {
  static std::function<bool(std::string&)> fn;
  return fn;
}

// The start-up values of step 1: the running executable E, the common folder C and
// its copy C + "tarnis.exe", and whether E is in C.
struct Inicio {
  std::string exe;
  std::string dirComum;
  std::string copiaComum;
  bool noDirComum = false;
};

Inicio leInicio() {
  Inicio i;
  i.exe = getExeInstalador();
  i.dirComum = getDirComum(true, true);
  i.copiaComum = i.dirComum + "tarnis.exe";
  // The two folders are compared as folders, never as texts: a common folder reached
  // through a symbolic link or spelled with a doubled separator is still the
  // executable's own folder, and the copy started from it must not place itself again.
  i.noDirComum = platform::sameFile(platform::extractFilePath(i.exe), i.dirComum);
  return i;
}

// Places the running file as the common copy. A failure does not stop the run (the
// copy already there, if any, is started); its text is returned and logged.
// pintEsperaMs: how long another run placing the copy at this moment is waited for.
std::string colocaCopiaComum(const Inicio& pini, int pintEsperaMs = 0) {
  std::string erro;
  if (!instalaExecutavel(pini.exe, pini.copiaComum, erro, nullptr, pintEsperaMs))
    logInstalador("instalaExecutavel: " + erro);
  return erro;
}

// The unattended install runs from the common copy, as the window does (downloads and
// the log go beside the running file): a run from anywhere else places itself and
// runs that copy, waiting for it, so that the copy's lines and exit code are this
// command's. No self-update thread and no hand-off.
int instalacaoSemJanela(const tnComando::Comando& pcmd, const Inicio& pini) {
  if (!pini.noDirComum) {
    // Another installation placing the copy at this moment is waited for.
    const std::string erro = colocaCopiaComum(pini, kEsperaCopiaComumMs);
    platform::Error e;
    const int r = platform::fileExists(pini.copiaComum)
                      ? platform::runAndWait(pini.copiaComum, pcmd.parametros, &e)
                      : -1;
    if (r >= 0) return r;
    if (e.ok() && platform::fileExists(pini.copiaComum)) return tnAutonomo::kOutraFalha;  // died
    std::fprintf(
        stderr, "tarnis: não foi possível executar %s (%s); a instalação segue a partir de %s\n",
        pini.copiaComum.c_str(), e.ok() ? erro.c_str() : e.message().c_str(), pini.exe.c_str());
  }
  return tnAutonomo::executa(pcmd.instalacao, stdout, stderr);
}

// Step 2, self-placement: a run from anywhere else puts itself in the common folder
// and hands over to that copy. The exit code when this process ends here; nothing
// when it goes on as if it were the common copy.
std::optional<int> passaParaCopiaComum(const tnComando::Comando& pcmd, const Inicio& pini) {
  colocaCopiaComum(pini);
  if (!platform::fileExists(pini.copiaComum)) return std::nullopt;
  // The copy starts detached: one that has to show the window where there is no
  // display would end unseen. Say so here, where it can be seen.
  std::string motivo;
  if (verificaJanela()) {
    TaryTNArqUsuarioServ servidores;
    const bool mostraria = pcmd.mantemJanela || !tnArqUsuario::validaInstalacaoUsuario(servidores);
    if (mostraria && !verificaJanela()(motivo)) {
      std::fprintf(stderr, "tarnis: %s\n", motivo.c_str());
      return 1;
    }
  }
  if (qlArq::abre(pini.copiaComum, qlArq::juntaParametros(1, false))) return 0;
  std::fprintf(stderr, "tarnis: não foi possível iniciar %s; o instalador segue a partir de %s\n",
               pini.copiaComum.c_str(), pini.exe.c_str());
  return std::nullopt;
}

// Step 3, self-update: only as the common folder's "tarnis.exe".
struct AutoUpdate {
  std::unique_ptr<std::thread> thread;
  std::shared_ptr<platform::Event> eventoParar;
};

AutoUpdate iniciaSelfUpdate(const Inicio& pini) {
  AutoUpdate a;
  if (!pini.noDirComum || !text::iequals(platform::extractFileName(pini.exe), "tarnis.exe"))
    return a;
  try {
    a.eventoParar = std::make_shared<platform::Event>(true, false);
    a.thread = iniciaAutoUpdate(pini.exe, a.eventoParar);
  } catch (const std::exception& e) {
    platform::debugOutput(std::string("Tarnis AutoUpdate: ") + e.what());
    a.thread.reset();
  }
  return a;
}

// Step 4, hand-off: a user with a valid installation goes to Quillet at once, unless
// a switch keeps the window. True when Quillet started.
bool entregaAoQuillet(const tnComando::Comando& pcmd, const Inicio& pini) {
  if (pcmd.mantemJanela) return false;
  TaryTNArqUsuarioServ servidores;
  if (!tnArqUsuario::validaInstalacaoUsuario(servidores)) return false;
  return qlArq::abre(pini.dirComum + "quillet.exe",
                     parametrosQuillet(qlArq::juntaParametros(1, false)));
}

// Step 5, the window, until it closes.
int executaJanela() {
  try {
    if (passoJanela()) return passoJanela()();
    logInstalador("Janela indisponível nesta compilação.");
  } catch (const std::exception& e) {
    logInstalador(e.what());
    return 1;
  }
  return 0;
}

// Step 6, the end: the self-update is asked to stop unless Quillet was started, and
// waited for.
void terminaSelfUpdate(AutoUpdate& pa, bool pbolQuilletIniciado) {
  if (!pa.thread) return;
  if (!pbolQuilletIniciado && pa.eventoParar) pa.eventoParar->set();
  if (pa.thread->joinable()) pa.thread->join();
  pa.thread.reset();
}

}  // namespace

void setPassoJanela(std::function<int()> pfnJanela) { passoJanela() = std::move(pfnJanela); }

void setVerificaJanela(std::function<bool(std::string&)> pfnVerifica) {
  verificaJanela() = std::move(pfnVerifica);
}

std::string parametrosQuillet(const std::string& pstrParametros) {
  std::string texto = pstrParametros + " ";
  // Every "-de" goes, in any letter case and wherever it stands.
  std::string saida;
  for (size_t i = 0; i < texto.size();) {
    if (i + 3 <= texto.size() && texto[i] == '-' && text::lowerAscii(texto[i + 1]) == 'd' &&
        text::lowerAscii(texto[i + 2]) == 'e') {
      i += 3;
    } else {
      saida += texto[i++];
    }
  }
  return text::trim(saida, text::kSpace) + " " + getParamDeAllDir();
}

int tarnisExecuta(const std::vector<std::string>& args) {
  platform::MainThread::setCurrentAsMain();
  qlSis::setParametros(args);
  lDll::setDiretorioDllPadrao([] { return qlDir::getDiretorioDllStr(); });
  http::instalaHttpGetIPn();  // public-address queries go through the HTTP layer
  const tnComando::Comando cmd = tnComando::le(args);

  // A windowed program started from a console answers there: the usage, the version
  // and the unattended install print to the console that started it.
  if (cmd.acao != tnComando::Acao::Janela) platform::useParentConsole();
  // The usage and the version: nothing placed, no window, no search.
  if (cmd.acao == tnComando::Acao::Ajuda || cmd.acao == tnComando::Acao::Versao)
    return respondeAjudaOuVersao(cmd.acao, stdout);
  // With the common folder reserved to a group, what this run makes there is the
  // group's to change.
  if (!lws::grupoPastaComum().empty()) platform::allowGroupWriteOnNewFiles();
  // A system package's steps: nothing else happens (no hand-over, no window).
  if (cmd.acao == tnComando::Acao::PassoPacote) return executaPassoPacote(args, stdout, stderr);

  const Inicio ini = leInicio();  // 1
  if (cmd.acao == tnComando::Acao::Instalar) return instalacaoSemJanela(cmd, ini);

  if (!ini.noDirComum)  // 2
    if (const std::optional<int> fim = passaParaCopiaComum(cmd, ini)) return *fim;
  AutoUpdate autoUpdate = iniciaSelfUpdate(ini);             // 3
  const bool quilletIniciado = entregaAoQuillet(cmd, ini);   // 4
  const int codigo = quilletIniciado ? 0 : executaJanela();  // 5
  terminaSelfUpdate(autoUpdate, quilletIniciado);            // 6
  return codigo;
}
