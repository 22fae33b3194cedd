#pragma once
// The sources the window's search walks, in this order: the seed configuration, the
// direct connection, the UDP sweep, the contract directory and the user's file.
//
// Each source is a small class behind one interface with three hooks: one for the
// first step, one for the search proper (the walk stops at the first source
// that finds a server, or that ends the search), one run after a search that found
// servers. A source works through the installation service's own operations (conectaKelm,
// procuraUDP, procuraSUtil, insereRegDoJSON, inicializaIni), so a new source is one
// class and one line of the list. Main thread only.
#include <memory>
#include <string>
#include <vector>

namespace installer {

class Instalacao;

// What one search was started with.
struct SearchRequest {
  std::string host;       // the host text, blanks removed at both ends
  int porta = 0;          // the port (0 when the field held no number)
  bool contrato = false;  // a contract user outside manual mode
};

class DiscoverySource {
 public:
  enum class Outcome {
    NotFound,  // go on with the next source
    Found,     // the table holds the servers found: the walk ends
    Stop,      // the search ends here with nothing found and nothing more shown
  };
  virtual ~DiscoverySource() = default;
  // The window's first step, before its first search. Nothing by default.
  virtual void prepara(Instalacao& pinstalacao);
  // One attempt of the search. NotFound by default.
  virtual Outcome procura(Instalacao& pinstalacao, const SearchRequest& pbusca);
  // After a search found servers and no close was asked. Nothing by default.
  virtual void completa(Instalacao& pinstalacao);
};

// The sources in the order the window walks them.
std::vector<std::unique_ptr<DiscoverySource>> fontesDescoberta();

}  // namespace installer
