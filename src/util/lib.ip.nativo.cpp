/*
 * Classifies address texts by parsing them, and answers questions about this machine's addresses
 * from answers cached behind one mutex. The local list comes from the platform and the public
 * address from an HTTP hook set at run time; the range and ownership checks build on these two.
 * The mutex is not recursive, so each method releases it before calling another that locks, and
 * before the hook runs.
 */
#include "util/lib.ip.nativo.h"

#include <mutex>
#include <optional>

#include "platform/platform.h"
#include "util/deploy.settings.h"
#include "util/text.h"

namespace {

// Dotted IPv4 with four decimal parts 0..255 (1 to 3 digits each).
bool parseIPv4(const std::string& s, int parts[4]) {
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= s.size() || s[pos] != '.') return false;
      ++pos;
    }
    size_t start = pos;
    int v = 0;
    // Stopping after three digits keeps v at 999 or less, so it cannot overflow before the range
    // check.
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 3)
      v = v * 10 + (s[pos++] - '0');
    if (pos == start || v > 255) return false;
    if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') return false;  // a fourth digit
    parts[i] = v;
  }
  return pos == s.size();
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// RFC 4291 text forms: eight groups, one "::" for a run of zero groups, an IPv4 tail.
bool parseIPv6(const std::string& s) {
  if (s.empty()) return false;
  int groups = 0;
  bool compressed = false;
  size_t i = 0;
  if (s.compare(0, 2, "::") == 0) {
    compressed = true;
    i = 2;
    // "::" alone is the all-zero address and has no groups to read.
    if (i == s.size()) return true;
  } else if (s[0] == ':') {
    return false;
  }
  while (i < s.size()) {
    // Reads up to five hex digits, one more than a group may have, so that an overlong group shows
    // up as len > 4 below.
    size_t start = i;
    while (i < s.size() && isHex(s[i]) && i - start < 5) ++i;
    if (i < s.size() && s[i] == '.') {  // IPv4 tail takes two groups
      int p[4];
      if (!parseIPv4(s.substr(start), p)) return false;
      groups += 2;
      i = s.size();
      break;
    }
    size_t len = i - start;
    if (len == 0 || len > 4) return false;
    ++groups;
    if (i == s.size()) break;
    if (s[i] != ':') return false;
    ++i;
    if (i < s.size() && s[i] == ':') {
      if (compressed) return false;
      compressed = true;
      ++i;
      if (i == s.size()) break;
    } else if (i == s.size()) {
      return false;  // a single trailing ':'
    }
  }
  // "::" must stand for at least one group, so eight written groups together with it are refused,
  // while "1:2:3:4:5:6:7::" with seven passes.
  return compressed ? groups < 8 : groups == 8;
}

// mu guards all the other fields. The optionals tell "not asked yet" from an empty list or a false
// answer; for ipExterno the empty string means nothing is cached.
struct IpState {
  std::mutex mu;
  std::optional<TaryDinStr> ips;
  std::optional<bool> faixaVorkel;
  std::string ipExterno;
  TlIPnHttpGet httpGet;
};

IpState& ist() {
  // Built on first use, which the language makes thread-safe, so static initialisers elsewhere can
  // already call lIPn.
  static IpState s;
  return s;
}

std::string removeQuebras(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != '\r' && c != '\n') r += c;
  return r;
}

}  // namespace

bool lIPn::isIPv4(const std::string& pstrIP) {
  int p[4];
  return parseIPv4(text::trim(pstrIP, text::kControlsAndSpace), p);
}

bool lIPn::isIP(const std::string& pstrIP) {
  std::string t = text::trim(pstrIP, text::kControlsAndSpace);
  int p[4];
  return parseIPv4(t, p) || parseIPv6(t);
}

bool lIPn::ipLocalInterno(const std::string& pstrIP) {
  std::string t = text::lower(text::trim(pstrIP, text::kControlsAndSpace));
  return t == "127.0.0.1" || t == "localhost" || t == "::1";
}

bool lIPn::ipLocal(bool pbolSometeIPv4, const std::string& pstrIP) {
  std::string t = text::trim(pstrIP, text::kControlsAndSpace);
  if (t.empty()) return false;
  if (ipLocalInterno(t)) return true;
  for (const auto& a : ips(pbolSometeIPv4))
    if (text::iequals(a, t)) return true;
  return false;
}

bool lIPn::hostLocal(const std::string& pstrHost) {
  std::string t = text::lower(text::trim(pstrHost, text::kControlsAndSpace));
  if (t.empty()) return false;
  return t == "localhost" || t == text::lower(lSisN::getNomeComputador());
}

bool lIPn::ipOuHostLocal(const std::string& pstrIP, const std::string& pstrHost) {
  return ipLocal(true, pstrIP) || hostLocal(pstrHost);
}

bool lIPn::isIPRedeLocal(const std::string& pstrIP, bool pbolAceita172Privado) {
  // Comes before the IPv4 parse so that "localhost", "::1" and this machine's own addresses
  // outside the private ranges count as local too.
  if (ipLocal(true, pstrIP)) return true;
  int p[4];
  if (!parseIPv4(text::trim(pstrIP, text::kControlsAndSpace), p)) return false;
  if (p[0] == 10 || p[0] == 127) return true;
  if (p[0] == 192 && p[1] == 168) return true;
  if (p[0] == 169 && p[1] == 254) return true;
  return pbolAceita172Privado && p[0] == 172 && p[1] >= 16 && p[1] <= 31;
}

