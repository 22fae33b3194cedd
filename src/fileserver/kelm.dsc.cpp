/*
 * Talks to the file server as a client: it calls server methods over a TdssC connection, downloads
 * files over HTTP or over that connection, and copies the server's port map into the
 * configuration. inicializa comes first, because it builds the endpoint list and opens the
 * connection that the wrappers use; without it they answer with an empty or failed result. Both
 * kinds of download write a temporary file first and hand it to moveTemporario, so the destination
 * is replaced only by a finished file. The HTTP side takes its address from the shared instance of
 * global() and its port from TqIni, which getPortasSCePreencheIni updates.
 */
#include "fileserver/kelm.dsc.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "config/qon.lib.Dir.h"
#include "http/client.h"
#include "platform/platform.h"
#include "platform/writeback.h"
#include "util/lib.hash.h"
#include "util/lib.ip.nativo.h"
#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.Sistema.h"
#include "util/text.h"

using qlType::TAryDinTvar;
using qlType::Tvar;

namespace {

// Passed with the method name to tryExecute. The HTTP URLs below spell the same name themselves,
// so a change here has to be made there too.
const char* const kClasse = "TdssMArquivo";
const char* const kCRLF = "\r\n";
constexpr int kTimeoutDownloadMs = 90000;  // without a byte, the download is given up
// The whole download may take at most this long, however it moves (one hour).
constexpr int kTotalDownloadMs = 60 * 60 * 1000;

// Atomic because setLimitesDownload may change the limit while downloads run on other threads; a
// download reads it once, while it prepares its request, and keeps that value to the end.
std::atomic<int>& limiteSemProgressoMs() {
  static std::atomic<int> v{kTimeoutDownloadMs};
  return v;
}
std::atomic<std::uint64_t>& limiteSemTamanho() {
  static std::atomic<std::uint64_t> v{TlDScKelm::kLimiteDownloadSemTamanho};
  return v;
}
// The body goes to the file in writes of at least 256 KiB: a piece that large is
// written where it arrived, smaller ones are gathered first (the resident memory of a
// download stays small).
constexpr std::size_t kBlocoGravacao = 256u * 1024;

std::mutex& protocoloMu() {
  static std::mutex m;
  return m;
}
// Hands out an unguarded reference: whoever calls it must hold protocoloMu, as setProtocoloPadrao
// and getProtocoloPadrao do.
std::string& protocoloPadrao() {
  static std::string p = "tcp/ip";
  return p;
}

// The local time as text: "hhmmss.zzz" (kind 0) or "ddMMyyhhmmsszzz" (kind 1).
std::string agora(int kind) {
  static std::mutex mu;  // std::localtime shares one buffer
  // The seconds and the milliseconds come from this one reading, so they belong to the same
  // instant; two readings could straddle a change of second.
  auto now = std::chrono::system_clock::now();
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm;
  {
    std::lock_guard<std::mutex> lock(mu);
    tm = *std::localtime(&t);
  }
  char buf[32];
  if (kind == 0)
    std::snprintf(buf, sizeof buf, "%02d%02d%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
  else
    std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02d%03d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

// The file name goes into the URL path as it is, except for the bytes that cannot
// stand in a URL at all (blanks, controls, non-ASCII, '?', '#', '%'...), which are
// percent-encoded so they reach the server as part of the name.
std::string nomeNaUrl(const std::string& nome) {
  std::string out;
  for (unsigned char c : nome) {
    // The percent sign must be encoded too, or a name that contains one would be decoded into
    // another name: "a b%.txt" becomes "a%20b%25.txt". A slash passes unchanged, so a name with
    // folders keeps its levels.
    bool ok = c > 32 && c < 127 &&
              std::string("\"#%<>?\\^`{|}").find(static_cast<char>(c)) == std::string::npos;
    if (ok) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += text::hexDigit(c >> 4, true);
      out += text::hexDigit(c, true);
    }
  }
  return out;
}

// Temporary name of a download: the download folder + the destination's name with
// its extension replaced by "_" + the time "hhmmss.zzz".
std::string nomeTemporarioDown(const std::string& pstrDestino) {
  // For the destination erp.exe at 14:05:09.007 the name is erp_140509.007. ehTemporarioDown
  // recognises exactly this shape, so the two have to change together.
  std::string nome = platform::changeFileExt(platform::extractFileName(pstrDestino), "");
  return TlDScKelm::dirTempDown() + nome + "_" + agora(0);
}

// A temporary of nomeTemporarioDown: the stem, "_", six digits, "." and three digits.
bool ehTemporarioDown(const std::string& pstrNome) {
  const std::size_t n = pstrNome.size();
  // The tail "_140509.007" has 11 characters, and at least one of the stem must come before it,
  // hence 12. In erp_140509.007 n is 14, which puts the underscore at 3 and the dot at 10.
  if (n < 12 || pstrNome[n - 11] != '_' || pstrNome[n - 4] != '.') return false;
  for (std::size_t i = n - 10; i < n; ++i)
    if (i != n - 4 && !std::isdigit(static_cast<unsigned char>(pstrNome[i]))) return false;
  return true;
}

// Removes what killed downloads left in the download folder: the temporaries whose
// mark nobody holds, and marks left without their temporary.
void apagaDownloadsInterrompidos(const std::string& pstrDir) {
  std::vector<platform::DirEntry> entradas;
  if (!platform::listDirectory(pstrDir, entradas)) return;
  // Asking for the mark of an empty name gives the bare suffix, so the naming rule stays in qlArq.
  // This relies on a mark being the temporary's name with that suffix appended.
  const std::string sufixo = qlArq::travaDoTemporario("");
  for (const auto& e : entradas) {
    if (e.isDir) continue;
    std::string nome = e.name;
    const bool ehMarca = nome.size() > sufixo.size() &&
                         nome.compare(nome.size() - sufixo.size(), sufixo.size(), sufixo) == 0;
    if (ehMarca) nome.resize(nome.size() - sufixo.size());
    // Files that do not have the shape of a download's temporary are left alone, whoever put them
    // in this folder.
    if (!ehTemporarioDown(nome)) continue;
    const std::string temporario = pstrDir + nome;
    if (ehMarca && platform::pathExists(temporario)) continue;  // dealt with with its file
    platform::LockFile livre;
    // A running download holds the lock of its mark, so failing to get it means the file is in
    // use. The lock is kept while the temporary is removed.
    if (!livre.tryLock(qlArq::travaDoTemporario(temporario))) continue;  // a download in progress
    if (!ehMarca) platform::removeFile(temporario);
  }
}

// Receives the body of a download: nothing is written before the status is known;
// a 200 body goes to the temporary file (small pieces gathered into 256 KiB writes),
// and its hash is computed as it goes.
struct Recepcao {
  std::string destino;
  std::string caminho;       // temporary file (may change when the first create fails)
  platform::LockFile marca;  // holds qlArq::travaDoTemporario(caminho) while it is ours
  platform::File arquivo;
  // Set just before the creation is tried, so it means "the body has begun" and not "the file
  // exists". It is still false after an empty body, which is how downFilesStrHTTP knows that it
  // has to create the file itself.
  bool criou = false;
  bool falhaArquivo = false;  // our own abort: the file could not be created or written
  std::string erroArquivo;
  // Between two calls of onData it holds less than kBlocoGravacao bytes; what is left at the end
  // of the body is written by the final despeja.
  std::string buffer;
  // Counts the body bytes that arrived, those of an error page included, while gravados counts
  // only what reached the file.
  std::uint64_t recebidos = 0;
  int status = 0;
  std::string razao;            // reason phrase of the status line
  std::int64_t anunciado = -1;  // Content-Length; -1 when the body ends with the connection
  std::uint64_t limite = 0;     // of a body without a length
  // The disk starts on the body while it still arrives; the placement syncs the file
  // as before.
  std::unique_ptr<platform::EarlyWriteback> antecipa;
  std::uint64_t gravados = 0;
  filehash::HashEncadeado hash;  // of the bytes written, in order

  // Tries two names. The names change with the clock's milliseconds, so after the pause the second
  // one normally differs at once, and the loop covers a clock that gives the same text again.
  bool criaArquivo() {
    platform::Error e;
    if (abre(e)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string segundo;
    do {
      segundo = nomeTemporarioDown(destino);  // the time has moved on: a new name
    } while (segundo == caminho);
    // The new name is stored in the member because the move and the final deletion in
    // downFilesStrHTTP use rec.caminho.
    caminho = segundo;
    if (abre(e)) return true;
    erroArquivo = "Não foi possível criar o arquivo temporário " + caminho + ": " + e.message();
    return false;
  }

  bool abre(platform::Error& e) {
    // Marked in use while this download owns it: the next download of any process
    // removes only the temporaries nobody holds (apagaDownloadsInterrompidos).
    marca.release();
    // The mark is taken before the file exists, so a cleaning process cannot meet a fresh
    // temporary that looks abandoned. The result is not checked: without the mark the download
    // still goes on.
    marca.tryLock(qlArq::travaDoTemporario(caminho));
    if (!arquivo.open(caminho, platform::File::Mode::CreateTrunc, &e)) return false;
    antecipa = std::make_unique<platform::EarlyWriteback>(arquivo);
    return true;
  }

  bool grava(const char* p, std::size_t n) {
    platform::Error e;
    if (!arquivo.writeAll(p, n, &e)) {
      erroArquivo = "Erro gravando o arquivo temporário " + caminho + ": " + e.message();
      return false;
    }
    // Updated only after the write succeeded and in writing order, so the hash describes the
    // file's content and needs no second reading.
    hash.update(p, n);
    gravados += n;
    if (antecipa) antecipa->written(gravados);
    return true;
  }

  bool despeja() {
    if (buffer.empty()) return true;
    if (!grava(buffer.data(), buffer.size())) return false;
    buffer.clear();
    return true;
  }

  // The write-back helper works on arquivo, so it goes before the file is closed. downFilesStrHTTP
  // calls this a second time on its way out.
  void fecha() {
    antecipa.reset();
    arquivo.close();
  }

  // The head of the reply: only a 200 body goes to the file.
  bool onHead(const http::Response& head) {
    status = head.status;
    razao = head.reason;
    anunciado = head.contentLength;
    return true;
  }

  bool onData(const char* p, std::size_t len) {
    recebidos += len;
    // The piece is dropped, but true lets the transfer run to its end, so the caller can report
    // the status and the full length.
    if (status != 200) return true;  // an error page: only its length is reported
    // Checked before anything of the piece is written: with 1000 bytes announced and 990 received,
    // a piece of 20 makes 1010 and ends the download with the file still at or below its announced
    // size.
    if (anunciado >= 0 && recebidos > static_cast<std::uint64_t>(anunciado)) {
      erroArquivo = "O servidor enviou mais dados do que o anunciado.";
      falhaArquivo = true;
      return false;
    }
    // Without an announced length nothing else bounds the body, so limite keeps an endless reply
    // from filling the disk. A body of exactly limite bytes is still accepted.
    if (anunciado < 0 && recebidos > limite) {
      erroArquivo = "O download sem tamanho anunciado excede o limite de " +
                    std::to_string(limite) + " bytes.";
      falhaArquivo = true;
      return false;
    }
    // Creating the file at the first piece of a 200 body means that an error page or a failed
    // connection leaves no temporary behind.
    if (!criou) {
      criou = true;
      if (!criaArquivo()) {
        falhaArquivo = true;
        return false;
      }
    }
    // The direct write is allowed only with an empty buffer; otherwise this piece would overtake
    // the bytes waiting there. With 200 KiB waiting and 300 KiB arriving, the piece is appended
    // and all 500 KiB go out in one write.
    if (buffer.empty() && len >= kBlocoGravacao) {
      if (!grava(p, len)) {
        falhaArquivo = true;
        return false;
      }
      return true;
    }
    if (buffer.capacity() < kBlocoGravacao) buffer.reserve(kBlocoGravacao);
    buffer.append(p, len);
    if (buffer.size() >= kBlocoGravacao && !despeja()) {
      falhaArquivo = true;
      return false;
    }
    return true;
  }
};

}  // namespace

// ---------------------------------------------------------------- life

TlDScKelm::TlDScKelm() = default;

TlDScKelm::~TlDScKelm() {
  if (FdssC) {
    FdssC->desConecta();
    FdssC.reset();
  }
}

// No destructor runs for this object at exit, so code that runs late in the shutdown can still use
// it. Its connection is therefore not closed by ~TlDScKelm.
TlDScKelm& TlDScKelm::global() {
  static TlDScKelm* instancia = new TlDScKelm();  // lives until the process ends
  return *instancia;
}

// An empty text selects "tcp/ip". Endpoints already built keep their protocol; only those that
// endpointPadrao makes afterwards take the new one.
void TlDScKelm::setProtocoloPadrao(const std::string& pstrProtocolo) {
  std::lock_guard<std::mutex> lock(protocoloMu());
  protocoloPadrao() = pstrProtocolo.empty() ? "tcp/ip" : pstrProtocolo;
}

std::string TlDScKelm::getProtocoloPadrao() {
  std::lock_guard<std::mutex> lock(protocoloMu());
  return protocoloPadrao();
}

static TdssC::TRecCfgDSC endpointPadrao(const std::string& pstrIP, std::int32_t pintPorta) {
  return TdssC::criaRecCfgDSc(pstrIP, pintPorta, "", "", TlDScKelm::getProtocoloPadrao(),
                              "datasnap/", "", 10000);
}

// Can be called again to change server: the old connection is closed before the new list is built.
// The list must be ready before TdssC is created, because it is handed over there. The thread
// option is off, so the attempt runs on the caller's thread and the result says whether it is
// connected.
bool TlDScKelm::inicializa(const TrecIni_quilletComunicacao& precConexao,
                           TdssC::TProcOnBeforeConecta pOnBeforeConecta,
                           TdssC::TProcOnAfterConecta pOnAfterConecta,
                           TdssC::TProcOnErrorConecta pOnErrorConecta, bool pbolInternet) {
  FrecConexao = precConexao;
  FbolInternet = pbolInternet;
  if (FdssC) {
    FdssC->desConecta();
    FdssC.reset();
  }
  montaConexaoIni(precConexao);
  FdssC = std::make_unique<TdssC>(FaryConexao, false, nullptr, std::move(pOnBeforeConecta),
                                  std::move(pOnAfterConecta), std::move(pOnErrorConecta), false,
                                  false, nullptr);
  return FdssC->conecta(false);
}

void TlDScKelm::montaConexaoIni(const TrecIni_quilletComunicacao& precConexao) {
  if (!precConexao.ip.empty()) FaryConexao = {endpointPadrao(precConexao.ip, precConexao.tcp)};
  // The host name goes in front of the address, so it is tried first and the address serves as the
  // fallback. A host equal to the ip is not added, which avoids trying the same endpoint twice.
  if (!precConexao.host.empty() && precConexao.host != precConexao.ip)
    FaryConexao.insert(FaryConexao.begin(), endpointPadrao(precConexao.host, precConexao.tcp));
}

// Builds fallback endpoints from three usual names, leaving out those already in the list and
// those that do not resolve. The new list replaces the old one in the member only; an existing
// FdssC keeps the endpoints it was given.
void TlDScKelm::montaConexaoEstatica() {
  const TdssC::TaryRecCfgDSC antiga = FaryConexao;
  TdssC::TaryRecCfgDSC nova;
  auto contemIp = [&](const std::string& ip, bool minusculas) {
    for (const auto& r : antiga)
      if ((minusculas ? text::lower(r.ip) : r.ip) == ip) return true;
    return false;
  };
  for (const char* nome : {"127.0.0.1", "servidor", "server"}) {
    if (!antiga.empty() && contemIp(nome, true)) continue;
    std::vector<std::string> ips;
    if (!platform::resolveIPv4(nome, ips) || ips.empty()) continue;
    nova.push_back(endpointPadrao(nome, FrecConexao.tcp));
    const std::string& ip = ips.front();
    if (ip != nome && (antiga.empty() || !contemIp(ip, false)))
      nova.push_back(endpointPadrao(ip, FrecConexao.tcp));
  }
  FaryConexao = std::move(nova);
}

// An attempt still in progress counts as not connected, since only kConectado passes.
bool TlDScKelm::conectado() const { return FdssC && FdssC->status() == TdssC::kConectado; }

TdssC::TRecCfgDSC TlDScKelm::getCfgDSc() const {
  return FdssC ? FdssC->getCfgDSc() : TdssC::TRecCfgDSC{};
}

std::string TlDScKelm::dirTempDown() {
  const std::string arq = platform::joinPath(qlDir::getDiretorioDoExe(), "arq");
  std::string dir = platform::joinPath(arq, "temp");
  // Every user of the workstation downloads below the common copy: "arq" and "temp"
  // get the everyone-rights, the user's own folder inside them is that user's. An
  // existing pair without them gets them from a user who may (as the common folder
  // does); a failure here is reported by the creation of the temporary file.
  qlDir::verificaECriaDir(platform::includeTrailingSep(arq), true);
  qlDir::verificaECriaDir(platform::includeTrailingSep(dir), true);
  // The user's folder lies below "temp" here, while getDirTemp(1) puts it above "arq", so the two
  // give different folders. When getDirUsuario answers "", downloads use the common "temp" itself.
  dir = platform::includeTrailingSep(platform::joinPath(dir, qlDir::getDirUsuario(1)));
  if (!platform::directoryExists(dir)) platform::createDirectories(dir);
  return dir;
}

// ---------------------------------------------------------------- wrappers

std::unique_ptr<TqlJSONObj> TlDScKelm::chamaJson(const std::string& pstrMetodo, TAryDinTvar pary) {
  // The caller gets an object on every path, never nullptr, and can ask it for success directly:
  // without a connection it holds only "sucesso" false.
  if (!FdssC) return std::make_unique<TqlJSONObj>(this, TJSONValue{{"sucesso", false}}, true);
  TAryDinTvar result;
  bool ok = FdssC->tryExecute(kClasse, pstrMetodo, pary, result, false, false, 0);
  if (ok && !result.empty() && result[0] && result[0]->varJsonObj())
    return std::make_unique<TqlJSONObj>(this, *result[0]->varJsonObj(), true);
  if (!ok) {
    // The error object built from the failed call is preferred, as it carries the details; the
    // bare "sucesso" false is the last resort.
    if (auto j = TdssC::getErroJson(result)) return std::make_unique<TqlJSONObj>(this, *j, true);
    return std::make_unique<TqlJSONObj>(this, TJSONValue{{"sucesso", false}}, true);
  }
  // The call succeeded but brought no JSON object, so an error is made here; otherwise the caller
  // would take the missing data for a good answer.
  TJSONValue erro = createErroJson("O servidor retornou um valor inesperado",
                                   "Resposta de " + pstrMetodo + " sem objeto JSON", "", 0, 0,
                                   "TlDScKelm." + pstrMetodo);
  return std::make_unique<TqlJSONObj>(this, erro, true);
}

std::unique_ptr<TqlJSONObj> TlDScKelm::getPortasSC() { return chamaJson("getPortasSC", {}); }
std::unique_ptr<TqlJSONObj> TlDScKelm::versaoQuillet() { return chamaJson("versaoQuillet", {}); }
std::unique_ptr<TqlJSONObj> TlDScKelm::versaoQuilletFCx() {
  return chamaJson("versaoQuilletFCx", {});
}
std::unique_ptr<TqlJSONObj> TlDScKelm::vovoruvaArqSI() { return chamaJson("vovoruvaArqSI", {}); }
std::unique_ptr<TqlJSONObj> TlDScKelm::listaArquivos(std::int32_t pintIdSistema) {
  return chamaJson("listaArquivosV2", qlType::aryToTAryDinTvar(Tvar::int_(pintIdSistema)));
}

std::optional<TJSONValue> TlDScKelm::dadosTarnis() {
  // Stricter than the other wrappers, which need only FdssC: with the connection down the call is
  // not even tried. A failed call and an answer without a JSON object give nullopt as well.
  if (!conectado()) return std::nullopt;
  TAryDinTvar pars, result;
  if (!FdssC->tryExecute(kClasse, "dadosTarnis", pars, result, false, false, 0))
    return std::nullopt;
  if (result.empty() || !result[0] || !result[0]->varJsonObj()) return std::nullopt;
  return *result[0]->varJsonObj();
}

std::string TlDScKelm::getHashCompleto(bool pbolCompactado, std::int32_t pintIdSistema) {
  if (!FdssC) return "";
  TAryDinTvar pars = qlType::aryToTAryDinTvar(Tvar::bol(pbolCompactado), Tvar::int_(pintIdSistema)),
              result;
  if (!FdssC->tryExecute(kClasse, "getHashCompletoV2", pars, result, false, false, 0)) return "";
  if (result.empty() || !result[0]) return "";
  // The server may send the text with the ANSI tag; it is then converted so that the caller gets
  // UTF-8. An empty result stands for any failure.
  return result[0]->varTipo == qlType::vrAnsiStr ? platform::ansiToUtf8(result[0]->varAnsiStr)
                                                 : result[0]->varStr;
}

std::int32_t TlDScKelm::getPortaSocket() {
  if (!FdssC) return 0;
  TAryDinTvar pars, result;
  if (!FdssC->tryExecute(kClasse, "getPortaSocket", pars, result, false, false, 0)) return 0;
  // The tag is checked first because varInt holds the answer only for vrInt; any other type is
  // reported as 0, like a failed call.
  if (result.empty() || !result[0] || result[0]->varTipo != qlType::vrInt) return 0;
  return result[0]->varInt;
}

// ---------------------------------------------------------------- downloads

bool TlDScKelm::moveTemporario(const std::string& pstrTemporario, const std::string& pstrDestino) {
  // The plain replacement comes first. If it fails, the destination is renamed aside and the move
  // tried again, which helps on Windows, where a running executable can be renamed but not
  // overwritten.
  if (qlArq::moveFile(pstrTemporario, pstrDestino, false, true)) return true;
  // The destination moved aside goes back when the new file still cannot take its
  // place: a failed move never leaves the name empty.
  auto afasta = [&](const std::string& pstrAfastado) {
    if (!qlArq::renomeia(pstrDestino, pstrAfastado)) return false;
    if (qlArq::moveFile(pstrTemporario, pstrDestino, false, true)) return true;
    // Renaming the old file back would replace the last error, so the error of the failed move is
    // saved and restored; erroMove reads it afterwards.
    const platform::Error e = qlArq::ultimoErro();
    qlArq::renomeia(pstrAfastado, pstrDestino);
    qlArq::setUltimoErro(e);
    return false;
  };
  // The second name, with the time in it, is tried only when the first attempt failed, for
  // instance because an earlier file still occupies the plain "_apagar_" name.
  return afasta(qlArq::changeFileName(pstrDestino, "_apagar_", false)) ||
         afasta(qlArq::changeFileName(pstrDestino, agora(1) + "_apagar_", false));
}

// Reads the last error of qlArq, so it has to be called right after the failed moveTemporario,
// before another file operation changes that error.
std::string TlDScKelm::erroMove(const std::string& pstrTemporario, const std::string& pstrDestino) {
  return "Não foi possível mover o arquivo: " + pstrTemporario + " para " + pstrDestino + kCRLF +
         "Erro do S.O.: " + lSisN::getErroOS(qlArq::ultimoErro().code(), false);
}

// Zero, or a negative time, restores the default. Downloads that have already read their limits
// are not affected.
void TlDScKelm::setLimitesDownload(int pintSemProgressoMs, std::uint64_t pintSemTamanho) {
  limiteSemProgressoMs() = pintSemProgressoMs > 0 ? pintSemProgressoMs : kTimeoutDownloadMs;
  limiteSemTamanho() = pintSemTamanho > 0 ? pintSemTamanho : kLimiteDownloadSemTamanho;
}

// Returns true only when the destination holds the downloaded content, either moved there or found
// there already. On failure pstrErro has the reason. The transfer, the file and the move are
// judged in that order, and the temporary is removed on every normal way out.
bool TlDScKelm::downFilesStrHTTP(const std::string& pstrNomeArqDown,
                                 const std::string& pstrCaminhoCompletoArqLocal,
                                 std::string& pstrErro, const TProcLog& pProcLog,
                                 const TProcProgresso& pProcProgresso, std::string* pstrHash) {
  if (pstrHash) pstrHash->clear();
  auto linha = [&](const std::string& s) {
    if (pProcLog) pProcLog(s);
  };
  pstrErro.clear();
  linha("Preparando pasta temporaria.");
  Recepcao rec;
  rec.destino = pstrCaminhoCompletoArqLocal;
  // Done before the new name is chosen, so this download's own temporary and mark do not exist
  // yet.
  apagaDownloadsInterrompidos(dirTempDown());
  rec.caminho = nomeTemporarioDown(pstrCaminhoCompletoArqLocal);
  linha("Arquivo temporario: " + rec.caminho);
  qlArq::delete_(rec.caminho, 1, 50, true);

  TqIni* ini = TqIni::global();
  const std::string url = "http://" + global().getCfgDSc().ip + ":" +
                          std::to_string(ini ? ini->kelm().c.tcpC : 0) +
                          "/rs/TdssMArquivo/downFile/" + nomeNaUrl(pstrNomeArqDown) + "?json=false";
  bool noLugar = false;
  http::Options o;
  o.version = http::Version::Http10;
  o.keepAlive = true;
  o.idleTimeoutMs = limiteSemProgressoMs();
  o.totalTimeoutMs = kTotalDownloadMs;
  rec.limite = limiteSemTamanho();
  o.userAgent = "Tarnis";
  o.receiveBufferBytes = 256u * 1024;
  auto cliente = http::createClient(o);
  http::Request req;
  req.url = url;
  // Asks for the body uncompressed: the bytes are written as they arrive, and the hash and the
  // length check are about those same bytes.
  req.headers = {{"Connection", "Keep-Alive"}, {"Accept-Encoding", "identity"}};
  req.onHead = [&rec](const http::Response& h) { return rec.onHead(h); };
  req.sink = [&rec](const char* d, std::size_t n, std::int64_t, std::int64_t) {
    return rec.onData(d, n);
  };
  if (pProcProgresso)
    req.progress = [&pProcProgresso](std::int64_t recebidos, std::int64_t total) {
      // An exception of the caller's function is turned into the answer false here, so it does not
      // travel through the HTTP client. Unknown counts arrive as negative numbers and are passed
      // on as 0.
      try {
        return pProcProgresso(static_cast<std::uint64_t>(recebidos < 0 ? 0 : recebidos),
                              static_cast<std::uint64_t>(total < 0 ? 0 : total));
      } catch (...) {
        return false;
      }
    };
  linha("Enviando GET " + url + " (timeout " + std::to_string(o.idleTimeoutMs) + " ms).");
  http::Response res;
  http::Error falha;
  cliente->send(req, res, falha);
  cliente.reset();
  const int status = res.status;

  // Tested before falha because stopping the transfer ourselves may look like a transfer error
  // too, and the message about the file is the one that explains it.
  if (rec.falhaArquivo) {
    pstrErro = rec.erroArquivo;
    linha(pstrErro);
  } else if (falha.failed()) {
    pstrErro = "Falha executando a url: " + url;
    linha(pstrErro + " | Socket " + std::to_string(falha.code) + " " + falha.text);
  } else {
    linha("GET concluido. HTTP " + std::to_string(status) +
          ". Tamanho recebido=" + std::to_string(rec.recebidos) + " bytes.");
    if (status != 200) {
      pstrErro = "Erro executando a url: " + url + kCRLF + "erro http: " + std::to_string(status) +
                 " - " + rec.razao;
    } else {
      bool ok = true;
      if (!rec.criou) {  // an empty body still makes an (empty) file
        rec.criou = true;
        ok = rec.criaArquivo();
      }
      linha("Gravando o arquivo temporario.");
      // Writes the last bytes, fewer than 256 KiB, that onData left in the buffer; for a small
      // file that is the whole content.
      ok = ok && rec.despeja();
      // The file has to be closed before the move, since Windows normally refuses to rename a file
      // that is open.
      rec.fecha();
      if (!ok) {
        pstrErro = rec.erroArquivo;
      } else {
        linha("Movendo o temporario para " + pstrCaminhoCompletoArqLocal);
        noLugar = moveTemporario(rec.caminho, pstrCaminhoCompletoArqLocal);
        linha(std::string("Primeira tentativa de mover: ") + (noLugar ? "True" : "False"));
        // A destination that already has the same content counts as success, for example when
        // another process placed the same file first. Both hashes must be readable, so a missing
        // destination does not match.
        auto mesmoConteudo = [&]() {
          std::string hTemp, hDest;
          return hashArquivo(rec.caminho, hTemp) &&
                 hashArquivo(pstrCaminhoCompletoArqLocal, hDest) && hTemp == hDest;
        };
        if (!noLugar) {
          // The text is made now because the comparison and the wait that follow may change the
          // last error it is built from.
          std::string strErroMove = erroMove(rec.caminho, pstrCaminhoCompletoArqLocal);
          noLugar = mesmoConteudo();
          if (!noLugar) {
            // Waits for the destination to be released before the second attempt; the function
            // passed in handles pending messages meanwhile, so a program with windows does not
            // appear frozen.
            bool emUso = qlArq::waitIsArqInUse(pstrCaminhoCompletoArqLocal, 5000, [] {
              qlSis::processMsg();
              return true;
            });
            if (!emUso) {
              noLugar = moveTemporario(rec.caminho, pstrCaminhoCompletoArqLocal);
              if (!noLugar) strErroMove = erroMove(rec.caminho, pstrCaminhoCompletoArqLocal);
              // After a successful second move the temporary is gone, so the comparison runs only
              // when that move failed.
              noLugar = noLugar || mesmoConteudo();
            }
          }
          if (!noLugar) {
            pstrErro = strErroMove;
            linha(pstrErro);
          }
        }
      }
    }
  }
  // Closes the file on the failure paths too, since an open file could not be deleted on Windows.
  // After a successful move the deletion finds nothing under the temporary name.
  rec.fecha();
  qlArq::delete_(rec.caminho, 1, 50, true);
  // The hash is handed out only with a file in place; otherwise, or when its value is 0, the text
  // stays empty as cleared at the start.
  if (noLugar && pstrHash && rec.hash.valor() != 0) *pstrHash = std::to_string(rec.hash.valor());
  return noLugar;
}

bool TlDScKelm::downFilesStrTCP(const std::string& pstrNomeArqDown,
                                const std::string& pstrCaminhoCompletoArqLocal,
                                std::string& pstrErro) {
  pstrErro.clear();
  if (!FdssC) return false;
  // The second parameter is in-out, and the 1 passed to tryExecute brings it back ahead of the
  // outputs: result[0] is the size, and the stream is read from result[2].
  TAryDinTvar pars = qlType::aryToTAryDinTvar(Tvar::str(pstrNomeArqDown), Tvar::integer64(0)),
              result;
  if (!FdssC->tryExecute(kClasse, "downFilesStr", pars, result, false, false, 1)) {
    pstrErro = TdssC::getErroMsg(result);
    return false;
  }
  std::string temporario =
      qlDir::getDirTemp(1) + platform::extractFileName(pstrCaminhoCompletoArqLocal);
  std::int64_t tamanho = !result.empty() && result[0] ? result[0]->varInteger64 : 0;
  // A size of 0 is taken as a missing file, so this way of downloading never creates an empty one,
  // unlike the HTTP way.
  if (tamanho == 0) {
    pstrErro = "Arquivo não existe no servidor";
    return false;
  }
  try {
    qlType::TStream* s = result.size() > 2 && result[2] ? result[2]->varBlob.get() : nullptr;
    if (!s) throw std::runtime_error("o servidor não enviou o conteúdo");
    s->setPosition(0);
    std::string dados;
    char bloco[1024];
    for (;;) {
      std::size_t n = s->read(bloco, sizeof bloco);
      if (n == 0) break;
      dados.append(bloco, n);
    }
    // Compares what was read with the size the server gave, so a shortened stream is refused
    // before anything is written.
    if (static_cast<std::int64_t>(dados.size()) != tamanho)
      throw std::runtime_error("recebidos " + std::to_string(dados.size()) + " bytes de " +
                               std::to_string(tamanho));
    platform::Error e;
    if (!platform::writeFile(temporario, dados, &e)) throw std::runtime_error(e.message());
  } catch (const std::exception& e) {
    pstrErro =
        "Erro efetuando o download do arquivo " + pstrNomeArqDown + kCRLF + "erro: " + e.what();
    qlArq::delete_(temporario, 1, 50, true);
    return false;
  }
  if (!moveTemporario(temporario, pstrCaminhoCompletoArqLocal)) {
    pstrErro = erroMove(temporario, pstrCaminhoCompletoArqLocal);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- port map and reload

bool TlDScKelm::getPortasSCePreencheIni(bool pbolSalvaIni) {
  std::unique_ptr<TqlJSONObj> portas = global().getPortasSC();
  TqIni* ini = TqIni::global();
  // A failed answer leaves the configuration as it was. After this point a port missing from the
  // answer is stored as 0, except the database port when set by hand and the SMS port.
  if (!portas || !portas->sucesso() || !ini) return false;
  const TJSONValue empty = TJSONValue::object();
  const TJSONValue& m = portas->getJsonObj() ? *portas->getJsonObj() : empty;
  if (!ini->db().manual) ini->db().porta = json::toInt(m, "db.porta", 0);
  ini->kelm().c.tcp = json::toInt(m, "kelm.c.tcp", 0);
  ini->kelm().c.tcpC = json::toInt(m, "kelm.c.tcpC", 0);
  ini->sc().c.mc = json::toInt(m, "sc.c.mc", 0);
  ini->sc().c.controleUsuario = json::toInt(m, "sc.c.controleUsuario", 0);
  ini->sc().c.http = json::toInt(m, "sc.c.http", 0);
  ini->sc().c.httpGE = json::toInt(m, "sc.c.httpGE", 0);
  ini->scEFD().c.socket = json::toInt(m, "scEFD.c.socket", 0);
  ini->mobile().par.portaDsWeb = json::toInt(m, "mobile.par.portaDsWeb", 0);
  ini->mobile().par.portaWeb = json::toInt(m, "mobile.par.portaWeb", 0);
  ini->scEcommerce().c.portaDssHTTP = json::toInt(m, "scEcommerce.portaDssHTTP", 0);
  ini->scCRU().http = json::toInt(m, "sccru.http", 0);
  ini->scSinc().http = json::toInt(m, "scsinc.http", 0);
  ini->servImp().ip = text::trim(json::toStr(m, "servImp.ip", "127.0.0.1"), text::kBlanksAndBreaks);
  // Every area is read when the configuration opens, so the SMS record always exists.
  std::int32_t sms = json::toInt(m, "scSMS.c.http", 0);
  if (sms > 0) ini->scSMS().c.http = sms;
  // The address and host come from this workstation's own connection settings and not from the
  // answer, because they are what is known to reach the server from here.
  const TrecIni_quilletComunicacao& con = global().FrecConexao;
  ini->sc().c.ip_mc = con.ip;
  ini->sc().c.host_mc = con.host;
  const std::string imp = ini->servImp().ip;
  // A local address in the answer means the server's own machine. Stored as it is, it would point
  // to this workstation, so the address used to reach the server takes its place.
  if (imp.empty() || lIPn::ipOuHostLocal(imp, imp)) ini->servImp().ip = con.ip;
  // Without pbolSalvaIni the new values stay in memory and are gone when the process ends.
  if (pbolSalvaIni) {
    ini->writeEstacao(true);
    ini->writeServImp(false);
  }
  return true;
}

void TlDScKelm::reloadIni(const std::string& pstrIP, std::int32_t pintPorta) {
  http::Options o;
  // The call waits for the reply on the caller's thread, so the total limit of one second keeps an
  // unreachable server from holding the program up.
  o.totalTimeoutMs = 1000;
  o.userAgent = "Tarnis";
  http::Request req;
  req.url = "http://" + pstrIP + ":" + std::to_string(pintPorta) + "/rs/TdssMArquivo/reloadIni";
  req.sink = [](const char*, std::size_t, std::int64_t, std::int64_t) { return true; };
  http::Response res;
  http::Error e;
  http::createClient(o)->send(req, res, e);  // the answer and any failure are ignored
}

void TlDScKelm::reloadIni() {
  TqIni* ini = TqIni::global();
  reloadIni(global().getCfgDSc().ip, ini ? ini->kelm().c.tcpC : 0);
}
