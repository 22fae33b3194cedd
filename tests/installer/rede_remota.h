#pragma once
// A server on another machine, for the window's tests: two network namespaces that the
// test creates and joins by a veth pair. Namespace A ("this machine", 10.232.0.1) runs a
// copy of the test program; namespace B ("the server", 10.232.0.2) runs the simulators.
// A has a default route through the veth, so a broadcast from A reaches B and nothing
// else. Nothing touches the machine's own interfaces. Needs root and iproute2; ok()
// is false otherwise (the test skips).
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace redetest {

inline constexpr const char* kEnderecoA = "10.232.0.1";
inline constexpr const char* kEnderecoB = "10.232.0.2";
// Set in the copy of the test program that runs inside namespace A.
inline constexpr const char* kVariavelFilho = "TARNIS_TESTE_REDE_REMOTA";

inline bool filho() { return std::getenv(kVariavelFilho) != nullptr; }

class RedeRemota {
 public:
  RedeRemota() {
    if (geteuid() != 0 || ip().empty()) return;
    removeAntigas();
    const std::string pid = std::to_string(getpid());
    nsA_ = kPrefixo + pid + "-a";
    nsB_ = kPrefixo + pid + "-b";
    const std::string vethA = "tni" + pid + "a", vethB = "tni" + pid + "b";
    const std::vector<std::vector<std::string>> passos = {
        {"netns", "add", nsA_},
        {"netns", "add", nsB_},
        {"-n", nsA_, "link", "add", vethA, "type", "veth", "peer", "name", vethB, "netns", nsB_},
        {"-n", nsA_, "addr", "add", std::string(kEnderecoA) + "/24", "dev", vethA},
        {"-n", nsB_, "addr", "add", std::string(kEnderecoB) + "/24", "dev", vethB},
        {"-n", nsA_, "link", "set", "lo", "up"},
        {"-n", nsB_, "link", "set", "lo", "up"},
        {"-n", nsA_, "link", "set", vethA, "up"},
        {"-n", nsB_, "link", "set", vethB, "up"},
        {"-n", nsA_, "route", "add", "default", "dev", vethA},
    };
    for (const auto& p : passos) {
      auto r = comando(p);
      if (r.exitCode != 0) {
        erro_ = "ip " + juntos(p) + ": " + r.err;
        return;
      }
    }
    ok_ = true;
  }
  ~RedeRemota() {
    servidores_.clear();  // the simulators end before their namespace goes
    for (const auto& n : {nsA_, nsB_})
      if (!n.empty()) comando({"netns", "del", n});
  }
  RedeRemota(const RedeRemota&) = delete;
  RedeRemota& operator=(const RedeRemota&) = delete;

  bool ok() const { return ok_; }
  const std::string& erro() const { return erro_; }

  // Starts a program inside namespace B; it is stopped when this object goes.
  void iniciaNoServidor(const std::vector<std::string>& argv) {
    std::vector<std::string> a = {ip(), "netns", "exec", nsB_};
    a.insert(a.end(), argv.begin(), argv.end());
    servidores_.push_back(std::make_unique<testsupport::Child>(a));
  }

  // Runs this test program inside namespace A with only the named test, marked as the
  // copy (kVariavelFilho) and with the extra environment given.
  testsupport::RunResult rodaNaEstacao(const std::string& pstrTeste,
                                       std::map<std::string, std::string> env) {
    env[kVariavelFilho] = "1";
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    return testsupport::run(
        {ip(), "netns", "exec", nsA_, std::string(exe, static_cast<std::size_t>(n)),
         "--gtest_filter=" + pstrTeste},
        env, 120000);
  }

 private:
  static constexpr const char* kPrefixo = "tarnis-inst-";

  static std::string ip() {
    for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
      if (access(p, X_OK) == 0) return p;
    return "";
  }
  static testsupport::RunResult comando(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ip()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::run(argv, {}, 10000);
  }
  static std::string juntos(const std::vector<std::string>& v) {
    std::string r;
    for (const auto& s : v) r += (r.empty() ? "" : " ") + s;
    return r;
  }
  // Namespaces left by an earlier run that died: their owner is gone.
  static void removeAntigas() {
    DIR* d = opendir("/run/netns");
    if (!d) return;
    std::vector<std::string> antigas;
    while (dirent* e = readdir(d)) {
      const std::string nome = e->d_name;
      if (nome.rfind(kPrefixo, 0) != 0) continue;
      const int pid = std::atoi(nome.c_str() + std::strlen(kPrefixo));
      if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) antigas.push_back(nome);
    }
    closedir(d);
    for (const auto& n : antigas) comando({"netns", "del", n});
  }

  bool ok_ = false;
  std::string erro_ = "needs root and iproute2";
  std::string nsA_, nsB_;
  std::vector<std::unique_ptr<testsupport::Child>> servidores_;
};

}  // namespace redetest
