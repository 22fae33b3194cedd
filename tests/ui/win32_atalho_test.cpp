// Shell links (.lnk) written by criaAtalho / tryCriaAtalho under wine, read back twice:
// by the shell's own IShellLinkW (IPersistFile::Load) and by lnkinfo (liblnk-utils), a
// reader that shares no code with the writer.
#include <gtest/gtest.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/shortcut.h"
#include "support/test_support.h"
#include "util/lib.shortcut.h"

namespace {
namespace fs = std::filesystem;

std::wstring wide(const std::string& s) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string utf8(const wchar_t* w) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::string backslashes(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// What the shell reads back from a link file.
struct Link {
  bool loaded = false;
  std::string path, arguments, workingDir, description, iconPath;
  int iconIndex = -1;
  WORD hotkey = 0xFFFF;
  int showCmd = -1;
};

Link loadLink(const std::string& file) {
  Link out;
  const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
    IPersistFile* pf = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pf)))) {
      if (SUCCEEDED(pf->Load(wide(file).c_str(), STGM_READ))) {
        out.loaded = true;
        wchar_t buf[2048];
        buf[0] = 0;
        link->GetPath(buf, 2048, nullptr, SLGP_RAWPATH);
        out.path = utf8(buf);
        buf[0] = 0;
        link->GetArguments(buf, 2048);
        out.arguments = utf8(buf);
        buf[0] = 0;
        link->GetWorkingDirectory(buf, 2048);
        out.workingDir = utf8(buf);
        buf[0] = 0;
        link->GetDescription(buf, 2048);
        out.description = utf8(buf);
        buf[0] = 0;
        link->GetIconLocation(buf, 2048, &out.iconIndex);
        out.iconPath = utf8(buf);
        link->GetHotkey(&out.hotkey);
        link->GetShowCmd(&out.showCmd);
      }
      pf->Release();
    }
    link->Release();
  }
  if (SUCCEEDED(init)) ::CoUninitialize();
  return out;
}

// The file's name on the host, for a program that is not under wine.
std::string unixPath(const std::string& file) {
  using Fn = char*(__cdecl*)(LPCWSTR);
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!fn) return "";
  char* p = fn(wide(backslashes(file)).c_str());
  if (!p) return "";
  std::string s = p;
  ::HeapFree(::GetProcessHeap(), 0, p);
  return s;
}

// lnkinfo's "Name : value" lines of the link information block.
std::map<std::string, std::string> lnkinfo(const std::string& file) {
  std::map<std::string, std::string> out;
  const std::string host = unixPath(file);
  if (host.empty()) {
    out["@output"] = "no host name for " + file;
    return out;
  }
  // wine starts a host program natively when it is named as the application, but the
  // child keeps wine's own standard streams and its handle never reports the end: the
  // shell writes the report to a file and renames it when lnkinfo is done.
  const std::string report = host + ".txt";
  auto q = [](const std::string& s) { return "'" + s + "'"; };
  const std::string script = "/usr/bin/lnkinfo " + q(host) + " >" + q(report + ".tmp") +
                             " 2>&1; mv " + q(report + ".tmp") + " " + q(report);
  const std::wstring app = L"Z:\\bin\\sh";
  std::wstring cmd = L"sh -c \"" + wide(script) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
    out["@output"] = "lnkinfo did not start";
    return out;
  }
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(pi.hThread);
  const std::string reportWin = file + ".txt";
  for (int i = 0; i < 300 && !testsupport::exists(reportWin); ++i) ::Sleep(100);
  const std::string text = testsupport::exists(reportWin) ? testsupport::readFile(reportWin) : "";
  out["@output"] = text.empty() ? "no report from lnkinfo" : text;
  ::DeleteFileW(wide(reportWin).c_str());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || line.rfind("\t", 0) != 0) continue;
    std::string key = line.substr(1, colon - 1);
    while (!key.empty() && (key.back() == '\t' || key.back() == ' ')) key.pop_back();
    std::string value = line.substr(colon + 2);
    if (!value.empty() && value.back() == '\r') value.pop_back();
    if (!out.count(key)) out[key] = value;  // the first block is the link information
  }
  return out;
}

std::vector<std::string> files(const std::string& dir) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(fs::path(wide(dir))))
    r.push_back(utf8(e.path().filename().wstring().c_str()));
  std::sort(r.begin(), r.end());
  return r;
}

class Lnk : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    target = path("common/vorkel/tarnis.exe");
    fs::create_directories(fs::path(wide(path("common/vorkel"))));
    testsupport::writeFile(target, "MZ");
  }
  std::string target;
};

