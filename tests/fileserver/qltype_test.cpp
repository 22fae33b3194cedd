// Tagged values: date parts, JSON views and ownership, stream copies and the two
// conversion tables.
#include "fileserver/qlType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/platform.h"

using namespace qlType;

namespace {

// A date-time is a count of days with the time of day as its fraction: 5 March 2024 is 45356.0.
// dta() keeps the whole days, hr() the fraction and dtaHr() both.
TEST(Tvar, DateTimeParts) {
  const TDateTime t = encodeDateTime(2024, 3, 5, 17, 45);
  EXPECT_DOUBLE_EQ(encodeDateTime(2024, 3, 5), 45356.0);
  EXPECT_DOUBLE_EQ(Tvar::dta(t)->varDta, 45356.0);
  EXPECT_EQ(Tvar::dta(t)->varTipo, vrDta);
  // 17:45 is 63900 of the 86400 seconds in a day, about 0.7396.
  EXPECT_DOUBLE_EQ(Tvar::hr(t)->varHr, (17 * 3600 + 45 * 60) / 86400.0);
  EXPECT_DOUBLE_EQ(Tvar::dtaHr(t)->varDtaHr, t);
  // The last millisecond of a day stays on day 0.
  EXPECT_LT(Tvar::hr(45356.99999999999)->varHr, 1.0);
}

// Days since 1899-12-30, by Python's datetime.date: the leap days, the day before the
// epoch, the fraction as the time of day and the date part cut toward zero (a negative
// date-time's time still counts forward from its midnight).
TEST(Tvar, DateTimeEdges) {
  const struct {
    int y, m, d;
    double dias;
  } datas[] = {
      {1899, 12, 30, 0},   {1899, 12, 29, -1},   {1900, 2, 28, 60},   {1900, 3, 1, 61},
      {2000, 1, 1, 36526}, {2024, 2, 29, 45351}, {2024, 3, 1, 45352}, {1, 1, 1, -693593},
  };
  for (const auto& c : datas)
    EXPECT_DOUBLE_EQ(encodeDateTime(c.y, c.m, c.d), c.dias) << c.y << "-" << c.m << "-" << c.d;
  EXPECT_DOUBLE_EQ(encodeDateTime(2024, 2, 29, 12, 0, 0, 0), 45351.5);
  EXPECT_DOUBLE_EQ(encodeDateTime(2024, 2, 29, 0, 0, 0, 1), 45351 + 1 / 86400000.0);
  EXPECT_DOUBLE_EQ(Tvar::dta(-1.25)->varDta, -1.0);
  EXPECT_DOUBLE_EQ(Tvar::hr(-1.25)->varHr, 0.25);
  EXPECT_DOUBLE_EQ(Tvar::dta(45351.75)->varDta, 45351.0);
  EXPECT_DOUBLE_EQ(Tvar::hr(45351.75)->varHr, 0.75);
  // A time a little under a millisecond boundary rounds to it.
  EXPECT_DOUBLE_EQ(Tvar::hr(0.5 - 0.4 / 86400000.0)->varHr, 0.5);
  EXPECT_DOUBLE_EQ(Tvar::hr(0.5 + 0.4 / 86400000.0)->varHr, 0.5);
}

// UTF-8 and UTF-16 at the ends of each encoding length, encoded by hand; a broken
// sequence or a lone surrogate becomes U+FFFD.
TEST(Tvar, TextConversionEdges) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } pares[] = {
      {"A", u"A"},
      {"\x7F", u"\x7F"},
      {"\xC2\x80", u"\x0080"},
      {"\xDF\xBF", u"\x07FF"},
      {"\xE0\xA0\x80", u"\x0800"},
      {"\xEF\xBF\xBF", u"\xFFFF"},
      {"\xF0\x90\x80\x80", std::u16string{char16_t(0xD800), char16_t(0xDC00)}},
      {"\xF4\x8F\xBF\xBF", std::u16string{char16_t(0xDBFF), char16_t(0xDFFF)}},
  };
  for (const auto& p : pares) {
    EXPECT_EQ(utf16ToUtf8(p.utf16), p.utf8);
    EXPECT_EQ(utf8ToUtf16(p.utf8), p.utf16);
  }
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(utf16ToUtf8(std::u16string{char16_t(0xD800)}), fffd);
  EXPECT_EQ(utf16ToUtf8(std::u16string{char16_t(0xDFFF)}), fffd);
  EXPECT_EQ(utf16ToUtf8(std::u16string{char16_t(0xDC00), char16_t(0xD800)}), fffd + fffd);
  EXPECT_EQ(utf16ToUtf8(std::u16string{char16_t(0xDBFF), u'A'}), fffd + "A");
  EXPECT_EQ(utf8ToUtf16("\xC3"), std::u16string{char16_t(0xFFFD)});
  EXPECT_EQ(utf8ToUtf16("x\xE2\x82"), (std::u16string{u'x', char16_t(0xFFFD), char16_t(0xFFFD)}));
}

