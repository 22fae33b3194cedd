#include "installer/tn.Instalacao.h"

#include <exception>
#include <string>

#include "installer/tn.Cfg.Fontes.h"
#include "platform/platform.h"
#include "ui/controls.h"
#include "util/lib.estacao.h"
#include "util/qon.lib.Sistema.h"

namespace {

// A decimal number of at most nine digits, nothing else; false otherwise.
bool leInteiro(const std::string& s, int& n) {
  if (s.empty() || s.size() > 9) return false;
  n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return true;
}

// The addresses joined with ";", keeping only whole addresses that fit the field.
std::string juntaIps(const TaryDinStr& pary, std::size_t max) {
  std::string r;
  for (const auto& ip : pary) {
    std::size_t novo = r.size() + (r.empty() ? 0 : 1) + ip.size();
    if (novo > max) break;
    if (!r.empty()) r += ";";
    r += ip;
  }
  return r;
}

}  // namespace

namespace installer {

Instalacao::Instalacao()
    : cds("cds"),
      FpntVivo(std::make_shared<bool>(true)),
      FaryFontes(installer::fontesDescoberta()) {
  montaTabela();
}

Instalacao::~Instalacao() {
  FpntVivo.reset();
  cds.close();
}

void Instalacao::montaTabela() {
  using ui::FieldType;
  cds.addField("id", FieldType::Integer);
  cds.addField("nm", FieldType::String, 100);
  cds.addField("ds", FieldType::String, 200);
  cds.addField("host", FieldType::String, 1000);
  cds.addField("ips", FieldType::String, 100);
  cds.addField("kelmTCP", FieldType::Integer);
  cds.addField("kelmTCPc", FieldType::Integer);
  cds.addField("fl", FieldType::Integer);
  cds.addField("flJSON", FieldType::Integer);
  cds.addIndex("idxId", {"id"});
  cds.setIndexName("idxId");
}

// ---------------------------------------------------------------- the work

void Instalacao::executaPedido() {
  if (FbolInstalando) return;
  FbolInstalando = true;
  if (FrecRetornos.ocupado) FrecRetornos.ocupado(true);

  FfalhaClasse = Falha::Nenhuma;
  FstrCausa.clear();
  auto trataErro = [this](const std::string& pstrMsg) {
    if (FbolCancelando) return;
    try {
      logInstalador(pstrMsg);
      mensagem(pstrMsg, kTituloErro, ui::DialogIcon::Error, ui::DialogButtons::OK);
      mostraFalha(pstrMsg, false, false);
    } catch (...) {
      // Showing the error must not keep the work busy.
    }
  };
  try {
    if (cds.active() && cds.recordCount() > 0)
      instalaSelecionados();
    else
      procuraServidor(FrecEntrada.host, FrecEntrada.porta);
  } catch (const std::exception& e) {
    trataErro(e.what());
  } catch (...) {
    trataErro("Erro desconhecido.");
  }

  FbolInstalando = false;
  if (FrecRetornos.ocupado) FrecRetornos.ocupado(false);
  if (FbolCancelando) ui::Application::instance().terminate();
}

void Instalacao::mostraStatus(const std::string& pstrMsg, bool pbolOcupado, bool pbolProgresso) {
  if (!platform::MainThread::isMainThread()) {
    // The callbacks and the debug log belong to the main thread: the change goes there.
    std::weak_ptr<bool> vivo = FpntVivo;
    const bool falha = FbolStatusFalha;
    platform::MainThread::post([this, vivo, pstrMsg, pbolOcupado, pbolProgresso, falha] {
      if (vivo.expired()) return;
      if (FrecRetornos.status) FrecRetornos.status(pstrMsg, pbolOcupado, pbolProgresso, falha);
      logInstalador("t:  " + pstrMsg);
    });
    return;
  }
  if (FrecRetornos.status)
    FrecRetornos.status(pstrMsg, pbolOcupado, pbolProgresso, FbolStatusFalha);
  logInstalador("a:  " + pstrMsg);
  ui::processMessages();
}

void Instalacao::mostraFalha(const std::string& pstrMsg, bool pbolOcupado, bool pbolProgresso) {
  FbolStatusFalha = true;
  struct Desmarca {
    bool& b;
    ~Desmarca() { b = false; }
  } desmarca{FbolStatusFalha};
  mostraStatus(pstrMsg, pbolOcupado, pbolProgresso);
}

void Instalacao::insereServidorLista(int pintId, const std::string& pstrNm, int pintFlJSON,
                                     int pintKelmTCPc, int pintKelmTCP, int pintFl,
                                     const TaryDinStr& paryIps, const std::string& pstrHost) {
  if (pintId <= 0) {
    logInstalador("insereServidorLista - inserindo: r.id <= 0 - kelmTCP: " +
                  std::to_string(pintKelmTCP) + ", host: " + pstrHost + ", nm: " + pstrNm);
    return;
  }
  if (!cds.active()) cds.open();
  cds.append();
  cds.fieldByName("id").setInteger(pintId);
  cds.fieldByName("nm").setString(pstrNm);
  cds.fieldByName("ds").setString(std::to_string(pintId) + " - " + pstrNm);
  cds.fieldByName("host").setString(pstrHost);
  cds.fieldByName("ips").setString(
      juntaIps(paryIps, static_cast<std::size_t>(cds.fieldByName("ips").size())));
  cds.fieldByName("kelmTCP").setInteger(pintKelmTCP);
  cds.fieldByName("kelmTCPc").setInteger(pintKelmTCPc);
  cds.fieldByName("fl").setInteger(pintFl);
  cds.fieldByName("flJSON").setInteger(pintFlJSON);
  logInstalador("insereServidorLista - inserindo: " + cds.fieldByName("ds").asString());
  cds.post();
}

void Instalacao::registraFalha(Falha pfalha, const std::string& pstrCausa, bool pbolSubstitui) {
  if (FfalhaClasse != Falha::Nenhuma && !pbolSubstitui) return;
  FfalhaClasse = pfalha;
  FstrCausa = pstrCausa;
  logInstalador("causa: " + pstrCausa);
}

ui::DialogAnswer Instalacao::mensagem(const std::string& pstrTexto, const std::string& pstrTitulo,
                                      ui::DialogIcon picone, ui::DialogButtons pbotoes) {
  if (FrecRetornos.mensagem) return FrecRetornos.mensagem(pstrTexto, pstrTitulo, picone, pbotoes);
  return ui::dialogs().messageBox(pstrTexto, pstrTitulo, picone, pbotoes);
}

ui::DialogAnswer Instalacao::pergunta(const std::string& pstrTexto, const std::string& pstrTitulo) {
  if (FrecRetornos.pergunta) return FrecRetornos.pergunta(pstrTexto, pstrTitulo);
  return ui::dialogs().question(pstrTexto, pstrTitulo);
}

ui::DialogAnswer Instalacao::tarefa(const ui::TaskDialogSpec& pspec) {
  if (FrecRetornos.tarefa) return FrecRetornos.tarefa(pspec);
  return ui::dialogs().taskDialog(pspec);
}

void Instalacao::entradaMudou() {
  if (FrecRetornos.entrada) FrecRetornos.entrada(FrecEntrada);
}

bool Instalacao::modoManual() { return qlSis::isSwitch("m"); }
bool Instalacao::semUDP() { return qlSis::isSwitch("nudp"); }
bool Instalacao::forcaInstalar() { return qlSis::isSwitch("f"); }

// ---------------------------------------------------------------- contract user

std::vector<int> Instalacao::contratosDoNome(const std::string& pstrNome) {
  std::vector<int> r;
  std::string s = pstrNome;
  for (;;) {
    const auto p = s.find('-');
    if (p == std::string::npos || p == 0) break;
    int n = 0;
    if (!leInteiro(s.substr(0, p), n) || n <= 0) break;
    r.push_back(n);
    s = s.substr(p + 1);
  }
  return r;
}

bool Instalacao::isUsuarioContrato() {
  if (FbytContratoUsario == 0) {
    FaryNroContrato = contratosDoNome(lSisN::getUsuarioLogado());
    FbytContratoUsario = FaryNroContrato.empty() ? 2 : 1;
  }
  return FbytContratoUsario == 1;
}

bool Instalacao::isContratoDoUsuario(int pintContrato) {
  if (!isUsuarioContrato()) return true;
  for (int n : FaryNroContrato)
    if (n == pintContrato) return true;
  return false;
}

// Searching lives in tn.Cfg.Procura.cpp, installing in tn.Cfg.Instala.cpp.

}  // namespace installer
