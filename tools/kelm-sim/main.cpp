// kelm-sim entry: option parsing, the common options, and the main loop that runs
// every service asked for until SIGTERM or SIGINT.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim.h"
#include "util/text.h"

namespace sim {
namespace {

// Turns the command line into running services and ends them on a signal. Static registrars fill
// an option table and a service table before main starts; both are function-local statics, so they
// exist whichever source file is initialized first. parseArgs finds each option and lets its
// handler store the value, then main calls the factories in registration order and starts what
// they return. Stop signals are blocked before that, main waits for one, and a helper thread stops
// the services under a time limit.
std::vector<OptionDef>& optionTable() {
  static std::vector<OptionDef> t;
  return t;
}

struct NamedFactory {
  // Only the pointer is kept, so the name must outlive the table, as a string literal does. It
  // labels the message when a service fails to start.
  const char* name;
  ServiceFactory factory;
};
std::vector<NamedFactory>& serviceTable() {
  static std::vector<NamedFactory> t;
  return t;
}

std::mutex& logLock() {
  static std::mutex m;
  return m;
}

// The member pointer selects the field, and the handler writes it in the Options object that
// parseArgs passes in.
OptionDef intOption(const char* name, const char* help, int Options::*field, int min, int max) {
  return {name, "N", help, [field, min, max](Options& o, const std::string& v, std::string& err) {
            return parseInt(v, min, max, o.*field, err);
          }};
}

OptionDef textOption(const char* name, const char* help, std::string Options::*field) {
  return {name, "TEXT", help, [field](Options& o, const std::string& v, std::string&) {
            o.*field = v;
            return true;
          }};
}

const OptionRegistrar commonOptions({
    textOption("--bind", "IPv4 address the services listen on (default 127.0.0.1)", &Options::bind),
    intOption("--reply-v", "version of the announced description: 3 or 4 (others for faults)",
              &Options::replyV, INT_MIN, INT_MAX),
    intOption("--id", "server id", &Options::id, INT_MIN, INT_MAX),
    textOption("--name", "server name", &Options::name),
    textOption("--host", "host name of the server machine", &Options::host),
    intOption("--kelm-tcp", "Kelm remote-method port", &Options::kelmTcp, 0, 65535),
    intOption("--kelm-tcpc", "Kelm HTTP port", &Options::kelmTcpc, 0, 65535),
    {"--ips", "A,B", "IPv4 addresses of the server machine (empty: none)",
     [](Options& o, const std::string& v, std::string&) {
       // Replaces the whole list, so the last --ips on the command line wins.
       o.ips = splitList(v, ',');
       return true;
     }},
    intOption("--contract", "contract number (version 4)", &Options::contract, INT_MIN, INT_MAX),
    intOption("--tncid", "customer installation id (version 4)", &Options::tncid, INT_MIN, INT_MAX),
    textOption("--tnc", "customer code (version 4)", &Options::tnc),
    intOption("--versao-int", "server version as a number (version 4)", &Options::versaoInt,
              INT_MIN, INT_MAX),
    textOption("--versao-str", "server version as text (version 4)", &Options::versaoStr),
});

void usage(FILE* to) {
  std::fprintf(to, "usage: kelm-sim OPTIONS...\n");
  for (const auto& d : optionTable()) {
    // The name and its value placeholder share one column of 26 characters; a longer pair pushes
    // its help text to the right.
    std::string left = std::string(d.name) + (d.valueName ? std::string(" ") + d.valueName : "");
    std::fprintf(to, "  %-26s %s\n", left.c_str(), d.help);
  }
  std::fprintf(to, "  %-26s %s\n", "--help", "this text");
}

// The pointer leads into the table's vector and would dangle if another option were registered
// while it is in use. If a name is registered twice, the first entry wins.
const OptionDef* findOption(const std::string& name) {
  for (const auto& d : optionTable())
    if (name == d.name) return &d;
  return nullptr;
}

// Fills opts from argv; false with the message for the user.
bool parseArgs(int argc, char** argv, Options& opts, std::string& err, bool& help) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Ends parsing at once, so arguments after --help are not checked, while an error before it is
    // still reported.
    if (arg == "--help" || arg == "-h") {
      help = true;
      return true;
    }
    std::string name = arg, value;
    bool inlineValue = false;
    // Splits at the first "=" only: "--name=a=b" gives the name "--name" and the value "a=b". An
    // argument without the leading dashes is left whole.
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    const OptionDef* d = findOption(name);
    if (!d) {
      err = "unknown option '" + arg + "' (kelm-sim --help lists the options)";
      return false;
    }
    if (d->valueName) {
      if (!inlineValue) {
        if (i + 1 >= argc) {
          err = "option " + name + " needs a value (" + d->valueName + ")";
          return false;
        }
        // The next argument is taken as it is, even with a leading dash, which is what makes "--id
        // -5" work.
        value = argv[++i];
      }
    } else if (inlineValue) {
      // Without this test the value in "--wrong-hash=no" would be ignored and the switch turned
      // on.
      err = "option " + name + " takes no value";
      return false;
    }
    std::string why;
    if (!d->apply(opts, value, why)) {
      err = "option " + name + ": " + why;
      return false;
    }
  }
  return true;
}

}  // namespace

