// TqIni: the complete save of a workstation without "erp.ini" (golden file), the
// repair rules, what a save must never change, read-only objects, flush retries and
// the deployment settings behind the cloud defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "config/erp.ini.h"
#include "config/qon.lib.Dir.h"
#include "support/test_support.h"
#include "util/deploy.settings.h"
#include "util/lib.ip.nativo.h"
#include "util/qon.lib.Sistema.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// The saved bytes of one section ("" when absent).
std::string sectionText(const std::string& file, const std::string& name) {
  // The line end belongs to the search text, so a section is found only in a file with CRLF line
  // ends.
  std::string head = "[" + name + "]\r\n";
  size_t b = file.find(head);
  if (b == std::string::npos) return "";
  // A section ends at its blank line. The 4 keeps both CRLF pairs in the result: a header at 10
  // and a blank line found at 40 give 34 bytes. Without a blank line the rest of the file is
  // returned.
  size_t e = file.find("\r\n\r\n", b);
  return file.substr(b, e == std::string::npos ? std::string::npos : e + 4 - b);
}

// Gives each test its own sandbox and resets the state that outlives a TqIni object: the settings
// variable, the program parameters, the cached system answers and the retry wait. A test that
// changes more process-wide state must put it back as well.
class TqIniTest : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    settings_ = path("tarnis.settings");
    setenv("TARNIS_SETTINGS_FILE", settings_.c_str(), 1);
    // The reload has to follow the change of the variable, or the settings loaded earlier stay in
    // force. A test that writes the settings file later must reload again.
    deploy::reload();
    qlSis::setParametros({});
    qlSis::resetCache();
    lIPn::resetCache();
    waits_.clear();
    // Takes the place of the real wait, so a 5000 ms retry costs no time and can be counted.
    // onWait_ runs between the failed write and the retry, where a test can repair the folder.
    TqIni::setEsperaRetentativa([this](int ms) {
      waits_.push_back(ms);
      if (onWait_) onWait_();
    });
    platform::createDirectories(path("ws"));
  }
  void TearDown() override {
    // The hook captures this fixture, so it must be gone before the fixture is destroyed.
    TqIni::setEsperaRetentativa(nullptr);
    // Unset first, then reload, so the next test does not inherit this sandbox's settings.
    unsetenv("TARNIS_SETTINGS_FILE");
    deploy::reload();
    SandboxTest::TearDown();
  }
  // An erp.ini in the sandbox with the given (Windows-1252-safe ASCII) text.
  std::string seed(const std::string& text) {
    std::string p = path("ws/erp.ini");
    writeFile(p, text);
    return p;
  }
  // Opens as the installer does and returns the bytes salvaComo writes.
  std::string saveAs(const std::string& iniPath, TqIni** out = nullptr) {
    // This is the instance TqIni::global() returns, so callers use the pointer but do not delete
    // it.
    TqIni* ini = TqIni::abreIniInstalador(iniPath);
    if (out) *out = ini;
    std::string target = path("out.ini");
    EXPECT_TRUE(ini->salvaComo(target));
    return readFile(target);
  }

  std::string settings_;
  std::vector<int> waits_;
  std::function<void()> onWait_;
};

TEST_F(TqIniTest, WorkstationWithoutIniSavesEverySectionWithItsDefaults) {
  const std::string golden = testsupport::sourcePath("tests/config/golden/erp_defaults.ini");
  std::string opened = path("ws/erp.ini");
  std::string saved = saveAs(opened);
  // With this variable set, the golden file is replaced just before the comparison, so such a run
  // accepts whatever was saved. Look at the difference in the golden file before keeping it.
  if (std::getenv("TARNIS_UPDATE_GOLDEN")) writeFile(golden, saved);
  EXPECT_EQ(saved, readFile(golden));
  // The forced save rewrote the opened file too, with the same content.
  EXPECT_EQ(readFile(opened), saved);
  EXPECT_EQ(TqIni::global()->fileName(), opened);
}