TEST(Tvar, JsonViewsAndOwnership) {
  auto arr = std::make_unique<TJSONValue>(TJSONValue::array({1, 2}));
  TvarPtr v = Tvar::json(arr.get());
  arr.reset();  // the value keeps its own copy
  // The value holds an array, so the object view is null while the general view below works.
  EXPECT_EQ(v->varJsonObj(), nullptr);
  ASSERT_NE(v->varJsonValue(), nullptr);
  EXPECT_EQ(*v->varJsonValue(), TJSONValue::array({1, 2}));
  EXPECT_EQ(v->varJsonStr(), "[1,2]");
  // Text given as JSON is kept as it came, even when it does not parse.
  EXPECT_EQ(Tvar::jsonStr("{not json")->varJsonStr(), "{not json");
  EXPECT_EQ(Tvar::jsonStr("")->varJsonStr(), "");
  // A null pointer leaves the value with no JSON at all, which differs from holding a JSON null.
  EXPECT_FALSE(Tvar::json(nullptr)->varJson.has_value());
}

// A stream that does not know its size (read as it arrives).
class UnknownSizeStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  Kind kind() const override { return Kind::Other; }
  std::int64_t getSize() const override { return -1; }
};

// Announces 10 bytes so that a copy is attempted, then fails at the first read.
class BrokenStream : public TMemoryStream {
 public:
  std::int64_t getSize() const override { return 10; }
  std::size_t read(void*, std::size_t) override { throw EStreamError("leitura falhou"); }
};

// blob() keeps the kind of its source stream, while blobStr() makes a text stream even from a
// bytes stream.
TEST(Tvar, StreamCopies) {
  TMemoryStream m("abcdef");
  m.setPosition(6);  // at its end: still copied whole
  TvarPtr v = Tvar::blobMem(m);
  EXPECT_EQ(v->varBlobMem->readAll(), "abcdef");
  TStringStream s("texto");
  EXPECT_EQ(Tvar::blob(s)->varBlob->kind(), TStream::Kind::Text);
  TBytesStream b("bytes");
  EXPECT_EQ(Tvar::blob(b)->varBlob->kind(), TStream::Kind::Bytes);
  EXPECT_EQ(Tvar::blob(m)->varBlob->kind(), TStream::Kind::Memory);
  EXPECT_EQ(Tvar::blobStr(b)->varBlobStr->kind(), TStream::Kind::Text);
  // Unknown size: the value keeps the source stream itself.
  auto u = std::make_unique<UnknownSizeStream>("xyz");
  // The address is noted before the move, to show later that the value holds this very object and
  // no copy.
  TStream* raw = u.get();
  TvarPtr kept = Tvar::blob(std::move(u));
  EXPECT_EQ(kept->varBlob.get(), raw);
  BrokenStream broken;
  // The read error reaches the caller; no shortened copy is returned.
  EXPECT_THROW(Tvar::blobMem(broken), EStreamError);
}

