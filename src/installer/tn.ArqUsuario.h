#pragma once
// The per-user server file "tn.json" in the common folder: for each logon name, the
// servers that user has installed. Read without a lock; written under "tn.json.lock"
// through a temporary file and one replace step. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

struct TrecTNArqUsuarioServ {
  std::int32_t id = 0;
  std::string nm;
  std::string dir;
  bool operator==(const TrecTNArqUsuarioServ&) const = default;
};
using TaryTNArqUsuarioServ = std::vector<TrecTNArqUsuarioServ>;

class tnArqUsuario {
 public:
  // The file's path (common folder + "tn.json"); computed once per process.
  static std::string getArq();
  // The current user's servers whose installation is present, folders repaired
  // (written back when a folder changed); true when at least one remains.
  static bool validaInstalacaoUsuario(TaryTNArqUsuarioServ& pary);
  // Replaces the current user's list; false with the error text.
  static bool tryWriteServidor(const TaryTNArqUsuarioServ& paryServ, std::string& pstrErro);
  static void writeServidor(const std::string& pstrUsuario, const TaryTNArqUsuarioServ& paryServ);
  static void writeServidor(const TaryTNArqUsuarioServ& paryServ);
  // The list as read, without validation.
  static TaryTNArqUsuarioServ usuarioServidor(const std::string& pstrUsuario);
  static TaryTNArqUsuarioServ usuarioServidor();
  // True when the file could be read and has a member for that user.
  static bool usuarioInstalado(const std::string& pstrUsuario);
  static bool usuarioInstalado();

  // The current user's name as the file names it (blanks trimmed).
  static std::string usuarioAtual();
  // Tests only: forget the cached path, user and object.
  static void limpaCache();

  // Lock attempts and their spacing.
  static constexpr int kTentativasLock = 40;
  static constexpr int kEsperaLockMs = 50;

 private:
  static bool write(const std::string& pstrUsuario, const TaryTNArqUsuarioServ& paryServ,
                    const std::string& pstrEsperado, std::string& pstrErro);
};
