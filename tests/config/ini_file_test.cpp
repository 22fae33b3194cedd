// The in-memory INI file: encodings, order, placement of new keys and sections, and
// lines it does not understand.
#include <gtest/gtest.h>

#include "config/lib.IniFile.h"

namespace {

// Feeds byte strings to the in-memory INI file, reads or changes values, and compares the
// serialized result byte for byte. Expected texts follow the layout the writer produces: CRLF line
// ends and one blank line after each section. Where a save may differ from its input, the tests
// parse the save again and check that the second result agrees with the first. Nothing here
// touches the disk.
struct EncodingCase {
  const char* name;
  ini::Encoding enc;
};

std::string encode(const std::string& utf8, ini::Encoding enc) {
  switch (enc) {
    case ini::Encoding::Utf8:
      return "\xEF\xBB\xBF" + utf8;
    case ini::Encoding::Utf16LE:
      return "\xFF\xFE" + ini::utf8ToUtf16(utf8, false);
    case ini::Encoding::Utf16BE:
      return "\xFE\xFF" + ini::utf8ToUtf16(utf8, true);
    // ANSI text has no mark, so it leaves the switch and is only converted.
    case ini::Encoding::Ansi:
      break;
  }
  return platform::utf8ToAnsi(utf8);
}

TEST(IniFileTest, EncodingComesFromTheMarkAndIsKeptOnSave) {
  const EncodingCase cases[] = {{"ansi", ini::Encoding::Ansi},
                                {"utf8", ini::Encoding::Utf8},
                                {"utf16le", ini::Encoding::Utf16LE},
                                {"utf16be", ini::Encoding::Utf16BE}};
  // The final blank line is part of the saved layout; without it the comparison of an unchanged
  // file would fail.
  const std::string text = "[gresh]\r\nnome=Ação Comércio\r\n\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ini::IniFile f;
    f.parse(encode(text, c.enc));
    EXPECT_EQ(f.encoding(), c.enc);
    EXPECT_EQ(f.readString("GRESH", "Nome", "?"), "Ação Comércio");
    EXPECT_EQ(f.serialize(), encode(text, c.enc));
    // The new key must land after the last entry but before the blank line that closes the
    // section.
    f.writeString("gresh", "cidade", "São Paulo");
    EXPECT_EQ(f.serialize(),
              encode("[gresh]\r\nnome=Ação Comércio\r\ncidade=São Paulo\r\n\r\n", c.enc));
  }
}

TEST(IniFileTest, AnsiBytesSurviveUnchanged) {
  std::string all;
  // Leaves out control characters and the four characters with a meaning in INI syntax. The value
  // starts with a space (0x20), so leading blanks must survive the save too.
  for (int b = 0x20; b < 0x100; ++b)
    if (b != '=' && b != '[' && b != ';' && b != '#') all += static_cast<char>(b);
  ini::IniFile f;
  f.parse("[s]\r\nk=" + all + "\r\n\r\n");
  EXPECT_EQ(f.serialize(), "[s]\r\nk=" + all + "\r\n\r\n");
}

TEST(IniFileTest, Utf16LoneSurrogatesRoundTrip) {
  // The explicit length is needed because the text contains zero bytes and would otherwise end
  // after three. The 'A' keeps the two surrogates from forming a valid pair.
  const std::string units("\x3D\xD8\x41\x00\x00\xDC", 6);  // lone high, 'A', lone low
  EXPECT_EQ(ini::utf8ToUtf16(ini::utf16ToUtf8(units, false), false), units);
}

TEST(IniFileTest, NewKeysAndSectionsGoToTheEndAndNamesIgnoreCase) {
  ini::IniFile f;
  // The spacing is uneven on purpose: two blank lines after [a] and none after [B] both become one
  // in the save. The untouched "y = 2 " keeps its blanks there, though readString returns "2".
  f.parse("[a]\nx=1\n\n\n[B]\ny = 2 \n[c]\n");
  f.writeString("b", "z", "3");
  f.writeString("A", "X", "9");  // rewrites the entry in the writer's spelling
  f.writeString("d", "w", "4");
  EXPECT_EQ(f.serialize(),
            "[a]\r\nX=9\r\n\r\n[B]\r\ny = 2 \r\nz=3\r\n\r\n[c]\r\n\r\n[d]\r\nw=4\r\n\r\n");
  EXPECT_EQ(f.readString("b", "Y", ""), "2");
  EXPECT_TRUE(f.sectionExists("C"));
  EXPECT_FALSE(f.valueExists("c", "x"));
  EXPECT_TRUE(f.deleteKey("B", "Y"));
  f.eraseSection("D");
  // Names come back in the file's own spelling, so "B" stays upper case although it was written to
  // as "b".
  EXPECT_EQ(f.sectionNames(), (std::vector<std::string>{"a", "B", "c"}));
}