TEST_F(TqIniTest, MissingCommunicationPortComesFromTheUpdatersActiveBlock) {
  struct Case {
    const char* name;
    const char* text;
    int mc;
  } cases[] = {
      {"internet",
       "[quillet]\nInternet=1\n[quillet.internet]\nmc=3600\n[quillet.interno]\nmc=3601\n", 3600},
      {"interno",
       "[quillet]\npar.updt=1\n[quillet.internet]\nmc=3600\n[quillet.interno]\nmc=3601\n", 3601},
      {"nupdt", "[quillet]\npar.updt=0\n[quillet.interno]\nmc=3601\n[quillet.nupdt]\nmc=3602\n",
       3602},
      {"none above 0",
       "[quillet]\nInternet=1\n[quillet.internet]\nmc=0\n[quillet.interno]\nmc=3601\n", 3500},
      {"zero port", "[sc.comunicacao]\nmc=0\n[quillet.interno]\nmc=3601\n", 3601},
      {"port kept", "[sc.comunicacao]\nmc=3700\n[quillet.interno]\nmc=3601\n", 3700},
  };
  // The flags in [quillet] choose one block: Internet=1 takes quillet.internet, par.updt=0 takes
  // quillet.nupdt, and otherwise quillet.interno is used. Only that block is asked: with
  // Internet=1 and its mc=0 the result is the default 3500, although quillet.interno holds 3601. A
  // port above 0 in [sc.comunicacao], such as 3700, wins over the blocks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TqIni* ini = nullptr;
    std::string saved = saveAs(seed(c.text), &ini);
    EXPECT_EQ(ini->sc().c.mc, c.mc);
    // The line ends on both sides force a whole-line match, so mc=360 could not pass for mc=3600.
    EXPECT_NE(sectionText(saved, "sc.comunicacao").find("\r\nmc=" + std::to_string(c.mc) + "\r\n"),
              std::string::npos);
  }
}

TEST_F(TqIniTest, LegacyDatabaseSectionIsTakenOverAndDropped) {
  const std::string text =
      "[db]\nporta=1\n"
      "[sc.db]\nip=10.1.1.1\nlocal=c:\\dados\\base.fdb\nporta=3050\nnrMaxConexaoOciosa=0\n"
      "[kelm]\nx=1\n[ge]\ny=2\n[fcx.db]\nz=3\n[outra]\nw=4\n";
  // Writable: the takeover already cleans the file on disk while reading.
  std::string p = seed(text);
  // The second argument reads the areas in the constructor and the third, false, makes the object
  // writable. No save is called before the disk is checked below.
  TqIni ini(p, true, false);
  // The old section wins over [db]: porta becomes 3050, not 1. Its ip fills both ip and host,
  // local becomes db, and the 0 idle connections are replaced by 30.
  EXPECT_EQ(ini.db().ip, "10.1.1.1");
  EXPECT_EQ(ini.db().host, "10.1.1.1");
  EXPECT_EQ(ini.db().db, "c:\\dados\\base.fdb");
  EXPECT_EQ(ini.db().porta, 3050);
  EXPECT_EQ(ini.db().nrMaxConexaoOciosa, 30);
  EXPECT_EQ(ini.db().tps, tqldbsWindows);
  std::string onDisk = readFile(p);
  for (const char* legacy : {"[sc.db]", "[kelm]", "[ge]", "[fcx.db]"})
    EXPECT_EQ(onDisk.find(legacy), std::string::npos);
  // A section the program does not know stays, unlike the legacy ones, and its LF line ends come
  // out as CRLF.
  EXPECT_NE(onDisk.find("[outra]\r\nw=4"), std::string::npos);

  std::string saved = saveAs(seed(text));
  EXPECT_EQ(saved.find("[sc.db]"), std::string::npos);
  EXPECT_NE(sectionText(saved, "db").find("\r\ndb=c:\\dados\\base.fdb\r\n"), std::string::npos);
  EXPECT_NE(sectionText(saved, "db").find("\r\nporta=3050\r\n"), std::string::npos);
}

TEST_F(TqIniTest, DatabaseAddressRepairs) {
  struct Case {
    const char* text;
    const char* ip;
    const char* host;
    int porta;
  } cases[] = {
      {"[db]\nhost=srv\nporta=0\n", "srv", "srv", 3025},
      {"[db]\nip=10.0.0.2\nporta=abc\n", "10.0.0.2", "10.0.0.2", 3025},
      {"[db]\nporta=-5\n", "127.0.0.1", "localhost", 3025},
  };
  for (const auto& c : cases) {
    TqIni ini(seed(c.text), true, true);
    EXPECT_EQ(ini.db().ip, c.ip) << c.text;
    EXPECT_EQ(ini.db().host, c.host) << c.text;
    EXPECT_EQ(ini.db().porta, c.porta) << c.text;
  }
}

