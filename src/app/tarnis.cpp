#include "app/tarnis.h"

#include <cstdio>
#include <exception>
#include <memory>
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

std::function<int()>& passoJanela() {
  static std::function<int()> fn;
  return fn;
}

std::function<bool(std::string&)>& verificaJanela() {
  static std::function<bool(std::string&)> fn;
  return fn;
}

// Whether this run would show the window: no hand-off is due (a switch keeps the
// window, or the user has no valid installation).
bool precisaJanela() {
  if (qlSis::isSwitch("m", "-/\\") || qlSis::isSwitch("f", "-/\\") || qlSis::isSwitch("nudp", "-/"))
    return true;
  TaryTNArqUsuarioServ servidores;
  return !tnArqUsuario::validaInstalacaoUsuario(servidores);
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

  // A windowed program started from a console answers there: the usage, the version
  // and the unattended install print to the console that started it.
  if (pedeAjudaOuVersao(args) || tnAutonomo::pedido(args) || pedePassoPacote(args))
    platform::useParentConsole();

  // The usage and the version: nothing placed, no window, no search.
  int codigoAjuda = 0;
  if (respondeAjudaOuVersao(args, stdout, codigoAjuda)) return codigoAjuda;
  // With the common folder reserved to a group, what this run makes there is the
  // group's to change.
  if (!lws::grupoPastaComum().empty()) platform::allowGroupWriteOnNewFiles();
  // A system package's steps: nothing else happens (no hand-over, no window).
  if (pedePassoPacote(args)) return executaPassoPacote(args, stdout, stderr);

  const std::string exe = getExeInstalador();
  const std::string dirComum = getDirComum(true, true);
  const std::string copiaComum = dirComum + "tarnis.exe";
  const std::string parametros = qlArq::juntaParametros(1, false);

  // Self-placement: a run from anywhere else puts itself in the common folder and
  // hands over to that copy.
  // The two folders are compared as folders, never as texts: a common folder reached
  // through a symbolic link or spelled with a doubled separator is still the
  // executable's own folder, and the copy started from it must not place itself again.
  const bool noDirComum = platform::sameFile(platform::extractFilePath(exe), dirComum);

  // The unattended install runs from the common copy, as the window does (downloads and
  // the log go beside the running file): a run from anywhere else places itself and
  // runs that copy, waiting for it, so that the copy's lines and exit code are this
  // command's. No self-update thread and no hand-off.
  if (tnAutonomo::pedido(args)) {
    if (!noDirComum) {
      std::string erro;
      instalaExecutavel(exe, copiaComum, erro);
      platform::Error e;
      const int r =
          platform::fileExists(copiaComum) ? platform::runAndWait(copiaComum, args, &e) : -1;
      if (r >= 0) return r;
      if (e.ok() && platform::fileExists(copiaComum)) return tnAutonomo::kOutraFalha;  // it died
      std::fprintf(stderr,
                   "tarnis: não foi possível executar %s (%s); a instalação segue a partir de %s\n",
                   copiaComum.c_str(), e.ok() ? erro.c_str() : e.message().c_str(), exe.c_str());
    }
    return tnAutonomo::executa(args, stdout, stderr);
  }

  if (!noDirComum) {
    std::string erro;
    instalaExecutavel(exe, copiaComum, erro);
    if (platform::fileExists(copiaComum)) {
      // The copy starts detached: one that has to show the window where there is no
      // display would end unseen. Say so here, where it can be seen.
      std::string motivo;
      if (verificaJanela() && precisaJanela() && !verificaJanela()(motivo)) {
        std::fprintf(stderr, "tarnis: %s\n", motivo.c_str());
        return 1;
      }
      if (qlArq::abre(copiaComum, parametros)) return 0;
      std::fprintf(stderr,
                   "tarnis: não foi possível iniciar %s; o instalador segue a partir de %s\n",
                   copiaComum.c_str(), exe.c_str());
    }
  }

  std::unique_ptr<std::thread> autoUpdate;
  std::shared_ptr<platform::Event> eventoParar;
  bool quilletIniciado = false;
  if (noDirComum && text::iequals(platform::extractFileName(exe), "tarnis.exe")) {
    try {
      eventoParar = std::make_shared<platform::Event>(true, false);
      autoUpdate = iniciaAutoUpdate(exe, eventoParar);
    } catch (const std::exception& e) {
      platform::debugOutput(std::string("Tarnis AutoUpdate: ") + e.what());
      autoUpdate.reset();
    }
  }

  bool mostraJanela = true;
  if (!qlSis::isSwitch("m", "-/\\") && !qlSis::isSwitch("f", "-/\\") &&
      !qlSis::isSwitch("nudp", "-/")) {
    TaryTNArqUsuarioServ servidores;
    if (tnArqUsuario::validaInstalacaoUsuario(servidores)) {
      quilletIniciado = qlArq::abre(dirComum + "quillet.exe", parametrosQuillet(parametros));
      mostraJanela = !quilletIniciado;
    }
  }

  int codigo = 0;
  if (mostraJanela) {
    try {
      if (passoJanela()) {
        codigo = passoJanela()();
      } else {
        logInstalador("Janela indisponível nesta compilação.");
      }
    } catch (const std::exception& e) {
      logInstalador(e.what());
      codigo = 1;
    }
  }

  if (autoUpdate) {
    if (!quilletIniciado && eventoParar) eventoParar->set();
    if (autoUpdate->joinable()) autoUpdate->join();
    autoUpdate.reset();
  }
  return codigo;
}
