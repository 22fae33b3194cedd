// The shared text helpers, the base64 codec and the temporary file.
#include "util/text.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/test_support.h"
#include "util/base64.h"
#include "util/civil.date.h"
#include "util/temp.file.h"

namespace {

using namespace std::string_literals;

// Trimming eats from each end and stops at the first byte outside the set. That is why "\t a \t"
// comes back whole with kSpace: the outer tabs are not in that set, so the spaces behind them are
// never reached.
TEST(Text, TrimRemovesOnlyTheGivenSet) {
  // The s suffix keeps the leading NUL. Without it the literal would be read as a C string, ctl
  // would be empty, and its row below would test nothing but spaces.
  const std::string ctl = "\0\x01\x1f"s;
  struct {
    std::string in;
    std::string_view set;
    std::string out;
  } cases[] = {
      {"  a b  ", text::kSpace, "a b"},
      {"\t a \t", text::kSpace, "\t a \t"},
      {"\t a \t", text::kBlanks, "a"},
      {"\r\n a\t\r\n", text::kBlanks, "\r\n a\t\r\n"},
      {"\r\n a\t\r\n", text::kBlanksAndBreaks, "a"},
      {"\f\va\v\f", text::kBlanksAndBreaks, "\f\va\v\f"},
      {ctl + " a " + ctl, text::kControlsAndSpace, "a"},
      {"\x7f"
       "a\xc2\xa0",
       text::kControlsAndSpace,
       "\x7f"
       "a\xc2\xa0"},  // DEL and U+00A0 stay
      {"", text::kBlanks, ""},
      {" \t \t", text::kBlanks, ""},
      {"x", text::kBlanks, "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim(c.in, c.set), c.out) << '[' << c.in << ']';
  // One side only.
  EXPECT_EQ(text::trimLeft(" \r a \r ", " "), "\r a \r ");
  // The set is unordered: space, CR and space come off the right in turn until the 'a' stops it,
  // and the left side keeps its own.
  EXPECT_EQ(text::trimRight(" \r a \r ", " \r"), " \r a");
  EXPECT_EQ(text::trimLeft(" ", " "), "");
  EXPECT_EQ(text::trimRight("..", "."), "");
}

// The date-time type's day numbers: day zero 30/12/1899, the first day of year 1, a
// leap day, and a day past the end of its month.
TEST(CivilDate, DayNumbersBothWays) {
  struct {
    std::int64_t y;
    unsigned m, d;
    // Days since 1899-12-30, negative before it. 1900-03-01 is 61: January 1 is day 2, plus 31 and
    // 28 days, because 1900 is not a leap year.
    std::int64_t dia;
  } casos[] = {{1899, 12, 30, 0},       {1899, 12, 31, 1},    {1900, 1, 1, 2},
               {1900, 3, 1, 61},        {2000, 2, 29, 36585}, {1, 1, 1, -693593},
               {9999, 12, 31, 2958465}, {1970, 1, 1, 25569}};
  for (const auto& c : casos) {
    EXPECT_EQ(civil::diaDaData(c.y, c.m, c.d), c.dia) << c.y << "-" << c.m << "-" << c.d;
    // No row has a zero year, month or day, so a conversion that leaves an output unset fails
    // below.
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civil::dataDoDia(c.dia, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
  // Days past the month's end carry over: February 2023 has 28 days, so the 31st is three days
  // into March. This cannot sit in the table, since the way back gives March 3.
  EXPECT_EQ(civil::diaDaData(2023, 2, 31), civil::diaDaData(2023, 3, 3));
}

TEST(Text, HexDigitsOfBytes) {
  // Bytes from 0x80 up must be taken as unsigned; a sign-extended char would not give the two
  // digits "80".
  EXPECT_EQ(text::hex("\x00\x01\x7f\x80\xab\xff"s), "00017f80abff");
  EXPECT_EQ(text::hex("\xab\xcd"s, true), "ABCD");
  EXPECT_EQ(text::hex(""), "");
  EXPECT_EQ(text::hexDigit(10), 'a');
  EXPECT_EQ(text::hexDigit(0x1f, true), 'F');  // only the low four bits
}

TEST(Text, CaseMappingAndComparisonAreAscii) {
  // The signs @ [ ` { are the direct neighbours of the two letter ranges, so a bound that is off
  // by one shows up here.
  EXPECT_EQ(text::lower("AbZ@[`{ 09-ÇÃ"), "abz@[`{ 09-ÇÃ");
  EXPECT_EQ(text::upper("aBz@[`{ 09-çã"), "ABZ@[`{ 09-çã");
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(text::upper(text::lower(all)), text::upper(all));
  EXPECT_EQ(text::lower(all).substr(128), all.substr(128));  // bytes above 127 untouched

  // In UTF-8 the last pair is C3 87 and C3 A7, which also differ by 32 in one byte. Folding by
  // that bit without checking for a letter would wrongly match it.
  struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Quillet.EXE", "quillet.exe", true},
      {"", "", true},
      {"a", "", false},
      {"ab", "abc", false},
      {"@", "`", false},  // 0x40 and 0x60 differ by 32
      {"[", "{", false},
      {"Ç", "ç", false},  // not ASCII
  };
  for (const auto& c : cases) EXPECT_EQ(text::iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(Text, SplitKeepsEmptyFields) {
  using V = std::vector<std::string>;
  // Empty input gives no field at all, not one empty field. Otherwise n separators give n + 1
  // fields, so "," gives two.
  EXPECT_EQ(text::split("", ','), V{});
  EXPECT_EQ(text::split("a", ','), V{"a"});
  EXPECT_EQ(text::split("a,,b,", ','), (V{"a", "", "b", ""}));
  EXPECT_EQ(text::split(",", ','), (V{"", ""}));
  EXPECT_EQ(text::split("a;b,c", ';'), (V{"a", "b,c"}));
}

TEST(Text, EscapeControlsKeepsALineWhole) {
  const struct {
    std::string in, out;
  } casos[] = {
      {"Matriz", "Matriz"},
      {"ação ü €", "ação ü €"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string("x\0y", 3), "x\\x00y"},
      {"\x1b[31mvermelho\x7f", "\\x1b[31mvermelho\\x7f"},
      {"c1\xc2\x85nel\xc2\x9b", "c1\\u0085nel\\u009b"},
      {"l\xe2\x80\xa8p\xe2\x80\xa9", "l\\u2028p\\u2029"},
      {"corte\xc2", "corte\xc2"},
  };
  for (const auto& c : casos) EXPECT_EQ(text::escapeControls(c.in), c.out) << c.in;
}

TEST(Base64, EncodesAndRoundTrips) {
  // Lengths 0 to 4 cover each remainder of a three-byte group: one byte over gives two digits and
  // "==", two give three digits and "=". The bytes FB FF BF split into 62, 63, 62, 63, the two
  // digits in which the alphabets differ.
  struct {
    std::string bytes;
    const char* standard;
    const char* url;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
      {"\0\x01\xff"s, "AAH/", "AAH_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standard);
    EXPECT_EQ(base64::encode(c.bytes), c.standard);
    EXPECT_EQ(base64::encode(c.bytes, base64::Alphabet::Url, false), c.url);
    std::string out;
    ASSERT_TRUE(base64::decode(c.standard, out));
    EXPECT_EQ(out, c.bytes);
    // The url form was written without padding, hence the lenient rules. out still holds the
    // previous result, so decode must replace it, not append to it.
    ASSERT_TRUE(base64::decode(c.url, out, base64::Alphabet::Url, base64::Decoding::Lenient));
    EXPECT_EQ(out, c.bytes);
  }
  std::string all;
  // As 7 is odd, i * 7 runs through all 256 byte values in each 256 steps, and three such rounds
  // put each value at each place of a group. The one extra byte makes the text end in padding.
  for (int i = 0; i < 3 * 256 + 1; ++i) all += static_cast<char>(i * 7);
  std::string back;
  ASSERT_TRUE(base64::decode(base64::encode(all), back));
  EXPECT_EQ(back, all);
}

TEST(Base64, StrictAndLenientRules) {
  using base64::Alphabet;
  using base64::Decoding;
  // Strict takes only whole groups of four with the padding at the very end. Lenient also takes
  // line breaks and missing padding, but still refuses a space, a third pad, a digit after a pad
  // and the other alphabet's digits.
  struct {
    const char* text;
    Alphabet alphabet;
    Decoding rules;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"Zm8=", Alphabet::Standard, Decoding::Strict, true, "fo"},
      {"Zm8", Alphabet::Standard, Decoding::Strict, false, ""},  // group cut short
      {"Zg=", Alphabet::Standard, Decoding::Strict, false, ""},
      {"Z===", Alphabet::Standard, Decoding::Strict, false, ""},      // three pads
      {"Zg=a", Alphabet::Standard, Decoding::Strict, false, ""},      // pad inside
      {"Zg==Zm9v", Alphabet::Standard, Decoding::Strict, false, ""},  // pad before the end
      {"Zm9v\r\n", Alphabet::Standard, Decoding::Strict, false, ""},
      {"@@@@", Alphabet::Standard, Decoding::Strict, false, ""},
      {"-_-_", Alphabet::Standard, Decoding::Strict, false, ""},  // url digits
      {"--==", Alphabet::Standard, Decoding::Strict, false, ""},
      {"+/+/", Alphabet::Url, Decoding::Lenient, false, ""},  // standard digits
      {"++", Alphabet::Url, Decoding::Lenient, false, ""},
      {"Zm\r\n9v\n", Alphabet::Standard, Decoding::Lenient, true, "foo"},
      {"Zm8", Alphabet::Standard, Decoding::Lenient, true, "fo"},
      {"Zg=\n=", Alphabet::Standard, Decoding::Lenient, true, "f"},
      {"Zg===", Alphabet::Standard, Decoding::Lenient, false, ""},
      {"Zg=a", Alphabet::Standard, Decoding::Lenient, false, ""},
      {"Z", Alphabet::Standard, Decoding::Lenient, true, ""},  // six bits: no byte
      {"Zm 8", Alphabet::Standard, Decoding::Lenient, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A non-empty start tells "left alone" from "cleared", and shows that the lenient "Z" row,
    // which succeeds with no bytes, does empty the string.
    std::string out = "before";
    EXPECT_EQ(base64::decode(c.text, out, c.alphabet, c.rules), c.ok);
    EXPECT_EQ(out, c.ok ? c.bytes : "before");  // untouched on failure
  }
}

class TempFileTest : public testsupport::SandboxTest {};

TEST_F(TempFileTest, DeletedAtScopeEndUnlessKept) {
  const std::string a = path("a.tmp"), b = path("b.tmp"), c = path("c.tmp"), d = path("d.tmp");
  {
    // The owners get their paths before the files exist; deletion comes at the closing brace, so
    // the files written in between are the ones affected.
    util::TempFile ta(a), tb(b), none;
    util::TempFile tc(c, 3, 10);
    util::TempFile td;
    td.assign(d);
    for (const auto& p : {a, b, c, d}) testsupport::writeFile(p, "x");
    tb.keep();
    EXPECT_EQ(ta.path(), a);
    EXPECT_EQ(none.path(), "");
  }
  EXPECT_FALSE(platform::pathExists(a));
  EXPECT_TRUE(platform::pathExists(b));
  EXPECT_FALSE(platform::pathExists(c));
  EXPECT_FALSE(platform::pathExists(d));
  { util::TempFile gone(path("never-made")); }  // nothing to delete: no harm

  // One owner reused for a file after another: a finished one is kept, the next is not.
  const std::string e = path("e.tmp"), f = path("f.tmp");
  {
    util::TempFile t(e);
    testsupport::writeFile(e, "x");
    t.keep();
    // A new assign must leave the kept e.tmp on disk and also end the effect of keep(); if that
    // carried over, f.tmp would outlive the scope.
    t.assign(f);
    testsupport::writeFile(f, "x");
  }
  EXPECT_TRUE(platform::pathExists(e));
  EXPECT_FALSE(platform::pathExists(f));
}

}  // namespace
