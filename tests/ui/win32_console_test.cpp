// tarnis.exe is a windowed program: its command-line answers (the usage, the version,
// the unattended install) reach the console of the program that started it, still
// arrive through pipes, and a start with neither a console nor streams ends normally.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"
#include "support/utf16.win32.h"
#include "util/qon.lib.Arquivo.h"

namespace {

using testsupport::binPath;
using testsupport::utf8;
using testsupport::wide;

// Starts tarnis.exe with no standard handles at all and the given creation flags; its
// exit code, or -1 when it did not start or end within 60 s.
std::wstring linhaDeComando(const std::vector<std::string>& args) {
  std::string exe = binPath("tarnis");
  for (char& ch : exe)
    if (ch == '/') ch = '\\';
  std::wstring linha = L"\"" + wide(exe) + L"\"";
  for (const auto& a : args) linha += L" " + wide(a);
  return linha;
}

int semFluxos(const std::vector<std::string>& args, DWORD flags) {
  std::wstring linha = linhaDeComando(args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;  // all three null
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, linha.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                        &si, &pi))
    return -1;
  ::CloseHandle(pi.hThread);
  DWORD codigo = 0;
  const bool fim = ::WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0 &&
                   ::GetExitCodeProcess(pi.hProcess, &codigo);
  if (!fim) ::TerminateProcess(pi.hProcess, 99);
  ::CloseHandle(pi.hProcess);
  return fim ? static_cast<int>(codigo) : -1;
}

// Starts tarnis.exe with its standard output and error on pipes (what a caller that
// captures them does); what arrived and the exit code (-1 when it did not end in 60 s).
testsupport::RunResult comPipes(const std::vector<std::string>& args) {
  testsupport::RunResult r;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE outR, outW, errR, errW;
  if (!::CreatePipe(&outR, &outW, &sa, 1 << 20) || !::CreatePipe(&errR, &errW, &sa, 1 << 20))
    return r;
  ::SetHandleInformation(outR, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errR, HANDLE_FLAG_INHERIT, 0);
  std::wstring linha = linhaDeComando(args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = outW;
  si.hStdError = errW;
  PROCESS_INFORMATION pi{};
  const bool ok = ::CreateProcessW(nullptr, linha.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &si, &pi);
  ::CloseHandle(outW);
  ::CloseHandle(errW);
  if (ok) {
    ::CloseHandle(pi.hThread);
    DWORD codigo = 0;
    if (::WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0 &&
        ::GetExitCodeProcess(pi.hProcess, &codigo))
      r.exitCode = static_cast<int>(codigo);
    else
      ::TerminateProcess(pi.hProcess, 99);
    ::CloseHandle(pi.hProcess);
    // What the pipes hold once it ended (the pipes are large enough for every answer).
    for (auto [h, into] : {std::pair{outR, &r.out}, std::pair{errR, &r.err}}) {
      char buf[65536];
      DWORD n = 0;
      while (::PeekNamedPipe(h, nullptr, 0, nullptr, &n, nullptr) && n > 0 &&
             ::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
        into->append(buf, n);
    }
  }
  ::CloseHandle(outR);
  ::CloseHandle(errR);
  return r;
}

struct Caso {
  std::vector<std::string> args;
  int codigo;
  const char* saida;  // a line the standard output holds ("" = none asked)
  const char* erro;   // a text the error output holds ("" = none asked)
};

std::string versao() { return "tarnis " + qlArq::getFileVersion(binPath("tarnis")); }

const std::vector<Caso>& casos() {
  static const std::vector<Caso> c = {
      {{"--help"}, 0, "  -nau          não atualiza o próprio instalador em segundo plano", ""},
      {{"/?"}, 0, "Uso: tarnis [opções]", ""},
      {{"--version"}, 0, "", ""},  // the version line, checked apart
      {{"-instalar", "x"}, 2, "", "Servidor inválido: \"x\""},
  };
  return c;
}

class Console : public testsupport::SandboxTest {};

TEST_F(Console, AStartWithNeitherConsoleNorStreamsEndsNormally) {
  for (const auto& c : casos()) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(semFluxos(c.args, DETACHED_PROCESS), c.codigo);
  }
}

// The lines of the console's screen buffer, blanks at the ends removed.
std::vector<std::string> linhasDaTela(HANDLE tela) {
  CONSOLE_SCREEN_BUFFER_INFO bi{};
  std::vector<std::string> r;
  if (!::GetConsoleScreenBufferInfo(tela, &bi)) return r;
  for (SHORT y = 0; y <= bi.dwCursorPosition.Y; ++y) {
    std::wstring linha(static_cast<std::size_t>(bi.dwSize.X), L' ');
    DWORD lidos = 0;
    ::ReadConsoleOutputCharacterW(tela, linha.data(), bi.dwSize.X, COORD{0, y}, &lidos);
    linha.resize(lidos);
    while (!linha.empty() && linha.back() == L' ') linha.pop_back();
    r.push_back(utf8(linha));
  }
  return r;
}

void limpaTela(HANDLE tela) {
  CONSOLE_SCREEN_BUFFER_INFO bi{};
  ::GetConsoleScreenBufferInfo(tela, &bi);
  DWORD n = 0;
  ::FillConsoleOutputCharacterW(tela, L' ', bi.dwSize.X * bi.dwSize.Y, COORD{0, 0}, &n);
  ::SetConsoleCursorPosition(tela, COORD{0, 0});
}

// With a console beside them, the pipes still get every line and the console none.
TEST_F(Console, AnswersThroughPipesArriveAsBefore) {
  ::FreeConsole();
  const bool console = ::AllocConsole();  // only with a display under wine
  const HANDLE tela = console ? ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, 0, nullptr)
                              : INVALID_HANDLE_VALUE;
  for (const auto& c : casos()) {
    SCOPED_TRACE(c.args[0]);
    if (tela != INVALID_HANDLE_VALUE) limpaTela(tela);
    const auto r = comPipes(c.args);
    EXPECT_EQ(r.exitCode, c.codigo) << r.out << r.err;
    if (*c.saida) {
      EXPECT_NE(r.out.find(std::string(c.saida) + "\r\n"), std::string::npos) << r.out;
    }
    if (*c.erro) {
      EXPECT_NE(r.err.find(c.erro), std::string::npos) << r.err;
    }
    if (c.args[0] == "--version") {
      EXPECT_EQ(r.out, versao() + "\r\n");
    }
    if (tela != INVALID_HANDLE_VALUE) {
      EXPECT_EQ(linhasDaTela(tela), std::vector<std::string>{""});
    }
  }
  if (tela != INVALID_HANDLE_VALUE) ::CloseHandle(tela);
  ::FreeConsole();
}

