#pragma once
// Runs a check in a child process as an unprivileged user (nobody when the tests run
// as root), so that permission failures are real. The check returns its failures as
// text, one per line; "" means it passed.
#include <functional>
#include <string>

#include "support/test_support.h"

namespace arquivotest {

inline std::string comoNobody(const std::function<std::string()>& fn) {
  return testsupport::asNobody(fn);
}

// Collects failures for comoNobody: check(cond, "what") appends "what\n" when false.
struct Falhas {
  std::string texto;
  void check(bool cond, const std::string& oque) {
    if (!cond) texto += oque + "\n";
  }
};

}  // namespace arquivotest