// Checks which wire type each tag is sent as, then the conversions that change or move the
// content.
TEST(Tvar, SendingTable) {
  struct Case {
    TvarPtr v;
    rpc::DataType type;
  };
  std::u16string w = u"ação";
  std::vector<Case> cases;
  cases.push_back({Tvar::wideChr(u'ç'), rpc::DataType::WideString});
  cases.push_back({Tvar::pWideChar(w.c_str()), rpc::DataType::WideString});
  cases.push_back({Tvar::blob64("QUJD"), rpc::DataType::WideString});
  cases.push_back({Tvar::sessionName("s1"), rpc::DataType::WideString});
  cases.push_back({Tvar::ansiChr('\xe7'), rpc::DataType::AnsiString});
  cases.push_back({Tvar::wrd(65535), rpc::DataType::UInt16});
  cases.push_back({Tvar::shrtInt(-3), rpc::DataType::Int8});
  // A date-only value still travels as DateTime.
  cases.push_back({Tvar::dta(45356.5), rpc::DataType::DateTime});
  // A null has no type of its own and goes out as WideString.
  cases.push_back({Tvar::null(), rpc::DataType::WideString});
  for (auto& c : cases) {
    SCOPED_TRACE(c.v->varTipo);
    rpc::Value out;
    ASSERT_TRUE(tvarToValue(*c.v, out));
    EXPECT_EQ(out.type, c.type);
  }
  rpc::Value out;
  ASSERT_TRUE(tvarToValue(*Tvar::pWideChar(w.c_str()), out));
  EXPECT_EQ(out.s, "ação");
  ASSERT_TRUE(tvarToValue(*Tvar::ansiChr('\xe7'), out));
  EXPECT_EQ(out.s, "ç");  // 8-bit text travels as UTF-8
  // An unsigned 32-bit value is sent bit-copied as signed.
  ASSERT_TRUE(tvarToValue(*Tvar::crd(4294967295u), out));
  EXPECT_EQ(out.type, rpc::DataType::Int32);
  // 4294967295 has all 32 bits set, which reads as -1 when signed.
  EXPECT_EQ(out.i, -1);
  // Unparseable JSON text sets null; tags without a row set nothing.
  ASSERT_TRUE(tvarToValue(*Tvar::jsonStr("{x"), out));
  EXPECT_TRUE(out.isNull);
  Tvar none(vrReservado23);
  // The return value is the only sign that a tag cannot be sent, so callers have to check it.
  EXPECT_FALSE(tvarToValue(none, out));
  // JSON and streams are taken over when sending for good, copied otherwise.
  TJSONValue obj = {{"a", 1}};
  TvarPtr j = Tvar::json(&obj);
  // With false the JSON stays in the value, so it can be sent again; with true the value is empty
  // afterwards.
  ASSERT_TRUE(tvarToValue(*j, out, false));
  EXPECT_TRUE(j->varJson.has_value());
  ASSERT_TRUE(tvarToValue(*j, out, true));
  EXPECT_FALSE(j->varJson.has_value());
  EXPECT_EQ(out.s, R"({"a":1})");
  TMemoryStream m("dados");
  TvarPtr s = Tvar::blobMem(m);
  ASSERT_TRUE(tvarToValue(*s, out));
  // The third argument was left out, and the stream is gone: taking over is the default.
  EXPECT_EQ(s->varBlobMem, nullptr);
  EXPECT_EQ(out.s, "dados");
}

// A minimal object for the rebuild test below; its qualified name is the key under which the
// unmarshaller is registered.
class Ponto : public TMarshalObject {
 public:
  int x = 0;
  std::string qualifiedClassName() const override { return "uGeo.TPonto"; }
  TJSONValue fieldsToJson() const override { return {{"x", x}}; }
};

// JSON has no NaN or infinity: a request carrying one is refused with code 3 before it
// is sent, never sent as another number.
TEST(Tvar, NonFiniteDoublesAreRefusedWhenSent) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<TvarPtr> valores;
  valores.push_back(Tvar::dbl(std::nan("")));
  valores.push_back(Tvar::dbl(inf));
  valores.push_back(Tvar::dbl(-inf));
  // Dates travel as doubles too, so they fall under the same rule.
  valores.push_back(Tvar::dtaHr(inf));
  for (auto& v : valores) {
    rpc::Request q;
    q.op = "call";
    q.params.emplace_back();
    // The conversion itself accepts these values; the refusal comes from encodeRequest.
    ASSERT_TRUE(tvarToValue(*v, q.params.back()));
    try {
      rpc::encodeRequest(q);
      ADD_FAILURE() << "sent";
    } catch (const rpc::Error& e) {
      EXPECT_EQ(e.code(), rpc::kInvalidArgument);
      EXPECT_STREQ(e.what(),
                   "Valor numérico inválido (NaN ou infinito) não pode ser enviado ao servidor");
    }
  }
}