OptionRegistrar::OptionRegistrar(std::vector<OptionDef> defs) {
  for (auto& d : defs) optionTable().push_back(std::move(d));
}

ServiceRegistrar::ServiceRegistrar(const char* name, ServiceFactory factory) {
  serviceTable().push_back({name, std::move(factory)});
}

void log(const std::string& service, const std::string& text) {
  // Connection threads log at the same time; the lock keeps each message and its flush together.
  std::lock_guard<std::mutex> lk(logLock());
  std::fprintf(stderr, "kelm-sim: %s: %s\n", service.c_str(), text.c_str());
  std::fflush(stderr);
}

// On failure the target is left unchanged, so an option keeps its earlier value.
bool parseInt(const std::string& text, int min, int max, int& out, std::string& err) {
  try {
    std::size_t used = 0;
    // Parsed as long long, so a number beyond the int range is compared with the limits before it
    // is narrowed. Text such as "80x" stops early and fails the length test.
    long long v = std::stoll(text, &used, 10);
    if (used != text.size() || v < min || v > max) throw std::out_of_range(text);
    out = static_cast<int>(v);
    return true;
  } catch (...) {
    err =
        "'" + text + "' is not a number from " + std::to_string(min) + " to " + std::to_string(max);
    return false;
  }
}

std::vector<std::string> splitList(const std::string& list, char sep) {
  return text::split(list, sep);
}

std::string printable(const std::string& bytes) {
  std::string out;
  char buf[8];
  // The unsigned type matters: a negative char would be widened and print as eight hex digits. A
  // newline becomes \x0A, and the backslash itself is escaped too, so the result stays
  // unambiguous.
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127 && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace sim

int main(int argc, char** argv) {
  sim::Options opts;
  std::string err;
  bool help = false;
  if (!sim::parseArgs(argc, argv, opts, err, help)) {
    std::fprintf(stderr, "kelm-sim: %s\n", err.c_str());
    return 2;
  }
  if (help) {
    sim::usage(stdout);
    return 0;
  }

  // Block the stop signals before any service thread exists, so that only sigwait
  // below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::vector<std::unique_ptr<sim::Service>> running;
  auto stopAll = [&running] {
    for (auto it = running.rbegin(); it != running.rend(); ++it) (*it)->stop();
    running.clear();
  };
  // Every service is made (its replies prepared: 300 servers' take a while under a
  // sanitizer) before the first one listens. A test that waits for one port then finds
  // the others open too, not still being prepared.
  std::vector<std::pair<const char*, std::unique_ptr<sim::Service>>> made;
  for (auto& nf : sim::serviceTable())
    if (auto service = nf.factory(opts)) made.emplace_back(nf.name, std::move(service));
  for (auto& [name, service] : made) {
    if (!service->start(err)) {
      std::fprintf(stderr, "kelm-sim: %s: %s\n", name, err.c_str());
      stopAll();
      return 1;
    }
    running.push_back(std::move(service));
  }
  if (running.empty()) {
    std::fprintf(stderr, "kelm-sim: nothing to run: give --udp-port N or another service's port\n");
    return 2;
  }

  int sig = 0;
  while (sigwait(&stopSignals, &sig) != 0) {
  }
  sim::log("main", std::string("stopping on ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT"));
  // An idle keep-alive connection holds a worker of the HTTP library until its
  // keep-alive time (5 s) is over, and a client that pools its connections (WinHTTP
  // does, past the end of its handles) leaves one open: the services get half a
  // second to stop, then the process ends without them.
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
  std::thread stopper([&] {
    stopAll();
    std::lock_guard<std::mutex> lock(mu);
    stopped = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(mu);
  if (!cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return stopped; })) {
    sim::log("main", "a connection is still open: ending without waiting for it");
    std::fflush(nullptr);
    std::_Exit(0);
  }
  lock.unlock();
  stopper.join();
  return 0;
}
