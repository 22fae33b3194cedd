#pragma once
// Readers of shell links (.lnk) for the Windows tests: the shell's own IShellLinkW
// (IPersistFile::Load) and lnkinfo (liblnk-utils), a reader that shares no code with
// the writer, started on the host through wine.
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

#include "support/test_support.h"
#include "support/utf16.win32.h"

namespace lnktest {
namespace fs = std::filesystem;

using testsupport::utf8;
using testsupport::wide;

inline std::string backslashes(std::string s) {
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

inline Link loadLink(const std::string& file) {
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
inline std::string unixPath(const std::string& file) {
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
inline std::map<std::string, std::string> lnkinfo(const std::string& file) {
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

inline std::vector<std::string> files(const std::string& dir) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(fs::path(wide(dir))))
    r.push_back(utf8(e.path().filename().wstring()));
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace lnktest