TaryDinStr lIPn::ips(bool) {
  // The platform lists IPv4 addresses only, so both forms give the same list.
  std::lock_guard<std::mutex> lock(ist().mu);
  // Filled under the lock, so simultaneous first callers query the platform once. An empty list is
  // cached too and is not asked for again until resetCache.
  if (!ist().ips) ist().ips = platform::localIPv4Addresses();
  return *ist().ips;
}

std::string lIPn::ip(bool pbolSometeIPv4) {
  for (const auto& a : ips(pbolSometeIPv4)) {
    if (a == "127.0.0.1") continue;
    if (pbolSometeIPv4 && !isIPv4(a)) continue;
    return a;
  }
  return "127.0.0.1";
}

bool lIPn::ipExterno(std::string& pstrIPExterno, bool pbolForca, std::string* pstrRetorno) {
  if (pstrRetorno) pstrRetorno->clear();
  if (!lSisN::isWindows10OuMaior()) return false;
  TlIPnHttpGet get;
  {
    std::lock_guard<std::mutex> lock(ist().mu);
    // A cached answer makes no attempt, so pstrRetorno stays empty here.
    if (!pbolForca && !ist().ipExterno.empty()) {
      pstrIPExterno = ist().ipExterno;
      return true;
    }
    // Copied so that the slow request runs without the lock and setHttpGet can replace the hook
    // meanwhile.
    get = ist().httpGet;
  }
  TaryDinStr urls = deploy::settingList(deploy::kIpEchoUrls);
  // Bounds the blocking time: four URLs with 1000 ms to connect and 1000 ms to answer come to
  // about 8 seconds if the hook keeps its time-outs.
  if (urls.size() > 4) urls.resize(4);
  std::string linhas;
  auto addLinha = [&](const std::string& l) {
    if (!linhas.empty()) linhas += "\r\n";
    linhas += l;
  };
  bool achou = false;
  for (const auto& url : urls) {
    int status = 0;
    std::string statusText, body, erro;
    bool ok = false;
    if (!get) {
      erro = "cliente HTTP indisponível";
    } else {
      // An exception from the hook counts as a failed attempt, and the loop goes on to the next
      // URL.
      try {
        ok = get(url, 1000, 1000, status, statusText, body, erro);
      } catch (const std::exception& e) {
        ok = false;
        erro = e.what();
      } catch (...) {
        ok = false;
        erro = "erro desconhecido";
      }
    }
    if (!ok) {
      addLinha("url: " + url + "; erro: " + erro);
      continue;
    }
    addLinha("url: " + url + "; ret.: " + statusText + " (" + std::to_string(status) + ")" +
             "; texto: " + body);
    std::string t = text::trim(removeQuebras(body), text::kControlsAndSpace);
    // The whole body must be one address, so an HTML page sent with status 200 is passed over.
    // When no URL succeeds, pstrIPExterno and the cached address keep their earlier values, even
    // with pbolForca.
    if (status == 200 && isIP(t)) {
      std::lock_guard<std::mutex> lock(ist().mu);
      ist().ipExterno = t;
      pstrIPExterno = t;
      achou = true;
      break;
    }
  }
  if (pstrRetorno) *pstrRetorno = linhas;
  return achou;
}

bool lIPn::ipFaixaVorkel(const std::string& pstrIPLocal) {
  return text::trim(pstrIPLocal, text::kControlsAndSpace).rfind("10.0.1.", 0) == 0;
}

bool lIPn::ipFaixaVorkel() {
  {
    // The lock ends with this block because ips() takes the same mutex. Two threads may both
    // compute the answer, and the later one overwrites the earlier.
    std::lock_guard<std::mutex> lock(ist().mu);
    if (ist().faixaVorkel) return *ist().faixaVorkel;
  }
  bool r = false;
  for (const auto& a : ips(true))
    if (isIPv4(a) && ipFaixaVorkel(a)) r = true;
  std::lock_guard<std::mutex> lock(ist().mu);
  ist().faixaVorkel = r;
  return r;
}

bool lIPn::ipExternoVorkel(const std::string& pstrIPExterno, bool pbolServidorNovo,
                           bool pbolServidorAntigo, bool pbolServidorNetwork2) {
  if (lSisN::vorkelCloud()) return true;
  std::string ext = text::trim(pstrIPExterno, text::kControlsAndSpace);
  // Looks up the public address only when the caller gave none; a failed lookup answers false.
  if (ext.empty() && !ipExterno(ext)) return false;
  TaryDinStr lista;
  auto add = [&](const char* setting) {
    for (auto& a : deploy::settingList(setting)) lista.push_back(a);
  };
  // With no flag set all three lists are searched; pbolServidorNovo alone searches just
  // kVorkelIpsNew.
  bool algum = pbolServidorNovo || pbolServidorAntigo || pbolServidorNetwork2;
  if (pbolServidorNetwork2 || !algum) add(deploy::kVorkelIpsNetwork2);
  if (pbolServidorNovo || !algum) add(deploy::kVorkelIpsNew);
  if (pbolServidorAntigo || !algum) add(deploy::kVorkelIpsOld);
  for (const auto& a : lista)
    if (text::trim(a, text::kControlsAndSpace) == ext) return true;
  return false;
}

void lIPn::setHttpGet(TlIPnHttpGet p) {
  std::lock_guard<std::mutex> lock(ist().mu);
  ist().httpGet = std::move(p);
}

void lIPn::resetCache() {
  // Drops the answers but keeps the HTTP hook, so the next call asks again through it.
  std::lock_guard<std::mutex> lock(ist().mu);
  ist().ips.reset();
  ist().faixaVorkel.reset();
  ist().ipExterno.clear();
}
