#include "net/lib.Telnet.h"

#include <cctype>
#include <string>

#include "platform/net.h"
#include "util/text.h"

namespace {

constexpr const char* kAssinaturaSSH = "ssh-2.0-openssh";
constexpr const char* kRetornoInesperado = "Retorno inesperado: ";
// The longest greeting line kept; an SSH identification line is at most 255 bytes.
constexpr std::size_t kMaxLinha = 1024;

// A system error as "number - description"; the resolver's own errors (no system
// number) as "host: description".
std::string textoErro(const platform::Error& e, const std::string& host) {
  if (e.code() > 0) return std::to_string(e.code()) + " - " + e.message();
  return host + ": " + e.message();
}

// Bytes of the peer's line as 7-bit text: anything above 127 becomes '?'.
std::string minusculoASCII(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes)
    out.push_back(c < 0x80 ? text::lowerAscii(static_cast<char>(c)) : '?');
  return out;
}

void guardaErro(bool resultado, const std::string& erro, std::string* ppntstrErro) {
  if (!resultado && !erro.empty() && ppntstrErro) *ppntstrErro = erro;
}

// Connects, and when plinha is given reads one line into it. False with the text.
bool conecta(const std::string& host, std::int32_t porta, std::int32_t timeOut, std::string& erro,
             std::string* plinha) {
  try {
    if (porta < 0 || porta > 65535) {
      erro = "Porta inválida: " + std::to_string(porta);
      return false;
    }
    platform::TcpStream cliente;
    platform::Error e;
    if (!cliente.connect(host, porta, timeOut, &e)) {
      erro = textoErro(e, host);
      return false;
    }
    if (plinha) {
      std::string bytes;
      if (!cliente.readLine(bytes, timeOut, nullptr, kMaxLinha, &e)) {
        erro = textoErro(e, host);
        return false;
      }
      *plinha = minusculoASCII(bytes);
    }
    cliente.close();
    return true;
  } catch (const std::exception& ex) {
    erro = ex.what();
    return false;
  } catch (...) {
    erro = "erro desconhecido";
    return false;
  }
}

}  // namespace

bool lTelnet::testaPorta(const std::string& pintIp, std::int32_t pintPorta,
                         std::string* ppntstrErro, std::int32_t pintTimeOut) {
  std::string erro;
  bool ok = conecta(pintIp, pintPorta, pintTimeOut, erro, nullptr);
  guardaErro(ok, erro, ppntstrErro);
  return ok;
}

bool lTelnet::testaPortaSSH(const std::string& pintIp, std::int32_t pintPorta,
                            std::string* ppntstrErro, std::int32_t pintTimeOut) {
  std::string erro;
  std::string linha;
  bool ok = conecta(pintIp, pintPorta, pintTimeOut, erro, &linha);
  if (ok && linha.find(kAssinaturaSSH) == std::string::npos) {
    ok = false;
    erro = kRetornoInesperado + linha;
  }
  guardaErro(ok, erro, ppntstrErro);
  return ok;
}

bool lTelnet::testaPortaSock(const std::string& pstrIp, std::int32_t pintPorta,
                             std::string* ppntstrErro, std::int32_t pintTimeOut) {
  return testaPorta(pstrIp, pintPorta, ppntstrErro, pintTimeOut);
}
