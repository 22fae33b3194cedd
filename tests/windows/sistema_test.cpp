// System facts under wine, each against what the system itself shows: the word size of
// the system (WoW64), the signs of a virtual machine in the registry, the thread
// locale, the process search through WMI and a program started by "services.exe".
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/sysinfo.h"
#include "support/test_support.h"
#include "support/utf16.win32.h"
#include "util/qon.lib.Sistema.h"

namespace {

class WindowsSistema : public testsupport::SandboxTest {};

TEST_F(WindowsSistema, A32BitProgramOnA64BitSystemCountsTheSystem) {
  // A 64-bit system keeps its 32-bit system files in SysWOW64.
  wchar_t dir[MAX_PATH] = {0};
  ASSERT_GT(::GetSystemWindowsDirectoryW(dir, MAX_PATH), 0u);
  const bool sistema64 =
      ::GetFileAttributesW((std::wstring(dir) + L"\\SysWOW64").c_str()) != INVALID_FILE_ATTRIBUTES;
  EXPECT_EQ(qlSis::isWinX64(), sistema64);
  if (sizeof(void*) == 8) {
    EXPECT_TRUE(sistema64);
  }
  RecordProperty("sistema64", sistema64 ? "1" : "0");
}

// The signs the registry shows: a key of a guest's tools, or the BIOS maker. Each case
// is made in this prefix's registry and taken back.
TEST_F(WindowsSistema, VirtualMachineSignsInTheRegistry) {
  HKEY bios = nullptr;
  ASSERT_EQ(
      ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\BIOS", 0, nullptr,
                        REG_OPTION_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &bios, nullptr),
      ERROR_SUCCESS);
  wchar_t antes[256] = {0};
  DWORD tam = sizeof antes;
  const bool tinha = ::RegGetValueW(bios, nullptr, L"SystemManufacturer", RRF_RT_REG_SZ, nullptr,
                                    antes, &tam) == ERROR_SUCCESS;
  auto fabricante = [&](const std::wstring& v) {
    ::RegSetValueExW(bios, L"SystemManufacturer", 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(v.c_str()),
                     static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
  };
  fabricante(L"Fabricante Qualquer");
  EXPECT_FALSE(platform::isVirtualMachine());
  for (const wchar_t* f : {L"innotek GmbH", L"VMware, Inc.", L"Microsoft Corporation"}) {
    fabricante(f);
    EXPECT_TRUE(platform::isVirtualMachine()) << testsupport::utf8(f);
  }
  fabricante(L"Fabricante Qualquer");
  HKEY k = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VMware, Inc.\\VMware Tools", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(k);
  EXPECT_TRUE(platform::isVirtualMachine());
  EXPECT_TRUE(qlSis::isVM());
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VMware, Inc.\\VMware Tools");
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VMware, Inc.");
  EXPECT_FALSE(platform::isVirtualMachine());
  if (tinha)
    fabricante(antes);
  else
    ::RegDeleteValueW(bios, L"SystemManufacturer");
  ::RegCloseKey(bios);
}

TEST_F(WindowsSistema, MonitorsAsTheSystemCountsThem) {
  EXPECT_EQ(qlSis::isDualMonitor(), ::GetSystemMetrics(SM_CMONITORS) > 1);
  if (::GetSystemMetrics(SM_CMONITORS) < 2)
    GTEST_SKIP() << "wine shows one monitor (its display drivers give no second one): the "
                    "answer for two is not seen here";
}

TEST_F(WindowsSistema, PortugueseOfBrazilForTheThread) {
  ASSERT_TRUE(qlSis::setLanguagePTBR());
  EXPECT_EQ(::GetThreadLocale(), static_cast<LCID>(0x0416));
  wchar_t sep[8] = {0};
  ASSERT_GT(::GetLocaleInfoW(::GetThreadLocale(), LOCALE_SDECIMAL, sep, 8), 0);
  EXPECT_EQ(std::wstring(sep), L",");
}

// A program that another one holds open is found through WMI by id, by name and by
// folder and name; the id registered to be ignored is skipped.
TEST_F(WindowsSistema, ProcessSearchThroughWmi) {
  testsupport::writeFile(path("alvo.bin"), "x");
  const std::string holder = testsupport::binPath("file-holder");
  testsupport::Child c({holder, path("alvo.bin"), "r", "all"});
  for (int i = 0; i < 500 && !testsupport::exists(path("alvo.bin.held")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(testsupport::exists(path("alvo.bin.held")));
  const int pid = c.pid();
  std::string caminho;  // as the system names the running file
  for (const auto& p : platform::listProcesses())
    if (p.pid == pid) caminho = p.path;
  ASSERT_FALSE(caminho.empty());
  const std::string nome = platform::extractFileName(caminho);
  const std::string dir = platform::extractFilePath(caminho);
  struct Caso {
    std::string wql;
    bool acha;
  } casos[] = {
      {qlSis::wqlProcesso(pid, "", "", 0), true},
      {qlSis::wqlProcesso(0, nome, "", 0), true},
      {qlSis::wqlProcesso(0, nome, "", pid), false},
      {qlSis::wqlProcesso(0, "nenhum-programa.exe", "", 0), false},
  };
  for (const auto& q : casos) {
    SCOPED_TRACE(q.wql);
    std::vector<platform::ProcessInfo> r;
    platform::Error e;
    ASSERT_TRUE(platform::wmiProcesses(q.wql, r, &e)) << e.code() << " " << e.message();
    bool achou = false;
    for (const auto& p : r) achou = achou || p.pid == pid;
    EXPECT_EQ(achou, q.acha);
  }
  std::vector<platform::ProcessInfo> r;
  platform::Error e;
  const bool porPasta = platform::wmiProcesses(qlSis::wqlProcesso(0, nome, dir, 0), r, &e);
  testsupport::writeFile(path("alvo.bin.release"), "");
  EXPECT_EQ(c.wait(10000), 0);
  if (!porPasta)
    GTEST_SKIP() << "wine's WMI refuses the query by ExecutablePath (" << e.code() << " "
                 << e.message() << ")";
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.front().pid, pid);
}

// Run by the case below in a copy of this program named services.exe, which starts the
// program itself; the child is then a program the service manager started.
TEST(WindowsSistemaServico, DISABLED_Pai) {
  auto r = testsupport::run({testsupport::binPath("windows_sistema_test"),
                             "--gtest_also_run_disabled_tests",
                             "--gtest_filter=WindowsSistemaServico.DISABLED_Filho"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}
TEST(WindowsSistemaServico, DISABLED_Filho) { EXPECT_TRUE(qlSis::isService()); }

TEST_F(WindowsSistema, AProgramStartedByServicesExeIsAService) {
  EXPECT_FALSE(qlSis::isService());  // started by the test runner
  ASSERT_TRUE(platform::copyFile(testsupport::binPath("windows_sistema_test"), path("services.exe"),
                                 false));
  auto r = testsupport::run({path("services.exe"), "--gtest_also_run_disabled_tests",
                             "--gtest_filter=WindowsSistemaServico.DISABLED_Pai"},
                            {}, 60000);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out;
}

}  // namespace
