#include "installer/tn.Autonomo.h"

#include <cctype>
#include <memory>
#include <nlohmann/json.hpp>

#include "installer/tn.Instalacao.h"
#include "platform/accounts.h"
#include "ui/dialogs.h"
#include "util/lib.estacao.h"
#include "util/qon.lib.JSON.h"
#include "util/qon.lib.Sistema.h"
#include "util/text.h"

namespace tnAutonomo {
namespace {

bool ehSwitch(const std::string& p) {
  return !p.empty() && (p[0] == '-' || p[0] == '/' || p[0] == '\\');
}

bool inteiroPositivo(const std::string& s, int pintMax, int& pint) {
  if (s.empty() || s.size() > 9) return false;
  long v = 0;
  for (unsigned char c : s) {
    if (!std::isdigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > pintMax) return false;
  pint = static_cast<int>(v);
  return true;
}

// One line each: texts a server sends (a name) cannot split it or forge another.
void linha(std::FILE* f, const std::string& s) {
  std::fputs(("tarnis: " + text::escapeControls(s) + "\n").c_str(), f);
  std::fflush(f);
}

int codigoDaFalha(installer::Instalacao::Falha f) {
  switch (f) {
    case installer::Instalacao::Falha::SemServidor:
      return kSemServidor;
    case installer::Instalacao::Falha::Conexao:
      return kConexao;
    case installer::Instalacao::Falha::Download:
      return kDownload;
    case installer::Instalacao::Falha::Pasta:
      return kPasta;
    case installer::Instalacao::Falha::Configuracao:
      return kConfiguracao;
    default:
      return kOutraFalha;
  }
}

}  // namespace

std::string resultadoJSON(const Resultado& pres) {
  nlohmann::ordered_json j;
  j["codigo"] = pres.codigo;
  j["servidores"] = nlohmann::ordered_json::array();
  for (const TrecTNArqUsuarioServ& s : pres.servidores)
    j["servidores"].push_back({{"id", s.id}, {"nome", s.nm}, {"pasta", s.dir}});
  j["causa"] = pres.causa;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool leServidores(const std::vector<std::string>& pary, std::vector<Servidor>& paryServ,
                  std::string& pstrErro) {
  paryServ.clear();
  for (const std::string& p : pary) {
    if (ehSwitch(p)) continue;
    // HOST:PORTA:ID[:NOME]; the name may hold anything, ":" included.
    std::vector<std::string> partes;
    std::size_t ini = 0;
    while (partes.size() < 3) {
      const std::size_t q = p.find(':', ini);
      if (q == std::string::npos) break;
      partes.push_back(p.substr(ini, q - ini));
      ini = q + 1;
    }
    partes.push_back(p.substr(ini));
    Servidor s;
    if (partes.size() >= 3) {
      s.host = partes[0];
      if (partes.size() == 4) s.nome = partes[3];
    }
    if (partes.size() < 3 || s.host.empty() || !inteiroPositivo(partes[1], 65535, s.porta) ||
        !inteiroPositivo(partes[2], 2147483647, s.id)) {
      pstrErro = "Servidor inválido: \"" + p + "\" (use HOST:PORTA:ID ou HOST:PORTA:ID:NOME).";
      return false;
    }
    paryServ.push_back(s);
  }
  return true;
}

namespace {

// The run proper; its end (code, servers, cause) goes into pres as well.
int instala(const Pedido& ppedido, std::FILE* pout, std::FILE* perr, Resultado& pres) {
  if (!ppedido.erro.empty()) {
    linha(perr, ppedido.erro);
    pres.causa = ppedido.erro;
    return kUsoIncorreto;
  }
  if (!ppedido.usuario.empty()) {
    std::string erro;
    if (!platform::actForUser(ppedido.usuario, erro)) {
      pres.causa = "não foi possível instalar para o usuário \"" + ppedido.usuario + "\": " + erro;
      linha(perr, "A instalação não foi concluída (código " + std::to_string(kUsoIncorreto) +
                      "). Causa: " + pres.causa);
      return kUsoIncorreto;
    }
    // The names and the user's list are the user's from here on.
    qlSis::resetCache();
    tnArqUsuario::limpaCache();
  }
  const std::vector<Servidor>& servidores = ppedido.servidores;
  installer::Instalacao inst;
  inst.setIniciaQuillet(ppedido.iniciaQuillet);
  inst.entrada().todosUsuarios = ppedido.todosUsuarios;
  installer::Retornos& r = inst.retornos();
  // Nobody answers a box: each one becomes a line on standard error; a question (the
  // retry of the updater) is answered No, so a failing server fails once and the
  // command ends. A failure goes to standard error only, and only once: the status
  // line that repeats a box is not written again.
  std::string ultimoErro;
  auto erroUmaVez = [&](const std::string& t) {
    if (t == ultimoErro) return;
    ultimoErro = t;
    linha(perr, t);
  };
  r.mensagem = [&](const std::string& t, const std::string&, ui::DialogIcon, ui::DialogButtons b) {
    erroUmaVez(t);
    return ui::answerFits(b, ui::DialogAnswer::No) ? ui::DialogAnswer::No : ui::firstButton(b);
  };
  r.pergunta = [&](const std::string& t, const std::string&) {
    erroUmaVez(t);
    return ui::DialogAnswer::No;
  };
  r.tarefa = [&](const ui::TaskDialogSpec& spec) {
    erroUmaVez(spec.content);
    return ui::DialogAnswer::OK;
  };

  // Every new text of the status line is one progress line on standard output; the
  // download's percent is one line per quarter.
  std::string ultimo;
  r.status = [&](const std::string& pstrMsg, bool, bool, bool pbolFalha) {
    if (pstrMsg.empty() || pstrMsg == ultimo) return;
    ultimo = pstrMsg;
    if (pbolFalha)
      erroUmaVez(pstrMsg);
    else
      linha(pout, pstrMsg);
  };
  int quarto = 0;
  r.progresso = [&](int p) {
    const int q = p / 25;
    if (q == quarto) return;
    quarto = q;
    if (q > 0) linha(pout, "Baixando: " + std::to_string(q * 25) + "%");
  };
  bool instalado = false;
  inst.onEtapaInstalacao = [&](const char* e) {
    if (std::string(e) == "installed") instalado = true;
    if (std::string(e) == "download") quarto = 0;
  };

  auto falha = [&](int pintCodigo, const std::string& pstrCausa) {
    linha(perr, "A instalação não foi concluída (código " + std::to_string(pintCodigo) + ")." +
                    (pstrCausa.empty() ? std::string() : " Causa: " + pstrCausa));
    pres.causa = pstrCausa;
    return pintCodigo;
  };

  inst.inicializaIni();
  TtnSementeGuardada semente(inst.iniLocal());
  if (servidores.empty()) {
    // The window's own first step: the seed gives the inputs, then the search; a single
    // server found is installed at once.
    inst.inicializa();
  } else {
    for (const Servidor& s : servidores) {
      // The server's own description names it; one that describes itself with another
      // id is not the server the command line means.
      TrecServ d;
      std::string nome = s.nome;
      if (inst.descreveServidor(s.host, s.porta, d)) {
        if (d.id != s.id)
          return falha(kSemServidor, "o servidor em " + s.host + ":" + std::to_string(s.porta) +
                                         " é o servidor " + std::to_string(d.id) +
                                         ", não o servidor " + std::to_string(s.id) + " indicado");
        if (nome.empty()) nome = d.nm;
      }
      if (nome.empty()) nome = "Vorkel";  // as for a server typed in the window
      inst.insereServidorLista(s.id, nome, 0, 0, s.porta, 1, {s.host}, s.host);
    }
    inst.insereRegDoJSON();  // the user's earlier servers stay in the user's list
    inst.executaPedido();
  }

  semente.termina(instalado);
  if (instalado) {
    // The servers of this run (not those kept from the user's file).
    for (const TrecTNArqUsuarioServ& e : inst.servidoresInstalados()) {
      bool desteRun = false;
      for (int i = 0; i < inst.cds.recordCount() && !desteRun; ++i)
        desteRun = ui::valueInt(inst.cds.valueAt(i, "id")) == e.id &&
                   ui::valueInt(inst.cds.valueAt(i, "flJSON")) != 1;
      if (desteRun) pres.servidores.push_back(e);
    }
    linha(pout, "Instalação concluída.");
    return kSucesso;
  }
  int codigo = codigoDaFalha(inst.falha());
  std::string causa = inst.causaFalha();
  ui::MemTable& cds = inst.cds;
  if (inst.falha() == installer::Instalacao::Falha::Nenhuma && cds.active() &&
      cds.recordCount() > 1) {
    codigo = kSemServidor;
    causa = "mais de um servidor encontrado; indique qual instalar (HOST:PORTA:ID):";
    for (cds.first(); !cds.eof(); cds.next())
      causa += " " + cds.fieldByName("ds").asString() + " [" + cds.fieldByName("host").asString() +
               ":" + std::to_string(cds.fieldByName("kelmTCP").asInteger()) + "]";
    if (!inst.avisoRespostasDeixadas().empty()) causa += "; " + inst.avisoRespostasDeixadas();
  }
  if (causa.empty() && inst.falha() == installer::Instalacao::Falha::Nenhuma)
    causa = "nenhum servidor foi instalado";
  return falha(codigo, causa);
}

}  // namespace

int executa(const Pedido& ppedido, std::FILE* pout, std::FILE* perr) {
  Resultado res;
  res.codigo = instala(ppedido, pout, perr, res);
  if (ppedido.json) {
    std::fputs((resultadoJSON(res) + "\n").c_str(), pout);
    std::fflush(pout);
  }
  return res.codigo;
}

}  // namespace tnAutonomo
