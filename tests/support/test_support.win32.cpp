// Test support for the Windows build (mingw-w64, run under wine): the same interface
// as test_support.cpp, on CreateProcessW and the C runtime's environment. The build
// chooses this file in place of the POSIX one.
#include "support/test_support.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/platform.h"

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
std::wstring wide(const std::string& s) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string quote(const std::string& a) {
  if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
  std::string r = "\"";
  std::size_t slashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    r.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    r += c;
  }
  r.append(slashes * 2, '\\');
  return r + "\"";
}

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
  std::wstring block;
  for (const auto& [k, v] : all) block += k + L"=" + v + L'\0';
  block += L'\0';
  return block;
}

HANDLE spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             HANDLE out, HANDLE err) {
  std::string line;
  for (const auto& a : argv) line += (line.empty() ? "" : " ") + quote(a);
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

void drain(HANDLE h, std::string* into) {
  char buf[65536];
  DWORD n = 0;
  while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) into->append(buf, n);
}
}  // namespace

RunResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              int timeoutMs) {
  RunResult r;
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
  std::thread t1(drain, outR, &r.out), t2(drain, errR, &r.err);
  bool killed = false;
  if (::WaitForSingleObject(proc, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
    ::TerminateProcess(proc, 1);
    ::WaitForSingleObject(proc, INFINITE);
    killed = true;
  }
  t1.join();
  t2.join();
  ::CloseHandle(outR);
  ::CloseHandle(errR);
  DWORD code = 0;
  ::GetExitCodeProcess(proc, &code);
  ::CloseHandle(proc);
  r.exitCode = killed ? -1 : static_cast<int>(code);
  return r;
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  HANDLE h = spawn(argv, env, nullptr, nullptr);
  pid_ = h ? static_cast<int>(::GetProcessId(h)) : -1;
  if (h) ::CloseHandle(h);
}

Child::~Child() { stop(); }

void Child::stop() {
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

// There is no other account to become under wine: the caller skips.
std::string asNobody(const std::function<std::string()>&) { return "cannot become nobody\n"; }

std::string randomHex(std::size_t bytes) {
  std::random_device rd;
  std::string out;
  const char* hex = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes; ++i) {
    unsigned v = rd() & 0xff;
    out += hex[v >> 4];
    out += hex[v & 15];
  }
  return out;
}

void SandboxTest::SetUp() {
  std::random_device rd;
  root_ = fs::temp_directory_path().string() + "tarnis-test-" + randomHex(6);
  for (auto& c : root_)
    if (c == '\\') c = '/';
  ASSERT_TRUE(fs::create_directories(root_));
  env_ = {
      {"TARNIS_COMMON_APPDATA", root_ + "/common"},
      {"TARNIS_DESKTOP", root_ + "/desktop"},
      {"TARNIS_COMMON_DESKTOP", root_ + "/common-desktop"},
      {"XDG_DATA_HOME", root_ + "/local"},
      {"TARNIS_USER_NAME", "tester"},
      {"HOME", root_ + "/home"},
  };
  for (const char* d : {"common", "desktop", "common-desktop", "local", "home", "tmp"})
    fs::create_directories(root_ + "/" + d);
  for (const auto& [k, v] : env_) {
    const char* old = std::getenv(k.c_str());
    saved_[k] = old ? old : std::string("\x01");
    _putenv_s(k.c_str(), v.c_str());
  }
}

void SandboxTest::TearDown() {
  for (const auto& [k, v] : saved_) _putenv_s(k.c_str(), v == "\x01" ? "" : v.c_str());
  if (!std::getenv("TARNIS_KEEP_SANDBOX") && !root_.empty()) {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

}  // namespace testsupport
