// The Win32 backend under wine: Windows locking (a second exclusive open answers
// error 32, a delete-on-close file vanishes with its handle), placement and the
// per-user file against a held lock, the Everyone grant, the special folders, the
// hand-off to quillet-stub.exe with a quoted command line, and the version resource
// as our reader and the system's GetFileVersionInfo read it.
#include <aclapi.h>
#include <windows.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "app/tn.util.Executavel.h"
#include "installer/tn.ArqUsuario.h"
#include "platform/platform.h"
#include "platform/resource.h"
#include "support/test_support.h"
#include "util/lib.dll.h"
#include "util/qon.lib.Arquivo.h"

namespace {

// Adds nothing of its own to SandboxTest; it names the suite and gives these tests path(), which
// resolves names inside the sandbox. Tests that need no sandbox use plain TEST further down.
class WindowsBackend : public testsupport::SandboxTest {};

TEST_F(WindowsBackend, SecondExclusiveOpenIsBusyAndTheFileVanishesOnClose) {
  const std::string lock = path("common/alvo.exe.autoupdate.lock");
  {
    // The inner block decides when the first handle closes: the lock file goes when `first` is
    // destroyed, so the check that it vanished has to stay after the closing brace.
    platform::LockFile first;
    platform::Error err;
    ASSERT_TRUE(first.tryLock(lock, &err)) << err.message();
    EXPECT_TRUE(platform::fileExists(lock));
    platform::LockFile second;
    EXPECT_FALSE(second.tryLock(lock, &err));
    // 32 is ERROR_SHARING_VIOLATION. The raw code is checked beside isBusy() because callers show
    // the system's text for it, as the next test does with systemMessage(32).
    EXPECT_EQ(err.code(), 32);
    EXPECT_TRUE(err.isBusy());
    // Any other open without sharing is refused as well.
    EXPECT_FALSE(platform::canOpenForWrite(lock, &err));
    EXPECT_TRUE(err.isBusy());
  }
  EXPECT_FALSE(platform::pathExists(lock));
  platform::LockFile again;
  // A new object gets the lock at once, so neither the released lock nor the refused attempt of
  // `second` left a handle open on the file.
  EXPECT_TRUE(again.tryLock(lock));
}

TEST_F(WindowsBackend, PlacementAndPerUserFileMeetAHeldLock) {
  const std::string stub = testsupport::binPath("quillet-stub");
  const std::string target = path("common/quillet.exe");
  platform::LockFile held;
  // The lock's name has to be the target's full name plus this suffix: it is the name both install
  // functions below are expected to find taken.
  ASSERT_TRUE(held.tryLock(target + ".autoupdate.lock"));
  // Starts non-empty so that the empty text checked after the call can only have been written by
  // the call itself.
  std::string erro = "x";
  EXPECT_FALSE(tnUtil::instalaExecutavel(stub, target, erro, {}, 0));
  EXPECT_EQ(erro, "");  // another party is placing it
  EXPECT_FALSE(platform::pathExists(target));
  // The same held lock is reported differently here: instalaExecutavel fails with an empty text,
  // while this function fails with the system's message for error 32. A caller that tells the two
  // apart by the text depends on it.
  EXPECT_FALSE(tnUtil::instalaExecutavelPreparado(stub, target, erro, false, 0));
  EXPECT_EQ(erro, platform::systemMessage(32));
  held.release();
  EXPECT_TRUE(tnUtil::instalaExecutavel(stub, target, erro, {}, 0)) << erro;
  // Equal versions show that the stub's content really landed in the target, not just that the
  // call answered true.
  EXPECT_EQ(qlArq::getFileVersionNumerica(target), qlArq::getFileVersionNumerica(stub));

  platform::LockFile json;
  // The per-user file's folder has to exist before its lock can be opened inside it.
  ASSERT_TRUE(platform::createDirectories(platform::extractFilePath(tnArqUsuario::getArq())));
  ASSERT_TRUE(json.tryLock(tnArqUsuario::getArq() + ".lock"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(tnArqUsuario::tryWriteServidor({{7, "Loja", path("common/7-Loja/")}}, erro));
  EXPECT_EQ(erro, platform::systemMessage(32));
  // Only a lower bound: the write has to keep waiting for the lock for at least 1.5 s before it
  // gives up with error 32. A refusal at the first attempt would fail here even though the result
  // and the text were right.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  json.release();
  EXPECT_TRUE(tnArqUsuario::tryWriteServidor({{7, "Loja", path("common/7-Loja/")}}, erro)) << erro;
  // Both calls pass the same server, so a single entry shows that the refused write added nothing.
  EXPECT_EQ(tnArqUsuario::usuarioServidor().size(), 1u);
}

// Another process holds the file with an access and a share mode of its own: the in-use
// test opens it with no sharing, so any holder makes it busy; the stream copy opens the
// source sharing everything when asked to, else denying writes, so a holder that writes
// keeps the unshared copy out.
TEST_F(WindowsBackend, InUseAndTheCopysSharingMeetAnotherProcess) {
  const std::string f = path("dados.bin");
  testsupport::writeFile(f, std::string(4096, 'd'));
  EXPECT_FALSE(qlArq::isArqInUse(f));
  // Windows checks sharing both ways: the new open's access against the holder's share mode, and
  // the holder's access against the new open's share mode. Take "rw" with "r": the holder lets
  // others read, so a copy that shares everything opens it, but a copy that denies writes collides
  // with the holder's own write access. With "r" and "r" neither side objects and both copies
  // pass.
  struct Caso {
    const char* acesso;
    const char* partilha;
    bool copiaCompartilhada, copiaExclusiva;
  } casos[] = {
      {"rw", "none", false, false},
      {"rw", "r", true, false},
      {"rw", "all", true, false},  // a log writer: it lets everybody in, yet it writes
      {"r", "r", true, true},      // a reader that lets others read
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.acesso) + " " + c.partilha);
    // Markers of the previous round must go before the new holder starts: a leftover ".held" would
    // end the wait below before the file is really held, and ".release" is the signal to let go.
    platform::removeFile(f + ".release");
    platform::removeFile(f + ".held");
    testsupport::Child holder({testsupport::binPath("file-holder"), f, c.acesso, c.partilha});
    // Waits up to 500 times 20 ms, that is 10 s, for the holder to announce that it has the file
    // open; testing earlier would race with its start.
    for (int i = 0; i < 500 && !testsupport::exists(f + ".held"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(testsupport::exists(f + ".held"));
    EXPECT_TRUE(qlArq::isArqInUse(f));
    // True here means still in use when the wait ran out, since the holder keeps the file until
    // ".release" is written further down.
    EXPECT_TRUE(qlArq::waitIsArqInUse(f, 300));
    // The destination is removed before each copy, so neither result depends on what the copy
    // before it left there.
    platform::removeFile(path("copia.bin"));
    EXPECT_EQ(
        qlArq::copiaArquivoVariasFormas(f, path("copia.bin"), 1, {}, 4096, true) == qlArq::kCopiaOk,
        c.copiaCompartilhada);
    platform::removeFile(path("copia.bin"));
    EXPECT_EQ(qlArq::copiaArquivoVariasFormas(f, path("copia.bin"), 1, {}, 4096, false) ==
                  qlArq::kCopiaOk,
              c.copiaExclusiva);
    testsupport::writeFile(f + ".release", "");
    // The holder's exit is awaited before the file is expected to be free: Windows closes a
    // process's handles at the latest when it ends.
    EXPECT_EQ(holder.wait(10000), 0);
    EXPECT_FALSE(qlArq::isArqInUse(f));
  }
  // The copy's destination is not readable by others until the copy is done.
  platform::removeFile(path("copia.bin"));
  EXPECT_EQ(qlArq::copiaArquivoVariasFormas(
                f, path("copia.bin"), 1,
                [&](std::int64_t, std::int64_t) {
                  // The check sits in the progress callback because that runs while the copy still
                  // has its destination open. Once the call has returned, the same open would no
                  // longer meet a busy file.
                  platform::File outro;
                  platform::Error e;
                  EXPECT_FALSE(outro.open(path("copia.bin"), platform::File::Mode::Read, &e));
                  EXPECT_TRUE(e.isBusy()) << e.code();
                },
                1024, true),
            qlArq::kCopiaOk);
}

TEST_F(WindowsBackend, ReplaceAndMoveKeepTheTargetNeverMissing) {
  testsupport::writeFile(path("a.txt"), "velho");
  testsupport::writeFile(path("b.txt"), "novo");
  platform::Error err;
  // The refusal has to leave both files as they were: the replacement below still needs "novo" in
  // b.txt and "velho" in a.txt.
  EXPECT_FALSE(platform::moveNoReplace(path("b.txt"), path("a.txt"), &err));
  EXPECT_TRUE(err.isExists());
  // The arguments are the target, the replacement and the backup name: "novo" moves from b.txt
  // into a.txt, and the "velho" it displaced is kept as a.old.
  ASSERT_TRUE(platform::replaceFile(path("a.txt"), path("b.txt"), path("a.old"), &err))
      << err.message();
  EXPECT_EQ(testsupport::readFile(path("a.txt")), "novo");
  EXPECT_EQ(testsupport::readFile(path("a.old")), "velho");
  testsupport::writeFile(path("c.txt"), "terceiro");
  ASSERT_TRUE(platform::moveReplaceDurable(path("c.txt"), path("a.txt"), &err)) << err.message();
  EXPECT_EQ(testsupport::readFile(path("a.txt")), "terceiro");
  EXPECT_FALSE(platform::pathExists(path("c.txt")));
}

TEST_F(WindowsBackend, EveryoneGetsFullControl) {
  testsupport::writeFile(path("f.txt"), "x");
  platform::Error err;
  // Starts at a value other than None, so that None afterwards proves the call reported that no
  // step failed.
  platform::GrantStep step = platform::GrantStep::Apply;
  ASSERT_TRUE(platform::grantEveryoneFullControl(path("f.txt"), &err, &step)) << err.message();
  EXPECT_EQ(step, platform::GrantStep::None);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const std::string f = path("f.txt");
  // Widening char by char keeps the path only while it is ASCII; a multi-byte UTF-8 character
  // would turn into several wrong ones.
  const std::wstring w(f.begin(), f.end());
  // The returned dacl points into sd, so sd is freed only after the loop and dacl is not freed
  // separately. A null DACL skips the loop and leaves everyoneAll false.
  ASSERT_EQ(::GetNamedSecurityInfoW(w.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &dacl, nullptr, &sd),
            ERROR_SUCCESS);
  // Every specific right of a file and deletion (the system maps GENERIC_ALL to them).
  constexpr DWORD kEveryFileRight = 0x1FF | DELETE;
  bool everyoneAll = false;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (!::GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    // The mask needs every bit of 0x101FF, not just some. Full access, 0x1F01FF, masks to 0x101FF
    // and passes; the usual "modify" mask 0x1301BF gives 0x101BF, lacks bit 0x40 and fails. The
    // SID lies inside the entry from SidStart on, hence the address.
    if (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && ::EqualSid(&ace->SidStart, everyone) &&
        ((ace->Mask & GENERIC_ALL) || (ace->Mask & kEveryFileRight) == kEveryFileRight))
      everyoneAll = true;
    ::FreeSid(everyone);
  }
  ::LocalFree(sd);
  EXPECT_TRUE(everyoneAll);
  std::string erro;
  EXPECT_FALSE(lws::trySetPermissaoCompletaArq(path("falta.txt"), &erro));
}

TEST_F(WindowsBackend, FoldersHonourTheOverridesAndOtherwiseAskTheShell) {
  EXPECT_TRUE(
      platform::samePath(platform::folder(platform::Folder::CommonAppData), path("common")));
  // An empty value removes the variable from the environment, so from here on folder() has no
  // override and has to ask the shell.
  _putenv_s("TARNIS_COMMON_APPDATA", "");
  const std::string shell = platform::folder(platform::Folder::CommonAppData);
  EXPECT_FALSE(shell.empty());
  EXPECT_TRUE(platform::directoryExists(shell)) << shell;
  EXPECT_NE(shell.back(), '\\');
  EXPECT_TRUE(platform::samePath("C:\\Vorkel\\A.TXT", "c:\\vorkel\\a.txt"));
  // The comparison has to accept another letter case, another drive and a trailing separator, as
  // long as the folder sits directly at the root.
  EXPECT_TRUE(platform::isRootVorkelDir("D:\\VORKEL\\"));
  EXPECT_TRUE(platform::samePath("C:/Vorkel/a.txt", "c:\\vorkel\\A.TXT"));
  // With this override the sandbox folder "raiz" counts as a root, so the Vorkel below it is
  // accepted. Once the override is cleared, a Vorkel one level below a drive's root is refused
  // again.
  _putenv_s("TARNIS_ROOT_DIR", path("raiz").c_str());
  EXPECT_TRUE(platform::isRootVorkelDir(platform::absolutePath(path("raiz/Vorkel"))));
  _putenv_s("TARNIS_ROOT_DIR", "");
  EXPECT_FALSE(platform::isRootVorkelDir("D:\\x\\vorkel"));
}

TEST_F(WindowsBackend, HandOffReachesTheStubWithTheArgumentsIntact) {
  const std::string log = path("quillet.log");
  // Set before the launch because the started process takes its environment from this one, and
  // cleared right after so that later launches do not write to this log.
  _putenv_s("QUILLET_STUB_LOG", log.c_str());
  // Without C++ escapes the line reads -allSisDir "C:\dir com espaço\\" a\"b. By the Windows
  // quoting rules the doubled backslash before the quote becomes one and the quote closes the
  // argument, while \" is a literal quote. The stub therefore sees three arguments, the second
  // ending in a backslash and the third being a"b.
  const int r =
      platform::shellOpen("OPEN", testsupport::binPath("quillet-stub"),
                          "-allSisDir \"C:\\dir com espa\xc3\xa7o\\\\\" a\\\"b", "", false);
  _putenv_s("QUILLET_STUB_LOG", "");
  // The result follows ShellExecute: above 32 is success, lower values are error codes.
  EXPECT_GT(r, 32);
  // The launch does not wait for the stub, so its log is polled for up to 200 times 25 ms, that is
  // 5 s.
  for (int i = 0; i < 200 && testsupport::readFile(log).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(testsupport::readFile(log), "-allSisDir C:\\dir com espa\xc3\xa7o\\ a\"b\n");
  // 2 is "file not found"; 31, expected for the unknown verb below, is the shell's "no
  // association" code.
  EXPECT_EQ(platform::shellOpen("OPEN", path("falta.exe"), "", "", false), 2);
  EXPECT_EQ(platform::shellOpen("NAOVERBO", testsupport::binPath("quillet-stub"), "", "", false),
            31);
}

TEST_F(WindowsBackend, CarriedLibrariesAreWrittenFromTheExecutablesResources) {
  const std::string dir = path("exe");
  ASSERT_TRUE(platform::createDirectories(dir));
  ASSERT_TRUE(lDll::extraiDll(14, dir));
  ASSERT_TRUE(lDll::extraiDll(15, dir));
  ASSERT_TRUE(lDll::extraiDll(1, dir));
  EXPECT_FALSE(lDll::extraiDll(7, dir));  // no "dll7z18" resource
  // OpenSSL is linked in: neither its kinds nor the pair are carried, nothing is written.
  EXPECT_FALSE(lDll::extraiDll(16, dir));
  EXPECT_FALSE(lDll::extraiDll(17, dir));
  EXPECT_FALSE(lDll::extraiDllsOpenSSL(dir));
  EXPECT_FALSE(platform::resource("openssl_libcrypto_1_1_dll").has_value());
  EXPECT_FALSE(platform::resource("openssl_libssl_1_1_dll").has_value());
  // Comparing the exact set of names also proves that the refused kinds above left no partial file
  // behind.
  EXPECT_EQ(testsupport::namesIn(dir),
            (std::set<std::string>{"7z221_32.dll", "7z221_64.dll", "7za.dll"}));
  // The machine values are those of the PE header: 0x14c for 32-bit x86, 0x8664 for x64. They do
  // not depend on this program's word size, as all three libraries are carried by both builds. The
  // upper-case resource name in one row checks that the lookup ignores case.
  struct Caso {
    const char* resource;
    const char* file;
    std::uint16_t machine;
  } casos[] = {
      {"dll7z221_32", "7z221_32.dll", 0x14c},
      {"DLL7Z221_64", "7z221_64.dll", 0x8664},
      {"dll7z", "7za.dll", 0x14c},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.file);
    const auto res = platform::resource(c.resource);
    ASSERT_TRUE(res.has_value());
    const std::string onDisk = testsupport::readFile(dir + "/" + c.file);
    ASSERT_EQ(onDisk, std::string(*res));
    // Guards the header offsets read below; a shorter file would be indexed past its end.
    ASSERT_GT(onDisk.size(), 0x200u);
    ASSERT_EQ(onDisk.substr(0, 2), "MZ");
    // The offset of the PE header is stored at 0x3c, low byte first. Two bytes are enough for
    // offsets below 65536: F8 00 gives 0xF8, or 248.
    const auto pe = static_cast<std::uint32_t>(static_cast<unsigned char>(onDisk[0x3c])) |
                    static_cast<std::uint32_t>(static_cast<unsigned char>(onDisk[0x3d])) << 8;
    ASSERT_EQ(onDisk.substr(pe, 4), std::string("PE\0\0", 4));
    EXPECT_EQ(static_cast<unsigned char>(onDisk[pe + 4]) |
                  static_cast<unsigned char>(onDisk[pe + 5]) << 8,
              c.machine);
  }
  // The library of this program's word size is a working 7-Zip.
  std::string erro;
  // A process can load only libraries of its own word size, so the file is chosen by the size of a
  // pointer.
  void* h =
      platform::loadLibrary(dir + (sizeof(void*) == 8 ? "/7z221_64.dll" : "/7z221_32.dll"), &erro);
  ASSERT_NE(h, nullptr) << erro;
  EXPECT_NE(platform::librarySymbol(h, "CreateObject"), nullptr);
  EXPECT_NE(platform::librarySymbol(h, "GetNumberOfFormats"), nullptr);
  platform::freeLibrary(h);
}

TEST(WindowsMainThread, APostFromAWorkerWakesAWindowsMessageLoop) {
  ASSERT_TRUE(platform::MainThread::isMainThread());
  bool ran = false;
  // The 50 ms pause lets the main thread reach GetMessageW first, so that the post has to wake a
  // loop that is already blocked.
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    platform::MainThread::post([&] { ran = true; });
  });
  // A plain Windows loop blocks in GetMessageW until the post's null message arrives.
  MSG msg;
  // If the wake failed, the timer's WM_TIMER would end GetMessageW after 5 s; the check for
  // WM_NULL below then fails instead of the test hanging.
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 5000, nullptr);  // a bound, should the wake fail
  ASSERT_GT(::GetMessageW(&msg, nullptr, 0, 0), 0);
  ::KillTimer(nullptr, timer);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_NULL));
  worker.join();
  // The null message only wakes the loop; the posted function runs here, on the main thread, which
  // is why `ran` is read after this call and needs no lock.
  platform::MainThread::processMessages();
  EXPECT_TRUE(ran);
  // Messages of the thread are dispatched by processMessages as well.
  ASSERT_TRUE(::PostThreadMessageW(::GetCurrentThreadId(), WM_APP + 7, 0, 0));
  platform::MainThread::processMessages();
  // Peeks for that one message without removing it; finding none means processMessages took it off
  // the queue.
  EXPECT_FALSE(::PeekMessageW(&msg, nullptr, WM_APP + 7, WM_APP + 7, PM_NOREMOVE));
}

