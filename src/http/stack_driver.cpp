// The caller's side of a stack whose calls block, for the OpenSSL and WinHTTP stacks.
#include "http/stack_driver.h"

#include <algorithm>

namespace http::driver {

// The head is stored even after a stop, so conduz can still copy its status into the result.
bool Passagem::recebeCabeca(const Response& head) {
  std::lock_guard<std::mutex> g(mu);
  cabeca = head;
  cabecaChegou = true;
  ultimoByte = Clock::now();
  cv.notify_all();
  return !parar;
}

bool Passagem::esperaVez() {
  std::unique_lock<std::mutex> g(mu);
  // The size is tested before a piece is added, so the buffer can pass the limit by one piece:
  // with 262143 bytes waiting, the next piece is still let in.
  cv.wait(g, [&] { return parar || pendente.size() < kMaxPendente; });
  return !parar;
}

void Passagem::recebe(const char* data, std::size_t n) {
  std::lock_guard<std::mutex> g(mu);
  pendente.append(data, n);
  ultimoByte = Clock::now();
  cv.notify_all();
}

// The result is set before fim under the same lock, so whoever sees fim also sees the matching ok
// and erro.
void Passagem::termina(bool pbolOk, int pintErro) {
  std::lock_guard<std::mutex> g(mu);
  ok = pbolOk;
  erro = pintErro;
  fim = true;
  cv.notify_all();
}

Conducao conduz(Passagem& p, const Request& req, const Options& opt, Response& res,
                Clock::time_point inicio, const std::function<void()>& interrompe,
                int esperaAjudanteMs) {
  // These flags belong to the caller's thread alone; the helper learns of a stop only through
  // p.parar.
  bool cabecaEntregue = false, parado = false, grande = false, paradoPeloChamador = false;
  int limite = 0;  // 1 idle, 2 total
  std::string bloco;
  std::unique_lock<std::mutex> g(p.mu);
  for (;;) {
    // Once stopped, only the helper's end counts: a head or bytes that still arrive
    // are not taken, and waking for them would spin with the lock held.
    p.cv.wait_for(g, std::chrono::milliseconds(kProgressPeriodMs), [&] {
      return p.fim || (!parado && (!p.pendente.empty() || (p.cabecaChegou && !cabecaEntregue)));
    });
    if (!parado) {
      if (p.cabecaChegou && !cabecaEntregue) {
        // Callbacks run with the lock released, so a slow one does not block the helper from
        // storing data or ending.
        cabecaEntregue = true;
        res = p.cabeca;
        g.unlock();
        if (req.onHead && !req.onHead(res)) parado = paradoPeloChamador = true;
        g.lock();
      }
      if (!parado && !p.pendente.empty()) {
        bloco.clear();
        // Swapping takes all waiting bytes at once and leaves an empty buffer, which lets a helper
        // blocked in esperaVez go on while this block is delivered.
        bloco.swap(p.pendente);
        p.cv.notify_all();
        g.unlock();
        // A block of 40000 bytes is delivered as 16384, 16384 and 7232.
        for (std::size_t i = 0; i < bloco.size() && !parado; i += kPedaco) {
          const std::size_t n = std::min(kPedaco, bloco.size() - i);
          res.received += static_cast<std::int64_t>(n);
          if (req.progress && !req.progress(res.received, res.contentLength)) {
            parado = paradoPeloChamador = true;
          } else if (req.sink) {
            if (!req.sink(bloco.data() + i, n, res.contentLength, res.received))
              parado = paradoPeloChamador = true;
          } else if (res.body.size() + n > opt.maxBodyBytes) {
            parado = grande = true;
          } else {
            res.body.append(bloco, i, n);
          }
        }
        g.lock();
      }
    }
    // The helper may have added bytes and ended while the callbacks ran, so an unstopped request
    // goes round again until the buffer is empty.
    if (p.fim && (parado || p.pendente.empty())) break;
    if (p.parar && esperaAjudanteMs >= 0) break;  // stopped: the short wait follows
    if (!parado) {
      const auto agora = Clock::now();
      if (opt.idleTimeoutMs > 0 &&
          agora - p.ultimoByte >= std::chrono::milliseconds(opt.idleTimeoutMs))
        limite = 1;
      else if (opt.totalTimeoutMs > 0 &&
               agora - inicio >= std::chrono::milliseconds(opt.totalTimeoutMs))
        limite = 2;
      // Reports progress also in rounds that brought no data, giving the caller a chance to stop a
      // silent request.
      if (!limite && req.progress && !p.fim) {
        g.unlock();
        if (!req.progress(res.received, res.contentLength)) parado = paradoPeloChamador = true;
        g.lock();
      }
      if (limite) parado = true;
    }
    if (parado && !p.parar) {
      // Once: the helper gives up at its next step, and the stack ends a blocked call.
      p.parar = true;
      p.cv.notify_all();
      // The lock is released because the helper needs it to report its end while it is being
      // stopped.
      g.unlock();
      interrompe();
      g.lock();
    }
  }
  if (parado && !p.fim && esperaAjudanteMs >= 0)
    p.cv.wait_for(g, std::chrono::milliseconds(esperaAjudanteMs), [&] { return p.fim; });

  Conducao c;
  c.ok = p.ok;
  c.erro = p.erro;
  c.terminou = p.fim;
  // A stop can come before the head was delivered; onHead is then not called, but the result still
  // shows what the server answered.
  if (!cabecaEntregue && p.cabecaChegou) {
    res.status = p.cabeca.status;
    res.reason = p.cabeca.reason;
    res.contentType = p.cabeca.contentType;
    res.contentLength = p.cabeca.contentLength;
  }
  // The reason for a stop wins even when the helper finished successfully in the meantime.
  if (paradoPeloChamador)
    c.desfecho = Desfecho::PeloChamador;
  else if (grande)
    c.desfecho = Desfecho::Grande;
  else if (limite == 1)
    c.desfecho = Desfecho::Ocioso;
  else if (limite == 2)
    c.desfecho = Desfecho::Total;
  return c;
}

}  // namespace http::driver
