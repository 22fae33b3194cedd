#pragma once
// Facts about the machine beyond platform.h: the system's word size, the signs of a
// virtual machine, the monitors, the calling thread's locale, and the system's
// management query of processes. Each call asks the system again (the callers cache).
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

// True when the system runs 64-bit programs: a 64-bit program, or a 32-bit one that the
// system runs under WoW64 (IsWow64Process). POSIX: the kernel's machine (uname) is a
// 64-bit one.
bool is64BitSystem();

// True when the system shows a virtual machine. Windows: one of these registry keys
// of the local machine exists:
//   "SOFTWARE\Microsoft\Hyper-V"
//   "SOFTWARE\VMware, Inc.\VMware Tools"
//   "SOFTWARE\Oracle\VirtualBox Guest Additions"
// or "SystemManufacturer" under "HARDWARE\DESCRIPTION\System\BIOS" contains
// "microsoft", "vmware" or "innotek" (any case). POSIX: the firmware's system vendor
// (/sys/class/dmi/id/sys_vendor)
// contains one of those three.
bool isVirtualMachine();

// The number of monitors of the desktop (Windows: SM_CMONITORS). POSIX: 1 (the platform
// layer knows no display).
int monitorCount();

// The calling thread's locale becomes Portuguese (Brazil): Windows: SetThreadLocale of
// pt-BR (0x0416); POSIX: the thread's own locale (uselocale) "pt_BR.UTF-8". False when
// the system refuses (POSIX: the locale is not installed).
bool setThreadLocalePtBr();

// Runs a WQL query over Win32_Process in "root\CIMV2" of the local machine (Windows
// Management Instrumentation; a forward-only query) and gives ProcessId, Name and
// ExecutablePath of each result, in the order WMI gives them. False with the error when
// WMI cannot be reached or refuses the query. POSIX has no WMI: false (not supported).
// Blocks while the service answers.
bool wmiProcesses(const std::string& wql, std::vector<ProcessInfo>& out, Error* err = nullptr);

}  // namespace platform
