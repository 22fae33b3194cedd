// Win32 backend: local accounts through the network management calls of netapi32
// (NetUserAdd, NetUserSetInfo, NetLocalGroupAddMembers, NetUserEnum); the system
// path in the registry's system environment.
#include "platform/accounts.h"

#include <windows.h>
// lm.h needs windows.h first.
#include <lm.h>
// sddl.h and aclapi.h need windows.h first.
#include <aclapi.h>
#include <sddl.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/acting_win32.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {
// The network calls return their status directly instead of through GetLastError, so the code is
// handed in. The false result lets a caller fail in one return statement.
bool netFail(NET_API_STATUS rc, std::string& errText) {
  errText = systemMessage(static_cast<int>(rc));
  return false;
}

const wchar_t kEnvKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
}  // namespace

bool createLocalUser(const std::string& name, const std::string& password,
                     const std::string& fullName, std::string& errText) {
  // The info structures hold bare pointers into these wide copies, so the copies must live until
  // the calls return. They are not const because the structures take writable text.
  std::wstring wn = win32::toWide(name), wp = win32::toWide(password), wf = win32::toWide(fullName);
  USER_INFO_1 info{};
  info.usri1_name = wn.data();
  info.usri1_password = wp.data();
  info.usri1_priv = USER_PRIV_USER;
  info.usri1_flags = UF_SCRIPT;
  DWORD bad = 0;
  NET_API_STATUS rc = ::NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), &bad);
  if (rc != NERR_Success) return netFail(rc, errText);
  // USER_INFO_1 has no field for the full name, so a second call sets it once the account exists.
  // An empty name skips that call.
  if (!fullName.empty()) {
    USER_INFO_1011 full{wf.data()};
    rc = ::NetUserSetInfo(nullptr, wn.c_str(), 1011, reinterpret_cast<LPBYTE>(&full), &bad);
    if (rc != NERR_Success) return netFail(rc, errText);
  }
  errText.clear();
  return true;
}

bool setLocalUserPassword(const std::string& name, const std::string& password,
                          std::string& errText) {
  std::wstring wn = win32::toWide(name), wp = win32::toWide(password);
  // Level 1003 carries the password alone; the account's other settings stay as they are.
  USER_INFO_1003 info{wp.data()};
  DWORD bad = 0;
  NET_API_STATUS rc =
      ::NetUserSetInfo(nullptr, wn.c_str(), 1003, reinterpret_cast<LPBYTE>(&info), &bad);
  if (rc != NERR_Success) return netFail(rc, errText);
  errText.clear();
  return true;
}

bool setPasswordNeverExpires(const std::string& name, std::string& errText) {
  const std::wstring wn = win32::toWide(name);
  LPBYTE buf = nullptr;
  NET_API_STATUS rc = ::NetUserGetInfo(nullptr, wn.c_str(), 1, &buf);
  if (rc != NERR_Success) return netFail(rc, errText);
  // Level 1008 replaces the whole flag word, so the current flags are read first and the new bit
  // is added: 0x201 becomes 0x10201. Writing the bit alone would drop the others. The value is
  // copied out before the buffer is freed.
  USER_INFO_1008 flags{reinterpret_cast<USER_INFO_1*>(buf)->usri1_flags | UF_DONT_EXPIRE_PASSWD};
  ::NetApiBufferFree(buf);
  DWORD bad = 0;
  rc = ::NetUserSetInfo(nullptr, wn.c_str(), 1008, reinterpret_cast<LPBYTE>(&flags), &bad);
  if (rc != NERR_Success) return netFail(rc, errText);
  errText.clear();
  return true;
}

bool addLocalUserToGroup(const std::string& name, const std::string& group, std::string& errText) {
  std::wstring wn = win32::toWide(name), wg = win32::toWide(group);
  LOCALGROUP_MEMBERS_INFO_3 member{wn.data()};
  NET_API_STATUS rc =
      ::NetLocalGroupAddMembers(nullptr, wg.c_str(), 3, reinterpret_cast<LPBYTE>(&member), 1);
  // A user who is in the group already counts as success, so the call can be repeated.
  if (rc != NERR_Success && rc != ERROR_MEMBER_IN_ALIAS) return netFail(rc, errText);
  errText.clear();
  return true;
}

std::string adminGroupName() {
  // The built-in Administrators group (S-1-5-32-544) under its name in this system's language.
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  // Stays the answer when the SID cannot be built or its name cannot be looked up.
  std::string out = "Administrators";
  if (::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                 0, 0, 0, 0, &sid)) {
    wchar_t name[256], domain[256];
    DWORD nn = 256, dn = 256;
    SID_NAME_USE use;
    if (::LookupAccountSidW(nullptr, sid, name, &nn, domain, &dn, &use))
      out = win32::fromWide(name, nn);
    ::FreeSid(sid);
  }
  return out;
}

std::vector<std::string> listLocalUsers() {
  std::vector<std::string> out;
  // NetUserEnum keeps its place here between calls. It must start at 0 and be left alone while the
  // loop asks for further pages.
  DWORD resume = 0;
  NET_API_STATUS rc;
  do {
    LPBYTE buf = nullptr;
    DWORD read = 0, total = 0;
    rc = ::NetUserEnum(nullptr, 0, FILTER_NORMAL_ACCOUNT, &buf, MAX_PREFERRED_LENGTH, &read, &total,
                       &resume);
    // ERROR_MORE_DATA still delivers a page of names. A real error ends the loop, and the names
    // gathered so far are returned.
    if (rc != NERR_Success && rc != ERROR_MORE_DATA) break;
    auto* users = reinterpret_cast<USER_INFO_0*>(buf);
    for (DWORD i = 0; i < read; ++i)
      out.push_back(win32::fromWide(users[i].usri0_name, wcslen(users[i].usri0_name)));
    ::NetApiBufferFree(buf);
  } while (rc == ERROR_MORE_DATA);
  return out;
}

