#include "installer/tn.Autonomo.h"

#include <cctype>
#include <memory>
#include <optional>

#include "fileserver/kelm.dsc.h"
#include "installer/tn.Instalacao.h"
#include "ui/dialogs.h"
#include "util/lib.estacao.h"
#include "util/qon.lib.JSON.h"
#include "util/qon.lib.Sistema.h"
#include "util/text.h"

namespace tnAutonomo {
namespace {

constexpr const char* kPrefixos = "-/";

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

// The name a server gives itself, asked before the installation (its folder is named
// after it); "Vorkel", as for a server typed in the window, when it cannot be had.
std::string nomeDoServidor(installer::Instalacao& pinst, const Servidor& s) {
  TrecServ r;
  if (pinst.descreveServidor(s.host, s.porta, r) && r.id == s.id && !r.nm.empty()) return r.nm;
  return "Vorkel";
}

}  // namespace

bool pedido(const std::vector<std::string>& pary) {
  return qlSis::isSwitchEm(pary, "instalar", kPrefixos);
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

int executa(const std::vector<std::string>& pary, std::FILE* pout, std::FILE* perr) {
  std::vector<Servidor> servidores;
  std::string erro;
  if (!leServidores(pary, servidores, erro)) {
    linha(perr, erro);
    return kUsoIncorreto;
  }

  // Nobody answers a box: each one becomes a line on standard error; a question (the
  // retry of the updater) is answered No, so a failing server fails once and the
  // command ends.
  installer::Instalacao inst;
  inst.setIniciaQuillet(qlSis::isSwitchEm(pary, "iniciaQuillet", kPrefixos));
  inst.entrada().todosUsuarios = qlSis::isSwitchEm(pary, "todosUsuarios", kPrefixos);
  installer::Retornos& r = inst.retornos();
  r.mensagem = [perr](const std::string& t, const std::string&, ui::DialogIcon,
                      ui::DialogButtons b) {
    linha(perr, t);
    return ui::answerFits(b, ui::DialogAnswer::No) ? ui::DialogAnswer::No : ui::firstButton(b);
  };
  r.pergunta = [perr](const std::string& t, const std::string&) {
    linha(perr, t);
    return ui::DialogAnswer::No;
  };
  r.tarefa = [perr](const ui::TaskDialogSpec& spec) {
    linha(perr, spec.content);
    return ui::DialogAnswer::OK;
  };

  // Every new text of the status line is one progress line; the download's percent
  // is one line per quarter.
  std::string ultimo;
  r.status = [&](const std::string& pstrMsg, bool, bool) {
    if (pstrMsg.empty() || pstrMsg == ultimo) return;
    ultimo = pstrMsg;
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

  inst.inicializaIni();
  if (servidores.empty()) {
    // The window's own first step: the seed gives the inputs, then the search; a single
    // server found is installed at once.
    inst.inicializa();
  } else {
    for (const Servidor& s : servidores) {
      const std::string nome = s.nome.empty() ? nomeDoServidor(inst, s) : s.nome;
      inst.insereServidorLista(s.id, nome, 0, 0, s.porta, 1, {s.host}, s.host);
    }
    inst.insereRegDoJSON();  // the user's earlier servers stay in the user's list
    inst.executaPedido();
  }

  if (instalado) {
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
  linha(perr, "A instalação não foi concluída (código " + std::to_string(codigo) + ")." +
                  (causa.empty() ? std::string() : " Causa: " + causa));
  return codigo;
}

}  // namespace tnAutonomo
