#include "app/tn.util.Executavel.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <thread>

#include "platform/executable.h"
#include "platform/platform.h"
#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.Sistema.h"
#include "util/temp.file.h"

namespace placement {

// ---------------------------------------------------------------- step observer

namespace {
std::atomic<ObservadorPasso> gObservador{nullptr};
}  // namespace

void setObservadorPasso(ObservadorPasso pfn) { gObservador.store(pfn); }

void hookStep(const char* pstrPasso) {
  if (ObservadorPasso fn = gObservador.load()) fn(pstrPasso);
}

}  // namespace placement

// ---------------------------------------------------------------- placement

namespace {

const char* const kErroRestaurarTarnis = "Não foi possível restaurar o Tarnis anterior.";
const char* const kErroVersaoRecebida = "O executável recebido não tem uma versão válida.";
const char* const kErroVersaoExistente = "Não foi possível ler a versão do Tarnis existente.";
const char* const kErroInstalarTarnis = "Não foi possível instalar o Tarnis.";
const char* const kErroVersaoPreparado = "O executável preparado não tem uma versão válida.";
const char* const kErroRestaurarExecutavel = "Não foi possível restaurar o executável anterior.";
const char* const kErroIndisponivel = "Executável atual ou arquivo de vovoruvação indisponível.";
const char* const kErroRemoverBackup = "Não foi possível remover o backup anterior.";
const char* const kErroRenomearAtual = "Não foi possível renomear o executável atual.";
const char* const kErroInstalarNovo = "Não foi possível instalar o novo executável.";
const char* const kErroRestaurarNovo = " Não foi possível restaurar o executável. Backup em ";
const char* const kErroGravarDisco = "Não foi possível gravar o executável no disco: ";

// Before a file is renamed into place: runnable (a copy or a download carries no
// execute permission on POSIX), and its data on the disk. A file whose data cannot
// be made durable is never put in place (false, with the text).
bool preparaParaInstalar(const std::string& path, std::string& erro) {
  platform::markExecutable(path);
  platform::File f;
  platform::Error e;
  // A file this process may only read (a prepared file of another user) is synced
  // through a read-only handle, which POSIX allows.
  const bool aberto = f.open(path, platform::File::Mode::ReadWrite, &e) ||
                      f.open(path, platform::File::Mode::Read, &e);
  // A failed open and a failed sync both fall through to here, with the reason in e.
  if (aberto && f.sync(&e)) return true;
  erro = kErroGravarDisco + e.message();
  return false;
}

// TARGET missing, TARGET.old present: a replacement was interrupted between its
// two renames; put the backup back first.
bool restauraBackup(const std::string& alvo) {
  const std::string old = alvo + placement::kBackupSuffix;
  // Nothing to repair counts as success. When both files exist the target wins, and substitui
  // removes the backup later.
  if (platform::fileExists(alvo) || !platform::fileExists(old)) return true;
  const bool ok = platform::moveNoReplace(old, alvo);
  placement::hookStep("restored");
  return ok;
}

// The replacement itself; the caller holds the target's lock.
bool substitui(const std::string& exe, const std::string& novo, std::string& erro) {
  // Two renames: exe to exe.old, then novo to exe. Between them the target's name is empty, the
  // state restauraBackup looks for. On success the previous executable stays as the backup.
  erro.clear();
  if (!platform::fileExists(exe) || !platform::fileExists(novo)) {
    erro = kErroIndisponivel;
    return false;
  }
  const std::string old = exe + placement::kBackupSuffix;
  // The rename below does not replace, so an earlier backup has to be gone first. Until then the
  // current executable has not been touched.
  if (platform::pathExists(old) && !platform::removeFile(old)) {
    erro = kErroRemoverBackup;
    return false;
  }
  if (!platform::moveNoReplace(exe, old)) {
    erro = kErroRenomearAtual;
    return false;
  }
  placement::hookStep("backup");
  if (platform::moveNoReplace(novo, exe)) {
    placement::hookStep("installed");
    return true;
  }
  erro = kErroInstalarNovo;
  // Undoes the first rename. If that fails too, the target is missing and the text tells where the
  // previous executable is.
  if (!platform::moveNoReplace(old, exe)) erro += kErroRestaurarNovo + old;
  return false;
}

// Takes the target's lock. A lock held elsewhere is waited for up to pintEsperaMs;
// while waiting, a target that already holds the bytes of pstrConteudo (when given)
// ends the wait with pbolMesmo set: the other party placed the same file.
bool travaAlvo(platform::LockFile& trava, const std::string& alvo, const std::string& conteudo,
               int pintEsperaMs, bool& pbolMesmo, platform::Error& e) {
  using Relogio = std::chrono::steady_clock;
  pbolMesmo = false;
  const Relogio::time_point fim = Relogio::now() + std::chrono::milliseconds(pintEsperaMs);
  std::string hConteudo;
  for (;;) {
    if (trava.tryLock(alvo + placement::kLockSuffix, &e)) return true;
    if (!e.isBusy() || pintEsperaMs <= 0 || Relogio::now() >= fim) return false;
    // The target only ever changes by a rename: what is read is a whole file.
    std::string hAlvo;
    if (!conteudo.empty() && (!hConteudo.empty() || hashArquivo(conteudo, hConteudo)) &&
        hashArquivo(alvo, hAlvo) && hAlvo == hConteudo) {
      pbolMesmo = true;
      return false;
    }
    qlSis::processMsg();
    if (qlSis::fechandoSistema()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

namespace tnUtil {

bool instalaExecutavel(const std::string& pstrOrigem, const std::string& pstrDestino,
                       std::string& pstrErro, const TfornecedorExecutavel& pfornecedor,
                       int pintEsperaTravaMs) {
  pstrErro.clear();
  try {
    platform::LockFile trava;
    platform::Error e;
    bool mesmo = false;
    if (!travaAlvo(trava, pstrDestino, pfornecedor ? std::string() : pstrOrigem, pintEsperaTravaMs,
                   mesmo, e)) {
      if (mesmo) return true;
      if (!e.isBusy()) pstrErro = e.message();
      return false;
    }
    placement::hookStep("locked");
    qlArq::apagaTemporarios(pstrDestino);  // what a killed placement left
    if (!restauraBackup(pstrDestino)) {
      pstrErro = kErroRestaurarTarnis;
      return false;
    }

    std::uint64_t vT = 0;
    if (!pfornecedor) {
      vT = qlArq::getFileVersionNumerica(pstrDestino);
      const std::uint64_t vS = qlArq::getFileVersionNumerica(pstrOrigem);
      if (vT != 0 && vS != 0 && vS <= vT) return true;
    }
    placement::hookStep("versions");

    // Next to the target; it must not outlive the operation.
    util::TempFile x(qlArq::nomeTemporario(pstrDestino));
    if (pfornecedor) {
      if (!pfornecedor(x.path())) return false;
      // A received file is placed only when it is an executable with a version, as
      // a copied one is.
      if (qlArq::getFileVersionNumerica(x.path()) == 0) {
        pstrErro = kErroVersaoRecebida;
        return false;
      }
    } else {
      const std::uint8_t cod =
          qlArq::copiaArquivoVariasFormas(pstrOrigem, x.path(), 1, nullptr, 61440, false);
      if (cod != qlArq::kCopiaOk) {
        pstrErro = qlArq::retornaErroCopia(cod, true);
        if (!pstrErro.empty()) return false;
      }
      const std::uint64_t vX = qlArq::getFileVersionNumerica(x.path());
      if (vX == 0) {
        pstrErro = kErroVersaoRecebida;
        return false;
      }
      if (platform::fileExists(pstrDestino)) {
        if (vT == 0) {
          pstrErro = kErroVersaoExistente;
          return false;
        }
        if (vX <= vT) return true;
      }
    }
    if (!preparaParaInstalar(x.path(), pstrErro)) return false;
    placement::hookStep("copied");

    if (platform::fileExists(pstrDestino)) return substitui(pstrDestino, x.path(), pstrErro);
    if (platform::moveNoReplace(x.path(), pstrDestino)) {
      placement::hookStep("installed");
      return true;
    }
    pstrErro = kErroInstalarTarnis;
    return false;
  } catch (const std::exception& ex) {
    pstrErro = ex.what();
    return false;
  }
}

bool instalaExecutavelPreparado(const std::string& pstrPreparado, const std::string& pstrDestino,
                                std::string& pstrErro, bool pbolSomenteSeMaisNovo,
                                int pintEsperaTravaMs) {
  pstrErro.clear();
  try {
    const std::uint64_t vP = qlArq::getFileVersionNumerica(pstrPreparado);
    if (vP == 0) {
      pstrErro = kErroVersaoPreparado;
      return false;
    }
    platform::LockFile trava;
    platform::Error e;
    bool mesmo = false;
    if (!travaAlvo(trava, pstrDestino, pstrPreparado, pintEsperaTravaMs, mesmo, e)) {
      if (mesmo) return true;
      pstrErro = e.message();
      return false;
    }
    placement::hookStep("locked");
    qlArq::apagaTemporarios(pstrDestino, pstrPreparado);
    if (!restauraBackup(pstrDestino)) {
      pstrErro = kErroRestaurarExecutavel;
      return false;
    }
    if (platform::fileExists(pstrDestino)) {
      if (pbolSomenteSeMaisNovo && vP < qlArq::getFileVersionNumerica(pstrDestino)) return true;
      std::string hP, hT;
      if (hashArquivo(pstrPreparado, hP) && hashArquivo(pstrDestino, hT) && hP == hT) return true;
      if (!preparaParaInstalar(pstrPreparado, pstrErro)) return false;
      return substitui(pstrDestino, pstrPreparado, pstrErro);
    }
    if (!preparaParaInstalar(pstrPreparado, pstrErro)) return false;
    if (!platform::moveNoReplace(pstrPreparado, pstrDestino, &e)) {
      pstrErro = e.message();
      return false;
    }
    placement::hookStep("installed");
    return true;
  } catch (const std::exception& ex) {
    pstrErro = ex.what();
    return false;
  }
}

// Compares neither versions nor contents, and does not restore a backup: a missing target is an
// error.
bool substituiExecutavel(const std::string& pstrExecutavel, const std::string& pstrNovo,
                         std::string& pstrErro) {
  pstrErro.clear();
  try {
    platform::LockFile trava;
    platform::Error e;
    if (!trava.tryLock(pstrExecutavel + placement::kLockSuffix, &e)) {
      pstrErro = e.message();
      return false;
    }
    placement::hookStep("locked");
    qlArq::apagaTemporarios(pstrExecutavel, pstrNovo);
    // A missing new file skips the preparation so that substitui reports it as unavailable, not as
    // a disk failure.
    if (platform::fileExists(pstrNovo) && !preparaParaInstalar(pstrNovo, pstrErro)) return false;
    return substitui(pstrExecutavel, pstrNovo, pstrErro);
  } catch (const std::exception& ex) {
    pstrErro = ex.what();
    return false;
  }
}

}  // namespace tnUtil
