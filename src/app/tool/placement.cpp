// tarnis-tool subcommands for executable placement, file hashes, version resources
// and the embedded libraries:
//   hash FILE                           the file hash the Kelm server publishes
//   version FILE                        "a.b.c.d NUMERIC" of the fixed block, or "0"
//   place SRC TARGET                    instalaExecutavel
//   place-prepared FILE TARGET [--newer] instalaExecutavelPreparado
//   extract-dll KIND|openssl FOLDER     lDll::extraiDll / extraiDllsOpenSSL
//   stamp-version FILE a.b.c.d          rewrites the fixed version block in place
// Results go to standard output; exit 0 on success, 1 on failure, 2 on bad usage.
#include <cstdio>
#include <string>
#include <vector>

#include "app/tn.util.Executavel.h"
#include "app/tool/tool.h"
#include "platform/platform.h"
#include "util/lib.dll.h"
#include "util/lib.versao.h"
#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.Sistema.h"

namespace {

int usage(const char* text) {
  std::fprintf(stderr, "usage: tarnis-tool %s\n", text);
  return 2;
}

int resultado(bool ok, const std::string& erro) {
  std::printf("%s\n", ok ? "true" : "false");
  if (!erro.empty()) std::printf("%s\n", erro.c_str());
  return ok ? 0 : 1;
}

int hashCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage("hash FILE");
  std::string h;
  if (!hashArquivo(args[0], h)) {
    std::printf("hashArquivo failed: %s (missing, unreadable or empty)\n", args[0].c_str());
    return 1;
  }
  std::printf("%s\n", h.c_str());
  return 0;
}

int versionCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage("version FILE");
  if (!platform::fileExists(args[0])) {
    std::fprintf(stderr, "tarnis-tool: %s: no such file\n", args[0].c_str());
    return 1;
  }
  const std::uint64_t v = qlArq::getFileVersionNumerica(args[0]);
  if (v == 0) {
    std::printf("0\n");
  } else {
    std::printf("%s %llu\n", versioninfo::versionText(v).c_str(),
                static_cast<unsigned long long>(v));
  }
  return 0;
}

int placeCommand(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("place SRC TARGET");
  std::string erro;
  const bool ok = instalaExecutavel(args[0], args[1], erro);
  return resultado(ok, erro);
}

int placePreparedCommand(const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "--newer"))
    return usage("place-prepared FILE TARGET [--newer]");
  std::string erro;
  const bool ok = instalaExecutavelPreparado(args[0], args[1], erro, args.size() == 3);
  return resultado(ok, erro);
}

int extractDllCommand(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("extract-dll KIND|openssl FOLDER");
  bool ok;
  if (args[0] == "openssl") {
    ok = lDll::extraiDllsOpenSSL(args[1]);
  } else {
    int kind = -1;
    try {
      std::size_t used = 0;
      kind = std::stoi(args[0], &used);
      if (used != args[0].size()) kind = -1;
    } catch (const std::exception&) {
    }
    if (kind < 0) return usage("extract-dll KIND|openssl FOLDER");
    ok = lDll::extraiDll(kind, args[1]);
  }
  return resultado(ok, ok ? std::string() : qlSis::getUltimoErro());
}

int stampVersionCommand(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("stamp-version FILE a.b.c.d");
  const auto v = versioninfo::parseVersionText(args[1]);
  if (!v) return usage("stamp-version FILE a.b.c.d (four numbers 0..65535)");
  std::string image;
  platform::Error e;
  if (!platform::readFile(args[0], image, &e)) {
    std::printf("false\n%s\n", e.message().c_str());
    return 1;
  }
  if (!versioninfo::stampImage(image, *v, *v)) {
    std::printf("false\n%s has no valid fixed version block\n", args[0].c_str());
    return 1;
  }
  // Same size, same file: rewrite in place (mode and identity stay).
  platform::File f;
  if (!f.open(args[0], platform::File::Mode::ReadWrite, &e) ||
      !f.writeAll(image.data(), image.size(), &e) || !f.sync(&e)) {
    std::printf("false\n%s\n", e.message().c_str());
    return 1;
  }
  std::printf("true\n");
  return 0;
}

TARNIS_TOOL_COMMAND("hash", "FILE", hashCommand);
TARNIS_TOOL_COMMAND("version", "FILE", versionCommand);
TARNIS_TOOL_COMMAND("place", "SRC TARGET", placeCommand);
TARNIS_TOOL_COMMAND("place-prepared", "FILE TARGET [--newer]", placePreparedCommand);
TARNIS_TOOL_COMMAND("extract-dll", "KIND|openssl FOLDER", extractDllCommand);
TARNIS_TOOL_COMMAND("stamp-version", "FILE a.b.c.d", stampVersionCommand);

}  // namespace
