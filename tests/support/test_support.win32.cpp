// Test support for the Windows build (mingw-w64, run under wine): the same interface
// as test_support.cpp, on CreateProcessW and the C runtime's environment. The build
// chooses this file in place of the POSIX one. Linux programs (the simulators of a
// native build, /bin/sh, the oracles under /usr/bin) are started through wine too, but
// wine's handle of such a process gives neither its end nor its exit code: they run
// under a small shell script that writes its pid and exit code into a control folder,
// are stopped with /bin/kill, and are waited for by polling that folder.
#include "support/test_support.h"

#include <windows.h>
// after windows.h
#include <wincrypt.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "platform/text.h"
#include "support/utf16.win32.h"

extern "C" int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name)) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

extern "C" int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

namespace testsupport {
namespace fs = std::filesystem;

std::string binPath(const std::string& name) {
  std::string p = std::string(TARNIS_BIN_DIR) + "/" + name;
  if (platform::extractFileExt(name).empty()) p += ".exe";
#ifdef TARNIS_NATIVE_BIN_DIR
  // A program the Windows build does not make (kelm-sim, cloud-sim) is the native one.
  const std::string native = std::string(TARNIS_NATIVE_BIN_DIR) + "/" + name;
  if (!platform::pathExists(p) && platform::pathExists(native)) return native;
#endif
  return p;
}
std::string sourcePath(const std::string& rel) {
  return std::string(TARNIS_SOURCE_DIR) + "/" + rel;
}

std::string readFile(const std::string& path) {
  std::string out;
  platform::readFile(path, out);
  return out;
}

void writeFile(const std::string& path, const std::string& data) {
  platform::createDirectories(platform::extractFilePath(path));
  platform::writeFile(path, data);
}

bool exists(const std::string& path) { return platform::pathExists(path); }

namespace {
// The environment block: this process's, with the extra values on top.
std::wstring environmentBlock(const std::map<std::string, std::string>& extra) {
  std::map<std::wstring, std::wstring> all;
  wchar_t* env = ::GetEnvironmentStringsW();
  for (wchar_t* e = env; e && *e; e += wcslen(e) + 1) {
    std::wstring kv = e;
    std::size_t eq = kv.find(L'=', 1);
    if (eq != std::wstring::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  if (env) ::FreeEnvironmentStringsW(env);
  for (const auto& [k, v] : extra) all[wide(k)] = wide(v);
  all[wide(kTestCopyVariable)] = L"1";
  std::wstring block;
  for (const auto& [k, v] : all) block += k + L"=" + v + L'\0';
  block += L'\0';
  return block;
}

HANDLE spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             HANDLE out, HANDLE err) {
  std::string line;
  for (const auto& a : argv)
    line += (line.empty() ? "" : " ") + platform::quoteCommandLineArgument(a);
  std::wstring wline = wide(line), block = environmentBlock(env);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, wline.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        block.data(), nullptr, &si, &pi))
    return nullptr;
  ::CloseHandle(pi.hThread);
  return pi.hProcess;
}

// Reads what the pipe holds now, without waiting; false once every writer closed it.
bool readAvailable(HANDLE h, std::string* into) {
  for (;;) {
    DWORD avail = 0;
    if (!::PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr)) return false;
    if (avail == 0) return true;
    char buf[65536];
    DWORD n = 0;
    if (!::ReadFile(h, buf, std::min<DWORD>(avail, sizeof buf), &n, nullptr)) return false;
    into->append(buf, n);
  }
}

// wine starts its desktop process (explorer.exe) from the first process that needs the
// desktop window (a program loading the common controls does), and hands it that
// process's standard error: a child started with our pipe would leave the pipe open
// for the whole wine session. The desktop is made here first, from this process.
void ensureDesktop() {
  static const bool made = ::GetDesktopWindow() != nullptr;
  (void)made;
}

// A Linux program: a path without a Windows program's extension ("/bin/sh", the
// native build's kelm-sim).
bool isNative(const std::string& program) {
  std::string ext = platform::extractFileExt(program);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext != ".exe" && ext != ".com" && ext != ".bat" && ext != ".cmd";
}

// wine's own conversions between its drives and the Linux file system (kernel32
// exports them under wine only).
using ToUnix = char*(__cdecl*)(const wchar_t*);
using ToDos = wchar_t*(__cdecl*)(const char*);
template <typename F>
F wineCall(const char* name) {
  return reinterpret_cast<F>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name)));
}