TEST_F(Lnk, SpecialFolderIsFoldedAndTheDefaultNameKeepsTheExtension) {
  const std::string desk = getPastaEspecial(platform::Folder::Desktop);
  EXPECT_TRUE(platform::samePath(desk, path("desktop") + "\\") ||
              platform::samePath(desk, path("desktop") + "/"))
      << desk;
  EXPECT_EQ(desk, platform::foldPathCase(desk));
  EXPECT_EQ(getArquivoAtalho(target, "", platform::Folder::Desktop), desk + "tarnis.exe.lnk");
  EXPECT_EQ(getArquivoAtalho(target, "Vorkel Vuzuzezo", platform::Folder::CommonDesktop),
            getPastaEspecial(platform::Folder::CommonDesktop) + "Vorkel Vuzuzezo.lnk");
}

// Each link as the installer makes them, read back by both readers.
TEST_F(Lnk, LinksReadBackByTheShellAndByLnkinfo) {
  struct Case {
    const char* name;
    platform::Folder folder;
    const char* description;
    const char* arguments;
  } cases[] = {
      {"Vorkel Vuzuzezo", platform::Folder::Desktop,
       "Instalador do sistema de gestão empresarial para estação de trabalho", ""},
      {"Vorkel Vuzuzezo", platform::Folder::CommonDesktop,
       "Instalador do sistema de gestão empresarial para estação de trabalho", ""},
      {"Definir empresas para o usuário", platform::Folder::Desktop, "", "-f"},
  };
  const std::string dirAlvo = backslashes(path("common/vorkel"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string erro;
    ASSERT_TRUE(tryCriaAtalho(target, c.name, c.description, c.arguments, "", c.folder, erro))
        << erro;
    const std::string file = getArquivoAtalho(target, c.name, c.folder);
    ASSERT_TRUE(testsupport::exists(file)) << file;

    const Link l = loadLink(file);
    ASSERT_TRUE(l.loaded);
    EXPECT_TRUE(platform::samePath(l.path, backslashes(target))) << l.path;
    EXPECT_TRUE(platform::samePath(l.workingDir, dirAlvo)) << l.workingDir;
    EXPECT_EQ(l.description, c.description);
    EXPECT_EQ(l.arguments, c.arguments);
    EXPECT_EQ(l.iconPath, "");  // the shell's default icon of the target
    EXPECT_EQ(l.hotkey, 0);
    EXPECT_EQ(l.showCmd, SW_SHOWNORMAL);

    auto info = lnkinfo(file);
    ASSERT_TRUE(info.count("Local path")) << info["@output"];
    EXPECT_TRUE(platform::samePath(info["Local path"], backslashes(target))) << info["Local path"];
    EXPECT_TRUE(platform::samePath(info["Working directory"], dirAlvo)) << info["@output"];
    if (*c.arguments)
      EXPECT_EQ(info["Command line arguments"], c.arguments);
    else
      EXPECT_EQ(info.count("Command line arguments"), 0u) << info["@output"];
    if (*c.description) {
      EXPECT_EQ(info["Description"], c.description);  // lnkinfo prints UTF-8
    }
    EXPECT_EQ(info["Hot Key value"], "0");
  }
}

TEST_F(Lnk, ASecondLinkReplacesTheFirstAndLeavesNoTemporary) {
  const std::string file = path("desktop/x.lnk");
  ASSERT_TRUE(criaAtalho(target, "", "primeiro", "-a", file, platform::Folder::Desktop));
  ASSERT_TRUE(criaAtalho(target, "", "segundo", "", file, platform::Folder::Desktop));
  const Link l = loadLink(file);
  EXPECT_EQ(l.description, "segundo");
  EXPECT_EQ(l.arguments, "");
  EXPECT_EQ(files(path("desktop")), std::vector<std::string>{"x.lnk"});
}

TEST_F(Lnk, ALinkThatCannotBeReplacedStaysAndTheErrorIsTheSystemText) {
  const std::string file = path("desktop/Vorkel Vuzuzezo.lnk");
  ASSERT_TRUE(criaAtalho(target, "Vorkel Vuzuzezo", "antigo", "", "", platform::Folder::Desktop));
  // Held open without sharing, as another program might hold it.
  HANDLE h = ::CreateFileW(wide(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::string erro;
  EXPECT_FALSE(
      tryCriaAtalho(target, "Vorkel Vuzuzezo", "novo", "", "", platform::Folder::Desktop, erro));
  ::CloseHandle(h);
  EXPECT_EQ(erro.rfind("\r\nMensagem do S.O.: ", 0), 0u) << erro;
  EXPECT_EQ(loadLink(file).description, "antigo");
  EXPECT_EQ(files(path("desktop")), std::vector<std::string>{"Vorkel Vuzuzezo.lnk"});

  // A folder that does not exist: the system's "path not found" text.
  EXPECT_FALSE(
      tryCriaAtalho(target, "", "", "", path("nada/x.lnk"), platform::Folder::Desktop, erro));
  EXPECT_EQ(erro.rfind("\r\nMensagem do S.O.: 3 ", 0), 0u) << erro;
}

}  // namespace
