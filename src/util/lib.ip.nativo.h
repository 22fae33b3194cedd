#pragma once
// lIPn: local and external addresses of this machine.
//
// ipExterno asks the echo services of the deployment setting "ip.externo.urls" (up to
// four URLs, empty by default: then nothing is asked and the answer is false) through
// the HTTP hook of setHttpGet (filled in by the HTTP layer; without it every attempt
// fails with a text). ipExternoVorkel compares with the settings
// "vorkel.ips.network2", "vorkel.ips.novos" and "vorkel.ips.antigos" (comma lists,
// empty by default). Nothing here throws.
#include <functional>
#include <string>
#include <vector>

#include "util/qon.lib.Sistema.h"

// One HTTP GET with connect and response time-outs in ms. Returns false with the error
// text when no HTTP answer came; otherwise the status code, status text and body.
using TlIPnHttpGet = std::function<bool(
    const std::string& pstrUrl, int pintConnectMs, int pintResponseMs, int& pintStatus,
    std::string& pstrStatusText, std::string& pstrBody, std::string& pstrErro)>;

class lIPn {
 public:
  static bool isIP(const std::string& pstrIP);  // trimmed text is IPv4 or IPv6
  static bool isIPv4(const std::string& pstrIP);
  static bool ipLocalInterno(const std::string& pstrIP);  // "127.0.0.1", "localhost", "::1"
  static bool ipLocal(bool pbolSometeIPv4, const std::string& pstrIP);
  static bool hostLocal(const std::string& pstrHost);
  static bool ipOuHostLocal(const std::string& pstrIP, const std::string& pstrHost);
  static bool isIPRedeLocal(const std::string& pstrIP, bool pbolAceita172Privado);
  // This machine's addresses (a new list; cached), and the first that is not
  // "127.0.0.1" (IPv4 when asked), else "127.0.0.1".
  static TaryDinStr ips(bool pbolSometeIPv4 = true);
  static std::string ip(bool pbolSometeIPv4 = true);
  // The public address (cached unless pbolForca); pstrRetorno gets one line per attempt.
  static bool ipExterno(std::string& pstrIPExterno, bool pbolForca = false,
                        std::string* pstrRetorno = nullptr);
  static bool ipFaixaVorkel(const std::string& pstrIPLocal);  // starts with "10.0.1."
  static bool ipFaixaVorkel();                                // one of ours does; cached
  // pstrIPExterno empty: ipExterno.
  static bool ipExternoVorkel(const std::string& pstrIPExterno = "", bool pbolServidorNovo = false,
                              bool pbolServidorAntigo = false, bool pbolServidorNetwork2 = false);

  static void setHttpGet(TlIPnHttpGet p);
  // Forgets the cached addresses (tests).
  static void resetCache();

  // The same names as deploy::kIpEchoUrls, kVorkelIpsNetwork2, kVorkelIpsNew, kVorkelIpsOld.
  static constexpr const char* kSettingUrls = "ip.externo.urls";
  static constexpr const char* kSettingNetwork2 = "vorkel.ips.network2";
  static constexpr const char* kSettingNovos = "vorkel.ips.novos";
  static constexpr const char* kSettingAntigos = "vorkel.ips.antigos";
};
