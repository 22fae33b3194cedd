// Pure text behaviour of the platform layer: codec, command-line split, path helpers,
// and the folders with their environment overrides.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

// The 256-byte round trip proves that no two bytes share a UTF-8 form. The table then pins single
// mappings in both directions, which a consistent but wrong pair of conversions would fail.
TEST(Codec, EveryByteRoundTripsAndUndefinedBytesMapToC1Controls) {
  std::string all;
  // The counter is an int because an unsigned char could never reach 256, and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string utf8 = platform::ansiToUtf8(all);
  EXPECT_EQ(platform::utf8ToAnsi(utf8), all);

  struct {
    unsigned char byte;
    const char* utf8;
  } cases[] = {
      {0x80, "\xE2\x82\xAC"},  // euro sign
      {0x81, "\xC2\x81"},
      {0x8D, "\xC2\x8D"},
      {0x8F, "\xC2\x8F"},
      {0x90, "\xC2\x90"},
      {0x9D, "\xC2\x9D"},
      {0x9F, "\xC5\xB8"},  // Y with diaeresis
      {0xE7, "\xC3\xA7"},  // c cedilla
      {0x41, "A"},
  };
  for (const auto& c : cases) {
    std::string one(1, static_cast<char>(c.byte));
    EXPECT_EQ(platform::ansiToUtf8(one), c.utf8) << int(c.byte);
    EXPECT_EQ(platform::utf8ToAnsi(c.utf8), one) << int(c.byte);
  }
}

TEST(Codec, UnmappableAndInvalidInputBecomesQuestionMark) {
  // The literal is split because a hex escape takes every hex digit that follows, so "\xADb" would
  // swallow the b.
  EXPECT_EQ(platform::utf8ToAnsi("a\xE4\xB8\xAD"
                                 "b"),
            "a?b");                                  // U+4E2D has no 1252 byte
  // Byte 0x80 already stands for the euro sign, so this control character has no byte to go back
  // to, unlike U+0081.
  EXPECT_EQ(platform::utf8ToAnsi("\xC2\x80"), "?");  // U+0080 is not one of the five
  EXPECT_EQ(platform::utf8ToAnsi("x\xFFy"), "x?y");
  // Malformed input costs one question mark per byte, here two, while the well-formed but
  // unmappable character above gives a single one for its three bytes.
  EXPECT_EQ(platform::utf8ToAnsi("\xC0\xAF"), "??");       // overlong '/'
  EXPECT_EQ(platform::utf8ToAnsi("\xED\xA0\x80"), "???");  // surrogate
  EXPECT_EQ(platform::utf8ToAnsi("\xC3"), "?");            // cut short
}

