#pragma once
// Tagged values for server calls: Tvar carries one parameter or result of a remote
// server method; its tag (varTipo) says which field holds the value. Parameter and
// result arrays hold Tvar values; the owner of an array frees its values with it
// (std::unique_ptr does that here).
//
// Date-times are TDateTime: days since 1899-12-30 in a double, the fraction being
// the time of day.
//
// Streams: TStream and its kinds TMemoryStream, TBytesStream (byte stream) and
// TStringStream (text stream); a stream that cannot be read throws EStreamError.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fileserver/rpc.Protocol.h"
#include "util/qon.lib.JSON.h"

namespace qlType {

// ---------------------------------------------------------------- streams

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TStream {
 public:
  enum class Kind { Other, Memory, Bytes, Text };
  virtual ~TStream() = default;
  virtual Kind kind() const { return Kind::Other; }
  // -1 when the size is not known (a stream read as it arrives).
  virtual std::int64_t getSize() const = 0;
  virtual std::int64_t getPosition() const = 0;
  virtual void setPosition(std::int64_t p) = 0;
  // Bytes read (0 at the end); throws EStreamError when the source cannot be read.
  virtual std::size_t read(void* buf, std::size_t n) = 0;
  virtual std::size_t write(const void* buf, std::size_t n) = 0;
  // Reads everything from the current position to the end, in chunks of 1 MiB.
  std::string readAll();
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string data) : data_(std::move(data)) {}
  Kind kind() const override { return Kind::Memory; }
  std::int64_t getSize() const override { return static_cast<std::int64_t>(data_.size()); }
  std::int64_t getPosition() const override { return static_cast<std::int64_t>(pos_); }
  void setPosition(std::int64_t p) override;
  std::size_t read(void* buf, std::size_t n) override;
  std::size_t write(const void* buf, std::size_t n) override;
  const std::string& data() const { return data_; }

 protected:
  std::string data_;
  std::size_t pos_ = 0;
};

class TBytesStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  Kind kind() const override { return Kind::Bytes; }
};

class TStringStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  Kind kind() const override { return Kind::Text; }
  const std::string& dataString() const { return data_; }
};

// ---------------------------------------------------------------- objects

// An object that travels as JSON: its qualified class name ("Unit.TClass") and fields.
class TMarshalObject {
 public:
  virtual ~TMarshalObject() = default;
  virtual std::string qualifiedClassName() const = 0;
  virtual TJSONValue fieldsToJson() const = 0;
};
using TMarshalObjectPtr = std::shared_ptr<TMarshalObject>;
// Rebuilds an object from its "fields"; nullptr when it cannot.
using TUnmarshalFactory = std::function<TMarshalObjectPtr(const TJSONValue& fields)>;
// The object-to-JSON marshaller: {"type": qualified class name, "id": 1, "fields": {...}}.
TJSONValue marshalObject(const TMarshalObject& obj);
// The JSON-to-object unmarshaller: by "type", through the registered factories.
TMarshalObjectPtr unmarshalObject(const TJSONValue& j);
void registerUnmarshaller(const std::string& qualifiedClassName, TUnmarshalFactory factory);

// ---------------------------------------------------------------- tags

// TTipoVar; the names of tags 7, 31 and 32 are varObj, vrBlobBin and vrBlobBinMem.
enum TTipoVar : std::int16_t {
  vrNull = -1,
  vrNenhum = 0,
  vrWideStr = 1,
  vrStr = 2,
  vrAnsiStr = 3,
  vrPWideStr = 4,
  vrPAnsiStr = 5,
  vrJson = 6,
  varObj = 7,
  vrChr = 8,
  vrPChr = 9,
  vrAnsiChr = 10,
  vrPAnsiChr = 11,
  vrWideChr = 12,
  vrPWideChar = 13,
  vrBol = 14,
  vrInt = 15,
  vrWrd = 16,
  vrInteger64 = 17,
  vrLongInteger = 18,
  vrSmlInt = 19,
  vrShrtInt = 20,
  vrByt = 21,
  vrCrd = 22,
  vrReservado23 = 23,
  vrReservado24 = 24,
  vrDbl = 25,
  vrReservado26 = 26,
  vrDta = 27,
  vrHr = 28,
  vrDtaHr = 29,
  vrBlobStr = 30,
  vrBlobBin = 31,
  vrBlobBinMem = 32,
  vrBlob64 = 33,
  vrSessionName = 34,
  vrJsonStr = 35,
  vrDbxCallBack = 36,
};

class Tvar;
using TvarPtr = std::unique_ptr<Tvar>;
using TAryDinTvar = std::vector<TvarPtr>;
using TAryDinTvarAry = std::vector<TAryDinTvar>;

class Tvar {
 public:
  explicit Tvar(TTipoVar pTipoVar) : varTipo(pTipoVar) {}
  Tvar(const Tvar&) = delete;
  Tvar& operator=(const Tvar&) = delete;
  ~Tvar() = default;  // frees varBlob, varBlobStr, varBlobMem and varJson

