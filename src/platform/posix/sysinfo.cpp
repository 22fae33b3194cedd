// POSIX backend: Linux; the firmware's identity from sysfs, the thread locale by uselocale.
#include "platform/sysinfo.h"

#include <locale.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace platform {

bool is64BitSystem() {
  if (sizeof(void*) == 8) return true;
  struct utsname u {};
  if (::uname(&u) != 0) return false;
  const std::string m = u.machine;
  return m == "x86_64" || m == "aarch64" || m == "ppc64le" || m == "s390x" || m == "riscv64";
}

bool isVirtualMachine() {
  std::string vendor;
  if (!readFile("/sys/class/dmi/id/sys_vendor", vendor)) return false;
  for (char& c : vendor)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const char* s : {"microsoft", "vmware", "innotek"})
    if (vendor.find(s) != std::string::npos) return true;
  return false;
}

int monitorCount() { return 1; }

bool setThreadLocalePtBr() {
  locale_t l = ::newlocale(LC_ALL_MASK, "pt_BR.UTF-8", static_cast<locale_t>(0));
  if (l == static_cast<locale_t>(0)) return false;
  // The thread keeps it; one set by an earlier call here is freed.
  thread_local locale_t nosso = static_cast<locale_t>(0);
  ::uselocale(l);
  if (nosso != static_cast<locale_t>(0)) ::freelocale(nosso);
  nosso = l;
  return true;
}

bool wmiProcesses(const std::string&, std::vector<ProcessInfo>& out, Error* err) {
  out.clear();
  if (err) *err = Error(ENOSYS);
  return false;
}

}  // namespace platform
