#pragma once
// Pieces shared by the process log and its writer (not part of the interface).
#include <cstdint>
#include <string>

#include "util/qon.lib.Log.h"

namespace qonlog {

// Appends n as exactly `width` decimal digits (n >= 0).
inline void digitos(std::string& out, int n, int width) {
  char buf[12];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  out.append(buf, static_cast<std::size_t>(width));
}

// "dd/MM/yy hh:mm:ss" followed by `sepMs` and "zzz".
inline void dataHoraCurta(std::string& out, const TqlLogMomento& m, char sepMs) {
  digitos(out, m.dia, 2);
  out += '/';
  digitos(out, m.mes, 2);
  out += '/';
  digitos(out, m.ano % 100, 2);
  out += ' ';
  digitos(out, m.hora, 2);
  out += ':';
  digitos(out, m.minuto, 2);
  out += ':';
  digitos(out, m.segundo, 2);
  out += sepMs;
  digitos(out, m.milissegundo, 3);
}

// A size for people, in units of 1024 with two decimals after a comma: "512 B",
// "1,50 KB", "12,34 MB", "1,02 GB", up to TB.
std::string tamanhoLegivel(std::uint64_t bytes);

// The calling thread's id as the system numbers it, in decimal.
std::string threadIdTexto();

}  // namespace qonlog
