// Win32 backend: Windows 7 or later; WoW64 through IsWow64Process (looked up: it is
// missing from the oldest systems), the registry, WMI through its COM interfaces.
#include <windows.h>
// wbemidl.h needs windows.h first.
#include <wbemidl.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sysinfo.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

bool chaveExiste(const wchar_t* chave) {
  // Both views of the registry: a 32-bit program sees only its own unless it asks.
  for (const REGSAM vista : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    HKEY h = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, chave, 0, KEY_READ | vista, &h) == ERROR_SUCCESS) {
      ::RegCloseKey(h);
      return true;
    }
  }
  return false;
}

std::wstring minusculo(std::wstring s) {
  for (wchar_t& c : s)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return s;
}

// Releases a COM interface on every way out.
template <typename T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

struct Variante {
  VARIANT v;
  Variante() { ::VariantInit(&v); }
  ~Variante() { ::VariantClear(&v); }
};

struct Bstr {
  BSTR b;
  explicit Bstr(const std::wstring& s) : b(::SysAllocString(s.c_str())) {}
  ~Bstr() { ::SysFreeString(b); }
};

bool falhaCom(Error* err, HRESULT hr) {
  if (err) *err = Error(static_cast<int>(hr));
  return false;
}

}  // namespace

bool is64BitSystem() {
  if (sizeof(void*) == 8) return true;
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  auto fn = reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "IsWow64Process")));
  BOOL wow = FALSE;
  return fn && fn(::GetCurrentProcess(), &wow) && wow;
}

bool isVirtualMachine() {
  for (const wchar_t* k : {L"SOFTWARE\\Microsoft\\Hyper-V", L"SOFTWARE\\VMware, Inc.\\VMware Tools",
                           L"SOFTWARE\\Oracle\\VirtualBox Guest Additions"})
    if (chaveExiste(k)) return true;
  wchar_t buf[256] = {0};
  DWORD size = sizeof buf;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\BIOS",
                     L"SystemManufacturer", RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return false;
  const std::wstring m = minusculo(buf);
  for (const wchar_t* s : {L"microsoft", L"vmware", L"innotek"})
    if (m.find(s) != std::wstring::npos) return true;
  return false;
}

int monitorCount() { return ::GetSystemMetrics(SM_CMONITORS); }

bool setThreadLocalePtBr() {
  return ::SetThreadLocale(MAKELCID(MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN),
                                    SORT_DEFAULT)) != 0;
}

bool wmiProcesses(const std::string& wql, std::vector<ProcessInfo>& out, Error* err) {
  out.clear();
  // This thread may already be in either apartment: either serves a query.
  const HRESULT ini = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const bool desfaz = SUCCEEDED(ini);
  struct Fim {
    bool d;
    ~Fim() {
      if (d) ::CoUninitialize();
    }
  } fim{desfaz};
  if (FAILED(ini) && ini != RPC_E_CHANGED_MODE) return falhaCom(err, ini);
  Com<IWbemLocator> loc;
  HRESULT hr = ::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWbemLocator, reinterpret_cast<void**>(&loc));
  if (FAILED(hr)) return falhaCom(err, hr);
  Com<IWbemServices> svc;
  Bstr ns(L"ROOT\\CIMV2");
  hr = loc->ConnectServer(ns.b, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &svc);
  if (FAILED(hr)) return falhaCom(err, hr);
  ::CoSetProxyBlanket(svc.p, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  Bstr lingua(L"WQL");
  Bstr consulta(win32::toWide(wql));
  Com<IEnumWbemClassObject> en;
  hr = svc->ExecQuery(lingua.b, consulta.b, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                      nullptr, &en);
  if (FAILED(hr)) return falhaCom(err, hr);
  // Bounded: at most this many results, each within 5 s.
  for (int i = 0; i < 100000; ++i) {
    Com<IWbemClassObject> obj;
    ULONG n = 0;
    hr = en->Next(5000, 1, &obj, &n);
    if (FAILED(hr)) return falhaCom(err, hr);
    if (n == 0 || hr != WBEM_S_NO_ERROR) break;
    ProcessInfo p;
    Variante id, nome, caminho;
    if (SUCCEEDED(obj->Get(L"ProcessId", 0, &id.v, nullptr, nullptr)) &&
        SUCCEEDED(::VariantChangeType(&id.v, &id.v, 0, VT_I4)))
      p.pid = id.v.lVal;
    if (SUCCEEDED(obj->Get(L"Name", 0, &nome.v, nullptr, nullptr)) && nome.v.vt == VT_BSTR &&
        nome.v.bstrVal)
      p.name = win32::fromWide(nome.v.bstrVal, ::SysStringLen(nome.v.bstrVal));
    if (SUCCEEDED(obj->Get(L"ExecutablePath", 0, &caminho.v, nullptr, nullptr)) &&
        caminho.v.vt == VT_BSTR && caminho.v.bstrVal)
      p.path = win32::fromWide(caminho.v.bstrVal, ::SysStringLen(caminho.v.bstrVal));
    out.push_back(std::move(p));
  }
  if (err) *err = Error();
  return true;
}

}  // namespace platform
