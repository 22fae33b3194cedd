// POSIX backend: Debian's shadow tools (useradd, usermod, chage, chpasswd) run as
// child processes without a shell; passwords reach chpasswd already hashed, on its
// standard input, never on a command line.
#include "platform/accounts.h"

#include <crypt.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/acting_posix.h"

namespace platform {
namespace {

// Creates and changes local accounts by running the shadow tools, lists accounts by reading the
// passwd file directly, and remembers the account this process acts for. The functions that change
// accounts check names with validName and then go through runTool, which turns a failed run into
// false plus a text for the user. The folder from accountsRoot redirects both the tools and the
// passwd reading, so the two sides see the same accounts. actForUser fills one static optional
// that actingUser and giveToActingUser read, so it has to run before them to have an effect.
constexpr int kToolTimeoutMs = 30000;
constexpr size_t kMaxMessage = 64 * 1024;

std::string accountsRoot() { return getEnv("TARNIS_ACCOUNTS_ROOT").value_or(""); }

// argv[0] is the tool's name; "--root DIR" goes in front of its arguments when the
// account files are elsewhere.
bool runTool(std::vector<std::string> argv, const std::string& input, std::string& errText) {
  const std::string root = accountsRoot();
  if (!root.empty()) argv.insert(argv.begin() + 1, {"--root", root});
  int in[2], err[2];
  // Close-on-exec matters for the child's spare copies: if it kept the write end of its own stdin,
  // it would never see end of input. The dup2 copies do not inherit the flag and survive the exec.
  if (::pipe2(in, O_CLOEXEC) != 0) {
    errText = Error::fromCode(errno).message();
    return false;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    errText = Error::fromCode(errno).message();
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  std::vector<char*> args;
  // These pointers reach into argv's strings, so argv must not change from here on; that is why
  // "--root" is inserted earlier.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(err[1], 2);
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, 1);
    ::signal(SIGPIPE, SIG_DFL);
    // Fixed folders tried in order, without consulting PATH. execv returns only on failure, so
    // reaching the end of the loop means no folder had a runnable tool.
    const char* paths[] = {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"};
    for (const char* p : paths) ::execv((std::string(p) + argv[0]).c_str(), args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(err[1]);
  if (pid < 0) {
    errText = Error::fromCode(errno).message();
    ::close(in[1]);
    ::close(err[0]);
    return false;
  }
  // The input is a line or two: far below the pipe's capacity, so it never blocks.
  if (!input.empty()) {
    ssize_t w = ::write(in[1], input.data(), input.size());
    (void)w;
  }
  ::close(in[1]);
  std::string msg;
  // A steady clock keeps the limit right when the system time is changed.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(kToolTimeoutMs);
  bool expirou = false;
  // End of file arrives once every write end of the pipe is closed, which is why the parent closed
  // its own copy. The remaining time is recomputed each round, so a tool that keeps printing
  // cannot stretch the limit.
  for (;;) {
    int resta = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     limite - std::chrono::steady_clock::now())
                                     .count());
    if (resta <= 0) {
      expirou = true;
      break;
    }
    pollfd pfd{err[0], POLLIN, 0};
    int r = ::poll(&pfd, 1, resta);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      expirou = r == 0;
      break;
    }
    char buf[4096];
    ssize_t n = ::read(err[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Beyond the cap the text is read and dropped, so the tool does not block on a full pipe. The
    // test precedes the append: 65535 bytes held plus a full 4096 gives at most 69631.
    if (msg.size() < kMaxMessage) msg.append(buf, static_cast<size_t>(n));
  }
  ::close(err[0]);
  if (expirou) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
  if (expirou) {
    errText = argv[0] + ": tempo esgotado";
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  // 127 is also the child's own exit code when no execv worked; a message on stderr means
  // something did run and takes precedence.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && msg.empty())
    errText = argv[0] + ": programa não encontrado";
  else
    errText = msg.empty() ? argv[0] + " falhou (" +
                                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")"
                          : msg;
  return false;
}

// Length counts bytes, not characters. A comma matters for groups: "a,b" after usermod's -G would
// name two of them. A colon or newline would break the line sent to chpasswd.
bool validName(const std::string& name, std::string& errText) {
  // The tools take names as arguments: a name that looks like an option or holds a
  // separator of their files is refused here.
  bool ok = !name.empty() && name.size() <= 32 && name[0] != '-';
  for (char c : name)
    ok = ok && c != ':' && c != ',' && c != '\n' && c != '/' && c != ' ' && c != '\0';
  if (!ok) errText = "Nome de usuário inválido: " + name;
  return ok;
}

bool hashPassword(const std::string& password, std::string& hash, std::string& errText) {
  // The hash call takes a C string, so a zero byte would silently cut the password there.
  if (password.find('\n') != std::string::npos || password.find('\0') != std::string::npos) {
    errText = "Senha inválida";
    return false;
  }
  // libcrypt is loaded here, not linked: only the account tools hash passwords.
  struct Crypt {
    decltype(&::crypt_gensalt_rn) gensalt = nullptr;
    decltype(&::crypt_r) cifra = nullptr;
    std::string erro;
  };
  // Loaded on first use and kept for the life of the process; a failed load is remembered too and
  // not retried.
  static const Crypt lib = [] {
    Crypt c;
    if (void* h = loadLibrary("libcrypt.so.1", &c.erro)) {
      c.gensalt =
          reinterpret_cast<decltype(&::crypt_gensalt_rn)>(librarySymbol(h, "crypt_gensalt_rn"));
      c.cifra = reinterpret_cast<decltype(&::crypt_r)>(librarySymbol(h, "crypt_r"));
      if (!c.gensalt || !c.cifra) c.erro = "libcrypt.so.1 sem crypt_gensalt_rn ou crypt_r";
    }
    return c;
  }();
  if (!lib.erro.empty()) {
    errText = "Não foi possível cifrar a senha: " + lib.erro;
    return false;
  }
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!lib.gensalt(nullptr, 0, nullptr, 0, salt, sizeof salt)) {
    errText = Error::fromCode(errno).message();
    return false;
  }
  crypt_data data{};
  const char* h = lib.cifra(password.c_str(), salt, &data);
  // libcrypt may report failure as a string starting with '*', which must not be stored as a hash.
  if (!h || h[0] == '*') {
    errText = "Não foi possível cifrar a senha";
    return false;
  }
  hash = h;
  return true;
}

// Splits each line at colons and keeps those with at least three fields, so callers may read index
// 2 unchecked. An empty last field is not produced: "ana:x:1000:1000::/home/ana:" gives six
// fields. An unreadable file gives an empty list.
std::vector<std::vector<std::string>> passwdEntries() {
  std::vector<std::vector<std::string>> out;
  std::ifstream f(accountsRoot() + "/etc/passwd");
  std::string line;
  while (out.size() < 100000 && std::getline(f, line)) {
    std::vector<std::string> fields;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, ':');) fields.push_back(x);
    if (fields.size() >= 3 && !fields[0].empty()) out.push_back(std::move(fields));
  }
  return out;
}

}  // namespace

