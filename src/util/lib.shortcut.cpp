#include "util/lib.shortcut.h"

#include <exception>

#include "platform/accounts.h"
#include "platform/shortcut.h"
#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.Sistema.h"

namespace {

bool criaAtalhoErro(const std::string& pstrAlvo, const std::string& pstrNome,
                    const std::string& pstrDescricao, const std::string& pstrArgumentos,
                    const std::string& pstrArquivoAtalho, platform::Folder pintPasta,
                    platform::Error& perro) {
  platform::ShortcutSpec spec;
  spec.linkPath = pstrArquivoAtalho.empty() ? getArquivoAtalho(pstrAlvo, pstrNome, pintPasta)
                                            : pstrArquivoAtalho;
  spec.target = pstrAlvo;
  spec.workingDir = platform::excludeTrailingSep(platform::extractFilePath(pstrAlvo));
  spec.description = pstrDescricao;
  spec.arguments = pstrArgumentos;
  if (spec.linkPath.empty() || platform::extractFileName(spec.linkPath) == platform::kShortcutExt) {
    perro = platform::Error::fromCode(2);
    return false;
  }
  qlArq::apagaTemporarios(spec.linkPath);  // what a killed writer of the link left
  if (!platform::createShortcut(spec, &perro)) return false;
  // A launcher on the desktop of the user installed for (an administrator's
  // installation for a user) is that user's own.
  if (pstrArquivoAtalho.empty() && pintPasta == platform::Folder::Desktop)
    return platform::giveToActingUser(spec.linkPath, &perro);
  return true;
}

}  // namespace

std::string getPastaEspecial(platform::Folder pintPasta) {
  std::string dir = platform::folder(pintPasta);
  // Returns before the separator is added, so an unknown folder stays "".
  if (dir.empty()) return "";
  return platform::includeTrailingSep(platform::foldPathCase(dir));
}

std::string getArquivoAtalho(const std::string& pstrAlvo, const std::string& pstrNome,
                             platform::Folder pintPasta) {
  // The fallback keeps the target's extension: on Windows, prog.exe without a name becomes
  // prog.exe.lnk.
  const std::string nome = pstrNome.empty() ? platform::extractFileName(pstrAlvo) : pstrNome;
  return getPastaEspecial(pintPasta) + nome + platform::kShortcutExt;
}

bool criaAtalho(const std::string& pstrAlvo, const std::string& pstrNome,
                const std::string& pstrDescricao, const std::string& pstrArgumentos,
                const std::string& pstrArquivoAtalho, platform::Folder pintPasta) {
  platform::Error erro;
  return criaAtalhoErro(pstrAlvo, pstrNome, pstrDescricao, pstrArgumentos, pstrArquivoAtalho,
                        pintPasta, erro);
}

bool tryCriaAtalho(const std::string& pstrAlvo, const std::string& pstrNome,
                   const std::string& pstrDescricao, const std::string& pstrArgumentos,
                   const std::string& pstrArquivoAtalho, platform::Folder pintPasta,
                   std::string& pstrErro) {
  pstrErro.clear();
  // getErroOS is inside the try as well, so an exception thrown while building the message also
  // ends up in pstrErro.
  try {
    platform::Error erro;
    if (criaAtalhoErro(pstrAlvo, pstrNome, pstrDescricao, pstrArgumentos, pstrArquivoAtalho,
                       pintPasta, erro))
      return true;
    pstrErro = "\r\nMensagem do S.O.: " + lSisN::getErroOS(erro.code(), true);
    return false;
  } catch (const std::exception& e) {
    pstrErro = e.what();
    return false;
  }
}
