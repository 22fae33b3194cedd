#include "fileserver/qlType.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/platform.h"

namespace qlType {

namespace {
constexpr std::size_t kChunk = 1048576;  // streams are copied in chunks of 1 MiB

// Copies the whole source whatever its current position, because it rewinds first. The source is
// left at its end and the target at 0, ready to be read. An EStreamError from read passes through
// to the caller.
void copyStream(TStream& from, TStream& to) {
  from.setPosition(0);
  std::string buf(kChunk, '\0');
  for (;;) {
    std::size_t n = from.read(buf.data(), buf.size());
    // A short read is not the end; only 0 bytes is, so a stream that delivers in pieces is still
    // copied whole.
    if (n == 0) break;
    to.write(buf.data(), n);
  }
  to.setPosition(0);
}

// The mutex and the map are function-local statics, so they are constructed on first use and
// registerUnmarshaller may be called from another file's static initialiser.
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, TUnmarshalFactory>& registry() {
  static std::map<std::string, TUnmarshalFactory> r;
  return r;
}

// Takes text ended by a zero unit; a null pointer gives an empty string.
std::string u16z(const char16_t* p) {
  if (!p) return "";
  std::u16string s;
  while (*p) s.push_back(*p++);
  return utf16ToUtf8(s);
}
}  // namespace

// ---------------------------------------------------------------- streams

std::string TStream::readAll() {
  // Starts at the current position, so a caller that wants everything must rewind first, as
  // tvarToValue does.
  std::string out, buf(kChunk, '\0');
  for (;;) {
    std::size_t n = read(buf.data(), buf.size());
    if (n == 0) break;
    out.append(buf.data(), n);
  }
  return out;
}

void TMemoryStream::setPosition(std::int64_t p) {
  // Negative positions become 0, but a position past the end is kept: read then returns 0 and
  // write fills the gap.
  if (p < 0) p = 0;
  pos_ = static_cast<std::size_t>(p);
}

std::size_t TMemoryStream::read(void* buf, std::size_t n) {
  // This test also protects the subtraction below, which is unsigned and would wrap for a position
  // past the end.
  if (pos_ >= data_.size()) return 0;
  std::size_t k = std::min(n, data_.size() - pos_);
  std::memcpy(buf, data_.data() + pos_, k);
  pos_ += k;
  return k;
}

std::size_t TMemoryStream::write(const void* buf, std::size_t n) {
  // Writing past the end first pads the gap with zero bytes, so pos_ is at most the size from here
  // on.
  if (pos_ > data_.size()) data_.resize(pos_, '\0');
  // The part that overlaps existing data is replaced and the rest is appended. With 6 bytes
  // stored, position 4 and n = 5, over is 2: two bytes are overwritten, three appended, and the
  // size and position become 9.
  std::size_t over = std::min(n, data_.size() - pos_);
  data_.replace(pos_, over, static_cast<const char*>(buf), over);
  data_.append(static_cast<const char*>(buf) + over, n - over);
  pos_ += n;
  return n;
}

// ---------------------------------------------------------------- objects

TJSONValue marshalObject(const TMarshalObject& obj) {
  TJSONValue j = TJSONValue::object();
  j["type"] = obj.qualifiedClassName();
  // The id is constant because one object is written per document; unmarshalObject reads only
  // "type" and "fields".
  j["id"] = 1;
  j["fields"] = obj.fieldsToJson();
  return j;
}

// Every failure gives nullptr: not an object, no text "type", no factory for that name, or a
// factory that throws.
TMarshalObjectPtr unmarshalObject(const TJSONValue& j) {
  if (!j.is_object()) return nullptr;
  auto t = j.find("type");
  if (t == j.end() || !t->is_string()) return nullptr;
  TUnmarshalFactory f;
  {
    // The factory is copied under the lock and run after it is released. The mutex is not
    // recursive, so a factory that rebuilds a nested object through unmarshalObject would
    // otherwise deadlock.
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(t->get<std::string>());
    if (it == registry().end()) return nullptr;
    f = it->second;
  }
  auto fields = j.find("fields");
  try {
    // Missing "fields" reaches the factory as an empty object, so a class without fields can still
    // be rebuilt.
    return f(fields == j.end() ? TJSONValue::object() : *fields);
  } catch (...) {
    return nullptr;
  }
}

void registerUnmarshaller(const std::string& name, TUnmarshalFactory factory) {
  std::lock_guard<std::mutex> lock(registryMutex());
  // Registering a name again replaces its earlier factory.
  registry()[name] = std::move(factory);
}

// ---------------------------------------------------------------- constructors

#define TVAR_SIMPLE(NAME, TAG, FIELD, TYPE) \
  TvarPtr Tvar::NAME(TYPE p) {              \
    auto v = std::make_unique<Tvar>(TAG);   \
    v->FIELD = p;                           \
    return v;                               \
  }

TvarPtr Tvar::null() {
  auto v = std::make_unique<Tvar>(vrNull);
  v->varNull = true;
  return v;
}
// The string kinds copy their text. The pointer kinds (pWideStr, pAnsiStr, pChr, pAnsiChr,
// pWideChar) store just the pointer, so what it points to must stay alive until tvarToValue has
// read it.
TVAR_SIMPLE(wideStr, vrWideStr, varWideStr, const std::string&)
TVAR_SIMPLE(str, vrStr, varStr, const std::string&)
TVAR_SIMPLE(ansiStr, vrAnsiStr, varAnsiStr, const std::string&)
TVAR_SIMPLE(pWideStr, vrPWideStr, varPWideStr, const std::string*)
TVAR_SIMPLE(pAnsiStr, vrPAnsiStr, varPAnsiStr, const std::string*)
TVAR_SIMPLE(chr, vrChr, varChr, char16_t)
TVAR_SIMPLE(pChr, vrPChr, varPChr, const char16_t*)
TVAR_SIMPLE(ansiChr, vrAnsiChr, varAnsiChr, char)
TVAR_SIMPLE(pAnsiChr, vrPAnsiChr, varPAnsiChr, const char*)
TVAR_SIMPLE(wideChr, vrWideChr, varWideChr, char16_t)
TVAR_SIMPLE(pWideChar, vrPWideChar, varPWideChar, const char16_t*)
TVAR_SIMPLE(bol, vrBol, varBol, bool)
TVAR_SIMPLE(int_, vrInt, varInt, std::int32_t)
TVAR_SIMPLE(wrd, vrWrd, varWrd, std::uint16_t)
TVAR_SIMPLE(integer64, vrInteger64, varInteger64, std::int64_t)
TVAR_SIMPLE(longInteger, vrLongInteger, varLongInteger, std::int32_t)
TVAR_SIMPLE(smlInt, vrSmlInt, varSmallInt, std::int16_t)
TVAR_SIMPLE(shrtInt, vrShrtInt, varShortInt, std::int8_t)
TVAR_SIMPLE(byt, vrByt, varByte, std::uint8_t)
TVAR_SIMPLE(crd, vrCrd, varCardinal, std::uint32_t)
TVAR_SIMPLE(dbl, vrDbl, varDbl, double)
TVAR_SIMPLE(dtaHr, vrDtaHr, varDtaHr, TDateTime)
TVAR_SIMPLE(blob64, vrBlob64, varBlob64, const std::string&)
TVAR_SIMPLE(sessionName, vrSessionName, varSessionName, const std::string&)
TVAR_SIMPLE(dbxCallBack, vrDbxCallBack, varDBXCallBack, const void*)
#undef TVAR_SIMPLE

TvarPtr Tvar::json(const TJSONValue* p) {
  auto v = std::make_unique<Tvar>(vrJson);
  // With a null pointer varJson stays empty, and tvarToValue sends a null of type Json.
  if (p) v->varJson = *p;
  return v;
}
TvarPtr Tvar::json(const TJSONValue& p) { return json(&p); }

TvarPtr Tvar::obj(TMarshalObjectPtr p) {
  // The tag needs its namespace here: inside the class the plain name varObj means the field.
  auto v = std::make_unique<Tvar>(qlType::varObj);
  v->varObj = std::move(p);
  return v;
}

TvarPtr Tvar::dta(TDateTime p) {
  auto v = std::make_unique<Tvar>(vrDta);
  // Truncates toward zero: 45000.75 becomes 45000.
  v->varDta = std::trunc(p);
  return v;
}

TvarPtr Tvar::hr(TDateTime p) {
  auto v = std::make_unique<Tvar>(vrHr);
  // The absolute value keeps the time of day positive for dates before day 0: -1.25 gives 0.25,
  // which is 06:00.
  double frac = std::fabs(p - std::trunc(p));
  double ms = std::round(frac * 86400000.0);
  // A fraction such as 0.9999999999 rounds up to 86400000 ms, which would be 1.0, a full day.
  if (ms >= 86400000.0) ms = 86399999.0;  // the last millisecond of the day, not the next day
  v->varHr = ms / 86400000.0;
  return v;
}

TvarPtr Tvar::blobStr(TStream& p) {
  auto v = std::make_unique<Tvar>(vrBlobStr);
  auto s = std::make_unique<TStringStream>();
  copyStream(p, *s);
  v->varBlobStr = std::move(s);
  return v;
}

TvarPtr Tvar::blobMem(TStream& p) {
  auto v = std::make_unique<Tvar>(vrBlobBinMem);
  auto s = std::make_unique<TMemoryStream>();
  copyStream(p, *s);
  v->varBlobMem = std::move(s);
  return v;
}

TvarPtr Tvar::blob(TStream& p) {
  auto v = std::make_unique<Tvar>(vrBlobBin);
  p.setPosition(0);
  std::unique_ptr<TStream> copy;
  // The copy keeps the Text or Bytes kind of the source, so code that looks at kind() sees the
  // same one; other kinds become a memory stream.
  if (p.kind() == TStream::Kind::Text)
    copy = std::make_unique<TStringStream>();
  else if (p.kind() == TStream::Kind::Bytes)
    copy = std::make_unique<TBytesStream>();
  else
    copy = std::make_unique<TMemoryStream>();
  copyStream(p, *copy);
  v->varBlob = std::move(copy);
  return v;
}

TvarPtr Tvar::blob(std::unique_ptr<TStream> p) {
  // A null pointer gives a blob value without a stream, which is sent as a null blob.
  if (!p) return std::make_unique<Tvar>(vrBlobBin);
  if (p->getSize() == -1) {
    // A stream of unknown size cannot be copied up front: the value keeps it.
    auto v = std::make_unique<Tvar>(vrBlobBin);
    p->setPosition(0);
    v->varBlob = std::move(p);
    return v;
  }
  // With a known size the value gets its own copy, and the stream passed in is freed on return.
  return blob(*p);
}

TvarPtr Tvar::jsonStr(const std::string& p) {
  // The text is stored unparsed. It is parsed in tvarToValue, where text that is not valid JSON is
  // sent as a null.
  auto v = std::make_unique<Tvar>(vrJsonStr);
  v->FvarJsonStr = p;
  return v;
}

std::string Tvar::varJsonStr() const {
  // Stored text wins over varJson; an empty stored text counts as none.
  if (!FvarJsonStr.empty()) return FvarJsonStr;
  if (varJson) return ::json::dumpCompact(*varJson);
  return "";
}

const TJSONValue* Tvar::varJsonObj() const {
  // The pointer leads into this value, so it is valid only while the Tvar lives and varJson is not
  // replaced or reset.
  return varJson && varJson->is_object() ? &*varJson : nullptr;
}
const TJSONValue* Tvar::varJsonValue() const { return varJson ? &*varJson : nullptr; }

// ---------------------------------------------------------------- sending

bool tvarToValue(Tvar& p, rpc::Value& out, bool ptomar) {
  using rpc::DataType;
  using rpc::Value;
  auto streamValue = [&](std::unique_ptr<TStream>& s, int sub) {
    if (!s) {
      out = Value::null(DataType::BinaryBlob);
      return;
    }
    std::unique_ptr<TStream> taken;
    // The field is emptied before reading, so the stream is freed even when reading throws, and
    // sending the same value again gives a null blob.
    if (ptomar) taken = std::move(s);  // the call owns it from here
    TStream& src = ptomar ? *taken : *s;
    try {
      // Rewinding lets a value sent without ptomar be read in full again on a retry, since readAll
      // leaves the stream at its end.
      src.setPosition(0);
      out = Value::ofBlob(sub ? DataType::Blob : DataType::BinaryBlob, src.readAll(), sub);
    } catch (const std::exception& e) {
      throw rpc::Error(rpc::kInvalidArgument, e.what());
    }
  };
  switch (p.varTipo) {
    case vrNull:
      out = Value::null(DataType::WideString);
      return true;
    case vrWideStr:
      out = Value::ofText(DataType::WideString, p.varWideStr);
      return true;
    case vrWideChr:
      out = Value::ofText(DataType::WideString, utf16ToUtf8(std::u16string(1, p.varWideChr)));
      return true;
    case vrPWideChar:
      out = Value::ofText(DataType::WideString, u16z(p.varPWideChar));
      return true;
    case vrStr:
      out = Value::ofText(DataType::WideString, p.varStr);
      return true;
    case vrChr:
      out = Value::ofText(DataType::WideString, utf16ToUtf8(std::u16string(1, p.varChr)));
      return true;
    case vrPChr:
      out = Value::ofText(DataType::WideString, u16z(p.varPChr));
      return true;
    case vrBlob64:
      out = Value::ofText(DataType::WideString, p.varBlob64);
      return true;
    case vrSessionName:
      out = Value::ofText(DataType::WideString, p.varSessionName);
      return true;
    // Pointer tags: the text they point to, sent like their string kinds.
    case vrPWideStr:
      out = Value::ofText(DataType::WideString, p.varPWideStr ? *p.varPWideStr : "");
      return true;
    case vrPAnsiStr:
      out = Value::ofText(DataType::AnsiString,
                          platform::ansiToUtf8(p.varPAnsiStr ? *p.varPAnsiStr : ""));
      return true;
    case vrAnsiStr:
      // varAnsiStr holds bytes of the ANSI code page while the rpc::Value carries UTF-8;
      // valueToTvar converts back for the same type.
      out = Value::ofText(DataType::AnsiString, platform::ansiToUtf8(p.varAnsiStr));
      return true;
    case vrAnsiChr:
      out = Value::ofText(DataType::AnsiString, platform::ansiToUtf8(std::string(1, p.varAnsiChr)));
      return true;
    case vrPAnsiChr:
      out = Value::ofText(DataType::AnsiString,
                          platform::ansiToUtf8(p.varPAnsiChr ? p.varPAnsiChr : ""));
      return true;
    case vrJson: {
      if (!p.varJson) {
        out = Value::null(DataType::Json);
        return true;
      }
      out = Value::ofJson(DataType::Json, json::dumpCompact(*p.varJson));
      // Emptied only after the text has been built, so an exception while serialising leaves the
      // value intact.
      if (ptomar) p.varJson.reset();
      return true;
    }
    case vrJsonStr: {
      auto parsed = json::tryStrToJson(p.varJsonStr(), tdssJValue);
      out = parsed ? Value::ofJson(DataType::Json, json::dumpCompact(*parsed))
                   : Value::null(DataType::Json);
      return true;
    }
    case varObj:
      // Unlike JSON and streams, the object stays in the value even with ptomar, as it is shared.
      out = p.varObj ? Value::ofJson(DataType::Json, json::dumpCompact(marshalObject(*p.varObj)))
                     : Value::null(DataType::Json);
      return true;
    case vrBol:
      out = Value::ofBool(p.varBol);
      return true;
    case vrInt:
      out = Value::ofInt(DataType::Int32, p.varInt);
      return true;
    case vrLongInteger:
      out = Value::ofInt(DataType::Int32, p.varLongInteger);
      return true;
    case vrCrd:
      out = Value::ofInt(DataType::Int32, static_cast<std::int32_t>(p.varCardinal));
      return true;
    case vrWrd:
      out = Value::ofUInt(DataType::UInt16, p.varWrd);
      return true;
    case vrInteger64:
      out = Value::ofInt(DataType::Int64, p.varInteger64);
      return true;
    case vrSmlInt:
      out = Value::ofInt(DataType::Int16, p.varSmallInt);
      return true;
    case vrShrtInt:
      out = Value::ofInt(DataType::Int8, p.varShortInt);
      return true;
    case vrByt:
      out = Value::ofUInt(DataType::UInt8, p.varByte);
      return true;
    case vrDbl:
      out = Value::ofDouble(DataType::Double, p.varDbl);
      return true;
    case vrDta:
      // Date, time and date-time tags all go out as DateTime. A DateTime result comes back as
      // vrDtaHr, so the narrower tag does not survive a round trip.
      out = Value::ofDouble(DataType::DateTime, p.varDta);
      return true;
    case vrHr:
      out = Value::ofDouble(DataType::DateTime, p.varHr);
      return true;
    case vrDtaHr:
      out = Value::ofDouble(DataType::DateTime, p.varDtaHr);
      return true;
    case vrBlobStr:
      streamValue(p.varBlobStr, 0);
      return true;
    case vrBlobBin:
      streamValue(p.varBlob, 0);
      return true;
    case vrBlobBinMem:
      streamValue(p.varBlobMem, 0);
      return true;
    case vrDbxCallBack:
      // The pointer itself is not sent, only a null of the callback type.
      out = Value::null(DataType::Callback);
      return true;
    default:
      return false;  // 0, 23, 24, 26: nothing is set
  }
}

// ---------------------------------------------------------------- receiving

TvarPtr valueToTvar(const rpc::Value& v, bool pbolObj) {
  using rpc::DataType;
  switch (v.type) {
    case DataType::AnsiString:
      return Tvar::ansiStr(platform::utf8ToAnsi(v.s));
    case DataType::Date:
      return Tvar::dta(v.d);
    case DataType::Blob:
      // Memo texts travel as UTF-8 like every other text: converted to 8-bit once here.
      if (v.subType == rpc::kBlobSubAnsiMemo || v.subType == rpc::kBlobSubAnsiText)
        return Tvar::ansiStr(platform::utf8ToAnsi(v.s));
      if (v.subType == rpc::kBlobSubWideMemo) return Tvar::str(v.s);
      [[fallthrough]];
    case DataType::BinaryBlob: {
      TBytesStream s(v.s);
      return Tvar::blob(s);
    }
    case DataType::Boolean:
      return Tvar::bol(v.b);
    case DataType::Int16:
      return Tvar::smlInt(static_cast<std::int16_t>(v.i));
    case DataType::Int32:
      return Tvar::int_(static_cast<std::int32_t>(v.i));
    case DataType::Double:
    case DataType::Currency:
    case DataType::Single:
      return Tvar::dbl(v.d);
    case DataType::Time:
      return Tvar::hr(v.d);
    case DataType::DateTime:
    case DataType::TimeStamp:
    case DataType::TimeStampOffset:
      return Tvar::dtaHr(v.d);
    case DataType::UInt16:
      return Tvar::wrd(static_cast<std::uint16_t>(v.u));
    case DataType::UInt32:
      return Tvar::crd(static_cast<std::uint32_t>(v.u));
    case DataType::Int64:
      return Tvar::integer64(v.i);
    case DataType::UInt64:
      return Tvar::integer64(static_cast<std::int64_t>(v.u));
    case DataType::WideString:
      return Tvar::str(v.s);
    case DataType::Int8:
      return Tvar::shrtInt(static_cast<std::int8_t>(v.i));
    case DataType::UInt8:
      return Tvar::byt(static_cast<std::uint8_t>(v.u));
    case DataType::Object: {
      auto j = json::tryStrToJson(v.s, tdssJValue);
      auto o = j ? unmarshalObject(*j) : nullptr;
      if (!o) return nullptr;
      return Tvar::obj(std::move(o));
    }
    case DataType::Json: {
      if (v.isNull) return Tvar::json(nullptr);
      auto j = json::tryStrToJson(v.s, tdssJValue);
      if (!j) return Tvar::json(nullptr);
      if (pbolObj && j->is_object()) {
        std::string type = json::toStr(*j, "type", "");
        if (type.find(".T") != std::string::npos) {
          if (auto o = unmarshalObject(*j)) return Tvar::obj(std::move(o));
        }
      }
      return Tvar::json(&*j);
    }
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------- text and dates

std::string utf16ToUtf8(const std::u16string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra step of i skips the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    platform::appendUtf8(out, c);
  }
  return out;
}

std::u16string utf8ToUtf16(const std::string& s) {
  std::u16string out;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // The default covers an unknown lead byte or a sequence cut off by the end of the text: one
    // byte is consumed and gives U+FFFD. The lone bytes E2 82 therefore give two of them.
    std::uint32_t c = 0xFFFD;
    int len = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < s.size()) {
      c = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    } else if ((b & 0xF0) == 0xE0 && i + 2 < s.size()) {
      c = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      len = 3;
    } else if ((b & 0xF8) == 0xF0 && i + 3 < s.size()) {
      c = ((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
          (s[i + 3] & 0x3F);
      len = 4;
    }
    i += static_cast<std::size_t>(len);
    if (c >= 0x10000) {
      // Splits a code point above U+FFFF into a pair: 0x1F600 leaves 0xF600, whose upper bits 0x3D
      // give D83D and lower ten bits 0x200 give DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

TDateTime encodeDateTime(int y, int m, int d, int hh, int mm, int ss, int ms) {
  // Days from the civil date (proleptic Gregorian), relative to 1899-12-30.
  auto days = [](int yy, int mo, int dd) {
    // January and February count as the end of the previous year, so the leap day is the last day
    // of the shifted year and needs no special case.
    yy -= mo <= 2;
    // The 399 makes the division round down for negative years, which keeps yoe within 0 to 399.
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(yy - era * 400);
    const unsigned doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(dd) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468;
  };
  // The constant offset inside days cancels in this subtraction. 1970-01-01 gives 0 - (-25569) =
  // 25569.
  double day = days(y, m, d) - days(1899, 12, 30);
  // The arguments are not range-checked; hour 24 simply gives the next day. The floating-point
  // factors keep the sum out of int arithmetic, and 12:00 adds 43200000 / 86400000 = 0.5.
  return day + (hh * 3600000.0 + mm * 60000.0 + ss * 1000.0 + ms) / 86400000.0;
}

}  // namespace qlType
