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
                       std::string& pstrErro, const TfornecedorExecutavel& pfornecedor);
bool instalaExecutavelPreparado(const std::string& pstrPreparado, const std::string& pstrDestino,
                                std::string& pstrErro, bool pbolSomenteSeMaisNovo);
bool substituiExecutavel(const std::string& pstrExecutavel, const std::string& pstrNovo,
                         std::string& pstrErro);

}  // namespace tnUtil

namespace placement {

inline constexpr const char* kLockSuffix = ".autoupdate.lock";
inline constexpr const char* kBackupSuffix = ".old";

// Test hook: when the environment variable TARNIS_PLACEMENT_HOOK names a step
// ("STEP", "STEP:pause" or "STEP:exit"), the placement stops there: "pause" (the
// default) writes the marker file named by TARNIS_PLACEMENT_HOOK_MARK and waits
// until it is deleted (at most a minute), so a test can kill the process at that
// point; "exit" ends the process at once without cleaning up, as a crash would.
// Steps: "locked", "restored" (backup renamed back), "versions" (versions read),
// "copied" (new file complete under its temporary name), "backup" (after
// TARGET -> TARGET.old), "installed".
void hookStep(const char* pstrPasso);

}  // namespace placement
