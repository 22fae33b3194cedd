#pragma once
// The program's command line, read once at the entry: what the run is asked to do and
// what each step needs from it. The library switches ("l", "de", "openssl", ...) are
// answered by qlSis::isSwitch over the same parameters, which the entry hands to
// qlSis::setParametros; this reading uses the same rule (a whole parameter, one of the
// switch's prefixes, any letter case).
#include <string>
#include <vector>

#include "installer/tn.Autonomo.h"

namespace tnComando {

enum class Acao {
  Janela,    // the entry sequence: placement, hand-off or window
  Ajuda,     // "--help", "-help", "/help", "-h", "/h", "/?", "-?": the usage
  Versao,    // "--version", "-version", "/version": the version
  Instalar,  // "instalar": the unattended install
  // "instalarPastaComum", "removerPastaComum", "gravarSemente": a system package's
  // step (app/tarnis.pacote.h), nothing else
  PassoPacote,
};

struct Comando {
  std::vector<std::string> parametros;  // as given (without the program path)
  Acao acao = Acao::Janela;
  // "m", "f" or "nudp": the window stays, there is no hand-off at start.
  bool mantemJanela = false;
  // The unattended install's servers and options (Acao::Instalar).
  tnAutonomo::Pedido instalacao;
};

// Reads the parameters. The usage and the version win over everything else; then a
// package's step; then the unattended install; else the entry sequence.
Comando le(const std::vector<std::string>& pary);

}  // namespace tnComando
