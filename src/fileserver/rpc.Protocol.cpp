/*
 * Converts requests and replies to and from JSON text and wraps that text in length-prefixed
 * frames for a byte stream. Encoders and decoders share valueToJson() and valueFromJson(), which
 * must stay mirror images: "t" carries the type code, "st" a subtype and "v" the value. Malformed
 * input is thrown as rpc::Error, so a caller gets either a complete message or an exception.
 * FrameDecoder takes received pieces of any size through feed(), keeps its position between calls
 * and queues finished payloads for next().
 */
#include "fileserver/rpc.Protocol.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "util/base64.h"
#include "util/qon.lib.JSON.h"

namespace rpc {
namespace {

using json = nlohmann::ordered_json;

[[noreturn]] void bad(const std::string& what) {
  throw Error(kBadReply, "Resposta inválida do servidor: " + what);
}

// Accepts the codes from 0 to Table without gaps, so an enumerator added after Table would arrive
// as Unknown until this limit is moved.
bool isKnown(int code) { return code >= 0 && code <= static_cast<int>(DataType::Table); }

bool isSignedInt(DataType t) {
  return t == DataType::Int8 || t == DataType::Int16 || t == DataType::Int32 ||
         t == DataType::Int64;
}
bool isUnsignedInt(DataType t) {
  return t == DataType::UInt8 || t == DataType::UInt16 || t == DataType::UInt32 ||
         t == DataType::UInt64;
}
// Dates, times and currency share the double field d with the plain floating types and cross as
// JSON numbers.
bool isFloat(DataType t) {
  switch (t) {
    case DataType::Double:
    case DataType::Currency:
    case DataType::Single:
    case DataType::Date:
    case DataType::Time:
    case DataType::DateTime:
    case DataType::TimeStamp:
    case DataType::TimeStampOffset:
      return true;
    default:
      return false;
  }
}

// Int64 keeps the full limits and passes. For the narrower types the value is still 64 bits wide
// here, so 200 for an Int8 is refused because it exceeds 127, instead of being cut down later.
void checkRange(DataType t, std::int64_t v) {
  std::int64_t lo = std::numeric_limits<std::int64_t>::min(),
               hi = std::numeric_limits<std::int64_t>::max();
  if (t == DataType::Int8) lo = -128, hi = 127;
  if (t == DataType::Int16) lo = -32768, hi = 32767;
  if (t == DataType::Int32)
    lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
  if (v < lo || v > hi) bad("valor fora da faixa do tipo");
}
void checkRangeU(DataType t, std::uint64_t v) {
  std::uint64_t hi = std::numeric_limits<std::uint64_t>::max();
  if (t == DataType::UInt8) hi = 255;
  if (t == DataType::UInt16) hi = 65535;
  if (t == DataType::UInt32) hi = 4294967295u;
  if (v > hi) bad("valor fora da faixa do tipo");
}

json valueToJson(const Value& v) {
  json j = json::object();
  // A received type code takes precedence over the enum, so a value whose type decoded as Unknown
  // keeps its original code when sent again.
  int code = v.typeCode ? v.typeCode : static_cast<int>(v.type);
  j["t"] = code;
  if (v.type == DataType::Blob) j["st"] = v.subType;
  // A null is sent as its type without "v"; valueFromJson() reads a missing "v" as null.
  if (v.isNull) return j;
  DataType t = v.type;
  if (t == DataType::Boolean) {
    j["v"] = v.b;
  } else if (isSignedInt(t)) {
    j["v"] = v.i;
  } else if (isUnsignedInt(t)) {
    j["v"] = v.u;
  } else if (isFloat(t)) {
    // JSON has no NaN or infinity; sending 0 in their place would change the value.
    if (!std::isfinite(v.d))
      throw Error(kInvalidArgument,
                  "Valor numérico inválido (NaN ou infinito) não pode ser enviado ao servidor");
    j["v"] = v.d;
  } else if (t == DataType::AnsiString || t == DataType::WideString) {
    j["v"] = v.s;
  } else if (t == DataType::Blob || t == DataType::BinaryBlob) {
    // Blob bytes need not be valid UTF-8, which JSON strings require, so they travel as base64.
    j["v"] = base64::encode(v.s);
  } else if (t == DataType::Json || t == DataType::Object) {
    json parsed;
    // The text is embedded as a JSON tree, not as a quoted string. Text that does not parse is
    // sent as null.
    j["v"] = ::json::parse(v.s, parsed) ? std::move(parsed) : json();
  }
  return j;
}

Value valueFromJson(const json& j) {
  if (!j.is_object()) bad("valor não é um objeto");
  auto t = j.find("t");
  if (t == j.end() || !t->is_number_integer()) bad("valor sem tipo");
  std::int64_t code64 = t->get<std::int64_t>();
  // The upper limit keeps the cast to int exact. Codes within it but beyond the known types are
  // accepted: typeCode keeps the number and type becomes Unknown.
  if (code64 < 0 || code64 > 100000) bad("código de tipo inválido");
  Value v;
  v.typeCode = static_cast<int>(code64);
  v.type = isKnown(v.typeCode) ? static_cast<DataType>(v.typeCode) : DataType::Unknown;
  if (auto st = j.find("st"); st != j.end()) {
    if (!st->is_number_integer()) bad("subtipo inválido");
    std::int64_t s = st->get<std::int64_t>();
    if (s < 0 || s > 1000) bad("subtipo inválido");
    v.subType = static_cast<int>(s);
  }
  auto it = j.find("v");
  if (it == j.end() || it->is_null()) {
    v.isNull = true;
    return v;
  }
  v.isNull = false;
  const json& x = *it;
  DataType dt = v.type;
  if (dt == DataType::Boolean) {
    if (!x.is_boolean()) bad("booleano esperado");
    v.b = x.get<bool>();
  } else if (isSignedInt(dt)) {
    // The library's is_number_integer() is true for unsigned numbers too, so the two storage forms
    // are told apart first. An unsigned value above the int64 maximum is refused before the cast,
    // which could turn it negative.
    if (x.is_number_integer() && !x.is_number_unsigned()) {
      v.i = x.get<std::int64_t>();
    } else if (x.is_number_unsigned()) {
      std::uint64_t u = x.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        bad("valor fora da faixa do tipo");
      v.i = static_cast<std::int64_t>(u);
    } else {
      bad("inteiro esperado");
    }
    checkRange(dt, v.i);
  } else if (isUnsignedInt(dt)) {
    if (x.is_number_unsigned()) {
      v.u = x.get<std::uint64_t>();
    } else if (x.is_number_integer() && x.get<std::int64_t>() >= 0) {
      v.u = static_cast<std::uint64_t>(x.get<std::int64_t>());
    } else {
      bad("inteiro sem sinal esperado");
    }
    checkRangeU(dt, v.u);
  } else if (isFloat(dt)) {
    // Integers are accepted as well, since a whole number may be written without a decimal point:
    // 3 is read as 3.0.
    if (!x.is_number()) bad("número esperado");
    v.d = x.get<double>();
  } else if (dt == DataType::AnsiString || dt == DataType::WideString) {
    if (!x.is_string()) bad("texto esperado");
    v.s = x.get<std::string>();
  } else if (dt == DataType::Blob || dt == DataType::BinaryBlob) {
    if (!x.is_string()) bad("conteúdo binário esperado");
    if (!base64::decode(x.get_ref<const json::string_t&>(), v.s)) bad("base64 inválido");
  } else if (dt == DataType::Json || dt == DataType::Object) {
    // Json may hold any JSON value, Object just an object. Both are stored as text written anew
    // from the parsed tree, so spacing can differ from what was received.
    if (dt == DataType::Object && !x.is_object()) bad("objeto esperado");
    v.s = x.dump();
  } else {
    // A type this client does not know (or one that carries no value): keep the
    // text of what came so the receiving side can report it.
    v.s = x.dump();
  }
  return v;
}

const char* dirName(ParamDirection d) {
  switch (d) {
    case ParamDirection::In:
      return "in";
    case ParamDirection::Out:
      return "out";
    case ParamDirection::InOut:
      return "inout";
    case ParamDirection::Return:
      return "return";
  }
  return "in";
}

// A direction has no default: a descriptor without "dir" gives empty text from getStr() and is
// refused here.
ParamDirection dirFrom(const std::string& s) {
  if (s == "in") return ParamDirection::In;
  if (s == "out") return ParamDirection::Out;
  if (s == "inout") return ParamDirection::InOut;
  if (s == "return") return ParamDirection::Return;
  bad("direção de parâmetro inválida");
}

// A missing number is read as 0 instead of failing, which leaves it to the caller to compare it
// with the number expected.
std::uint64_t getSeq(const json& j) {
  auto it = j.find("seq");
  if (it == j.end()) return 0;
  if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0))
    bad("seq inválido");
  return it->get<std::uint64_t>();
}

