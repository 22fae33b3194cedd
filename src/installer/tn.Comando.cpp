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
    if (!tnAutonomo::leServidores(pary, p.servidores, p.erro) && p.erro.empty())
      p.erro = "Parâmetro inválido.";
  }
  return c;
}

}  // namespace tnComando
