#pragma once
// Our remote server-method client: a connection object with named settings, a
// before-connect handler, and prepared server-method commands with typed parameters.
// Two transports of one protocol (rpc.Protocol.h): "tcp/ip" (frames over one TCP
// connection) and "http" (each request a POST to the context path).
// Every failure is thrown as rpc::Error with one of the client's error codes.
// A connection and its commands are used by one thread at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fileserver/rpc.Protocol.h"

namespace rpc {

class Transport;

// Setting names of a connection (the text form is one "Name=Value" per line).
extern const char* const kDatasnapContext;        // "DatasnapContext"
extern const char* const kDriverName;             // "DriverName"
extern const char* const kHostName;               // "HostName"
extern const char* const kPort;                   // "Port"
extern const char* const kFilters;                // "Filters"
extern const char* const kCommunicationProtocol;  // "CommunicationProtocol"
extern const char* const kConnectTimeout;         // "ConnectTimeout" (ms)
extern const char* const kCommunicationTimeout;   // "CommunicationTimeout" (ms; default 30000)
extern const char* const kAuthPassword;           // "DSAuthenticationPassword"
extern const char* const kAuthUser;               // "DSAuthenticationUser"

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Settings, kept in the order they were first set.
  bool hasParams() const { return !params_.empty(); }
  std::string param(const std::string& name) const;  // "" when unset
  void setParam(const std::string& name, const std::string& value);
  std::string paramsText() const;
  void setParamsText(const std::string& text);  // replaces every setting
  void clearParams() { params_.clear(); }

  // Plain connection-object attributes; kept for completeness, no effect on the wire.
  bool loginPrompt = false;
  std::string connectionName;
  std::string driverName;
  std::string getDriverFunc, libraryName, vendorLib;

  // Called at the start of every open(), before the settings are read.
  std::function<void(Connection&)> onBeforeConnect;

  // Opens the transport and the session. Throws rpc::Error (kConnectFailed,
  // kAuthenticationFailed, kTimeout...).
  void open();
  void close() noexcept;
  bool connected() const;

  // One request and its reply; throws on transport errors and on a reply with ok
  // false (its code and message).
  Reply request(Request req);

  // Tells how many requests went out (for tests and benchmarks).
  std::uint64_t requestCount() const { return seq_; }

 private:
  std::vector<std::pair<std::string, std::string>> params_;
  std::unique_ptr<Transport> transport_;
  std::string user_, password_, context_;
  bool httpTransport_ = false;
  std::uint64_t seq_ = 0;
  std::mutex mu_;
};

struct Param {
  ParamDesc desc;
  Value value;
};

struct QueryResult {
  std::vector<DataType> columns;
  std::vector<int> columnCodes;  // the codes as received
  std::vector<std::vector<Value>> rows;
};

// A server-method command. The connection must outlive it.
class Command {
 public:
  explicit Command(Connection& c) : conn_(c) {}
  std::string commandType;  // "DataSnap.ServerMethod"
  std::string text;         // "Class.Method"

  // Asks the server for the method's parameters (inputs, outputs, result last).
  void prepare();
  bool prepared() const { return prepared_; }
  std::vector<Param>& parameters() { return params_; }
  // Sends every parameter; afterwards each holds the value the server returned.
  void executeUpdate();
  // Calls a method that returns a table.
  QueryResult executeQuery();

 private:
  void checkReady() const;
  Connection& conn_;
  std::vector<Param> params_;
  bool prepared_ = false;
};

}  // namespace rpc
