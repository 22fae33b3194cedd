#pragma once
// The installer's self-update thread, started by the entry sequence when the program
// runs as the common folder's "tarnis.exe".
#include <memory>
#include <string>
#include <thread>

#include "platform/platform.h"

// Starts the self-update thread for the running executable pstrExe; the thread stops
// early when peventoParar is signalled. Returns nothing when no thread is started (for
// instance under the switch "nau"). The caller joins the thread and frees it. May
// throw; the entry sequence catches it.
std::unique_ptr<std::thread> iniciaAutoUpdate(const std::string& pstrExe,
                                              std::shared_ptr<platform::Event> peventoParar);

// The thread body: one self-update pass on pstrExe through the placement routine.
// Its only output is one line "Tarnis AutoUpdate: " + message to the debugger output
// when something failed; the message also goes to pstrMensagem when given. Never throws.
void executaAutoUpdate(const std::string& pstrExe, std::shared_ptr<platform::Event> peventoParar,
                       std::string* pstrMensagem = nullptr);
