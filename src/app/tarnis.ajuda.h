#pragma once
// The command line's own answers, given before anything is placed, shown or searched:
// the usage and the version (tnComando::Acao::Ajuda and Versao).
#include <cstdio>
#include <string>

#include "installer/tn.Comando.h"

// The usage text (Portuguese), with the unattended install and the exit codes.
std::string textoAjuda();

// Prints the usage (Acao::Ajuda) or the version (Acao::Versao) to pout; returns the
// exit code (0).
int respondeAjudaOuVersao(tnComando::Acao pacao, std::FILE* pout);
