#pragma once
// The unattended install for administrators: one command installs the named servers
// (or, with none named, the single server that discovery finds) with no window. It
// drives the window's own installation headless, so it writes the same files
// (folders, erp.ini, erp_base.ini, tn.json, shortcuts); progress lines go to standard
// output, the failure and its cause to standard error, and the exit code tells the
// failure class. Quillet is started only with the switch "iniciaQuillet".
//
//   tarnis -instalar [HOST:PORTA:ID[:NOME]]... [-iniciaQuillet] [-todosUsuarios] [-json]
//                    [-usuario NOME]
//
// With "usuario" (root or an administrator only) the installation is that user's: its
// entry in tn.json, its desktop launcher (made its own). A run that may not act for
// that user, or for a user that does not exist, installs nothing (kUsoIncorreto).
//
// A server named with an id that is not the one the server describes itself with is
// not installed (kSemServidor, naming both ids). With "json" the run ends with one
// more line on standard output: the result as one JSON object (resultadoJSON).
//
// Switches follow the program's rules ("-" or "/", whole parameter, any letter
// case); the servers are plain parameters. Main thread only.
#include <cstdio>
#include <string>
#include <vector>

#include "installer/tn.ArqUsuario.h"

namespace tnAutonomo {

// Exit codes, one per failure class (documented in the README).
enum Codigo : int {
  kSucesso = 0,
  kOutraFalha = 1,    // anything not listed below (for example Quillet did not start)
  kUsoIncorreto = 2,  // a server parameter that is not HOST:PORTA:ID[:NOME]
  kSemServidor = 3,   // discovery found no server, or several and none was named
  kConexao = 4,       // no connection to a server or its port map
  kDownload = 5,      // the updater could not be downloaded or did not match its hash
  kPasta = 6,         // a folder or file could not be created or written (rights)
  kConfiguracao = 7,  // the configuration could not be written, or a setting is missing
};

// One server named on the command line.
struct Servidor {
  std::string host;
  int porta = 0;
  int id = 0;
  std::string nome;  // empty: the name the server describes itself with
};

// How a run ended.
struct Resultado {
  int codigo = kSucesso;
  TaryTNArqUsuarioServ servidores;  // the servers installed by the run (id, name, folder)
  std::string causa;                // the cause of a failure; empty on success
};

// The result as one line of JSON: {"codigo":0,"servidores":[{"id":12,"nome":"Matriz",
// "pasta":"..."}],"causa":""} (texts that are not UTF-8 have their bad bytes replaced).
std::string resultadoJSON(const Resultado& pres);

// What the unattended install is asked (tnComando reads it from the command line).
struct Pedido {
  std::vector<Servidor> servidores;  // none: the single server discovery finds
  bool iniciaQuillet = false;        // "iniciaQuillet"
  bool todosUsuarios = false;        // "todosUsuarios"
  bool json = false;                 // "json": the result as JSON, the last line
  // "usuario NOME": the logon name installed for (administrator only); empty: the
  // user running the program.
  std::string usuario;
  // Not empty when a server parameter is not HOST:PORTA:ID[:NOME]: the text for the
  // user (the run then ends with kUsoIncorreto).
  std::string erro;
};

// Reads the server parameters (the parameters that are not switches). False with the
// text for the user on the first one that is not HOST:PORTA:ID[:NOME] (port 1..65535,
// id >= 1).
bool leServidores(const std::vector<std::string>& pary, std::vector<Servidor>& paryServ,
                  std::string& pstrErro);

// Runs the unattended install and returns the exit code. Progress lines go to pout, the
// failure to perr. The library switches ("l", "local", "nudp", ...) come from qlSis.
int executa(const Pedido& ppedido, std::FILE* pout, std::FILE* perr);

}  // namespace tnAutonomo