// Absent and null both give "", matching encodeRequest(), which leaves empty fields out. Any other
// type is an error and is not converted to text.
std::string getStr(const json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || it->is_null()) return "";
  if (!it->is_string()) bad(std::string(name) + " deve ser texto");
  return it->get<std::string>();
}

// The pointer refers into j and is valid only while j lives unchanged. nullptr means absent or
// null, which the decoders treat as an empty list.
const json* getArray(const json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || it->is_null()) return nullptr;
  if (!it->is_array()) bad(std::string(name) + " deve ser uma lista");
  return &*it;
}

json parseObject(const std::string& text) {
  json j;
  std::string erro;
  if (!::json::parse(text, j, &erro)) bad(erro);
  if (!j.is_object()) bad("a mensagem não é um objeto");
  return j;
}

}  // namespace

// A fixed list decides; codes outside it, 0 and negative ones included, give false, so a new code
// counts as a call error only once it is added here.
bool isCallError(int code) {
  switch (code) {
    case 3:
    case 5:
    case 6:
    case 7:
    case 9:
    case 13:
    case 14:
    case 25:
    case 26:
    case 27:
    case 33:
    case 102:
    case 103:
    case 104:
    case 105:
    case 112:
      return true;
    default:
      return false;
  }
}

// The other factories start from this and then clear isNull. Type and typeCode are set together
// because valueToJson() sends a non-zero typeCode in preference to the type.
Value Value::null(DataType t) {
  Value v;
  v.type = t;
  v.typeCode = static_cast<int>(t);
  return v;
}
Value Value::ofBool(bool x) {
  Value v = null(DataType::Boolean);
  v.isNull = false;
  v.b = x;
  return v;
}
// t has to be one of the signed integer types: valueToJson() picks the field to read by type, so
// with another type x would not be sent. The range is not checked here but on decoding.
Value Value::ofInt(DataType t, std::int64_t x) {
  Value v = null(t);
  v.isNull = false;
  v.i = x;
  return v;
}
Value Value::ofUInt(DataType t, std::uint64_t x) {
  Value v = null(t);
  v.isNull = false;
  v.u = x;
  return v;
}
Value Value::ofDouble(DataType t, double x) {
  Value v = null(t);
  v.isNull = false;
  v.d = x;
  return v;
}
Value Value::ofText(DataType t, std::string x) {
  Value v = null(t);
  v.isNull = false;
  v.s = std::move(x);
  return v;
}
// The subtype goes on the wire for Blob alone; for BinaryBlob it stays in this object.
Value Value::ofBlob(DataType t, std::string bytes, int subType) {
  Value v = null(t);
  v.isNull = false;
  v.s = std::move(bytes);
  v.subType = subType;
  return v;
}
Value Value::ofJson(DataType t, std::string jsonText) {
  Value v = null(t);
  v.isNull = false;
  v.s = std::move(jsonText);
  return v;
}

