// tarnis-tool shortcut TARGET NAME FOLDER [ARGS...]: creates a shortcut.
// tarnis-tool screenshot FILE.png [--rows=N] [SWITCHES...]: a picture of the window
// (no switches: "-m"; boxes are answered at once, so it always ends), drawn by
// tarnis-tool-janela.
#include <cstdio>
#include <string>
#include <vector>

#include "app/tool/tool.h"
#include "platform/platform.h"
#include "util/lib.shortcut.h"
#include "util/qon.lib.Sistema.h"
#ifdef TARNIS_WITH_QT
#include "platform/childprocess.h"
#endif

namespace {

// NAME "" gives the target's file name; FOLDER "desktop" and "common-desktop" are the
// special folders, anything else an explicit folder.
int shortcutCommand(const std::vector<std::string>& args) {
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: tarnis-tool shortcut TARGET NAME FOLDER [ARGS...]\n");
    return 2;
  }
  const std::string& alvo = args[0];
  const std::string& nome = args[1];
  const std::string& pasta = args[2];
  std::string argumentos;
  for (std::size_t i = 3; i < args.size(); ++i)
    argumentos += (argumentos.empty() ? "" : " ") + args[i];

  platform::Folder especial = platform::Folder::Desktop;
  std::string arquivo;
  if (pasta == "common-desktop") {
    especial = platform::Folder::CommonDesktop;
  } else if (pasta != "desktop") {
    arquivo = platform::includeTrailingSep(pasta) +
              (nome.empty() ? platform::extractFileName(alvo) : nome) + platform::kShortcutExt;
  }
  std::string erro;
  const bool ok = tryCriaAtalho(alvo, nome, "", argumentos, arquivo, especial, erro);
  if (ok) {
    std::printf("true\n%s\n",
                arquivo.empty() ? getArquivoAtalho(alvo, nome, especial).c_str() : arquivo.c_str());
    return 0;
  }
  std::printf("false\n%s\n", erro.c_str());
  return 1;
}
TARNIS_TOOL_COMMAND("shortcut", "TARGET NAME FOLDER [ARGS...]", shortcutCommand);

#ifdef TARNIS_WITH_QT
// The picture is drawn by a sibling program that links Qt, so that this tool (the
// downloads, hashes and other checks) loads none of Qt's libraries.
int screenshotCommand(const std::vector<std::string>& args) {
  const std::string programa =
      platform::extractFilePath(platform::executablePath()) + "tarnis-tool-janela";
  std::vector<std::string> a = {"screenshot"};
  a.insert(a.end(), args.begin(), args.end());
  platform::Error erro;
  const int rc = platform::runAndWait(programa, a, &erro);
  if (rc < 0 && !erro.ok()) {
    std::fprintf(stderr, "tarnis-tool: %s: %s\n", programa.c_str(), erro.message().c_str());
    return 1;
  }
  return rc < 0 ? 1 : rc;
}
TARNIS_TOOL_COMMAND("screenshot", "FILE.png [--rows=N] [SWITCHES...]", screenshotCommand);
#endif

}  // namespace
