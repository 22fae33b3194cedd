#pragma once
// The instance logger that the connection manager writes its progress lines to.
// By default a logger writes through the library's process log (qon.lib.Log), which
// writes nowhere until a program starts it; setFabricaLogInstancia installs another.
#include <functional>
#include <memory>
#include <string>

namespace dss {

class ILogInstancia {
 public:
  virtual ~ILogInstancia() = default;
  virtual void logMetodoProgresso(const std::string& pstrMetodo, const std::string& pstrMsg) = 0;
  virtual void logMetodoIni(const std::string& pstrMetodo) = 0;
  virtual void logMetodoFim(const std::string& pstrMetodo) = 0;
  virtual void logMetodoErro(const std::string& pstrMetodo, const std::string& pstrMsg) = 0;
};

// Writes nowhere.
class LogInstanciaNula : public ILogInstancia {
 public:
  void logMetodoProgresso(const std::string&, const std::string&) override {}
  void logMetodoIni(const std::string&) override {}
  void logMetodoFim(const std::string&) override {}
  void logMetodoErro(const std::string&, const std::string&) override {}
};

// Makes the logger of one class (user, class name, system number).
using FabricaLogInstancia = std::function<std::unique_ptr<ILogInstancia>(
    const std::string& pstrUsuario, const std::string& pstrClasse, int pintSistema)>;

// Installs the factory (nullptr restores the process-log default). Thread-safe.
void setFabricaLogInstancia(FabricaLogInstancia f);
// A new logger from the installed factory; never nullptr.
std::unique_ptr<ILogInstancia> criaLogInstancia(const std::string& pstrUsuario,
                                                const std::string& pstrClasse, int pintSistema);

}  // namespace dss