// The Linux path of a Windows path ("C:/users/..." or "Z:\\tmp\\..."); a path whose
// last parts do not exist yet keeps them as they are.
std::string unixPath(const std::string& path) {
  static const ToUnix toUnix = wineCall<ToUnix>("wine_get_unix_file_name");
  std::string p = path;
  for (auto& c : p)
    if (c == '/') c = '\\';
  std::string rest;
  while (toUnix && p.size() > 3) {
    if (char* u = toUnix(wide(p).c_str())) {
      std::string out = u;
      ::HeapFree(::GetProcessHeap(), 0, u);
      return out + rest;
    }
    const std::size_t cut = p.find_last_of('\\');
    if (cut == std::string::npos || cut < 2) break;
    rest = "/" + p.substr(cut + 1) + rest;
    p.resize(cut);
  }
  return path;
}

bool looksLikeWindowsPath(const std::string& s) {
  return s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' &&
         (s[2] == '/' || s[2] == '\\');
}
std::string forNative(const std::string& s) { return looksLikeWindowsPath(s) ? unixPath(s) : s; }

// The Windows path wine gives a Linux file ("Z:\\bin\\sh").
std::string dosPath(const std::string& unix) {
  static const ToDos toDos = wineCall<ToDos>("wine_get_dos_file_name");
  if (toDos) {
    if (wchar_t* w = toDos(unix.c_str())) {
      std::wstring ws = w;
      ::HeapFree(::GetProcessHeap(), 0, w);
      int n = ::WideCharToMultiByte(CP_UTF8, 0, ws.data(), static_cast<int>(ws.size()), nullptr, 0,
                                    nullptr, nullptr);
      std::string out(static_cast<std::size_t>(n), '\0');
      ::WideCharToMultiByte(CP_UTF8, 0, ws.data(), static_cast<int>(ws.size()), out.data(), n,
                            nullptr, nullptr);
      return out;
    }
  }
  std::string out = "Z:" + unix;
  for (auto& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string shellWord(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// Starts a Linux program given as a Windows command line; wine's handle is closed at
// once (it never signals).
bool startLinux(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& a : argv)
    line += (line.empty() ? "" : " ") + platform::quoteCommandLineArgument(a);
  std::wstring app = wide(dosPath(argv[0])), wline = wide(line);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(app.c_str(), wline.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi))
    return false;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return true;
}

// The environment a Linux child gets: the variables the tests and the programs read
// (this process's, then the extra ones), Windows paths turned into Linux ones; none of
// the Windows environment (PATH, TEMP) that would mislead a Linux program.
std::vector<std::string> nativeEnvironment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> all;
  wchar_t* env = ::GetEnvironmentStringsW();
  for (wchar_t* e = env; e && *e; e += wcslen(e) + 1) {
    std::wstring kv = e;
    std::size_t eq = kv.find(L'=', 1);
    if (eq == std::wstring::npos) continue;
    std::string k(kv.begin(), kv.begin() + static_cast<std::ptrdiff_t>(eq));
    std::string up = k;
    for (auto& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (up.rfind("TARNIS_", 0) == 0 || up == "HOME" || up.rfind("XDG_", 0) == 0 ||
        up == "SSL_CERT_FILE" || up == "CURL_CA_BUNDLE") {
      const char* v = std::getenv(k.c_str());
      if (v && *v) all[k] = v;
    }
  }
  if (env) ::FreeEnvironmentStringsW(env);
  for (const auto& [k, v] : extra) all[k] = v;
  all[kTestCopyVariable] = "1";
  std::vector<std::string> out = {"PATH=/usr/local/bin:/usr/bin:/bin", "LC_ALL=C.UTF-8"};
  for (const auto& [k, v] : all) out.push_back(k + "=" + forNative(v));
  return out;
}

int readCode(const std::string& file) {
  std::string t;
  if (!platform::readFile(file, t) || t.empty()) return -2;
  const int c = std::atoi(t.c_str());
  return c >= 128 ? -1 : c;  // 128 + N: ended by signal N
}
}  // namespace

