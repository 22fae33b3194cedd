// Win32 backend: programs start through CreateProcessW (no handles inherited, so our
// lock files and sockets do not live on in them); documents and the "EDIT" verb go
// through ShellExecuteW. Process lists from a Toolhelp snapshot.
#include <windows.h>
// tlhelp32.h needs windows.h first.
#include <tlhelp32.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/process_backend.h"
#include "platform/text.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {
using namespace shellAnswer;

int answerFor(DWORD e) {
  switch (e) {
    case 0:
      return kOk;
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return kPathNotFound;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kOutOfMemory;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
      return kBadFormat;
    default:
      return kAccessDenied;
  }
}

}  // namespace

// A bare name is looked for in the current folder, then along PATH.
std::string processbackend::findProgram(const std::string& file) {
  if (file.find_first_of("\\/:") != std::string::npos) return file;
  const std::wstring w = win32::toWide(file);
  wchar_t buf[MAX_PATH * 2] = {0};
  DWORD n = ::SearchPathW(nullptr, w.c_str(), L".exe", MAX_PATH * 2, buf, nullptr);
  if (n > 0 && n < MAX_PATH * 2) return win32::fromWide(buf, n);
  return file;
}

bool processbackend::isProgram(const std::string& path) {
  const std::string ext = text::upper(extractFileExt(path));
  return ext == ".EXE" || ext == ".COM";
}

namespace {
std::string imagePath(DWORD pid) {
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return std::string();
  wchar_t buf[MAX_PATH * 4] = {0};
  DWORD n = MAX_PATH * 4;
  std::string out;
  if (::QueryFullProcessImageNameW(h, 0, buf, &n)) out = win32::fromWide(buf, n);
  ::CloseHandle(h);
  return out;
}
}  // namespace

int processbackend::openDocument(const std::string& verb, const std::string& path,
                                 const std::string& params, const std::string& dir, bool show) {
  const std::wstring wv = win32::toWide(verb.empty() ? std::string("open") : verb);
  const std::wstring wf = win32::widePath(path), wp = win32::toWide(params);
  const std::wstring wd = win32::widePath(dir);
  auto r = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, verb.empty() ? nullptr : wv.c_str(), wf.c_str(),
                      params.empty() ? nullptr : wp.c_str(), dir.empty() ? nullptr : wd.c_str(),
                      show ? SW_SHOWNORMAL : SW_HIDE));
  return static_cast<int>(r);
}

int processbackend::startProgram(const std::vector<std::string>& args, const std::string& dir,
                                 bool show) {
  std::string line;
  for (const auto& a : args) line += (line.empty() ? "" : " ") + quoteCommandLineArgument(a);
  std::wstring wline = win32::toWide(line);
  const std::wstring wapp = win32::widePath(args.at(0)), wdir = win32::widePath(dir);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = show ? SW_SHOWNORMAL : SW_HIDE;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(wapp.c_str(), wline.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        dir.empty() ? nullptr : wdir.c_str(), &si, &pi))
    return answerFor(::GetLastError());
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return kOk;
}

bool processbackend::terminate(int pid, Error* err) {
  HANDLE h = ::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                           static_cast<DWORD>(pid));
  if (!h) {
    *err = Error::last();
    return false;
  }
  // Ended with its current exit code, as the process query gives it.
  DWORD code = 1;
  if (!::GetExitCodeProcess(h, &code)) code = 1;
  const bool ok = ::TerminateProcess(h, code) != 0;
  const DWORD e = ::GetLastError();
  ::CloseHandle(h);
  if (!ok) *err = Error(static_cast<int>(e));
  return ok;
}

std::vector<ProcessInfo> listProcesses(ProcessSource /*source*/) {
  // Both sources walk the snapshot; the image path comes from the process itself
  // where we may ask it (another user's process keeps an empty path).
  std::vector<ProcessInfo> out;
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL more = ::Process32FirstW(snap, &e); more; more = ::Process32NextW(snap, &e)) {
    ProcessInfo info;
    info.pid = static_cast<int>(e.th32ProcessID);
    info.parentPid = static_cast<int>(e.th32ParentProcessID);
    info.name = win32::fromWide(e.szExeFile, wcslen(e.szExeFile));
    info.path = imagePath(e.th32ProcessID);
    if (!info.path.empty() && info.name.find_first_of("\\/") != std::string::npos)
      info.name = extractFileName(info.path);
    if (info.name.empty()) continue;
    out.push_back(std::move(info));
  }
  ::CloseHandle(snap);
  return out;
}

}  // namespace platform
