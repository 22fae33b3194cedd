#pragma once
// Safe placement of executables that other processes may be running or holding
// open: a lock file per target, a temporary file next to the target, the version
// rule, the content hash the Kelm server publishes for the updater, and a
// replacement that keeps the previous file as TARGET + ".old".
//
// The operations are declared in util/lib.estacao.h (instalaExecutavel,
// instalaExecutavelPreparado, substituiExecutavel), where the libraries below the
// entry reach them; these are their implementations, which tn.util installs there.
// Every operation may be called from any thread; they share no memory state. The
// lock file TARGET + ".autoupdate.lock" is the only synchronisation and works
// between processes too. They report failures through the result and the error
// text only; nothing throws.
#include <string>

#include "util/lib.estacao.h"
#include "util/lib.hash.h"

namespace tnUtil {

bool instalaExecutavel(const std::string& pstrOrigem, const std::string& pstrDestino,
                       std::string& pstrErro, const TfornecedorExecutavel& pfornecedor,
                       int pintEsperaTravaMs);
bool instalaExecutavelPreparado(const std::string& pstrPreparado, const std::string& pstrDestino,
                                std::string& pstrErro, bool pbolSomenteSeMaisNovo,
                                int pintEsperaTravaMs);
bool substituiExecutavel(const std::string& pstrExecutavel, const std::string& pstrNovo,
                         std::string& pstrErro);

}  // namespace tnUtil

namespace placement {

inline constexpr const char* kLockSuffix = ".autoupdate.lock";
inline constexpr const char* kBackupSuffix = ".old";

// The placement's steps, each announced to the step observer when one is set: "locked",
// "restored" (backup renamed back), "versions" (versions read), "copied" (new file
// complete under its temporary name), "backup" (after TARGET -> TARGET.old),
// "installed". The programs set none; the test programs set one that stops a
// placement at a chosen step (tests/app/fixtures/placement_hook.cpp). Set it before
// any placement runs (static initialisation); it may be called from any thread.
using ObservadorPasso = void (*)(const char* pstrPasso);
void setObservadorPasso(ObservadorPasso pfn);
void hookStep(const char* pstrPasso);

}  // namespace placement