// A non-ASCII text reads back as it was sent, whichever text type carried it: the
// wire holds UTF-8 and each receiving path converts it exactly once.
TEST(Tvar, NonAsciiTextsAreConvertedOnce) {
  using rpc::DataType;
  using rpc::Value;
  const std::string texto = "ação Çé";
  const Value casos[] = {
      Value::ofText(DataType::AnsiString, texto), Value::ofText(DataType::WideString, texto),
      Value::ofBlob(DataType::Blob, texto, 22),   Value::ofBlob(DataType::Blob, texto, 33),
      Value::ofBlob(DataType::Blob, texto, 32),
  };
  for (const Value& v : casos) {
    SCOPED_TRACE(std::to_string(static_cast<int>(v.type)) + "/" + std::to_string(v.subType));
    TvarPtr t = valueToTvar(v, false);
    ASSERT_NE(t, nullptr);
    const std::string lido =
        t->varTipo == vrAnsiStr ? platform::ansiToUtf8(t->varAnsiStr) : t->varStr;
    EXPECT_EQ(lido, texto);
  }
}

// The reverse table is not a mirror of the sending one: Currency and Single both become vrDbl, and
// a Blob is sorted by its subtype, where 22 and 33 give 8-bit text, 32 gives text and 1 gives
// binary.
TEST(Tvar, ReceivingTable) {
  using rpc::DataType;
  using rpc::Value;
  struct Case {
    Value v;
    std::int16_t tag;
  };
  std::vector<Case> cases = {
      {Value::ofText(DataType::AnsiString, "a"), vrAnsiStr},
      {Value::ofDouble(DataType::Date, 45356.7), vrDta},
      {Value::ofBlob(DataType::Blob, "m", 22), vrAnsiStr},
      {Value::ofBlob(DataType::Blob, "m", 33), vrAnsiStr},
      {Value::ofBlob(DataType::Blob, "w", 32), vrStr},
      {Value::ofBlob(DataType::Blob, "b", 1), vrBlobBin},
      {Value::ofBool(true), vrBol},
      {Value::ofInt(DataType::Int16, -2), vrSmlInt},
      {Value::ofInt(DataType::Int32, 7), vrInt},
      {Value::ofDouble(DataType::Currency, 1.5), vrDbl},
      {Value::ofDouble(DataType::Single, 1.5), vrDbl},
      {Value::ofDouble(DataType::Time, 0.5), vrHr},
      {Value::ofDouble(DataType::TimeStamp, 1.5), vrDtaHr},
      {Value::ofUInt(DataType::UInt16, 9), vrWrd},
      {Value::ofUInt(DataType::UInt32, 9), vrCrd},
      {Value::ofUInt(DataType::UInt64, 9), vrInteger64},
      {Value::ofText(DataType::WideString, "w"), vrStr},
      {Value::ofInt(DataType::Int8, -1), vrShrtInt},
      {Value::ofUInt(DataType::UInt8, 255), vrByt},
      {Value::ofBlob(DataType::BinaryBlob, "z"), vrBlobBin},
      {Value::ofJson(DataType::Json, "[1]"), vrJson},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.v.type));
    TvarPtr t = valueToTvar(c.v, false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->varTipo, c.tag);
  }
  // The time part of a Date is dropped: 45356.7 becomes 45356.0.
  EXPECT_DOUBLE_EQ(valueToTvar(Value::ofDouble(DataType::Date, 45356.7), false)->varDta, 45356.0);
  Value unknown = Value::ofText(DataType::WideString, "?");
  unknown.type = DataType::Unknown;
  unknown.typeCode = 99;
  // A type without a tag gives a null pointer, not an empty value, so the caller must test for it.
  EXPECT_EQ(valueToTvar(unknown, false), nullptr);
  EXPECT_EQ(valueToTvar(Value::null(DataType::Callback), false), nullptr);

  // A JSON object naming a class is rebuilt only with the objects flag.
  registerUnmarshaller("uGeo.TPonto", [](const TJSONValue& f) {
    auto p = std::make_shared<Ponto>();
    p->x = f.at("x").get<int>();
    return p;
  });
  Ponto p;
  p.x = 42;
  Value obj = Value::ofJson(DataType::Json, json::dumpCompact(marshalObject(p)));
  // Without the flag even a registered class stays plain JSON.
  EXPECT_EQ(valueToTvar(obj, false)->varTipo, vrJson);
  TvarPtr rebuilt = valueToTvar(obj, true);
  // The cast below is unchecked, so the tag has to be confirmed first.
  ASSERT_EQ(rebuilt->varTipo, varObj);
  EXPECT_EQ(std::static_pointer_cast<Ponto>(rebuilt->varObj)->x, 42);
  Value unknownClass = Value::ofJson(DataType::Json, R"({"type":"uX.TNada","fields":{}})");
  EXPECT_EQ(valueToTvar(unknownClass, true)->varTipo, vrJson);  // rebuilding failed: the JSON copy
}

}  // namespace
