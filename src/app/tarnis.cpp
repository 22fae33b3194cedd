#include "app/tarnis.h"

#include <exception>
#include <memory>
#include <thread>

#include "app/tn.util.Executavel.h"
#include "app/tn.util.h"
#include "cloud/gresh.cliente.url.h"
#include "cloud/tn.Vovoruva.h"
#include "config/qon.lib.Dir.h"
#include "installer/tn.ArqUsuario.h"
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

}  // namespace

void setPassoJanela(std::function<int()> pfnJanela) { passoJanela() = std::move(pfnJanela); }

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
  if (!noDirComum) {
    std::string erro;
    instalaExecutavel(exe, copiaComum, erro);
    if (platform::fileExists(copiaComum) && qlArq::abre(copiaComum, parametros)) return 0;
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
