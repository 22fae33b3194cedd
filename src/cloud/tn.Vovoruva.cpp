// The installer's self-update thread.
#include "cloud/tn.Vovoruva.h"

#include <exception>

#include "cloud/gresh.cliente.url.h"
#include "cloud/greshSVovoruvaW.cliente.h"
#include "cloud/lib.http.tls.h"
#include "util/deploy.settings.h"
#include "util/lib.estacao.h"
#include "util/lib.ip.nativo.h"
#include "util/qon.lib.Sistema.h"

namespace {

// Runs one self-update pass for the executable on its own thread. iniciaAutoUpdate decides whether
// to start and prepares the OpenSSL libraries first; executaAutoUpdate then gives
// instalaExecutavel a callback that downloads the new file. The stop event is shared by caller and
// thread and is checked before, during and after the download.
constexpr int kIdSistemaTarnis = 21;
constexpr int kTipoArqExecutavel = 1;

// A null event counts as not signalled, so a pass can run without one.
bool sinalizado(const std::shared_ptr<platform::Event>& ev) { return ev && ev->isSet(); }

}  // namespace

void executaAutoUpdate(const std::string& pstrExe, std::shared_ptr<platform::Event> peventoParar,
                       std::string* pstrMensagem) {
  std::string msg;
  try {
    std::string erroDownload, erro;
    auto fornecedor = [&](const std::string& pstrArquivo) {
      if (sinalizado(peventoParar)) return false;
      TgreshSVovoruvaWCliente cli(hostServicosCloud(), deploy::setting(deploy::kSawKeyJWT), 0,
                                  kIdSistemaTarnis, false);
      const bool ok = cli.baixaVovoruvacao("tarnis.exe", pstrExe, pstrArquivo, kIdSistemaTarnis,
                                           kTipoArqExecutavel, erroDownload,
                                           [peventoParar] { return !sinalizado(peventoParar); });
      // A download that finished after the stop signal is still refused.
      return ok && !sinalizado(peventoParar);
    };
    instalaExecutavel("", pstrExe, erro, fornecedor);
    // An installation error is reported ahead of a download error.
    msg = erro.empty() ? erroDownload : erro;
  } catch (const std::exception& e) {
    msg = e.what();
  } catch (...) {
    msg = "erro desconhecido";
  }
  if (!msg.empty()) platform::debugOutput("Tarnis AutoUpdate: " + msg);
  if (pstrMensagem) *pstrMensagem = msg;
}

std::unique_ptr<std::thread> iniciaAutoUpdate(const std::string& pstrExe,
                                              std::shared_ptr<platform::Event> peventoParar) {
  if (qlSis::isSwitch("nau", "-/")) return nullptr;
  // Where a package manager installs the program, it alone replaces it.
  if (!deploy::settingFlag(deploy::kAutoUpdate, true)) return nullptr;
  http::instalaHttpGetIPn();
  // OpenSSL is linked in: nothing is written beside the program; its start is checked.
  auto confere = [] {
    std::string causa;
    if (http::carregaOpenSSL(causa)) return true;
    platform::debugOutput("OpenSSL indisponível: " + causa);
    return false;
  };
  // Chosen, its start decides whether the thread runs at all. Otherwise the check only
  // reports, and it is made on the thread: the hand-off to Quillet does not wait for
  // the library's start.
  const bool escolhido = lSisN::useOpenSSL();
  if (escolhido && !confere()) return nullptr;
  return std::make_unique<std::thread>(
      [pstrExe, evento = std::move(peventoParar), escolhido, confere]() mutable {
        try {
          if (!escolhido && !lIPn::ipExternoVorkel()) confere();
        } catch (const std::exception& e) {
          platform::debugOutput(std::string("Tarnis AutoUpdate: ") + e.what());
        } catch (...) {
          platform::debugOutput("Tarnis AutoUpdate: erro desconhecido");
        }
        executaAutoUpdate(pstrExe, std::move(evento), nullptr);
      });
}