// One Linux program under its control script. The folder holds "pid" once it runs
// and "code" once it ended; its standard output and error go to "out" and "err".
// A program that outlives its test is killed after 700 s (the longest ctest limit).
class NativeProcess {
 public:
  NativeProcess(const std::vector<std::string>& argv,
                const std::map<std::string, std::string>& env) {
    dir_ = fs::temp_directory_path().string() + "tarnis-native-" + randomHex(6);
    for (auto& c : dir_)
      if (c == '\\') c = '/';
    platform::createDirectories(dir_);
    const std::string u = unixPath(dir_);
    std::string cmd = "env -i";
    for (const auto& kv : nativeEnvironment(env)) cmd += " " + shellWord(kv);
    cmd += " timeout -s KILL 700";
    for (std::size_t i = 0; i < argv.size(); ++i)
      cmd += " " + shellWord(i == 0 ? argv[i] : forNative(argv[i]));
    const std::string script = "PATH=/usr/bin:/bin; export PATH\ncd " + shellWord(u) +
                               " || exit 1\nexec 2>shell.err\n" + cmd +
                               " </dev/null >out 2>err &\n"
                               "echo $! >pid.new && mv pid.new pid\n"
                               "wait $!\n"
                               "echo $? >code.new && mv code.new code\n";
    platform::writeFile(dir_ + "/run.sh", script);
    if (!startLinux({"/bin/sh", u + "/run.sh"})) return;
    // The script writes the pid at once; a start that never comes is a failed start.
    for (int i = 0; i < 1000 && pid_ <= 0; ++i) {
      std::string t;
      if (platform::readFile(dir_ + "/pid", t) && !t.empty()) pid_ = std::atoi(t.c_str());
      if (pid_ <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~NativeProcess() {
    stop();
    std::error_code ec;
    if (!std::getenv("TARNIS_KEEP_SANDBOX")) fs::remove_all(dir_, ec);
  }
  int pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // Exit code, -1 after a signal or when it is still running after timeoutMs.
  int wait(int timeoutMs) {
    if (pid_ <= 0) return code_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const int c = readCode(dir_ + "/code");
      if (c != -2) {
        pid_ = -1;
        code_ = c;
        return c;
      }
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void stop() {
    if (pid_ <= 0) return;
    const int pid = pid_;
    startLinux({"/bin/kill", "-TERM", std::to_string(pid)});
    if (wait(3000) == -1 && pid_ > 0) {
      // timeout leads a process group of its own: the program goes with it.
      startLinux({"/bin/kill", "-KILL", "--", "-" + std::to_string(pid)});
      wait(3000);
    }
    pid_ = -1;
  }
  std::string output(const char* name) const { return readFile(dir_ + "/" + name); }

 private:
  std::string dir_;
  int pid_ = -1;
  int code_ = -1;
};

RunResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              int timeoutMs) {
  RunResult r;
  if (!argv.empty() && isNative(argv[0])) {
    NativeProcess p(argv, env);
    if (!p.started()) {
      r.err = "spawn failed: " + argv[0];
      return r;
    }
    const int code = p.wait(timeoutMs);
    const bool ended = p.pid() <= 0;
    p.stop();
    r.exitCode = ended ? code : -1;
    r.out = p.output("out");
    r.err = p.output("err");
    return r;
  }
  ensureDesktop();
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE outR, outW, errR, errW;
  if (!::CreatePipe(&outR, &outW, &sa, 0) || !::CreatePipe(&errR, &errW, &sa, 0)) return r;
  ::SetHandleInformation(outR, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errR, HANDLE_FLAG_INHERIT, 0);
  HANDLE proc = spawn(argv, env, outW, errW);
  ::CloseHandle(outW);
  ::CloseHandle(errW);
  if (!proc) {
    ::CloseHandle(outR);
    ::CloseHandle(errR);
    r.err = "spawn failed: " + argv[0];
    return r;
  }
  // One deadline for the process and its output: the pipes are read without blocking,
  // so a writer that keeps them open (a program it started, a process that hangs) ends
  // the reading at the deadline too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool outOpen = true, errOpen = true, ended = false;
  for (;;) {
    if (outOpen) outOpen = readAvailable(outR, &r.out);
    if (errOpen) errOpen = readAvailable(errR, &r.err);
    if (!ended) ended = ::WaitForSingleObject(proc, 0) == WAIT_OBJECT_0;
    if (ended && !outOpen && !errOpen) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    ::Sleep(5);
  }
  ::CloseHandle(outR);
  ::CloseHandle(errR);
  DWORD code = 0;
  if (ended && !outOpen && !errOpen) {
    ::GetExitCodeProcess(proc, &code);
    r.exitCode = static_cast<int>(code);
  } else {
    if (!ended) {
      ::TerminateProcess(proc, 1);
      ::WaitForSingleObject(proc, 3000);
    }
    r.err += "\ntestsupport::run: time-out after " + std::to_string(timeoutMs) + " ms (" +
             (ended ? "the process ended, its output is still open" : "the process was stopped") +
             ")\n";
  }
  ::CloseHandle(proc);
  return r;
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  if (!argv.empty() && isNative(argv[0])) {
    native_ = std::make_shared<NativeProcess>(argv, env);
    pid_ = native_->started() ? native_->pid() : -1;
    return;
  }
  HANDLE h = spawn(argv, env, nullptr, nullptr);
  pid_ = h ? static_cast<int>(::GetProcessId(h)) : -1;
  if (h) ::CloseHandle(h);
}

Child::~Child() { stop(); }

void Child::stop() {
  if (native_) {
    native_->stop();
    pid_ = -1;
    return;
  }
  if (pid_ <= 0) return;
  HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid_));
  if (h) {
    ::TerminateProcess(h, 1);
    ::WaitForSingleObject(h, 3000);
    ::CloseHandle(h);
  }
  pid_ = -1;
}

int Child::wait(int timeoutMs) {
  if (native_) {
    const int code = native_->wait(timeoutMs);
    if (native_->pid() <= 0) pid_ = -1;
    return code;
  }
  if (pid_ <= 0) return -1;
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                           static_cast<DWORD>(pid_));
  if (!h) return -1;
  int out = -1;
  if (::WaitForSingleObject(h, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0) {
    DWORD code = 0;
    ::GetExitCodeProcess(h, &code);
    out = static_cast<int>(code);
    pid_ = -1;
  }
  ::CloseHandle(h);
  return out;
}

namespace {
// The certificates trustTestCa put into the store, taken out again by TearDown.
std::vector<std::vector<BYTE>>& trustedCas() {
  static std::vector<std::vector<BYTE>> v;
  return v;
}

HCERTSTORE rootStore() {
  return ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
}

void untrustTestCas() {
  if (trustedCas().empty()) return;
  if (HCERTSTORE store = rootStore()) {
    for (const auto& der : trustedCas()) {
      PCCERT_CONTEXT c = ::CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                                        static_cast<DWORD>(der.size()));
      if (!c) continue;
      if (PCCERT_CONTEXT found = ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                              CERT_FIND_EXISTING, c, nullptr))
        ::CertDeleteCertificateFromStore(found);  // frees found
      ::CertFreeCertificateContext(c);
    }
    ::CertCloseStore(store, 0);
  }
  trustedCas().clear();
}
}  // namespace

