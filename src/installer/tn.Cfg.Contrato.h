#pragma once
// The contract directory as the window's contract search sees it, and the state that
// search shares with the main thread.
//
// The search runs on a background task while the main thread waits with the window
// responsive. It never touches the window: it reads the contract numbers and the
// cancel flag from a ContractSearch of its own and writes the servers it confirms
// there; the window copies them into FaryServSUtil after the task has ended. A task
// left running when the program closes writes only into its own state.
#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "installer/tn.Cfg.h"

namespace installer {

// The three calls the contract search makes. The default goes to the contract
// directory service client; tests put their own in. Called from the background task
// only, one call at a time.
class ContractDirectory {
 public:
  virtual ~ContractDirectory() = default;
  // Sets the system id (21) and the base URL of the service; returns that base.
  virtual std::string preparaBase() = 0;
  // The servers registered under a contract ("listaServidorPorClienteOuContrato" with
  // server id 0): false when the service gave no array with elements.
  virtual bool listaServidorPorClienteOuContrato(int pintContrato, nlohmann::ordered_json& pja) = 0;
  // The Kelm port and internal addresses of a server ("erpPortaGet" with system id 22,
  // no port name, INI entry "kelm.c.tcp"): false when no successful object came.
  virtual bool erpPortaGet(int pintIdServidor, nlohmann::ordered_json& pjo) = 0;
};

// The directory in use (never null) and the call that replaces it (nullptr restores
// the service client). Returns the previous one. Any thread.
std::shared_ptr<ContractDirectory> contractDirectory();
std::shared_ptr<ContractDirectory> setContractDirectory(std::shared_ptr<ContractDirectory> p);

// One contract search: what the background task reads and writes.
struct ContractSearch {
  std::vector<int> contratos;           // the user's contract numbers, in order
  std::atomic<bool> cancelando{false};  // mirrored from the window while it waits
  std::shared_ptr<ContractDirectory> diretorio;
  std::mutex mu;
  TaryRecServ servidores;  // confirmed servers (the window's FaryServSUtil), under mu
  // Which server ids are there already.
  bool contem(int pintId);
  void adiciona(TrecServ prec);
};

}  // namespace installer
