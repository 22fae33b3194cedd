#pragma once
// kelm-sim: a simulator of a company's server machine for tests and demos. One
// process runs several services (each in files of its own), configured by one set
// of command-line options.
//
// To add a service: in a new .cpp of this folder,
//   - add the fields it needs to sim::Options below;
//   - register its options with a static sim::OptionRegistrar;
//   - register a factory with a static sim::ServiceRegistrar; the factory returns
//     nullptr when the options do not ask for the service.
// The main loop starts every service that was asked for, waits for SIGTERM or
// SIGINT (blocked in every thread; no handler runs) and stops them in reverse order.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Options {
  // Where the services listen ("0.0.0.0" to hear broadcasts inside a namespace).
  std::string bind = "127.0.0.1";

  // Identity of the simulated server, announced by the discovery answer.
  int replyV = 4;
  int id = 1;
  std::string name = "Servidor Vorkel";
  std::string host = "127.0.0.1";
  int kelmTcp = 3560;
  int kelmTcpc = 3561;
  std::vector<std::string> ips = {"127.0.0.1"};
  int contract = 0;
  int tncid = 0;
  std::string tnc;
  int versaoInt = 0;
  std::string versaoStr;

  // Discovery answer (udp_service.cpp).
  int udpPort = 0;  // 0: no discovery answer
  int replyDelayMs = 0;
  bool replyTwice = false;
  std::optional<std::string> replyRaw;
  bool replyBytesAbove127 = false;
  int chatterMs = 0;  // after each answer, keep sending distinct answers this long
  int chatterEveryMs = 20;
  int servers = 1;  // answer as this many servers: ids id, id+1, ..., names numbered
};

// One command-line option "--name VALUE" (or "--name=VALUE"), or a flag "--name"
// when valueName is nullptr. apply stores the value; false with a text rejects it.
struct OptionDef {
  const char* name;
  const char* valueName;
  const char* help;
  std::function<bool(Options&, const std::string& value, std::string& err)> apply;
};

struct OptionRegistrar {
  explicit OptionRegistrar(std::vector<OptionDef> defs);
};

class Service {
 public:
  virtual ~Service() = default;
  // Opens its sockets and starts its own threads; false with a text on failure.
  virtual bool start(std::string& err) = 0;
  // Ends its threads and closes its sockets; called once, from the main thread.
  virtual void stop() = 0;
};

using ServiceFactory = std::function<std::unique_ptr<Service>(const Options&)>;

struct ServiceRegistrar {
  ServiceRegistrar(const char* name, ServiceFactory factory);
};

// One line "kelm-sim: SERVICE: TEXT" to standard error (thread-safe).
void log(const std::string& service, const std::string& text);

// Option value helpers for OptionDef::apply.
bool parseInt(const std::string& text, int min, int max, int& out, std::string& err);
std::vector<std::string> splitList(const std::string& text, char sep);
// Text with bytes outside 32..126 written as \xHH, for log lines.
std::string printable(const std::string& bytes);

}  // namespace sim
