// Win32 backend: the policy key of the settings, groups by account name and group
// rights (Windows 7 or later: registry, LookupAccountNameW, CheckTokenMembership, ACLs).
#include "platform/central.h"

#include <aclapi.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/central_backend.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

constexpr wchar_t kPolicyKey[] = L"Software\\Policies\\Vorkel\\Tarnis";
constexpr DWORD kMaxValues = 256;
constexpr DWORD kMaxChars = 4096;

std::vector<unsigned char> groupSid(const std::string& name) {
  std::wstring w = win32::toWide(name);
  DWORD cbSid = 0, cchDomain = 0;
  SID_NAME_USE use;
  ::LookupAccountNameW(nullptr, w.c_str(), nullptr, &cbSid, nullptr, &cchDomain, &use);
  if (cbSid == 0 || cbSid > 1024 || cchDomain > 1024) return {};
  std::vector<unsigned char> sid(cbSid);
  std::wstring domain(cchDomain + 1, L'\0');
  if (!::LookupAccountNameW(nullptr, w.c_str(), sid.data(), &cbSid, domain.data(), &cchDomain,
                            &use))
    return {};
  if (use != SidTypeGroup && use != SidTypeAlias && use != SidTypeWellKnownGroup) return {};
  return sid;
}

}  // namespace

std::string centralbackend::defaultSettingsFile() { return ""; }

std::vector<std::pair<std::string, std::string>> policySettings() {
  std::vector<std::pair<std::string, std::string>> out;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return out;
  std::vector<wchar_t> name(kMaxChars + 1);
  std::vector<BYTE> data((kMaxChars + 1) * sizeof(wchar_t));
  for (DWORD i = 0; i < kMaxValues; ++i) {
    DWORD cchName = static_cast<DWORD>(name.size());
    DWORD cbData = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LONG rc =
        ::RegEnumValueW(key, i, name.data(), &cchName, nullptr, &type, data.data(), &cbData);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || cchName == 0) continue;  // too long, or the default value
    std::string value;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      std::size_t n = cbData / sizeof(wchar_t);
      const wchar_t* p = reinterpret_cast<const wchar_t*>(data.data());
      while (n > 0 && p[n - 1] == L'\0') --n;
      value = win32::fromWide(p, n);
    } else if (type == REG_DWORD && cbData == sizeof(DWORD)) {
      DWORD d = 0;
      memcpy(&d, data.data(), sizeof d);
      value = std::to_string(d);
    } else {
      continue;
    }
    out.emplace_back(win32::fromWide(name.data(), cchName), value);
  }
  ::RegCloseKey(key);
  return out;
}

std::optional<GroupInfo> centralbackend::lookupGroup(const std::string& nameOrId) {
  if (groupSid(nameOrId).empty()) return std::nullopt;
  return GroupInfo{nameOrId, 0};
}

bool currentUserInGroup(const GroupInfo& group) {
  std::vector<unsigned char> sid = groupSid(group.name);
  BOOL member = FALSE;
  return !sid.empty() && ::CheckTokenMembership(nullptr, sid.data(), &member) && member;
}

bool grantGroupFullControl(const std::string& path, const GroupInfo& group, Error* err) {
  std::vector<unsigned char> sid = groupSid(group.name);
  if (sid.empty()) {
    if (err) *err = Error(ERROR_NONE_MAPPED);
    return false;
  }
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr, system = nullptr, users = nullptr;
  ::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                             0, 0, 0, &admins);
  ::AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system);
  ::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0,
                             0, 0, 0, &users);
  EXPLICIT_ACCESSW ea[4]{};
  PSID sids[4] = {sid.data(), admins, system, users};
  for (int i = 0; i < 4; ++i) {
    ea[i].grfAccessPermissions = i < 3 ? GENERIC_ALL : (GENERIC_READ | GENERIC_EXECUTE);
    ea[i].grfAccessMode = SET_ACCESS;
    ea[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    ea[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    ea[i].Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    ea[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i]);
  }
  DWORD rc = ERROR_INVALID_SID;
  PACL acl = nullptr;
  if (admins && system && users) rc = ::SetEntriesInAclW(4, ea, nullptr, &acl);
  if (rc == ERROR_SUCCESS) {
    std::wstring w = win32::widePath(path);
    // PROTECTED: the folder's own list replaces the everyone-rights it may inherit.
    rc = ::SetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, acl, nullptr);
    ::LocalFree(acl);
  }
  for (PSID s : {admins, system, users})
    if (s) ::FreeSid(s);
  if (err) *err = rc == ERROR_SUCCESS ? Error() : Error(static_cast<int>(rc));
  return rc == ERROR_SUCCESS;
}

void allowGroupWriteOnNewFiles() {}

}  // namespace platform