TEST_F(TqIniTest, UpdaterUdpRangeIsClamped) {
  struct Case {
    const char* text;
    int ini, fim, timeOut;
  } cases[] = {
      {"[scp.udp]\nini=52000\nfim=52200\n", 52000, 52050, 5000},
      {"[scp.udp]\nini=52000\nfim=51000\n", 52000, 52050, 5000},
      {"[scp.udp]\nini=52000\nfim=52010\ntimeOut=700\n", 52000, 52010, 700},
      {"[scp.udp]\nudp.ini=53000\nudp.fim=53020\nudp.timeOut=900\n", 53000, 53020, 900},
      {"[scp.udp]\nini=2147483647\nfim=1\n", 2147483647, 2147483647, 5000},
      {"", 52000, 52050, 5000},
  };
  // An end below the start or too far past it becomes the start plus 50: 52000 with 51000 or 52200
  // gives 52050, while 52010 is kept. At 2147483647 the sum would overflow an int, so the end
  // stops at that value. The key names with the udp. prefix are read too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TqIni* ini = nullptr;
    std::string saved = sectionText(saveAs(seed(c.text), &ini), "scp.udp");
    EXPECT_EQ(ini->scp().udp.ini, c.ini);
    EXPECT_EQ(ini->scp().udp.fim, c.fim);
    EXPECT_EQ(ini->scp().udp.timeOut, c.timeOut);
    // The repaired end must reach the file as well, not just the object.
    EXPECT_NE(saved.find("\r\nfim=" + std::to_string(c.fim) + "\r\n"), std::string::npos);
  }
}

