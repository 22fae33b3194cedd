/*
 * Keeps one process-wide logger factory behind a mutex and makes loggers from it. The factory is
 * copied out under the lock and called after the lock is released, so a factory that calls
 * setFabricaLogInstancia does not deadlock. No factory, a null result and an exception lead to the
 * same fallback.
 */
#include "fileserver/dss.LogInstancia.h"

#include <mutex>

#include "fileserver/dss.LogInstancia.qon.h"

namespace dss {
namespace {
std::mutex& mu() {
  static std::mutex m;
  return m;
}
FabricaLogInstancia& fabrica() {
  static FabricaLogInstancia f;
  return f;
}
}  // namespace

void setFabricaLogInstancia(FabricaLogInstancia f) {
  std::lock_guard<std::mutex> lock(mu());
  fabrica() = std::move(f);
}

std::unique_ptr<ILogInstancia> criaLogInstancia(const std::string& pstrUsuario,
                                                const std::string& pstrClasse, int pintSistema) {
  FabricaLogInstancia f;
  {
    std::lock_guard<std::mutex> lock(mu());
    f = fabrica();
  }
  if (f) {
    try {
      if (auto l = f(pstrUsuario, pstrClasse, pintSistema)) return l;
    } catch (...) {
    }
  }
  // Without a factory of its own, the logger writes through the process log.
  return criaLogInstanciaQon(pstrUsuario, pstrClasse, pintSistema);
}

}  // namespace dss
