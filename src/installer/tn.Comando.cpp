#include "installer/tn.Comando.h"

#include <initializer_list>

#include "util/qon.lib.Sistema.h"
#include "util/text.h"

namespace tnComando {
namespace {

bool algumIgual(const std::vector<std::string>& pary, std::initializer_list<const char*> nomes) {
  for (const std::string& p : pary)
    for (const char* n : nomes)
      if (text::iequals(p, n)) return true;
  return false;
}

constexpr std::initializer_list<const char*> kAjuda = {"--help", "-help", "/help", "-h",
                                                       "/h",     "/?",    "-?"};
constexpr std::initializer_list<const char*> kVersao = {"--version", "-version", "/version"};

}  // namespace

Comando le(const std::vector<std::string>& pary) {
  Comando c;
  c.parametros = pary;
  c.mantemJanela = qlSis::isSwitchEm(pary, "m", "-/\\") || qlSis::isSwitchEm(pary, "f", "-/\\") ||
                   qlSis::isSwitchEm(pary, "nudp", "-/");
  if (algumIgual(pary, kAjuda)) {
    c.acao = Acao::Ajuda;
  } else if (algumIgual(pary, kVersao)) {
    c.acao = Acao::Versao;
  } else if (qlSis::isSwitchEm(pary, "instalarPastaComum", "-/") ||
             qlSis::isSwitchEm(pary, "removerPastaComum", "-/") ||
             qlSis::isSwitchEm(pary, "gravarSemente", "-/")) {
    c.acao = Acao::PassoPacote;
  } else if (qlSis::isSwitchEm(pary, "instalar", "-/")) {
    c.acao = Acao::Instalar;
    tnAutonomo::Pedido& p = c.instalacao;
    p.iniciaQuillet = qlSis::isSwitchEm(pary, "iniciaQuillet", "-/");
    p.todosUsuarios = qlSis::isSwitchEm(pary, "todosUsuarios", "-/");
    p.json = qlSis::isSwitchEm(pary, "json", "-/");
    // "usuario" is the one switch with a value: the parameter after it.
    std::vector<std::string> resto;
    for (std::size_t i = 0; i < pary.size(); ++i) {
      if (!qlSis::isSwitchEm({pary[i]}, "usuario", "-/")) {
        resto.push_back(pary[i]);
        continue;
      }
      const bool temNome = i + 1 < pary.size() && !pary[i + 1].empty() && pary[i + 1][0] != '-' &&
                           pary[i + 1][0] != '/';
      if (!temNome || !p.usuario.empty()) {
        p.erro = "Indique um nome de usuário, uma só vez, depois de " + pary[i] + ".";
        return c;
      }
      p.usuario = pary[++i];
    }
    if (!tnAutonomo::leServidores(resto, p.servidores, p.erro) && p.erro.empty())
      p.erro = "Parâmetro inválido.";
  }
  return c;
}

}  // namespace tnComando