bool trustTestCa(const std::string& caPemPath) {
  if (_putenv_s("SSL_CERT_FILE", caPemPath.c_str()) != 0) return false;
  std::string pem = readFile(caPemPath);
  const auto a = pem.find("-----BEGIN CERTIFICATE-----");
  const auto b = pem.find("-----END CERTIFICATE-----");
  if (a == std::string::npos || b == std::string::npos) return false;
  pem = pem.substr(a, b + 25 - a);
  std::vector<BYTE> der(8192);
  DWORD n = static_cast<DWORD>(der.size());
  if (!::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &n, nullptr, nullptr))
    return false;
  der.resize(n);
  HCERTSTORE store = rootStore();
  if (!store) return false;
  const BOOL ok = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), n,
                                                     CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  ::CertCloseStore(store, 0);
  if (ok) trustedCas().push_back(std::move(der));
  return ok != FALSE;
}

bool canDropToNobody() { return false; }

std::string nativePath(const std::string& path) { return forNative(path); }

std::string text(const std::string& out) {
  std::string r;
  r.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) r += out[i];
  return r;
}

// There is no other account to become under wine: the caller skips.
std::string asNobody(const std::function<std::string()>&) { return "cannot become nobody\n"; }

std::string randomHex(std::size_t bytes) {
  std::random_device rd;
  std::string raw;
  for (std::size_t i = 0; i < bytes; ++i) raw += static_cast<char>(rd() & 0xff);
  return text::hex(raw);
}

std::map<std::string, std::string> programVariables() {
  std::map<std::string, std::string> out;
  wchar_t* env = ::GetEnvironmentStringsW();
  for (wchar_t* e = env; e && *e; e += wcslen(e) + 1) {
    std::wstring kv = e;
    std::size_t eq = kv.find(L'=', 1);
    if (eq == std::wstring::npos) continue;
    std::string k(kv.begin(), kv.begin() + static_cast<std::ptrdiff_t>(eq));
    std::string up = k;
    for (auto& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (up.rfind("TARNIS_", 0) != 0) continue;
    const char* v = std::getenv(k.c_str());
    if (v && *v) out[k] = v;
  }
  if (env) ::FreeEnvironmentStringsW(env);
  return out;
}

// Wine programs use the host's sockets in the namespace they were started in.
bool enterOwnNetwork() { return false; }

void SandboxTest::SetUp() {
  std::random_device rd;
  root_ = fs::temp_directory_path().string() + "tarnis-test-" + randomHex(6);
  for (auto& c : root_)
    if (c == '\\') c = '/';
  ASSERT_TRUE(fs::create_directories(root_));
  env_ = sandboxOverrides(root_);
  for (const char* d : kSandboxFolders) fs::create_directories(root_ + "/" + d);
  for (const auto& [k, v] : env_) {
    const char* old = std::getenv(k.c_str());
    saved_[k] = old ? old : std::string("\x01");
    _putenv_s(k.c_str(), v.c_str());
  }
}

void SandboxTest::TearDown() {
  untrustTestCas();
  for (const auto& [k, v] : saved_) _putenv_s(k.c_str(), v == "\x01" ? "" : v.c_str());
  if (!std::getenv("TARNIS_KEEP_SANDBOX") && !root_.empty()) {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

}  // namespace testsupport