// Backslashes count as escapes only in front of a quote. With three of them, the first pair yields
// one backslash and the third makes the quote literal; with two, the quote is left to open or
// close a group. A doubled quote inside a group yields one quote and keeps the group open, and a
// group still open at the end of the text is accepted.
TEST(SplitCommandLine, FollowsTheWindowsRules) {
  struct {
    const char* text;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a b  c", {"a", "b", "c"}},
      {"a \"b c\" d\\\"e", {"a", "b c", "d\"e"}},
      {"\"\"", {""}},
      {"x \"\" y", {"x", "", "y"}},
      {"C:\\dir\\file", {"C:\\dir\\file"}},
      {"\"C:\\dir with blank\\\\\" next", {"C:\\dir with blank\\", "next"}},
      {"a\\\\\\\"b", {"a\\\"b"}},    // 3 backslashes + quote
      {"a\\\\\"b c\"", {"a\\b c"}},  // 2 backslashes + quote opens a group
      {"ab\"c d\"ef", {"abc def"}},
      {"\"a \"\"quoted\"\" word\"", {"a \"quoted\" word"}},
      {"\"open group", {"open group"}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::splitCommandLine(c.text), c.args) << c.text;
}

// Quoting is the split's inverse: every argument comes back as it was, also empty ones,
// blanks of every kind, quotes and backslashes before them or at the end.
TEST(CommandLine, QuotedArgumentsSplitBackAsTheyWere) {
  const std::vector<std::string> args = {
      "plain",      "",   "a b",       "tab\there",    "line\nbreak", "cr\rhere",          "v\vtab",
      "say \"hi\"", "\"", "c:\\dir\\", "c:\\my dir\\", "a\\\\\"b",    "\\\\server\\share", "100%"};
  std::string line;
  // An empty argument has to be written as a pair of quotes, or it would vanish between the
  // separating blanks and the lists would differ in length.
  for (const auto& a : args)
    line += (line.empty() ? "" : " ") + platform::quoteCommandLineArgument(a);
  EXPECT_EQ(platform::splitCommandLine(line), args) << line;
  EXPECT_EQ(platform::quoteCommandLineArgument("c:\\dir\\"), "c:\\dir\\");
  // The blank forces quotes, and the final backslash is then doubled: a single one would escape
  // the closing quote. Without a blank, as in the line above, the text passes unchanged.
  EXPECT_EQ(platform::quoteCommandLineArgument("c:\\my dir\\"), "\"c:\\my dir\\\\\"");
}

TEST(Paths, HelpersAndComparison) {
  EXPECT_EQ(platform::joinPath("/a/", "/b"), "/a/b");
  EXPECT_EQ(platform::joinPath("/", "b"), "/b");
  // An empty first part adds no separator, so a relative name does not turn into one below the
  // root.
  EXPECT_EQ(platform::joinPath("", "b"), "b");
  EXPECT_EQ(platform::extractFilePath("/a/b/c"), "/a/b/");
  EXPECT_EQ(platform::extractFilePath("c"), "");
  EXPECT_EQ(platform::extractFileName("/a/b/c.txt"), "c.txt");
  // Only the last dot of the file name counts; the dot in the folder "a.d" is ignored, here and in
  // the next two checks.
  EXPECT_EQ(platform::extractFileExt("/a.d/c.tar.gz"), ".gz");
  EXPECT_EQ(platform::extractFileExt("/a.d/c"), "");
  EXPECT_EQ(platform::changeFileExt("/a.d/c", ".ini"), "/a.d/c.ini");
  EXPECT_EQ(platform::changeFileExt("/a/c.exe", ".bak"), "/a/c.bak");
  EXPECT_EQ(platform::includeTrailingSep("/a"), "/a/");
  // Empty stays empty, since a separator added to it would name the root.
  EXPECT_EQ(platform::includeTrailingSep(""), "");
  // All trailing separators go, except the one that is the root itself.
  EXPECT_EQ(platform::excludeTrailingSep("/a//"), "/a");
  EXPECT_EQ(platform::excludeTrailingSep("/"), "/");
  EXPECT_EQ(platform::absolutePath("/a/./b/../c/"), "/a/c");

  // Case is significant in paths here, so folding leaves the text alone and samePath tells B from
  // b.
  EXPECT_EQ(platform::foldPathCase("/Vorkel/ERP.ini"), "/Vorkel/ERP.ini");
  EXPECT_TRUE(platform::samePath("/a/B", "/a/B"));
  EXPECT_FALSE(platform::samePath("/a/B", "/a/b"));

  // This check ignores case, unlike samePath, and accepts a trailing separator, but the folder
  // must sit directly below the root and match the whole name.
  for (const char* yes : {"/vorkel", "/VORKEL/", "/Vorkel"})
    EXPECT_TRUE(platform::isRootVorkelDir(yes)) << yes;
  for (const char* no : {"/vorkel2", "/opt/vorkel", "vorkel", "/", ""})
    EXPECT_FALSE(platform::isRootVorkelDir(no)) << no;
}

// Sets variables for one test and puts the old values back.
class EnvGuard {
 public:
  // Only the first call for a name saves its old value, so setting the same variable twice still
  // restores what was there before the test. A null value removes the variable.
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Being a local of the test body, the guard also restores when a failed ASSERT returns early.
  ~EnvGuard() {
    for (const auto& [k, v] : saved_) {
      if (v)
        setenv(k.c_str(), v->c_str(), 1);
      else
        unsetenv(k.c_str());
    }
  }

 private:
  // An empty optional marks a variable that was not set, which is different from one set to an
  // empty string.
  std::map<std::string, std::optional<std::string>> saved_;
};

class Folders : public testsupport::SandboxTest {};

// Only TMPDIR is set here; the other folders come from the environment the fixture prepared. The
// trailing separator of an override is dropped from the answer.
TEST_F(Folders, OverridesAreReadOnEveryCall) {
  using platform::Folder;
  EnvGuard env;
  env.set("TMPDIR", path("tmp/").c_str());
  EXPECT_EQ(platform::folder(Folder::CommonAppData), path("common"));
  EXPECT_EQ(platform::folder(Folder::Desktop), path("desktop"));
  EXPECT_EQ(platform::folder(Folder::CommonDesktop), path("common-desktop"));
  EXPECT_EQ(platform::folder(Folder::LocalAppData), path("local"));
  EXPECT_EQ(platform::folder(Folder::Temp), path("tmp"));

  // Changed after a first lookup on purpose: a value cached by folder() would fail here.
  env.set("TARNIS_COMMON_APPDATA", path("other").c_str());
  EXPECT_EQ(platform::folder(Folder::CommonAppData), path("other"));
  // The same overrides as on Windows: the local data's own variable comes first.
  env.set("TARNIS_LOCAL_APPDATA", path("mine/").c_str());
  EXPECT_EQ(platform::folder(Folder::LocalAppData), path("mine"));
}

TEST_F(Folders, DefaultsWithoutOverrides) {
  using platform::Folder;
  EnvGuard env;
  for (const char* v : {"TARNIS_COMMON_APPDATA", "TARNIS_DESKTOP", "TARNIS_COMMON_DESKTOP",
                        "TARNIS_LOCAL_APPDATA", "XDG_DATA_HOME", "TMPDIR", "XDG_CONFIG_HOME"})
    env.set(v, nullptr);
  EXPECT_EQ(platform::folder(Folder::CommonAppData), "/var/lib");
  EXPECT_EQ(platform::folder(Folder::CommonDesktop), "/usr/share/applications");
  EXPECT_EQ(platform::folder(Folder::Temp), "/tmp");
  EXPECT_EQ(platform::folder(Folder::LocalAppData), path("home/.local/share"));
  // This must be checked before user-dirs.dirs is written below, as that file replaces the
  // default.
  EXPECT_EQ(platform::folder(Folder::Desktop), path("home/Desktop"));

  // The desktop the user's folder settings name, as xdg-user-dir reads it.
  testsupport::writeFile(
      path("home/.config/user-dirs.dirs"),
      "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Área de Trabalho\"\n");
  EXPECT_EQ(platform::folder(Folder::Desktop), path("home/Área de Trabalho"));
}

TEST(SystemFacts, UserNameOverrideAndDebugSink) {
  EnvGuard env;
  env.set("TARNIS_USER_NAME", "contrato01");
  EXPECT_EQ(platform::userName(), "contrato01");
  // With the override gone the name depends on the machine, so only its presence can be checked.
  env.set("TARNIS_USER_NAME", nullptr);
  EXPECT_FALSE(platform::userName().empty());
  EXPECT_FALSE(platform::computerName().empty());
  EXPECT_FALSE(platform::osVersion().olderThanWindows10);
  EXPECT_EQ(platform::extractFileName(platform::executablePath()), "platform_test");

  std::vector<std::string> lines;
  platform::setDebugSink([&](const std::string& s) { lines.push_back(s); });
  platform::debugOutput("one");
  platform::debugOutput("two");
  // The sink holds a reference to the local vector, so it must be removed before the test returns.
  platform::setDebugSink(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

TEST(Errors, CarryTheSystemMessageAndMeaning) {
  platform::Error none;
  EXPECT_TRUE(none.ok());
  std::string missing;
  platform::Error err;
  EXPECT_FALSE(platform::readFile("/nonexistent-tarnis/x", missing, &err));
  EXPECT_TRUE(err.isNotFound());
  EXPECT_FALSE(err.isBusy());
  EXPECT_EQ(err.message(), platform::systemMessage(err.code()));
  EXPECT_FALSE(err.message().empty());
}

}  // namespace

namespace {

TEST(Libraries, LoadFindAndFailWithText) {
  std::string errText;
  void* h = platform::loadLibrary("libm.so.6", &errText);
  // The lookups below need a valid handle, so a failed load ends the test here.
  ASSERT_NE(h, nullptr) << errText;
  EXPECT_NE(platform::librarySymbol(h, "cos"), nullptr);
  EXPECT_EQ(platform::librarySymbol(h, "no_such_symbol_here"), nullptr);
  platform::freeLibrary(h);
  EXPECT_EQ(platform::loadLibrary("/nonexistent/libnothing.so", &errText), nullptr);
  // The text must name the library that failed to load.
  EXPECT_NE(errText.find("libnothing"), std::string::npos) << errText;
}

}  // namespace