  // Class constructors, one per tag. `int` is a keyword, hence int_.
  static TvarPtr null();
  static TvarPtr wideStr(const std::string& p);
  static TvarPtr str(const std::string& p);
  static TvarPtr ansiStr(const std::string& p);  // bytes in the ANSI code page
  static TvarPtr pWideStr(const std::string* p);
  static TvarPtr pAnsiStr(const std::string* p);
  static TvarPtr json(const TJSONValue* p);  // deep copy; nullptr gives no JSON
  static TvarPtr json(const TJSONValue& p);
  static TvarPtr obj(TMarshalObjectPtr p);
  static TvarPtr chr(char16_t p);
  static TvarPtr pChr(const char16_t* p);
  static TvarPtr ansiChr(char p);
  static TvarPtr pAnsiChr(const char* p);
  static TvarPtr wideChr(char16_t p);
  static TvarPtr pWideChar(const char16_t* p);
  static TvarPtr bol(bool p);
  static TvarPtr int_(std::int32_t p);
  static TvarPtr wrd(std::uint16_t p);
  static TvarPtr integer64(std::int64_t p);
  static TvarPtr longInteger(std::int32_t p);
  static TvarPtr smlInt(std::int16_t p);
  static TvarPtr shrtInt(std::int8_t p);
  static TvarPtr byt(std::uint8_t p);
  static TvarPtr crd(std::uint32_t p);
  static TvarPtr dbl(double p);
  static TvarPtr dta(TDateTime p);    // the date, time of day removed
  static TvarPtr hr(TDateTime p);     // the time of day (to the millisecond) on day 0
  static TvarPtr dtaHr(TDateTime p);  // unchanged
  // Stream copies; each throws EStreamError when the source cannot be read.
  static TvarPtr blobStr(TStream& p);
  static TvarPtr blob(TStream& p);  // a source of unknown size is kept, not copied
  static TvarPtr blob(
      std::unique_ptr<TStream> p);  // takes the stream (copied when its size is known)
  static TvarPtr blobMem(TStream& p);
  static TvarPtr blob64(const std::string& p);
  static TvarPtr sessionName(const std::string& p);
  static TvarPtr jsonStr(const std::string& p);
  static TvarPtr dbxCallBack(const void* p);

  // Views.
  std::string varJsonStr() const;  // stored text, else the JSON serialised, else ""
  void setVarJsonStr(const std::string& p) { FvarJsonStr = p; }
  const TJSONValue* varJsonObj() const;    // varJson when it is an object
  const TJSONValue* varJsonValue() const;  // varJson, or nullptr

 private:
  std::string FvarJsonStr;

 public:
  bool varBol = false;
  std::string varStr;
  std::string varWideStr;
  std::string varAnsiStr;
  const std::string* varPWideStr = nullptr;
  const std::string* varPAnsiStr = nullptr;
  char16_t varChr = 0;
  const char16_t* varPChr = nullptr;
  char varAnsiChr = 0;
  const char* varPAnsiChr = nullptr;
  char16_t varWideChr = 0;
  const char16_t* varPWideChar = nullptr;
  std::int32_t varInt = 0;
  std::uint16_t varWrd = 0;
  std::uint8_t varByte = 0;
  std::uint32_t varCardinal = 0;
  std::int16_t varSmallInt = 0;
  std::int8_t varShortInt = 0;
  std::int64_t varInteger64 = 0;
  std::int32_t varLongInteger = 0;
  double varDbl = 0;
  std::optional<TJSONValue> varJson;
  TDateTime varDta = 0;
  TDateTime varHr = 0;
  TDateTime varDtaHr = 0;
  std::unique_ptr<TStream> varBlob;
  std::unique_ptr<TStream> varBlobStr;
  std::unique_ptr<TStream> varBlobMem;
  std::string varBlob64;
  bool varNull = false;  // holds the null value (tag -1)
  std::int16_t varTipo;
  // Shared, so a received object outlives the call without an owner to free it.
  TMarshalObjectPtr varObj;
  const void* varDBXCallBack = nullptr;
  std::string varSessionName;
};

// A TAryDinTvar holding the given values in order.
inline TAryDinTvar aryToTAryDinTvar() { return {}; }
template <class... T>
TAryDinTvar aryToTAryDinTvar(TvarPtr first, T... rest) {
  TAryDinTvar out;
  out.push_back(std::move(first));
  (out.push_back(std::move(rest)), ...);
  return out;
}

// ---------------------------------------------------------------- conversions

// Sending: the typed parameter value of a tagged value. With ptomar, JSON values
// (tag 6) and streams (30, 31, 32) are taken over: the value's field is emptied;
// without it they are copied (the connection manager copies, so that a retry sends
// the same values). Returns false for the tags that set nothing (0, 23, 24, 26).
// Throws rpc::Error(kInvalidArgument) for a stream that cannot be read.
bool tvarToValue(Tvar& p, rpc::Value& out, bool ptomar = true);

// Receiving: the tagged value of a typed result; nullptr for a type of no row of the
// receiving table (the caller reports "O servidor retornou um valor inesperado").
// pbolObj rebuilds JSON objects whose "type" names a class (".T") as objects.
TvarPtr valueToTvar(const rpc::Value& v, bool pbolObj);

// UTF-16 <-> UTF-8 (unpaired surrogates become U+FFFD).
std::string utf16ToUtf8(const std::u16string& s);
std::u16string utf8ToUtf16(const std::string& s);

// Days since 1899-12-30 of a calendar date and time (for tests and servers).
TDateTime encodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int ms = 0);

}  // namespace qlType
