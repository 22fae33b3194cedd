// tarnis-tool log-demo FOLDER N: starts the process log in FOLDER, writes N progress
// entries from each of four threads through instance loggers, stops the log and
// prints the file's path.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/tool/tool.h"
#include "util/qon.lib.Log.h"

namespace {

int logDemoCommand(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: tarnis-tool log-demo FOLDER N\n");
    return 2;
  }
  char* fim = nullptr;
  const long n = std::strtol(args[1].c_str(), &fim, 10);
  if (!fim || *fim || n < 0) {
    std::fprintf(stderr, "N must be a count: %s\n", args[1].c_str());
    return 2;
  }
  qlLogI::start("log-demo", args[0]);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, n] {
      auto l = qlLogI::create_logI("", "demo" + std::to_string(t), 0);
      for (long i = 0; i < n; ++i) l->logMetodoProgresso("progresso", std::to_string(i));
    });
  for (auto& th : threads) th.join();
  const std::string arq = qlLogI::log() ? qlLogI::log()->NomeArquivoCompleto() : std::string();
  qlLogI::termina(true);
  if (arq.empty() && n > 0) {
    std::fprintf(stderr, "no log file (folder %s)\n", args[0].c_str());
    return 1;
  }
  if (!arq.empty()) std::printf("%s\n", arq.c_str());
  return 0;
}

}  // namespace

TARNIS_TOOL_COMMAND("log-demo", "FOLDER N", logDemoCommand);