bool createLocalUser(const std::string& name, const std::string& password,
                     const std::string& fullName, std::string& errText) {
  if (!validName(name, errText)) return false;
  if (fullName.find_first_of(":\n") != std::string::npos) {
    errText = "Nome completo inválido: " + fullName;
    return false;
  }
  if (!runTool({"useradd", "-m", "-s", "/bin/bash", "-c", fullName, "--", name}, "", errText))
    return false;
  // An empty password skips this step. If it fails, the result is false although the account
  // already exists.
  return password.empty() || setLocalUserPassword(name, password, errText);
}

bool setLocalUserPassword(const std::string& name, const std::string& password,
                          std::string& errText) {
  if (!validName(name, errText)) return false;
  std::string hash;
  if (!hashPassword(password, hash, errText)) return false;
  // -e tells chpasswd that the value is already a hash.
  return runTool({"chpasswd", "-e"}, name + ":" + hash + "\n", errText);
}

bool setPasswordNeverExpires(const std::string& name, std::string& errText) {
  if (!validName(name, errText)) return false;
  return runTool({"chage", "-M", "-1", "--", name}, "", errText);
}

bool addLocalUserToGroup(const std::string& name, const std::string& group, std::string& errText) {
  if (!validName(name, errText) || !validName(group, errText)) return false;
  // Without -a, usermod would replace the user's supplementary groups with this one.
  return runTool({"usermod", "-a", "-G", group, "--", name}, "", errText);
}

