#include "installer/tn.Autonomo.h"

#include <cctype>
#include <memory>
#include <optional>

#include "fileserver/kelm.dsc.h"
#include "installer/tn.Cfg.h"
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

// Nobody answers a box: each one becomes a line on standard error; a question (the
// retry of the updater) is answered No, so a failing server fails once and the
// command ends.
class DialogosSemJanela : public ui::Dialogs {
 public:
  explicit DialogosSemJanela(std::FILE* perr) : err_(perr) {}
  ui::DialogAnswer messageBox(const std::string& text, const std::string&, ui::DialogIcon,
                              ui::DialogButtons buttons) override {
    linha(err_, text);
    return ui::answerFits(buttons, ui::DialogAnswer::No) ? ui::DialogAnswer::No
                                                         : ui::firstButton(buttons);
  }
  ui::DialogAnswer question(const std::string& text, const std::string&) override {
    linha(err_, text);
    return ui::DialogAnswer::No;
  }
  ui::DialogAnswer taskDialog(const ui::TaskDialogSpec& spec) override {
    linha(err_, spec.content);
    return ui::DialogAnswer::OK;
  }

 private:
  std::FILE* err_;
};

int codigoDaFalha(TtnCfg::Falha f) {
  switch (f) {
    case TtnCfg::Falha::SemServidor:
      return kSemServidor;
    case TtnCfg::Falha::Conexao:
      return kConexao;
    case TtnCfg::Falha::Download:
      return kDownload;
    case TtnCfg::Falha::Pasta:
      return kPasta;
    case TtnCfg::Falha::Configuracao:
      return kConfiguracao;
    default:
      return kOutraFalha;
  }
}

// The name a server gives itself, asked before the installation (its folder is named
// after it); "Vorkel", as for a server typed in the window, when it cannot be had.
std::string nomeDoServidor(TtnCfg& j, const Servidor& s) {
  j.edtServidor.setText(s.host);
  j.edtPorta.setText(std::to_string(s.porta));
  if (j.conectaKelm()) {
    if (std::optional<TJSONValue> d = TlDScKelm::global().dadosTarnis()) {
      TrecServ r;
      if (json::toSucesso(*d) && TtnCfg::leServidorJSON(*d, r) && r.id == s.id && !r.nm.empty())
        return r.nm;
    }
  }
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

  struct Restaura {
    std::shared_ptr<ui::Dialogs> anteriores;
    ~Restaura() { ui::setDialogs(anteriores); }
  } restaura{ui::setDialogs(std::make_shared<DialogosSemJanela>(perr))};

  // The window is never shown: nothing is drawn and nothing starts by itself.
  TtnCfg j;
  j.setIniciaQuillet(qlSis::isSwitchEm(pary, "iniciaQuillet", kPrefixos));
  if (qlSis::isSwitchEm(pary, "todosUsuarios", kPrefixos)) j.chkAllUser.setChecked(true);

  // Every new text of the status line is one progress line; the download's percent
  // is one line per quarter.
  std::string ultimo;
  j.pnlStatus.setViewHook([&](ui::Control&) {
    std::string t = j.pnlStatus.caption();
    if (!t.empty() && t[0] == ' ') t.erase(0, 1);
    if (t.empty() || t == ultimo) return;
    ultimo = t;
    linha(pout, t);
  });
  int quarto = 0;
  j.prbDown.setViewHook([&](ui::Control&) {
    if (j.prbDown.max() != 100 || !j.prbDown.visible()) return;
    const int q = j.prbDown.position() / 25;
    if (q == quarto) return;
    quarto = q;
    if (q > 0) linha(pout, "Baixando: " + std::to_string(q * 25) + "%");
  });
  bool instalado = false;
  j.onEtapaInstalacao = [&](const char* e) {
    if (std::string(e) == "installed") instalado = true;
    if (std::string(e) == "download") quarto = 0;
  };

  j.inicializaIni();
  if (servidores.empty()) {
    // The window's own first step: the seed fills the fields, then the search; a single
    // server found is installed at once.
    j.inicializa();
  } else {
    for (const Servidor& s : servidores) {
      const std::string nome = s.nome.empty() ? nomeDoServidor(j, s) : s.nome;
      j.insereServidorLista(s.id, nome, 0, 0, s.porta, 1, {s.host}, s.host);
    }
    j.insereRegDoJSON();  // the user's earlier servers stay in the user's list
    j.btnConectarClick();
  }

  if (instalado) {
    linha(pout, "Instalação concluída.");
    return kSucesso;
  }
  int codigo = codigoDaFalha(j.falha());
  std::string causa = j.causaFalha();
  if (j.falha() == TtnCfg::Falha::Nenhuma && j.cds.active() && j.cds.recordCount() > 1) {
    codigo = kSemServidor;
    causa = "mais de um servidor encontrado; indique qual instalar (HOST:PORTA:ID):";
    for (j.cds.first(); !j.cds.eof(); j.cds.next())
      causa += " " + j.cds.fieldByName("ds").asString() + " [" +
               j.cds.fieldByName("host").asString() + ":" +
               std::to_string(j.cds.fieldByName("kelmTCP").asInteger()) + "]";
    if (!j.avisoRespostasDeixadas().empty()) causa += "; " + j.avisoRespostasDeixadas();
  }
  if (causa.empty() && j.falha() == TtnCfg::Falha::Nenhuma) causa = "nenhum servidor foi instalado";
  linha(perr, "A instalação não foi concluída (código " + std::to_string(codigo) + ")." +
                  (causa.empty() ? std::string() : " Causa: " + causa));
  return codigo;
}

}  // namespace tnAutonomo
