#pragma once
// Safe placement of executables that other processes may be running or holding
// open: a lock file per target, a temporary file next to the target, the version
// rule, the content hash the Kelm server publishes for the updater, and a
// replacement that keeps the previous file as TARGET + ".old".
//
// Every operation here may be called from any thread; they share no memory state.
// The lock file TARGET + ".autoupdate.lock" is the only synchronisation and works
// between processes too. They report failures through the result and the error
// text only; nothing throws.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Writes the new executable to the path it receives; true when it did. It reports
// its own errors (the placement leaves the error text empty when it answers false).
using TfornecedorExecutavel = std::function<bool(const std::string& pstrArquivo)>;

// Puts pstrOrigem (or, with a supplier, what the supplier writes; pstrOrigem is then
// ignored) at pstrDestino when it is newer than what is there. True when the target
// holds an acceptable executable afterwards (already current, or replaced). A target
// being placed by someone else at this moment gives false with an empty error text.
// Blocks on file I/O.
bool instalaExecutavel(const std::string& pstrOrigem, const std::string& pstrDestino,
                       std::string& pstrErro, const TfornecedorExecutavel& pfornecedor = nullptr);

// Puts the prepared file at pstrDestino: when the target is missing, or differs in
// content (equal versions included), or (with pbolSomenteSeMaisNovo) only when the
// prepared file's version is not lower. The caller owns the prepared file and
// deletes it afterwards (after a successful move it no longer exists). A busy lock
// is an error with the system's text.
bool instalaExecutavelPreparado(const std::string& pstrPreparado, const std::string& pstrDestino,
                                std::string& pstrErro, bool pbolSomenteSeMaisNovo);

// Replaces pstrExecutavel by pstrNovo, keeping the previous file as
// pstrExecutavel + ".old"; restores it when the second rename fails. Takes the
// target's lock (a busy lock is an error with the system's text).
bool substituiExecutavel(const std::string& pstrExecutavel, const std::string& pstrNovo,
                         std::string& pstrErro);

// The content hash of a file as decimal text (the chained variant of XXH64 over
// 8 MiB blocks that the Kelm server publishes). False when the file is missing,
// cannot be read, or hashes to zero (an empty file).
bool hashArquivo(const std::string& pstrArquivo, std::string& pstrHash);

namespace placement {

inline constexpr const char* kLockSuffix = ".autoupdate.lock";
inline constexpr const char* kBackupSuffix = ".old";
inline constexpr std::size_t kHashBlock = 8388608;  // 8 MiB

// The hash function V of one block with a seed (hashArquivo chains it over blocks).
std::uint64_t hashBlock(const void* data, std::size_t n, std::uint64_t seed);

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
