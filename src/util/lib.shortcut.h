#pragma once
// Shortcuts that start a program, in a special folder (the desktop of the user or of
// all users) or at an explicit path. The link file is the link's name followed by
// platform::kShortcutExt (".lnk" on Windows, ".desktop" on POSIX). Nothing is shown
// to the user.
#include <string>

#include "platform/platform.h"

// The special folder, folded as the platform compares file names, with a trailing
// separator; "" when it is unknown.
std::string getPastaEspecial(platform::Folder pintPasta);

// getPastaEspecial(pintPasta) + (pstrNome, or the target's whole file name when
// pstrNome is "") + the link extension.
std::string getArquivoAtalho(const std::string& pstrAlvo, const std::string& pstrNome,
                             platform::Folder pintPasta);

// Creates or replaces the link: at pstrArquivoAtalho when given, else at
// getArquivoAtalho(pstrAlvo, pstrNome, pintPasta). The program starts in the target's
// folder; the description and the arguments are stored only when given ("" = none).
// false when the link could not be written (an existing one then stays as it was).
bool criaAtalho(const std::string& pstrAlvo, const std::string& pstrNome,
                const std::string& pstrDescricao, const std::string& pstrArgumentos,
                const std::string& pstrArquivoAtalho, platform::Folder pintPasta);

// criaAtalho that never throws: on false, pstrErro is the system's error
// ("\r\nMensagem do S.O.: " + number + " " + message), or an exception's text.
bool tryCriaAtalho(const std::string& pstrAlvo, const std::string& pstrNome,
                   const std::string& pstrDescricao, const std::string& pstrArgumentos,
                   const std::string& pstrArquivoAtalho, platform::Folder pintPasta,
                   std::string& pstrErro);
