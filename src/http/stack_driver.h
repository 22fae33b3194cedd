#pragma once
// The caller's side of a stack whose calls block (private to this library): the
// request runs on a helper thread that hands the head and the body over through a
// Passagem, and the caller's thread keeps the clock. It hands the body to the sink (or
// to Response::body, within Options::maxBodyBytes), runs the progress callback at
// least every kProgressPeriodMs, and enforces the idle and total limits; the stack says
// how to stop its helper. The OpenSSL stack and the WinHTTP stack drive their helpers
// through this one loop.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "http/client.h"

namespace http::driver {

using Clock = std::chrono::steady_clock;

// The helper stops reading when this much is waiting for the caller, who hands it on
// in pieces of at most kPedaco bytes.
inline constexpr std::size_t kMaxPendente = 256u << 10;
inline constexpr std::size_t kPedaco = 16u << 10;

// What the helper thread and the caller share during one request. The helper calls the
// member functions; the caller's loop reads the rest under mu.
struct Passagem {
  std::mutex mu;
  std::condition_variable cv;
  bool cabecaChegou = false;
  Response cabeca;
  std::string pendente;  // body bytes not yet handed to the caller
  bool parar = false;    // the caller stops the request
  bool fim = false;
  bool ok = false;
  int erro = 0;  // the stack's own error code of a failed request
  Clock::time_point ultimoByte;

  // The helper's steps: the reply's head (false once the caller has stopped); waiting
  // for room (false once the caller has stopped); a piece of the body; the end.
  bool recebeCabeca(const Response& head);
  bool esperaVez();
  void recebe(const char* data, std::size_t n);
  void termina(bool pbolOk, int pintErro);
};

// How a request driven by conduz ended.
enum class Desfecho {
  Fim,           // the helper ended by itself (ok and erro say how)
  PeloChamador,  // the head handler, the progress callback or the sink said stop
  Grande,        // a body in memory above Options::maxBodyBytes
  Ocioso,        // no byte for Options::idleTimeoutMs
  Total,         // longer than Options::totalTimeoutMs
};

struct Conducao {
  Desfecho desfecho = Desfecho::Fim;
  bool ok = false;        // the helper's result (Desfecho::Fim)
  int erro = 0;           // the helper's error code
  bool terminou = false;  // the helper has ended (it may be joined)
};

// Runs the caller's side until the helper ends, on the calling thread. res gets the
// head (also when it arrived but was never handed over) and the body. interrompe runs
// once, without the lock, when the caller stops the request; the helper must then end
// soon. With esperaAjudanteMs >= 0 the loop leaves once stopped and waits at most that
// long for the helper (a stack whose stop may not end a blocked call); negative waits
// for its end.
Conducao conduz(Passagem& p, const Request& req, const Options& opt, Response& res,
                Clock::time_point inicio, const std::function<void()>& interrompe,
                int esperaAjudanteMs);

}  // namespace http::driver