// Empty fields are left out and decode back to the same empty values. User and password go as a
// pair as soon as either is set.
std::string encodeRequest(const Request& r) {
  json j = json::object();
  j["op"] = r.op;
  j["seq"] = r.seq;
  if (!r.user.empty() || !r.password.empty()) {
    j["user"] = r.user;
    j["password"] = r.password;
  }
  if (!r.context.empty()) j["context"] = r.context;
  if (!r.method.empty()) j["method"] = r.method;
  if (!r.params.empty()) {
    json a = json::array();
    for (const Value& v : r.params) a.push_back(valueToJson(v));
    j["params"] = std::move(a);
  }
  // Writes compact JSON. The replace handler substitutes U+FFFD for invalid UTF-8, where the
  // default handler would throw and lose the whole message.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string encodeReply(const Reply& r) {
  json j = json::object();
  j["seq"] = r.seq;
  j["ok"] = r.ok;
  // Code and message are written for failures only, and decodeReply() requires the code in that
  // case.
  if (!r.ok) {
    j["code"] = r.code;
    j["message"] = r.message;
  }
  if (!r.desc.empty()) {
    json a = json::array();
    for (const ParamDesc& d : r.desc)
      a.push_back(
          json{{"name", d.name}, {"t", static_cast<int>(d.type)}, {"dir", dirName(d.direction)}});
    j["desc"] = std::move(a);
  }
  if (!r.params.empty()) {
    json a = json::array();
    for (const Value& v : r.params) a.push_back(valueToJson(v));
    j["params"] = std::move(a);
  }
  // A table without rows still sends its columns, so the receiver learns their types.
  if (!r.columns.empty() || !r.rows.empty()) {
    json c = json::array();
    // As with values, a non-zero received code is preferred; a missing or zero entry in
    // columnCodes falls back to the enum.
    for (std::size_t i = 0; i < r.columns.size(); ++i)
      c.push_back(i < r.columnCodes.size() && r.columnCodes[i] ? r.columnCodes[i]
                                                               : static_cast<int>(r.columns[i]));
    j["columns"] = std::move(c);
    json rows = json::array();
    for (const auto& row : r.rows) {
      json jr = json::array();
      for (const Value& v : row) jr.push_back(valueToJson(v));
      rows.push_back(std::move(jr));
    }
    j["rows"] = std::move(rows);
  }
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

Request decodeRequest(const std::string& text) {
  json j = parseObject(text);
  Request r;
  r.op = getStr(j, "op");
  r.seq = getSeq(j);
  r.user = getStr(j, "user");
  r.password = getStr(j, "password");
  r.context = getStr(j, "context");
  r.method = getStr(j, "method");
  if (const json* a = getArray(j, "params"))
    for (const json& x : *a) r.params.push_back(valueFromJson(x));
  return r;
}

// Fields are checked in an order that matters for tables: the columns must be known before the
// rows can be measured against them. An error anywhere discards the whole reply, since r is
// returned only at the end.
Reply decodeReply(const std::string& text) {
  json j = parseObject(text);
  Reply r;
  r.seq = getSeq(j);
  auto ok = j.find("ok");
  if (ok == j.end() || !ok->is_boolean()) bad("resposta sem \"ok\"");
  r.ok = ok->get<bool>();
  if (!r.ok) {
    auto c = j.find("code");
    if (c == j.end() || !c->is_number_integer()) bad("erro sem código");
    std::int64_t code = c->get<std::int64_t>();
    // The range is tested on the 64-bit value, before narrowing could turn a huge number into an
    // ordinary error code.
    if (code < std::numeric_limits<int>::min() || code > std::numeric_limits<int>::max())
      bad("código de erro inválido");
    r.code = static_cast<int>(code);
    r.message = getStr(j, "message");
  }
  if (const json* a = getArray(j, "desc")) {
    for (const json& x : *a) {
      if (!x.is_object()) bad("descritor inválido");
      ParamDesc d;
      d.name = getStr(x, "name");
      auto t = x.find("t");
      if (t == x.end() || !t->is_number_integer()) bad("descritor sem tipo");
      std::int64_t code = t->get<std::int64_t>();
      // The limits on the 64-bit code guard against narrowing: 4294967297 may become 1 as an int,
      // but it exceeds 1000 and so gives Unknown. An unknown descriptor type does not reject the
      // reply.
      d.type = isKnown(static_cast<int>(code)) && code >= 0 && code <= 1000
                   ? static_cast<DataType>(code)
                   : DataType::Unknown;
      d.direction = dirFrom(getStr(x, "dir"));
      r.desc.push_back(std::move(d));
    }
  }
  if (const json* a = getArray(j, "params"))
    for (const json& x : *a) r.params.push_back(valueFromJson(x));
  if (const json* c = getArray(j, "columns")) {
    for (const json& x : *c) {
      if (!x.is_number_integer()) bad("coluna sem tipo");
      std::int64_t code = x.get<std::int64_t>();
      if (code < 0 || code > 100000) bad("código de tipo inválido");
      r.columnCodes.push_back(static_cast<int>(code));
      r.columns.push_back(isKnown(static_cast<int>(code)) ? static_cast<DataType>(code)
                                                          : DataType::Unknown);
    }
  }
  if (const json* rows = getArray(j, "rows")) {
    for (const json& row : *rows) {
      if (!row.is_array()) bad("linha inválida");
      // Every row must be as wide as the column list, so users of the table can index both with
      // one counter. Without "columns" only empty rows pass.
      if (row.size() != r.columns.size()) bad("linha com número de colunas diferente");
      std::vector<Value> vals;
      for (const json& x : row) vals.push_back(valueFromJson(x));
      r.rows.push_back(std::move(vals));
    }
  }
  return r;
}

// ---------------------------------------------------------------- frames

std::string encodeFrame(const std::string& payload) {
  // A frame is the 4-byte magic, the payload length as 4 bytes with the highest first, and the
  // payload. A length of 300 is written as 0, 0, 1, 44, because 1 * 256 + 44 = 300.
  std::string out = "KRP1";
  std::uint32_t n = static_cast<std::uint32_t>(payload.size());
  out.push_back(static_cast<char>((n >> 24) & 0xff));
  out.push_back(static_cast<char>((n >> 16) & 0xff));
  out.push_back(static_cast<char>((n >> 8) & 0xff));
  out.push_back(static_cast<char>(n & 0xff));
  out += payload;
  return out;
}

// Takes the next bytes, which may end in mid-frame or contain several frames. Once a frame has
// been refused, each later call throws, because the stream position can no longer be trusted.
void FrameDecoder::feed(const char* data, std::size_t n) {
  if (failed_) throw Error(kProtocolError, "Quadro inválido recebido do servidor");
  // Grow geometrically, but never past the end of the frame being received: a whole
  // frame then sits in a buffer of its own size and is handed out without a copy.
  if (buf_.size() + n > buf_.capacity()) {
    // For a frame of 100008 bytes arriving as 65536 and 34472, the second call has need = 100008
    // and end = 100008. Doubling would ask for at least 131072, so cap is cut to 100008.
    const std::size_t need = buf_.size() - pos_ + n;  // the bytes already taken are dropped
    const std::size_t end = frameEnd_ ? frameEnd_ - pos_ : 0;
    std::size_t cap = std::max(need, buf_.capacity() * 2);
    if (end >= need && cap > end) cap = end;
    // A fresh string: reserve on this one would round up to twice its capacity.
    std::string grown;
    grown.reserve(cap);
    grown.append(buf_, pos_, std::string::npos);
    buf_.swap(grown);
    // The consumed bytes were not copied, so positions now count from the new start; end was
    // already reduced by the old pos_.
    frameEnd_ = end;
    pos_ = 0;
  }
  buf_.append(data, n);
  parse();
}

// Takes complete frames off the buffer until the rest is too short. pos_ marks the first unread
// byte, and frameEnd_ is the end of a frame whose header is known but whose payload is incomplete,
// or 0.
void FrameDecoder::parse() {
  for (;;) {
    std::size_t avail = buf_.size() - pos_;
    // Even one wrong byte is refused at once. Waiting for all four could leave the caller sitting
    // until its time-out when some other service answers briefly.
    if (avail < 4) {
      // Check the magic as early as possible.
      if (avail > 0 && buf_.compare(pos_, avail, std::string("KRP1").substr(0, avail)) != 0) {
        failed_ = true;
        throw Error(kProtocolError, "Quadro inválido recebido do servidor");
      }
      break;
    }
    if (buf_.compare(pos_, 4, "KRP1") != 0) {
      failed_ = true;
      throw Error(kProtocolError, "Quadro inválido recebido do servidor");
    }
    if (avail < kFrameHeaderSize) break;
    // Read as unsigned bytes, since a signed char of 0x80 or more would spread its sign into the
    // higher bits of the length.
    const unsigned char* h = reinterpret_cast<const unsigned char*>(buf_.data() + pos_ + 4);
    std::uint64_t len = (std::uint64_t(h[0]) << 24) | (std::uint64_t(h[1]) << 16) |
                        (std::uint64_t(h[2]) << 8) | h[3];
    // Checked from the header alone, before room is made for the payload, so an excessive
    // announced length is refused without buffering that much.
    if (len > max_) {
      failed_ = true;
      throw Error(kFrameTooLarge, "Quadro de " + std::to_string(len) +
                                      " bytes excede o limite de " + std::to_string(max_) +
                                      " bytes");
    }
    const std::size_t frame = kFrameHeaderSize + static_cast<std::size_t>(len);
    if (avail < frame) {
      // Tells feed() how far the buffer needs to grow for this frame.
      frameEnd_ = pos_ + frame;
      break;
    }
    frameEnd_ = 0;
    if (pos_ == 0 && buf_.size() == frame) {
      // The buffer holds exactly this frame: it becomes the payload.
      buf_.erase(0, kFrameHeaderSize);
      ready_.push_back(std::move(buf_));
      // A moved-from string has unspecified content; clearing it gives the next feed() an empty
      // buffer, with pos_ and frameEnd_ already 0.
      buf_.clear();
      return;
    }
    // Other frames or leftover bytes share the buffer here, so this payload has to be copied out.
    ready_.push_back(buf_.substr(pos_ + kFrameHeaderSize, static_cast<std::size_t>(len)));
    pos_ += frame;
  }
  // Consumed bytes are erased when nothing else is left or when they exceed 1 MiB (1 << 20).
  // Erasing after each small frame would move the remaining bytes every time. frameEnd_ has to
  // shift by the same amount.
  if (pos_ > 0 && (pos_ == buf_.size() || pos_ > (1u << 20))) {
    buf_.erase(0, pos_);
    if (frameEnd_) frameEnd_ -= pos_;
    pos_ = 0;
  }
}

// Hands out payloads in order of arrival, one per call; when none is ready, payload is left
// untouched.
bool FrameDecoder::next(std::string& payload) {
  if (ready_.empty()) return false;
  payload = std::move(ready_.front());
  ready_.erase(ready_.begin());
  return true;
}

}  // namespace rpc