bool findLocalUser(const std::string& name) {
  const std::wstring wn = win32::toWide(name);
  LPBYTE buf = nullptr;
  const NET_API_STATUS rc = ::NetUserGetInfo(nullptr, wn.c_str(), 0, &buf);
  if (buf) ::NetApiBufferFree(buf);
  return rc == NERR_Success;
}

std::string systemPath() {
  // The first call only asks for the size in bytes; the second fetches the text. If either fails,
  // the PATH of this process is the answer. RRF_NOEXPAND keeps references such as %SystemRoot% as
  // written.
  DWORD size = 0;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kEnvKey, L"Path",
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, nullptr,
                     &size) != ERROR_SUCCESS)
    return getEnv("PATH").value_or("");
  // The size is in bytes: 20 bytes give 10 characters, plus one zeroed element so that wcslen
  // below finds an end.
  std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1);
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kEnvKey, L"Path",
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, buf.data(),
                     &size) != ERROR_SUCCESS)
    return getEnv("PATH").value_or("");
  return win32::fromWide(buf.data(), wcslen(buf.data()));
}

bool setSystemPath(const std::string& value, std::string& errText) {
  const std::wstring w = win32::toWide(value);
  HKEY key = nullptr;
  LSTATUS rc = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvKey, 0, KEY_SET_VALUE, &key);
  if (rc == ERROR_SUCCESS) {
    // The size counts bytes and includes the closing null: a path of 6 characters is stored as 14
    // bytes.
    rc = ::RegSetValueExW(key, L"Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                          static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }
  if (rc != ERROR_SUCCESS) {
    errText = systemMessage(static_cast<int>(rc));
    return false;
  }
  ::SetEnvironmentVariableW(L"PATH", w.c_str());
  // Running programs learn of the change only through this broadcast. A window that does not
  // answer is given up after 2000 ms, and the outcome is ignored because the registry already
  // holds the value.
  DWORD_PTR answer = 0;
  ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                        reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG, 2000, &answer);
  errText.clear();
  return true;
}

namespace {
std::optional<win32detail::ActingAccount>& acting() {
  static std::optional<win32detail::ActingAccount> a;
  return a;
}
}  // namespace

const win32detail::ActingAccount* win32detail::actingAccount() {
  return acting() ? &*acting() : nullptr;
}

bool actForUser(const std::string& name, std::string& errText) {
  if (!isAdmin()) {
    errText = "só o administrador instala para outro usuário";
    return false;
  }
  const std::wstring wn = win32::toWide(name);
  std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
  DWORD cbSid = static_cast<DWORD>(sid.size());
  wchar_t dominio[256];
  DWORD cbDominio = 256;
  SID_NAME_USE uso;
  if (!::LookupAccountNameW(nullptr, wn.c_str(), sid.data(), &cbSid, dominio, &cbDominio, &uso) ||
      uso != SidTypeUser) {
    errText = "não há usuário \"" + name + "\" neste computador";
    return false;
  }
  sid.resize(cbSid);
  LPWSTR texto = nullptr;
  if (!::ConvertSidToStringSidW(sid.data(), &texto)) {
    errText = systemMessage(static_cast<int>(::GetLastError()));
    return false;
  }
  const std::wstring chave =
      std::wstring(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\") + texto;
  ::LocalFree(texto);
  wchar_t perfil[MAX_PATH * 2] = {0};
  DWORD cb = sizeof perfil;
  const LSTATUS rc = ::RegGetValueW(HKEY_LOCAL_MACHINE, chave.c_str(), L"ProfileImagePath",
                                    RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr, perfil, &cb);
  if (rc != ERROR_SUCCESS) {
    errText = "o usuário \"" + name + "\" ainda não tem perfil neste computador (" +
              systemMessage(static_cast<int>(rc)) + ")";
    return false;
  }
  acting() =
      win32detail::ActingAccount{name, std::move(sid), win32::fromWide(perfil, wcslen(perfil))};
  return true;
}

std::optional<std::string> actingUser() {
  if (const auto* a = win32detail::actingAccount()) return a->name;
  return std::nullopt;
}

bool giveToActingUser(const std::string& path, Error* err) {
  const auto* a = win32detail::actingAccount();
  if (!a) return true;
  std::wstring wp = win32::widePath(path);
  PSID sid = const_cast<unsigned char*>(a->sid.data());
  EXPLICIT_ACCESSW ea{};
  ea.grfAccessPermissions = GENERIC_ALL;
  ea.grfAccessMode = GRANT_ACCESS;
  ea.grfInheritance = NO_INHERITANCE;
  ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  ea.Trustee.TrusteeType = TRUSTEE_IS_USER;
  ea.Trustee.ptstrName = static_cast<LPWSTR>(sid);
  PACL antiga = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD rc = ::GetNamedSecurityInfoW(wp.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                     nullptr, &antiga, nullptr, &sd);
  PACL nova = nullptr;
  if (rc == ERROR_SUCCESS) rc = ::SetEntriesInAclW(1, &ea, antiga, &nova);
  if (rc == ERROR_SUCCESS)
    rc = ::SetNamedSecurityInfoW(wp.data(), SE_FILE_OBJECT,
                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, sid,
                                 nullptr, nova, nullptr);
  if (nova) ::LocalFree(nova);
  if (sd) ::LocalFree(sd);
  if (rc == ERROR_SUCCESS) return true;
  if (err) *err = Error::fromCode(static_cast<int>(rc));
  return false;
}

}  // namespace platform
