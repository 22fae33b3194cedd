#pragma once
// The wire protocol of our remote server-method client (see docs/remote-methods.md):
// typed values, parameter descriptors, the request and reply messages, the frame
// layout of the "tcp/ip" transport and the client's error codes.
// Messages are JSON texts; this header keeps the JSON library out of its users.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace rpc {

// Type codes carried by every value. The receiving side of the tagged values
// distinguishes exactly these; codes it does not know are kept as they came.
enum class DataType : int {
  Unknown = 0,
  AnsiString = 1,  // 8-bit text (UTF-8 on the wire)
  Date = 2,        // days since 1899-12-30, whole days
  Blob = 3,        // large object; subType says what it holds
  Boolean = 4,
  Int16 = 5,
  Int32 = 6,
  Double = 7,
  Currency = 8,  // carried as a double
  Single = 9,    // carried as a double
  Time = 10,     // fraction of a day
  DateTime = 11,
  TimeStamp = 12,
  TimeStampOffset = 13,
  UInt16 = 14,
  UInt32 = 15,
  Int64 = 16,
  UInt64 = 17,
  WideString = 18,  // text (UTF-8 on the wire)
  Int8 = 19,
  UInt8 = 20,
  Object = 21,      // a marshalled object: JSON object with "type" and "fields"
  BinaryBlob = 22,  // byte stream
  Json = 23,        // any JSON value
  Callback = 24,    // a callback reference (no value travels)
  Table = 25,       // a result table; only as the return of a query method
};

// Blob sub-types that carry text.
constexpr int kBlobSubAnsiMemo = 22;
constexpr int kBlobSubAnsiText = 33;
constexpr int kBlobSubWideMemo = 32;

// The client's error codes. The connection manager reconnects after every code that
// is not an error of the call itself: 3, 5, 6, 7, 9, 13, 14, 25, 26, 27, 33, 102,
// 103, 104, 105 and 112 are errors of the call; every other code means that the
// connection is lost (21 is a connection closed by the peer).
enum ErrorCode : int {
  kInvalidArgument = 3,    // a parameter value the client cannot send
  kNotSupported = 5,       // request the server does not support
  kBadReply = 6,           // well-framed reply with malformed content or wrong types
  kNotPrepared = 7,        // command executed before it was prepared
  kServerMethodError = 9,  // the server method raised an error
  kMethodNotFound = 13,    // no such class or method on the server
  kParameterCount = 14,    // parameter count differs from the method's
  kValueOutOfRange = 25,   // value does not fit its declared type
  kAuthenticationFailed = 26,
  kAccessDenied = 27,
  kNotATable = 33,  // query on a method that returns no table
  kPrepareFailed = 102,
  kCommandClosed = 103,
  kTooManyRows = 104,
  kCancelled = 105,
  kServerBusy = 112,
  kConnectionClosed = 21,  // the peer closed the connection (also mid-reply)
  kTimeout = 120,          // no reply within the communication time-out
  kProtocolError = 121,    // broken framing: bad magic, truncated frame, trailing bytes
  kFrameTooLarge = 122,    // announced frame above the limit
  kNotConnected = 123,
  kConnectFailed = 124,
  kHttpStatus = 125,      // the "http" transport answered with a status other than 200
  kTransportError = 126,  // any other failure of the transport
};

// Whether an error code means the call failed but the connection is intact.
bool isCallError(int code);

// An error of the remote-method client: code and message.
class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// One typed value. Texts are UTF-8; blobs hold raw bytes in `s`; JSON and object
// values hold their JSON text in `s`.
struct Value {
  DataType type = DataType::Unknown;
  int typeCode = 0;  // the code as received (equals type for known codes)
  int subType = 0;   // Blob sub-type
  bool isNull = true;
  bool b = false;
  std::int64_t i = 0;   // every signed integer kind
  std::uint64_t u = 0;  // UInt16, UInt32, UInt64, UInt8
  double d = 0;         // Double, Currency, Single, Date, Time, DateTime kinds
  std::string s;

  static Value null(DataType t);
  static Value ofBool(bool v);
  static Value ofInt(DataType t, std::int64_t v);    // Int8/16/32/64
  static Value ofUInt(DataType t, std::uint64_t v);  // UInt8/16/32/64
  static Value ofDouble(DataType t, double v);       // Double, Currency, Single, dates
  static Value ofText(DataType t, std::string v);    // AnsiString, WideString
  static Value ofBlob(DataType t, std::string bytes, int subType = 0);  // Blob, BinaryBlob
  static Value ofJson(DataType t, std::string jsonText);                // Json, Object
};

enum class ParamDirection { In, Out, InOut, Return };

struct ParamDesc {
  std::string name;
  DataType type = DataType::Unknown;
  ParamDirection direction = ParamDirection::In;
};

// Requests. `params` carries the value of every parameter of the method in order.
struct Request {
  std::string op;  // "open", "prepare", "call", "query", "close"
  std::uint64_t seq = 0;
  std::string user, password, context;  // "open" (and every request of "http")
  std::string method;                   // "Class.Method"
  std::vector<Value> params;
};

struct Reply {
  std::uint64_t seq = 0;
  bool ok = false;
  int code = 0;
  std::string message;
  std::vector<ParamDesc> desc;    // "prepare"
  std::vector<Value> params;      // "call": every parameter after the call
  std::vector<DataType> columns;  // "query"
  std::vector<int> columnCodes;
  std::vector<std::vector<Value>> rows;
};

// JSON text of a message. Throw rpc::Error(kInvalidArgument) for a NaN or infinite
// double (JSON has no such values); never otherwise.
std::string encodeRequest(const Request& r);
std::string encodeReply(const Reply& r);
// Parse a message; throw rpc::Error(kBadReply) on malformed JSON or wrong types.
Request decodeRequest(const std::string& text);
Reply decodeReply(const std::string& text);

// ---------------------------------------------------------------- frames ("tcp/ip")

// A frame: the four bytes "KRP1", the payload length as unsigned 32-bit big-endian,
// then the payload (one message).
constexpr std::size_t kFrameHeaderSize = 8;
constexpr std::size_t kDefaultMaxFrame = 128u * 1024 * 1024;

std::string encodeFrame(const std::string& payload);

// Incremental frame decoder: bytes in, whole payloads out. Memory grows only with
// the bytes actually received, never with the length a header announces.
class FrameDecoder {
 public:
  explicit FrameDecoder(std::size_t maxFrame = kDefaultMaxFrame) : max_(maxFrame) {}
  // Adds bytes. Throws rpc::Error(kProtocolError / kFrameTooLarge) on a bad header;
  // the decoder is then unusable.
  void feed(const char* data, std::size_t n);
  // Takes the next whole payload; false when none is complete yet.
  bool next(std::string& payload);
  // Bytes buffered that do not yet form a whole frame.
  std::size_t pending() const { return buf_.size() - pos_; }
  // Bytes the decoder holds room for (never much more than the frame being received).
  std::size_t capacity() const { return buf_.capacity(); }
  // Whether a frame has begun (header or part of the payload received).
  bool midFrame() const { return pending() > 0; }

 private:
  void parse();
  std::size_t max_;
  std::string buf_;
  std::size_t pos_ = 0;
  std::size_t frameEnd_ = 0;  // end of the frame being received, 0 before its header
  std::vector<std::string> ready_;
  bool failed_ = false;
};

}  // namespace rpc
