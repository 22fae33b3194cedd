#pragma once
// The command line's own answers, given before anything is placed, shown or searched:
// the usage ("--help", "-h", "/?", also "-help" and "/help") and the version
// ("--version", also "-version" and "/version"), letter case ignored.
#include <cstdio>
#include <string>
#include <vector>

// The usage text (Portuguese), with the unattended install and the exit codes.
std::string textoAjuda();

// Whether the parameters ask for the usage or the version.
bool pedeAjudaOuVersao(const std::vector<std::string>& pary);

// When the parameters ask for the usage or the version, prints it to pout, sets
// pintCodigo to 0 and returns true; otherwise returns false and prints nothing.
bool respondeAjudaOuVersao(const std::vector<std::string>& pary, std::FILE* pout, int& pintCodigo);