TEST_F(TqIniTest, SatPrinterSectionIsAlwaysSavedWithTheFixedValues) {
  TqIni* ini = nullptr;
  std::string saved = sectionText(
      saveAs(seed("[scSAT.ecf]\nporta=COM3\nmodelo=outro\nserial.baud=19200\nfonteExpandida=3,5\n"),
             &ini),
      "scSAT.ecf");
  // The object keeps the COM3 it read while the save writes COM1, so memory and file differ after
  // this save. The number uses a decimal comma in the file: 3,5 is read as 3.5.
  EXPECT_EQ(ini->scSAT().ecf.porta, "COM3");
  EXPECT_EQ(ini->scSAT().ecf.fonteExpandida, 3.5);
  for (const char* line :
       {"porta=COM1", "modelo=ppEscBematech", "serial.baud=9600", "colunas.fonteNormal=48",
        "serial.handShake=hsNenhum", "fonteExpandida=3,5"})
    EXPECT_NE(saved.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line;
}

TEST_F(TqIniTest, PrinterServerSectionIsNeverWritten) {
  const std::string section = "[servImp]\r\nip=10.0.0.5\r\nserv_porta=  9000 \r\n\r\n";
  TqIni* ini = nullptr;
  TqIni::abreIniInstalador(seed("[a]\r\nk=1\r\n\r\n" + section));
  ini = TqIni::global();
  EXPECT_EQ(ini->servImp().ip, "10.0.0.5");
  EXPECT_EQ(ini->servImp().api, 3);
  // The change in memory must not reach the file. The section is compared byte for byte, including
  // the spaces around 9000.
  ini->servImp().ip = "1.2.3.4";
  ASSERT_TRUE(ini->salvaComo(path("out.ini")));
  EXPECT_EQ(sectionText(readFile(path("out.ini")), "servImp"), section);

  // Without a file the object still has its defaults, but the save does not create the section.
  std::string empty = saveAs(path("ws/none.ini"), &ini);
  EXPECT_EQ(ini->servImp().ip, "127.0.0.1");
  EXPECT_EQ(empty.find("[servImp]"), std::string::npos);
}

TEST_F(TqIniTest, UnknownContentAndUnparsableLinesSurviveASave) {
  const std::string text =
      "[db]\r\nip=10.0.0.9\r\nextra.key = kept as is \r\nline without equals\r\n[broken "
      "header\r\n\r\n"
      "[custom.section]\r\n; a comment\r\nk=v\r\n\r\n"
      "[kelm.comunicacao]\r\ntcp=3560\r\nweb=1\r\n\r\n";
  std::string saved = saveAs(seed(text));
  for (const char* line :
       {"\r\nextra.key = kept as is \r\n", "\r\nline without equals\r\n", "\r\n[broken header\r\n",
        "[custom.section]\r\n; a comment\r\nk=v\r\n\r\n"})
    EXPECT_NE(saved.find(line), std::string::npos) << line;
  // Keys of a section the program writes itself are not all kept: web goes away and tcpC is added.
  EXPECT_EQ(sectionText(saved, "kelm.comunicacao"),
            "[kelm.comunicacao]\r\ntcp=3560\r\ntcpC=3561\r\n\r\n");
  // The unparsable lines stay in their section, before the keys a save adds.
  EXPECT_LT(saved.find("[broken header"), saved.find("\r\nminutoDesconectaConexaoOciosa="));
}

TEST_F(TqIniTest, ReadSaveReadIsStable) {
  const std::string inputs[] = {
      "",
      "[db]\nip=1\n[sc.db]\nip=2\nlocal=x\n",
      "[scp.udp]\nini=9\nfim=9999\n[quillet]\nInternet=1\n[quillet.internet]\nmc=77\n",
      std::string("\x00\x01\x02[db\x00]\nporta=\xFF\xFE\n=\n[=]\n", 22),
      "\xEF\xBB\xBF[gresh]\nauto.data=31/02/"
      "2020\nnome=Jo\xC3\xA3o\n[scp.sis]\ndtaUltimaConexaoGresh=01/02/2024 10:11:12\n",
      "\xFF\xFE[\0d\0b\0]\0\n\0",
      "[db.espelho]\nunidadeEspelhoRede=x\nwsIP=espelho\nwsPorta=3575\n",
  };
  for (const auto& in : inputs) {
    // PrintToString escapes the control bytes, which keeps the trace readable for the binary
    // inputs.
    SCOPED_TRACE(testing::PrintToString(in));
    // The first save may repair values, the second must find nothing left to change. For example
    // ini=9 with fim=9999 is saved as 9 and 59, and 59 is within the range when it is read again.
    std::string once = saveAs(seed(in));
    writeFile(path("ws/erp.ini"), once);
    std::string twice = saveAs(path("ws/erp.ini"));
    EXPECT_EQ(twice, once);
  }
}

TEST_F(TqIniTest, EncodingOfTheOpenedFileIsUsedForEverySave) {
  // The false asks for little-endian text, which has to agree with the FF FE mark in front of it.
  std::string utf16 = "\xFF\xFE" + ini::utf8ToUtf16("[gresh]\r\nnome=Ação\r\n", false);
  std::string saved = saveAs(seed(utf16));
  ASSERT_EQ(saved.substr(0, 2), "\xFF\xFE");
  // The two bytes of the mark are skipped before decoding, since they are not part of the text.
  EXPECT_NE(ini::utf16ToUtf8(saved.substr(2), false).find("\r\nnome=Ação\r\n"), std::string::npos);
  EXPECT_EQ(readFile(path("ws/erp.ini")).substr(0, 2), "\xFF\xFE");

  // E7 and E3 here do not form valid UTF-8 and there is no mark, so the file is taken as
  // Windows-1252. The object holds UTF-8, and the save converts back to the same single bytes.
  saved = saveAs(seed("[gresh]\r\nnome=A\xE7\xE3o\r\n"));  // Windows-1252
  EXPECT_NE(saved.find("\r\nnome=A\xE7\xE3o\r\n"), std::string::npos);
  EXPECT_EQ(TqIni::global()->gresh().g.nome, "Ação");
}

TEST_F(TqIniTest, ReadOnlyObjectKeepsTheDiskUntilAForcedSave) {
  const std::string text = "[tnc]\r\nid=5\r\n\r\n";
  std::string p = seed(text);
  // The third argument makes the object read-only: writes change its content in memory but leave
  // the disk alone.
  TqIni ini(p, true, true);
  ini.tnc().id = 6;
  ini.writeTNC();
  // On a read-only object salva returns true although nothing was written, so the result alone
  // does not prove that the file changed.
  EXPECT_TRUE(ini.salva());
  ini.writeAll(false);
  EXPECT_EQ(readFile(p), text);
  // salvaComo writes the opened file in addition to the copy, even here, and brings the pending
  // id=6 to the disk. The object is read-only again afterwards.
  ASSERT_TRUE(ini.salvaComo(path("copy.ini")));
  EXPECT_TRUE(ini.somenteLeitura());
  EXPECT_NE(readFile(p).find("\r\nid=6\r\n"), std::string::npos);
  EXPECT_EQ(readFile(p), readFile(path("copy.ini")));
}

TEST_F(TqIniTest, BadFilesReadAsDefaults) {
  // Neither the file nor its folder: the executable's folder + the file name.
  TqIni lost(path("missing/folder/erp.ini"), true, true);
  EXPECT_EQ(lost.fileName(), qlDir::getDiretorioDoExe() + "erp.ini");
  // A folder where the file should be cannot be read.
  platform::createDirectories(path("ws/dir.ini"));
  // The path exists, so it is kept as the file name; the fallback to the executable's folder
  // applies when the path cannot be found.
  TqIni folder(path("ws/dir.ini"), true, true);
  EXPECT_EQ(folder.fileName(), path("ws/dir.ini"));
  EXPECT_EQ(folder.db().porta, 3025);
  EXPECT_FALSE(folder.salvaComo(path("ws/dir.ini")));  // cannot replace a folder
  // Values that do not parse give the key's default.
  TqIni bad(
      seed("[quillet]\npar.updt=yes\nInternet=2\n[gresh]\nauto.data=31/02/2020\nservidor=12x\n"
           "[mobile.par]\nportaWeb=99999999999\n"),
      true, true);
  EXPECT_TRUE(bad.quillet().g.updt);
  EXPECT_TRUE(bad.quillet().g.internet);
  // A value is refused as a whole: 31/02/2020 is no calendar date, 12x is not read as 12, and
  // 99999999999 does not fit an int.
  EXPECT_EQ(bad.gresh().g.autoData, 0);
  EXPECT_EQ(bad.gresh().g.servidor, 0);
  EXPECT_EQ(bad.mobile().par.portaWeb, 3574);
}

TEST_F(TqIniTest, FailedFlushIsRetriedOnceAfterFiveSeconds) {
  std::string p = seed("[tnc]\r\nid=1\r\n\r\n");
  TqIni ini(p, true, false);
  // Without its folder the file cannot be written, which makes the flush fail on demand.
  platform::removeTree(path("ws"));
  // The folder returns during the wait, so the first write fails and the single retry succeeds.
  onWait_ = [&] { platform::createDirectories(path("ws")); };
  ini.writeTNC();
  EXPECT_EQ(waits_, std::vector<int>{5000});
  EXPECT_NE(readFile(p).find("[tnc]"), std::string::npos);

  // A second failure is ignored; within one full save the wait is not repeated per area.
  platform::removeTree(path("ws"));
  onWait_ = nullptr;
  waits_.clear();
  EXPECT_FALSE(ini.updateFile());
  EXPECT_EQ(waits_.size(), 1u);
  waits_.clear();
  // All areas share one flush at the end, so the failure costs one wait instead of one per area.
  ini.writeAll(false);
  EXPECT_EQ(waits_.size(), 1u);
  waits_.clear();
  // This save has two targets, the opened file and the copy, and both lie in the missing folder.
  // Still just one wait is allowed.
  EXPECT_FALSE(ini.salvaComo(path("ws/copy.ini")));
  EXPECT_EQ(waits_.size(), 1u);
  // None of the failed attempts may create the missing folder or leave a file behind.
  EXPECT_FALSE(platform::pathExists(p));
}

TEST_F(TqIniTest, CloudDefaultsComeFromTheDeploymentSettings) {
  // Random keys for each run make a chance match in the saved text practically impossible.
  const std::string ws = testsupport::randomHex(32), saw = testsupport::randomHex(32),
                    http = testsupport::randomHex(32), custom = testsupport::randomHex(32);
  writeFile(settings_,
            "cloud.host = cloud.example.test\n"
            "cloud.host.retired = old1.example.test, old2.example.test\n"
            "cloud.host.retired.dns = dyn.example.test\n"
            "wsKeyJWT=" +
                ws + "\nsawKeyJWT=" + saw + "\nhttpKeyJWT=" + http + "\n");
  // SetUp loaded the settings before this file existed, so they must be loaded again before the
  // ini is opened.
  deploy::reload();
  TqIni* ini = nullptr;
  std::string saved =
      saveAs(seed("[gresh.comunicacao]\nip=OLD2.example.test\nhost=DYN.Example.TEST\n"
                  "wsKeyJWT=" +
                  ws + "\nsawKeyJWT=" + custom +
                  "\n[scR.comunicacao]\nhttpKeyJWT= \n"
                  "[vovoruva.sis]\nip=old1.example.test\n"),
             &ini);
  const auto& c = ini->gresh().c;
  // Retired names are compared without regard to case: OLD2.example.test and DYN.Example.TEST both
  // give way to the current host. wsHost was not in the file and gets the same default.
  EXPECT_EQ(c.ip, "cloud.example.test");
  EXPECT_EQ(c.host, "cloud.example.test");
  EXPECT_EQ(c.wsHost, "cloud.example.test");
  EXPECT_EQ(c.wsKeyJWT, ws);
  EXPECT_EQ(c.sawKeyJWT, custom);
  // A key holding just a space counts as empty, so the built-in one is used.
  EXPECT_EQ(ini->scR().c.httpKeyJWT, http);
  EXPECT_EQ(ini->vovoruvaSis().ip, "cloud.example.test");
  EXPECT_EQ(ini->dbEspelho().wsIP, "cloud.example.test");
  // Built-in keys are never copied into a file; a key of the file's own stays.
  EXPECT_EQ(saved.find(ws), std::string::npos);
  EXPECT_EQ(saved.find(http), std::string::npos);
  EXPECT_NE(saved.find("\r\nsawKeyJWT=" + custom + "\r\n"), std::string::npos);
  // Even the name of the key is gone, so the blank entry of the seed was removed rather than saved
  // empty.
  EXPECT_EQ(saved.find("httpKeyJWT"), std::string::npos);
  // Outside the maker's network the service ports stay 0.
  EXPECT_EQ(c.wsPorta, 0);
  EXPECT_EQ(c.sawPorta, 0);
}

TEST_F(TqIniTest, InternalModesChangeSomeDefaults) {
  // The parameter must be set before the object is built, because the defaults are chosen while it
  // reads.
  qlSis::setParametros({"-d"});
  TqIni ini(seed(""), true, true);
  EXPECT_EQ(ini.gresh().c.wsPorta, 23434);
  EXPECT_EQ(ini.gresh().c.sawPorta, 23435);
  EXPECT_FALSE(ini.scp().sis.scEcommerce);
  EXPECT_FALSE(ini.scp().sis.scMonitor);
  EXPECT_TRUE(ini.scp().sis.scu);
  // The parameters belong to the process, so tests outside this fixture would see them too.
  qlSis::setParametros({});
}

TEST_F(TqIniTest, WriteAllReportsItsSteps) {
  TqIni ini(seed(""), true, true);
  std::vector<std::string> steps;
  ini.writeAll(false, [&](const std::string& s) { steps.push_back(s); });
  // The positions are fixed, so a new area in writeAll raises the count and moves the steps behind
  // it. The read-only object still reports every step. Old sections are erased after the areas and
  // before the step that ends with the file written.
  ASSERT_EQ(steps.size(), 45u);
  EXPECT_EQ(steps[0], "writeAll - ini");
  EXPECT_EQ(steps[1], "writeAll - writeDB");
  EXPECT_EQ(steps[19], "writeAll - writeCert");
  EXPECT_EQ(steps[42], "writeAll - eraseOld");
  EXPECT_EQ(steps[43], "writeAll - FbolReadOnly");
  EXPECT_EQ(steps[44], "writeAll - fim");
}

TEST_F(TqIniTest, SharedInstanceFeedsTheSystemQuestions) {
  TqIni* ini =
      TqIni::abreIniInstalador(seed("[scp.sis]\nwmi=0\n[quillet.interno]\nip=127.0.0.1\n"));
  EXPECT_EQ(TqIni::global(), ini);
  EXPECT_FALSE(ini->quillet().s.procura);
  // The section name matches without regard to case. The porta asked for next is not in the file,
  // so its default comes back, and an unknown section gives an empty text.
  EXPECT_EQ(ini->valorEfetivo("QUILLET", "servidor.procura"), "0");
  EXPECT_EQ(ini->valorEfetivo("db", "porta"), "3025");
  EXPECT_EQ(ini->valorEfetivo("nada", "x"), "");
  // This answer comes from wmi=0 in the shared instance, which is why SetUp clears the cached
  // answers.
  EXPECT_FALSE(qlSis::useWMI());
  EXPECT_TRUE(qlSis::isServidor());
}

TEST_F(TqIniTest, ChosenAreasOnlyAndCopies) {
  std::string p = seed("[tnc]\r\nid=7\r\n\r\n[kelm.comunicacao]\r\ntcp=1\r\n\r\n");
  // With false as second argument the constructor reads no area; readIni then loads just the
  // marked one.
  TqIni a(p, false, false);
  TrecIniAreas areas;
  areas.tnc = true;
  a.readIni(areas);
  a.writeIni(areas);
  // The chosen section gets its missing keys, while [kelm.comunicacao] stays as it was. A full
  // save would have added tcpC there.
  EXPECT_EQ(readFile(p),
            "[tnc]\r\nid=7\r\ncontrato=0\r\ntnc=\r\n\r\n[kelm.comunicacao]\r\ntcp=1\r\n\r\n");
  // This object never reads its areas, so the id of 7 below can only come from assign.
  TqIni b(seed(""), false, true);
  b.assign(a);
  EXPECT_EQ(b.tnc().id, 7);
}

TEST_F(TqIniTest, ServiceNamesNeedAServerId) {
  // Without servidor in [gresh] the id is 0, and the name stays empty instead of ending in 0.
  TqIni none(seed(""), true, true);
  EXPECT_FALSE(none.verificaIdServidor());
  EXPECT_EQ(none.getServicoSCPNome(), "");
  TqIni ini(seed("[gresh]\nservidor=12\n"), true, true);
  EXPECT_EQ(ini.getServicoSCPNome(), "vorkelSCP12");
  EXPECT_EQ(ini.getServicoSCPDisplay(), "Vorkel SCP (12)");
  EXPECT_EQ(ini.getServicoSCWTSNome(), "vorkelSCWTS12");
  EXPECT_EQ(ini.getServicoSCWTSDisplay(), "Vorkel SC WTS (12)");
}

TEST_F(TqIniTest, DateTextsAndGenericValues) {
  TDateTime d = 0;
  ASSERT_TRUE(TqIni::strToDateTime("01/02/2024 10:11:12", d));
  EXPECT_EQ(TqIni::dateTimeToStr(d), "01/02/2024 10:11:12");
  // Day 0 of a TDateTime is 30/12/1899 and the whole part counts days, so 45000 is 15/03/2023.
  EXPECT_EQ(TqIni::dateToStr(0), "30/12/1899");
  EXPECT_EQ(TqIni::dateToStr(45000), "15/03/2023");
  // 2023 is no leap year, the second number is the month so 13 fails, and 61 is no minute.
  for (const char* bad : {"", "29/02/2023", "1/13/2020", "10:61", "x"})
    EXPECT_FALSE(TqIni::strToDateTime(bad, d)) << bad;
  TqIni ini(seed(""), true, false);
  ini.writeGenericoInt64("x", "big", 9000000000LL);
  ini.writeGenericoBol("x", "flag", true);
  EXPECT_EQ(ini.readGenericoInt64("x", "big", 0), 9000000000LL);
  // 9000000000 is above the int limit of 2147483647, so the caller's default 7 comes back instead
  // of a truncated number.
  EXPECT_EQ(ini.readGenericoInt("x", "big", 7), 7);
  EXPECT_TRUE(ini.readGenericoBol("x", "flag", false));
  EXPECT_EQ(readFile(path("ws/erp.ini")), "");  // the generic writers do not flush
  // The section holds two keys, so it is not empty and must stay.
  ini.removeSecaoVazia("x");
  EXPECT_TRUE(ini.sectionExists("x"));
}

}  // namespace
