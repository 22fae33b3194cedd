#pragma once
// kelm-sim: the Kelm file service "TdssMArquivo" (remote server methods over
// "tcp/ip" or "http") and its REST interface. Shared between kelm_service.cpp (the
// methods and the tcp/ip transport) and rest_service.cpp (HTTP: REST paths and the
// "http" transport).
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "fileserver/rpc.Protocol.h"
#include "sim.h"

namespace sim::kelm {

struct KelmOptions {
  int rpcPort = 0;  // 0: no remote-method service
  std::string protocol = "tcp/ip";
  int httpPort = 0;       // 0: no REST interface
  std::string quillet;    // the updater served as "quillet.exe" and hashed in versaoQuillet
  std::string portsFile;  // JSON object: the port map
  std::string filesDir;   // other files served by downFile / downFilesStr
  bool wrongHash = false;
  int httpStatus = 0;               // answer every download with this status
  long long truncateDownload = -1;  // send only this many bytes of a download, then cut
  int dropConnectionAfter = -1;     // close a connection instead of answering call N+1
  long long slowBytesPerS = 0;
  int errorCode = 0;  // answer every call with this error code
  // Calls a test makes on purpose that the service does not serve (a method
  // "CLASS.METHOD" or a REST path): answered as before, but not reported as unexpected.
  std::vector<std::string> expected;
};
KelmOptions& kelmOptions();

// Counters, readable over HTTP at "/sim/stats" as JSON.
struct Stats {
  std::atomic<long> connections{0};  // sessions opened (credentials accepted)
  std::atomic<long> refused{0};      // sessions refused (wrong credentials)
  std::atomic<long> calls{0};        // call and query requests
  std::atomic<long> reloads{0};      // "/rs/TdssMArquivo/reloadIni"
  std::atomic<long> downloads{0};    // REST downloads started
  std::atomic<long> unexpected{0};   // calls nobody told the simulator to expect
};
Stats& stats();
std::string statsJson();

// A call nobody told the simulator to expect: a method or REST path it does not serve
// and --expect did not name, or an unknown operation. Logged, counted and listed at
// "/sim/unexpected" (one line each), where the test fixture reads them as failures.
// Does nothing when --expect named `what`.
void noteUnexpected(const std::string& what);
std::string unexpectedList();

// One client session (one TCP connection, or the HTTP requests of one client).
struct Session {
  bool authenticated = false;
  long calls = 0;
  bool drop = false;  // set by the dispatcher: close instead of answering
};

// Answers one request. `httpTransport`: credentials come with every request.
rpc::Reply dispatch(const rpc::Request& req, Session& s, bool httpTransport);

// The file behind a download name ("" when there is none). Names with a path
// separator or ".." are refused.
std::string fileForName(const std::string& name);

}  // namespace sim::kelm