TEST(WindowsProcesses, TheSnapshotHoldsThisProgramWithItsPath) {
  bool found = false;
  for (const auto& p : platform::listProcesses())
    if (p.pid == platform::currentProcessId()) {
      // Without this flag a list that lacks this process would pass, since the checks inside the
      // loop would not run.
      found = true;
      EXPECT_TRUE(platform::samePath(p.path, platform::executablePath())) << p.path;
      EXPECT_EQ(p.name, platform::extractFileName(platform::executablePath()));
    }
  EXPECT_TRUE(found);
  platform::Error err;
  // Process 0 is the system's idle process and cannot be ended, so the call has to fail and fill
  // in the error.
  EXPECT_FALSE(platform::terminateProcess(0, &err));
  EXPECT_FALSE(err.ok());
}

TEST(WindowsVersion, OurReaderAgreesWithGetFileVersionInfo) {
  const std::string stub = testsupport::binPath("quillet-stub");
  const std::wstring w(stub.begin(), stub.end());
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(w.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::string data(size, '\0');
  ASSERT_TRUE(::GetFileVersionInfoW(w.c_str(), 0, size, data.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  // The "\" query gives the fixed part of the version resource. The pointer it returns lies inside
  // `data`, which has to outlive every use of `fixed`.
  ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  const std::uint64_t system =
      (static_cast<std::uint64_t>(fixed->dwFileVersionMS) << 32) | fixed->dwFileVersionLS;
  EXPECT_EQ(qlArq::getFileVersionNumerica(stub), system);
  EXPECT_EQ(system, (std::uint64_t{3} << 48));
}

}  // namespace