// A console program starts tarnis.exe without handing it streams: the lines land on
// that console, accents intact, and the console keeps its code page afterwards. Both
// ways a console program starts a windowed one: sharing its console, or detached.
TEST_F(Console, TheAnswersReachTheConsoleThatStartedTheProgram) {
  ::FreeConsole();
  if (!::AllocConsole()) GTEST_SKIP() << "no console here (wine makes one only with a display)";
  const HANDLE tela =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(tela, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(::SetConsoleOutputCP(850));
  for (DWORD flags : {DWORD{0}, DWORD{DETACHED_PROCESS}}) {
    for (const auto& c : casos()) {
      SCOPED_TRACE(c.args[0] + (flags ? " (detached)" : ""));
      limpaTela(tela);
      EXPECT_EQ(semFluxos(c.args, flags), c.codigo);
      const auto linhas = linhasDaTela(tela);
      std::string todas;
      for (const auto& l : linhas) todas += l + "\n";
      auto tem = [&](const std::string& t) {
        for (const auto& l : linhas)
          if (l.find(t) != std::string::npos) return true;
        return false;
      };
      if (*c.saida) {
        EXPECT_TRUE(tem(c.saida)) << todas;
      }
      if (*c.erro) {
        EXPECT_TRUE(tem(c.erro)) << todas;
      }
      if (c.args[0] == "--version") {
        EXPECT_TRUE(tem(versao())) << todas;
      }
      EXPECT_EQ(::GetConsoleOutputCP(), 850u);
    }
  }
  ::CloseHandle(tela);
  ::FreeConsole();
}

}  // namespace