std::string adminGroupName() { return "sudo"; }

std::vector<std::string> listLocalUsers() {
  std::vector<std::string> out;
  for (const auto& f : passwdEntries()) {
    char* end = nullptr;
    long uid = std::strtol(f[2].c_str(), &end, 10);
    if (end == f[2].c_str()) continue;
    // Keeps root and ids 1000 to 59999; 999 and 60000 are left out.
    if (uid == 0 || (uid >= 1000 && uid < 60000)) out.push_back(f[0]);
  }
  return out;
}

bool findLocalUser(const std::string& name) {
  for (const auto& f : passwdEntries())
    if (f[0] == name) return true;
  return false;
}

namespace {
std::optional<posixdetail::ActingAccount>& acting() {
  static std::optional<posixdetail::ActingAccount> a;
  return a;
}
}  // namespace

const posixdetail::ActingAccount* posixdetail::actingAccount() {
  return acting() ? &*acting() : nullptr;
}

bool actForUser(const std::string& name, std::string& errText) {
  if (!isAdmin()) {
    errText = "só o administrador (root) instala para outro usuário";
    return false;
  }
  posixdetail::ActingAccount a;
  bool achou = false;
  // With another root, getpwnam_r would still answer from this machine's databases, so the entry
  // is taken from the redirected file. Six fields are needed because the home folder is index 5.
  if (!accountsRoot().empty()) {
    for (const auto& f : passwdEntries()) {
      if (f[0] != name || f.size() < 6) continue;
      char* e1 = nullptr;
      char* e2 = nullptr;
      const unsigned long uid = std::strtoul(f[2].c_str(), &e1, 10);
      const unsigned long gid = std::strtoul(f[3].c_str(), &e2, 10);
      // Stricter than listLocalUsers: "1000x" leaves text after the number and is skipped. Empty
      // fields need their own test, since they leave nothing behind either.
      if (*e1 || *e2 || f[2].empty() || f[3].empty()) continue;
      a = {name, static_cast<uid_t>(uid), static_cast<gid_t>(gid), f[5]};
      achou = true;
      break;
    }
  } else {
    struct passwd pw;
    struct passwd* res = nullptr;
    std::vector<char> buf(16384);
    // A zero result with res still null means no such user. The strings in pw live in buf and are
    // copied into a before buf goes away.
    if (::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &res) == 0 && res) {
      a = {name, pw.pw_uid, pw.pw_gid, pw.pw_dir ? pw.pw_dir : ""};
      achou = true;
    }
  }
  // Nothing is stored on failure, so an account set earlier stays in force.
  if (!achou || a.home.empty() || a.home[0] != '/') {
    errText = "não há usuário \"" + name + "\" neste computador";
    return false;
  }
  acting() = std::move(a);
  return true;
}

std::optional<std::string> actingUser() {
  if (const auto* a = posixdetail::actingAccount()) return a->name;
  return std::nullopt;
}

bool giveToActingUser(const std::string& path, Error* err) {
  const auto* a = posixdetail::actingAccount();
  if (!a) return true;
  // lchown changes a symbolic link itself, not the file it points to.
  if (::lchown(path.c_str(), a->uid, a->gid) == 0) return true;
  if (err) *err = Error::last();
  return false;
}

std::string systemPath() { return getEnv("PATH").value_or(""); }

bool setSystemPath(const std::string& value, std::string& errText) {
  if (value.find('\0') != std::string::npos) {
    errText = "Caminho inválido";
    return false;
  }
  // Changes this process's environment, which children started later inherit.
  if (::setenv("PATH", value.c_str(), 1) != 0) {
    errText = Error::fromCode(errno).message();
    return false;
  }
  return true;
}

}  // namespace platform
