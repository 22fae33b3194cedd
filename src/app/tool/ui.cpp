// tarnis-tool shortcut TARGET NAME FOLDER [ARGS...]: creates a shortcut.
// tarnis-tool screenshot FILE.png [--rows=N] [SWITCHES...]: a picture of the window
// (no switches: "-m"; boxes are answered at once, so it always ends).
#include <cstdio>
#include <string>
#include <vector>

#include "app/tool/tool.h"
#include "platform/platform.h"
#include "util/lib.shortcut.h"
#include "util/qon.lib.Sistema.h"
#ifdef TARNIS_WITH_QT
#include "ui/qt/tn.JanelaQt.h"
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
int screenshotCommand(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: tarnis-tool screenshot FILE.png [--rows=N] [SWITCHES...]\n");
    return 2;
  }
  int linhas = 0;
  std::vector<std::string> chaves;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].rfind("--rows=", 0) == 0)
      linhas = std::atoi(args[i].c_str() + 7);
    else
      chaves.push_back(args[i]);
  }
  // Without switches the window is pictured as it waits for typed data ("-m"): no
  // search goes out on the network and the command ends by itself.
  if (chaves.empty()) chaves.push_back("-m");
  qlSis::setParametros(chaves);
  std::string erro;
  if (!capturaJanelaQt(args[0], linhas, erro)) {
    std::printf("false\n%s\n", erro.c_str());
    return 1;
  }
  std::printf("true\n");
  return 0;
}
TARNIS_TOOL_COMMAND("screenshot", "FILE.png [--rows=N] [SWITCHES...]", screenshotCommand);
#endif

}  // namespace
