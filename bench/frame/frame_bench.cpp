// bench-frame MIB: feeds frames of MIB MiB in 64 KiB pieces to the client's frame
// decoder and decodes the reply, each kind in a child process of its own, and prints
// one line per kind: "KIND bytes=N peak=P ratio=R seconds=S" where P is the growth of
// the child's peak resident memory over its start and R = P / N.
// Kinds: "nested" (one value of nested arrays, refused), "blob" (one binary value as
// base64, accepted), "flat" (one JSON value: an array of small numbers, accepted).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fileserver/rpc.Protocol.h"

namespace {

long statusKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return -1;
}

// The payload as a prefix, `n` repetitions of a unit, and a suffix, produced in pieces.
struct Payload {
  std::string prefix, unit, suffix,
      tail;  // tail: after the repeated part (e.g. the closing brackets)
  std::size_t n = 0;
  std::size_t size() const { return prefix.size() + unit.size() * n + tail.size() + suffix.size(); }
};

Payload make(const std::string& kind, std::size_t bytes) {
  Payload p;
  p.prefix = R"({"seq":1,"ok":true,"params":[)";
  p.suffix = "]}";
  if (kind == "nested") {
    std::size_t n = bytes / 2;
    p.prefix += R"({"t":23,"v":)" + std::string(n, '[');
    p.tail = std::string(n, ']') + "}";
  } else if (kind == "blob") {
    p.prefix += R"({"t":22,"v":")";
    p.unit = "AAAA";
    p.n = bytes / 4;
    p.tail = "\"}";
  } else {
    p.prefix += R"({"t":23,"v":[0)";
    p.unit = ",0";
    p.n = bytes / 2;
    p.tail = "]}";
  }
  return p;
}

int child(const std::string& kind, std::size_t bytes) {
  Payload p = make(kind, bytes);
  const long antes = statusKb("VmRSS:");
  auto t0 = std::chrono::steady_clock::now();
  const std::size_t total = p.size();
  std::string header = rpc::encodeFrame("").substr(0, 4);
  for (int s = 24; s >= 0; s -= 8) header.push_back(static_cast<char>((total >> s) & 0xff));
  rpc::FrameDecoder dec;
  std::string piece;
  auto flush = [&](bool all) {
    if (piece.size() >= 65536 || (all && !piece.empty())) {
      dec.feed(piece.data(), piece.size());
      piece.clear();
    }
  };
  piece = header + p.prefix;
  // The prefix of the nested kind is large: feed it in pieces too.
  for (std::size_t i = 0; i < piece.size(); i += 65536) {
    std::string part = piece.substr(i, 65536);
    dec.feed(part.data(), part.size());
  }
  piece.clear();
  for (std::size_t i = 0; i < p.n; ++i) {
    piece += p.unit;
    flush(false);
  }
  for (std::size_t i = 0; i < p.tail.size(); i += 65536) {
    piece += p.tail.substr(i, 65536);
    flush(false);
  }
  piece += p.suffix;
  flush(true);
  std::string payload;
  if (!dec.next(payload)) return 2;
  const char* result = "accepted";
  try {
    rpc::Reply r = rpc::decodeReply(payload);
  } catch (const rpc::Error&) {
    result = "refused";
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long pico = statusKb("VmHWM:");
  const double peak = static_cast<double>(pico - antes) * 1024.0;
  std::printf("%s bytes=%zu peak=%.0f ratio=%.2f seconds=%.2f %s\n", kind.c_str(), total, peak,
              peak / total, secs, result);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 126;
  int rc = 0;
  for (const char* kind : {"nested", "blob", "flat"}) {
    pid_t pid = fork();
    if (pid == 0) _exit(child(kind, mib << 20));
    int st = 0;
    waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
      std::printf("%s failed (status %d)\n", kind, st);
      rc = 1;
    }
  }
  return rc;
}