TEST(IniFileTest, LinesItDoesNotUnderstandStayInPlace) {
  const std::string input =
      "junk before any section\r\n"
      "[db]\r\n"
      "porta=3025\r\n"
      "line without equals\r\n"
      "[broken header\r\n"
      "; comment=with equals\r\n"
      "=no key\r\n"
      "  spaced key  =  spaced value  \r\n"
      "\x01\x02\xFF\xFE\r\n"
      "\r\n"
      "[outra]\r\n"
      "k=v\r\n"
      "\r\n";
  ini::IniFile f;
  f.parse(input);
  EXPECT_EQ(f.serialize(), input);
  EXPECT_FALSE(f.valueExists("db", ""));
  EXPECT_EQ(f.readString("db", "spaced key", ""), "spaced value");
  // Only porta and "spaced key" count; the comment line has an equals sign but is not an entry.
  EXPECT_EQ(f.keyCount("db"), 2u);

  f.writeString("db", "porta", "3050");
  f.writeString("db", "ip", "10.0.0.1");
  std::string expected = input;
  expected.replace(expected.find("porta=3025"), 10, "porta=3050");
  // The + 2 steps over the line end of the last kept line, so the new entry goes before the blank
  // line, after the lines that were not understood.
  expected.insert(expected.find("\r\n\r\n[outra]") + 2, "ip=10.0.0.1\r\n");
  EXPECT_EQ(f.serialize(), expected);
}

TEST(IniFileTest, AValueCannotAddLines) {
  ini::IniFile f;
  // Written as it stands, this value would open a [db] section of its own; read back, the file
  // must hold just the one key.
  f.writeString("gresh", "nome", "x\r\n[db]\r\nip=6.6.6.6");
  ini::IniFile g;
  g.parse(f.serialize());
  EXPECT_FALSE(g.sectionExists("db"));
  EXPECT_EQ(g.keyNames("gresh"), std::vector<std::string>{"nome"});
}

// A file without a mark whose first kept line begins with the bytes of one (the blank
// lines before it are dropped on reading): the save must read back in the same
// encoding, with the same values.
TEST(IniFileTest, ASaveNeverStartsWithTheBytesOfAMark) {
  const std::string inputs[] = {
      "\r\n\xEF\xBB\xBF; nota\r\n[s]\r\nk=a\xE7\xE3o\r\n",  // "ï»¿; nota" after a blank line
      "\n\n\xEF\xBB\xBFx=1\r\n[s]\r\nk=a\xE7\xE3o\r\n",
      "\r\n\xFF\xFEx=1\r\n[s]\r\nk=a\xE7\xE3o\r\n",  // "ÿþ"
      "\r\n\xFE\xFFx\r\n[s]\r\nk=a\xE7\xE3o\r\n",    // "þÿ"
  };
  for (const auto& in : inputs) {
    SCOPED_TRACE(testing::PrintToString(in));
    ini::IniFile f;
    f.parse(in);
    ASSERT_EQ(f.encoding(), ini::Encoding::Ansi);
    f.writeString("db", "porta", "3025");
    const std::string once = f.serialize();
    ini::IniFile g;
    g.parse(once);
    EXPECT_EQ(g.encoding(), ini::Encoding::Ansi);
    EXPECT_EQ(g.serialize(), once);
    // The bytes E7 and E3 are "ç" and "ã" only when read as ANSI, so this fails if the save is
    // taken for another encoding.
    EXPECT_EQ(g.readString("s", "k", "?"), "ação");
    EXPECT_EQ(g.readString("db", "porta", "?"), "3025");
  }
}

TEST(IniFileTest, SecondParseOfASaveIsStable) {
  // The string with embedded zeros needs its length given, or it would end at the first one; 11
  // also takes in the closing zero.
  const std::string inputs[] = {
      "",
      "\xEF\xBB\xBF",
      "\xFF\xFE",
      "\xFF\xFE\x41",  // odd byte count
      "no newline at end",
      "[a]\r[b]\n\r\nk=v\r\r\n",
      std::string("[s]\0\nk=\0v\n", 11),
      "[ spaced ]\n[a]b]\n[[x]\n[]\nk=v\n",
      "\xEF\xBB\xBF[s]\n\xC3\x28 invalid utf8=\xE2\x82\n",
  };
  for (const auto& in : inputs) {
    ini::IniFile f;
    f.parse(in);
    // The first save may tidy a malformed input, so it is not compared with the input, only with
    // the save that follows it.
    const std::string once = f.serialize();
    ini::IniFile g;
    g.parse(once);
    EXPECT_EQ(g.serialize(), once) << testing::PrintToString(in);
  }
}

}  // namespace
