// qlArq: copies and their result codes, delete, move and rename with retries,
// file-name helpers, waits, in-use test and sizes.
#include "util/qon.lib.Arquivo.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/fileattr.h"
#include "platform/threadexit.h"
#include "platform/writeback.h"
#include "util/qon.lib.Arquivo.detail.h"
#include "util/qon.lib.Sistema.h"
#include "util/temp.file.h"
#include "util/text.h"

namespace qlarq_detail {

namespace {
// Held in the platform's thread slot, not a thread_local object: on Windows the
// runtime frees a thread's thread_local storage before those objects' destructors run.
platform::Error& ultimoErroDaThread() {
  static auto* const slot =
      new platform::ThreadExitSlot([](void* p) { delete static_cast<platform::Error*>(p); });
  auto* e = static_cast<platform::Error*>(slot->get());
  if (!e) {
    e = new platform::Error;
    slot->set(e);
  }
  return *e;
}

// Only lengthens: 7 in width 3 gives "007", while a value already wider than the width is kept
// whole.
std::string pad(long v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}
}  // namespace

// Remembers the last system error of this thread's copies, moves and deletes.
void setUltimoErro(const platform::Error& e) { ultimoErroDaThread() = e; }

// The closing test runs on both sides of the sleep: before it, so that no wait starts during
// shutdown, and after it, so that a retry loop stops instead of trying again. A pause of zero or
// less only tests.
bool dorme(int pintMs) {
  if (qlSis::fechandoSistema()) return false;
  if (pintMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pintMs));
  return !qlSis::fechandoSistema();
}

// Reads the format as runs of one repeated letter and turns each run into a number. With
// "ddMMyyyyhhmmsszzz", 5 March 2024 at 14:07:09.042 gives "05032024140709042": the first mm
// follows the day and is the month, the second follows hh and is the minutes.
std::string formataDataHora(const std::string& pstrFormato,
                            std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  const long ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000);
  std::tm tm{};
  {
    // std::localtime shares one buffer; the lock keeps concurrent callers apart.
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    // When the conversion fails, tm keeps its zeros and a text is still produced.
    if (const std::tm* p = std::localtime(&secs)) tm = *p;
  }
  std::string out;
  // True from an hour token until the next date or time token. Separators don't clear it, so the
  // mm in "hh:mm" still means minutes.
  bool ultimoFoiHora = false;
  for (std::size_t i = 0; i < pstrFormato.size();) {
    const char c = text::lowerAscii(pstrFormato[i]);
    std::size_t n = 1;
    while (i + n < pstrFormato.size() && text::lowerAscii(pstrFormato[i + n]) == c) ++n;
    // One letter prints without padding; two or more print at least two digits.
    const int w = n >= 2 ? 2 : 1;
    switch (c) {
      case 'y':
        // Three or more letters give the full year, fewer give its last two digits: 2024 becomes
        // "24".
        out += n >= 3 ? pad(tm.tm_year + 1900, 4) : pad((tm.tm_year + 1900) % 100, 2);
        ultimoFoiHora = false;
        break;
      case 'm':
        out += ultimoFoiHora ? pad(tm.tm_min, w) : pad(tm.tm_mon + 1, w);
        ultimoFoiHora = false;
        break;
      case 'd':
        out += pad(tm.tm_mday, w);
        ultimoFoiHora = false;
        break;
      case 'h':
        out += pad(tm.tm_hour, w);
        ultimoFoiHora = true;
        break;
      case 'n':
        out += pad(tm.tm_min, w);
        ultimoFoiHora = false;
        break;
      case 's':
        out += pad(tm.tm_sec, w);
        ultimoFoiHora = false;
        break;
      case 'z':
        // 42 ms gives "042" with zzz, but "42" with z or zz.
        out += n >= 3 ? pad(ms, 3) : std::to_string(ms);
        ultimoFoiHora = false;
        break;
      default:
        // Copied from the format itself, not from the lowered letter, so upper case survives.
        out.append(pstrFormato, i, n);
        break;
    }
    i += n;
  }
  return out;
}

// The lead byte gives the length and the first bits, and each continuation byte adds six more. C3
// B1 gives 3, then 3 * 64 + 0x31 = 0xF1, the letter ñ. An empty string is valid.
bool isUtf8Valido(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      // A continuation byte without a lead, or a byte from 0xF8 up, can't start a character.
      return false;
    }
    // Tested before the continuation bytes are read, so a character cut off at the end doesn't
    // lead the loop past the data.
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Bits in the right pattern are not enough. C0 AF decodes to 0x2F, which fits in one byte, so
    // this longer spelling is refused, as are surrogates and values above 0x10FFFF.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

}  // namespace qlarq_detail

using qlarq_detail::dorme;
using qlarq_detail::setUltimoErro;

namespace {

// Down to the millisecond, so that names made by successive attempts rarely meet.
constexpr const char* kFormatoRenomeia = "ddMMyyyyhhmmsszzz";

// Source and destination naming one file: a copy would truncate the source.
bool mesmoArquivo(const std::string& a, const std::string& b) {
  // Absolute forms are compared so that a relative and a full spelling of one path match; sameFile
  // is asked only when the spellings differ.
  return platform::samePath(platform::absolutePath(a), platform::absolutePath(b)) ||
         platform::sameFile(a, b);
}

// Method 1: stream copy. The source shares reads and writes with others when asked,
// else denies them writing while it is copied; the destination denies them reading.
std::uint8_t copiaStream(const std::string& o, const std::string& d,
                         const TprocVovoruvaProgressoCopia& pproc, int pbufSize,
                         bool pbolCompartilhado) {
  using Share = platform::File::Share;
  platform::Error e;
  platform::File src;
  if (!src.open(o, platform::File::Mode::Read, &e,
                pbolCompartilhado ? Share::All : Share::DenyWrite)) {
    setUltimoErro(e);
    return qlArq::kCopiaErroOrigem;
  }
  const std::uint64_t total = src.size(&e).value_or(0);
  platform::File dst;
  if (!dst.open(d, platform::File::Mode::CreateTrunc, &e, Share::DenyRead)) {
    setUltimoErro(e);
    return qlArq::kCopiaErroCriarDestino;
  }
  src.adviseSequential();
  // Without a progress callback the system moves the data itself, in steps of the
  // early write-back.
  const std::size_t bloco = pproc
                                ? static_cast<std::size_t>(std::max(pbufSize, 1))
                                : static_cast<std::size_t>(platform::EarlyWriteback::kDefaultStep);
  std::vector<char> buf(pproc ? bloco : 0);
  std::uint64_t escritos = 0;
  // A copy that is placed afterwards is synced; the disk starts on it meanwhile.
  platform::EarlyWriteback antecipa(dst);
  for (;;) {
    std::int64_t n;
    if (pproc) {
      n = src.read(buf.data(), buf.size(), &e);
      if (n > 0 && !dst.writeAll(buf.data(), static_cast<std::size_t>(n), &e)) n = -1;
    } else {
      n = dst.copyFrom(src, bloco, &e);
    }
    if (n < 0) {
      setUltimoErro(e);
      break;
    }
    if (n == 0) break;
    escritos += static_cast<std::uint64_t>(n);
    antecipa.written(escritos);
    if (pproc) {
      const double pct =
          total ? std::round(static_cast<double>(escritos) * 100.0 / static_cast<double>(total))
                : 100.0;
      pproc(100, static_cast<std::int64_t>(pct));
    }
  }
  return escritos == total ? qlArq::kCopiaOk : qlArq::kCopiaErroEscrita;
}

// Method 2: low-level copy by blocks, keeping time and attributes.
std::uint8_t copiaBaixoNivel(const std::string& o, const std::string& d,
                             const TprocVovoruvaProgressoCopia& pproc, int pbufSize) {
  platform::Error e;
  platform::File src;
  if (!src.open(o, platform::File::Mode::Read, &e)) {
    setUltimoErro(e);
    return qlArq::kCopiaErroOrigem;
  }
  // Serves only the progress callback; this method doesn't compare it with the bytes copied.
  const std::int64_t total = static_cast<std::int64_t>(src.size(&e).value_or(0));
  platform::File dst;
  if (!dst.open(d, platform::File::Mode::CreateTrunc, &e)) {
    setUltimoErro(e);
    return qlArq::kCopiaErroCriarDestino;
  }
  // At least one byte, because an empty buffer could not move the copy forward.
  std::vector<char> buf(static_cast<std::size_t>(std::max(pbufSize, 1)));
  std::int64_t copiados = 0;
  platform::EarlyWriteback antecipa(dst);
  for (;;) {
    const std::int64_t n = src.read(buf.data(), buf.size(), &e);
    if (n < 0) {
      setUltimoErro(e);
      // The part written so far stays at the destination; tryCopiaArquivoVariasFormas clears it
      // before another attempt.
      return qlArq::kCopiaErroEmUso;
    }
    if (n == 0) break;
    if (!dst.writeAll(buf.data(), static_cast<std::size_t>(n), &e)) {
      setUltimoErro(e);
      return qlArq::kCopiaErroEmUso;
    }
    copiados += n;
    antecipa.written(static_cast<std::uint64_t>(copiados));
    // Progress is in bytes here, not percent: the first block of a 245760-byte file reports 245760
    // and 61440.
    if (pproc) pproc(total, copiados);
  }
  // Both files are closed before the time is set, so that no write still pending can change it
  // afterwards.
  dst.close();
  src.close();
  // Time and attributes are a courtesy: the content is already in place.
  platform::copyTimeAndAttributes(o, d, nullptr);
  return qlArq::kCopiaOk;
}

std::uint8_t copiaMetodo(const std::string& o, const std::string& d, std::uint8_t m,
                         const TprocVovoruvaProgressoCopia& pproc, int pbufSize,
                         bool pbolCompartilhado) {
  platform::Error e;
  switch (m) {
    case 1:
      return copiaStream(o, d, pproc, pbufSize, pbolCompartilhado);
    case 2:
      return copiaBaixoNivel(o, d, pproc, pbufSize);
    case 3:
      if (platform::copyFile(o, d, true, &e)) return qlArq::kCopiaOk;
      setUltimoErro(e);
      return qlArq::kCopiaErroSistema;
    case 4: {
      if (!platform::fileExists(o)) return qlArq::kCopiaErroOrigemNaoExiste;
      const std::string pasta = platform::extractFilePath(d);
      if (!pasta.empty() && !platform::directoryExists(pasta) &&
          !platform::createDirectories(pasta, &e)) {
        setUltimoErro(e);
        return qlArq::kCopiaErroCriarDestino;
      }
      if (platform::shellCopy(o, d, &e)) return qlArq::kCopiaOk;
      setUltimoErro(e);
      return qlArq::kCopiaErroShell;
    }
    default:
      return qlArq::kCopiaMetodoInvalido;
  }
}

}  // namespace

platform::Error qlArq::ultimoErro() { return qlarq_detail::ultimoErroDaThread(); }
void qlArq::setUltimoErro(const platform::Error& e) { qlarq_detail::setUltimoErro(e); }

std::uint8_t qlArq::copiaArquivoVariasFormas(const std::string& sOrigem,
                                             const std::string& sDestino, std::uint8_t bytMetodo,
                                             const TprocVovoruvaProgressoCopia& pproc, int pbufSize,
                                             bool pbolAbrirDeFormaCompartilhada) {
  // Sharing modes do not exist on POSIX file opens; the Windows backend honours them.
  if (bytMetodo > 4) return kCopiaMetodoInvalido;
  if (platform::pathExists(sOrigem) && mesmoArquivo(sOrigem, sDestino)) {
    // The content is already there; method 3 never accepts an existing destination.
    return bytMetodo == 3 ? kCopiaErroSistema : kCopiaOk;
  }
  if (bytMetodo != 0)
    return copiaMetodo(sOrigem, sDestino, bytMetodo, pproc, pbufSize,
                       pbolAbrirDeFormaCompartilhada);
  std::uint8_t r = kCopiaMetodoInvalido;
  for (std::uint8_t m = 1; m <= 4; ++m) {
    r = copiaMetodo(sOrigem, sDestino, m, pproc, pbufSize, pbolAbrirDeFormaCompartilhada);
    if (r == kCopiaOk) break;
  }
  return r;
}

std::uint8_t qlArq::tryCopiaArquivoVariasFormas(const std::string& sOrigem,
                                                const std::string& sDestino, std::uint8_t bytMetodo,
                                                const TprocVovoruvaProgressoCopia& pproc,
                                                int pbufSize, std::uint8_t pbytNroTentativas,
                                                int pintIntervaloTentativas) {
  // Answered before the loop, since neither waiting nor changing permissions would help a missing
  // source.
  if (!platform::fileExists(sOrigem)) return kCopiaErroOrigemNaoExiste;
  // Zero attempts count as one, so the copy runs at least once.
  const int tentativas = std::max<int>(pbytNroTentativas, 1);
  std::uint8_t r = kCopiaMetodoInvalido;
  for (int i = 0; i < tentativas; ++i) {
    try {
      r = copiaArquivoVariasFormas(sOrigem, sDestino, bytMetodo, pproc, pbufSize, false);
    } catch (...) {
      // A progress callback that raises ends this attempt.
      r = kCopiaErroEmUso;
    }
    if (r == kCopiaOk) break;
    // Permissions are widened once, and only after a plain attempt has failed, so a copy that
    // works at once leaves them as they were. The grant's result is ignored; the next attempt
    // shows whether it helped.
    if (i == 0) {
      lws::trySetPermissaoCompletaArq(sOrigem);
      if (platform::fileExists(sDestino)) lws::trySetPermissaoCompletaArq(sDestino);
    }
    // After the last attempt there is no wait, and the destination is not cleared. The default
    // three attempts therefore have two pauses.
    if (i + 1 >= tentativas) break;
    if (!dorme(pintIntervaloTentativas)) break;
    // Method 3 refuses an existing destination, so leftovers must go before the next round. A file
    // that can't be deleted is renamed aside, and if that fails too, the next attempt decides.
    if (platform::fileExists(sDestino) && !delete_(sDestino, 5, 50)) {
      std::string novo;
      renomeia_random(sDestino, "_", novo, "", kFormatoRenomeia);
    }
  }
  return r;
}

// A code without a text, such as 99, gives an empty string, or just the system part when that is
// asked for.
std::string qlArq::retornaErroCopia(std::uint8_t bytIdErroCopia, bool bolGetLastError) {
  if (bytIdErroCopia == kCopiaOk) return "";
  std::string s;
  switch (bytIdErroCopia) {
    case 1:
      s = "Arquivo em uso/impossivel escrita.\r\n";
      break;
    case 2:
      s = "Origem ñ encontrada ou ñ é possível ter acesso restrito ao arquivo.\r\n";
      break;
    case 3:
      s = "Ñ foi possivel criar/abrir o arquivo.\r\n";
      break;
    case 4:
      s = "Ñ foi possivel copiar/Erro desconhecido.\r\n";
      break;
    case 5:
      s = "Erro na cópia. Tamanhos diferentes.\r\n";
      break;
    case 6:
      s = "Arquivo de origem ñ existe.\r\n";
      break;
    case 7:
      s = "Não foi possível escrever o arquivo no destino.\r\n";
      break;
    default:
      break;
  }
  if (bolGetLastError) {
    // Belongs to the calling thread's latest failure, so ask on the thread that copied and before
    // it starts another file operation.
    const platform::Error e = ultimoErro();
    s += "Mensagem do sistema operacional: [ " +
         (e.message().empty() ? platform::systemMessage(e.code()) : e.message()) + " ]";
  }
  return s;
}

// ---------------------------------------------------------------- delete, move, rename

bool qlArq::delete_(const std::string& pstrFile, std::uint8_t pbytNroTentativas,
                    std::uint16_t pwrdTempoEspera, bool /*pbolSetPermissao*/) {
  int tentativas = 0;
  while (platform::fileExists(pstrFile) && tentativas < pbytNroTentativas) {
    platform::Error e;
    ++tentativas;
    // Goes back to the loop test, which ends when the file is gone. If it is still there, the next
    // attempt follows without a pause.
    if (platform::removeFile(pstrFile, &e)) continue;
    setUltimoErro(e);
    // Full control after the first failure, whatever the caller asked.
    if (tentativas == 1) lws::trySetPermissaoCompletaArq(pstrFile);
    if (tentativas >= pbytNroTentativas) break;
    if (!dorme(pwrdTempoEspera)) break;
  }
  // The disk decides, not the last removal's answer: a file that another process deleted meanwhile
  // counts as success, and so does one that was missing from the start.
  return !platform::fileExists(pstrFile);
}

namespace {

// An existing destination replaced in one step: the rename swaps the names, so the
// destination is the old file or the new one, never gone. A read-only destination
// (which the Windows replace refuses) gets full control and a second try.
bool substituiDestino(const std::string& o, const std::string& d) {
  platform::Error e;
  for (int tentativa = 0; tentativa < 2; ++tentativa) {
    if (platform::moveReplaceDurable(o, d, &e)) return true;
    setUltimoErro(e);
    if (tentativa == 0) {
      lws::trySetPermissaoCompletaArq(d);
      platform::setReadOnly(d, false);
      if (!qlarq_detail::dorme(50)) break;
    }
  }
  return false;
}

// The file made durable on the disk before it takes a name that matters.
bool sincroniza(const std::string& path) {
  platform::File f;
  platform::Error e;
  if ((f.open(path, platform::File::Mode::ReadWrite, &e) ||
       f.open(path, platform::File::Mode::Read, &e)) &&
      f.sync(&e))
    return true;
  setUltimoErro(e);
  return false;
}

}  // namespace

bool qlArq::moveEntreVolumes(const std::string& pstrOrigem, const std::string& pstrDestino,
                             bool pbolTryRenameFile, bool pbolTryDelete) {
  platform::Error e;
  // The copy is complete and on the disk under a name of its own before anything
  // happens to the destination; a killed move leaves only that temporary, which the
  // destination's next writer recognises.
  util::TempFileInUse tmp(nomeTemporario(pstrDestino), 1, 0);
  if (!platform::copyFile(pstrOrigem, tmp.path(), true, &e)) {
    setUltimoErro(e);
    return false;
  }
  if (!sincroniza(tmp.path())) return false;
  bool noLugar = false;
  if (platform::moveNoReplace(tmp.path(), pstrDestino, &e)) {
    noLugar = true;
  } else if (e.isExists() && pbolTryDelete) {
    noLugar = substituiDestino(tmp.path(), pstrDestino);
  } else if (e.isExists() && pbolTryRenameFile) {
    std::string novo;
    noLugar = renomeia_random(pstrDestino, "_", novo, "", kFormatoRenomeia, false, false) &&
              platform::moveNoReplace(tmp.path(), pstrDestino, &e);
    if (!noLugar && !e.ok()) setUltimoErro(e);
  } else {
    setUltimoErro(e);
  }
  if (!noLugar) return false;
  // The destination holds the file now; a source that cannot be removed is only a
  // leftover of the source's owner.
  if (!platform::removeFile(pstrOrigem, &e)) setUltimoErro(e);
  return true;
}

bool qlArq::moveFile(const std::string& pstrOrigem, const std::string& pstrDestino,
                     bool pbolTryRenameFile, bool pbolTryDelete) {
  platform::Error e;
  if (platform::moveNoReplace(pstrOrigem, pstrDestino, &e)) return true;
  setUltimoErro(e);
  // Without a source the fall-backs would only destroy the destination.
  if (!platform::pathExists(pstrOrigem)) return false;
  if (mesmoArquivo(pstrOrigem, pstrDestino)) return true;
  // Another file system: a rename cannot work there, whatever is done to the destination.
  if (e.isCrossDevice())
    return moveEntreVolumes(pstrOrigem, pstrDestino, pbolTryRenameFile, pbolTryDelete);
  // Only a destination that is in the way is replaced, and in one step: a failure for
  // any other reason (a folder that cannot be written, a missing folder) would fail
  // the same way after the destination was gone.
  if (pbolTryDelete && e.isExists() && platform::fileExists(pstrDestino) &&
      substituiDestino(pstrOrigem, pstrDestino))
    return true;
  if (pbolTryRenameFile) {
    std::string novo;
    if (renomeia_random(pstrDestino, "_", novo, "", kFormatoRenomeia, false, false))
      return moveFile(pstrOrigem, pstrDestino, false, true);
  }
  return false;
}

bool qlArq::renomeia(const std::string& pstrOrigem, const std::string& pstrDestino) {
  // Because deletion is on, an existing destination is replaced.
  return moveFile(pstrOrigem, pstrDestino, false, true);
}

bool qlArq::renomeia_random(const std::string& pstrFile, const std::string& pstrSufixo,
                            std::string& pstrNovoNome, const std::string& pstrPrefixo,
                            const std::string& pstrFormatoData, bool pbolUseFileExists,
                            bool pbolDir) {
  // Without this, "a/b/" would get the new text inside the folder instead of after its name.
  const std::string base = pbolDir ? platform::excludeTrailingSep(pstrFile) : pstrFile;
  const bool existe = pbolDir ? platform::directoryExists(base) : platform::fileExists(base);
  // Nothing is in the way, so the wanted name itself is already free.
  if (!existe) {
    pstrNovoNome = pstrFile;
    return true;
  }
  for (int i = 1; i <= 60; ++i) {
    std::string texto = pstrPrefixo + "_";
    if (!pstrFormatoData.empty())
      texto += qlarq_detail::formataDataHora(pstrFormatoData, std::chrono::system_clock::now());
    // With an empty prefix, suffix "_" and the time 05032024140709042, the first candidate for
    // "a/b.txt" is "a/b_050320241407090421_.txt".
    texto += std::to_string(i) + pstrSufixo;
    const std::string candidato = pbolDir ? base + texto : changeFileName(base, texto, false);
    // In this mode the name is only found, not reserved; another process may take it before the
    // caller uses it.
    if (pbolUseFileExists) {
      if (!platform::pathExists(candidato)) {
        pstrNovoNome = candidato;
        return true;
      }
    } else if (!platform::pathExists(candidato) && renomeia(base, candidato)) {
      pstrNovoNome = candidato;
      return true;
    }
    // The pause lets the time part change and a passing hold on the file end. 59 pauses of 25 ms
    // add about 1.5 seconds when every candidate fails.
    if (i < 60 && !dorme(25)) break;
  }
  pstrNovoNome.clear();
  return false;
}

std::string qlArq::changeFileName(const std::string& pstrFileName, const std::string& pstrAdicional,
                                  bool pbolTrocarNome) {
  std::size_t sep = pstrFileName.rfind(platform::kPathSep);
  // On Windows a name may follow the drive directly: in "C:a.txt" it starts after the colon.
  if (platform::kPathSep == '\\') {
    const std::size_t dois = pstrFileName.rfind(':');
    if (dois != std::string::npos && (sep == std::string::npos || dois > sep)) sep = dois;
  }
  const std::size_t inicioNome = sep == std::string::npos ? 0 : sep + 1;
  std::size_t ext = pstrFileName.rfind('.');
  // A dot in the folder part is not an extension: "a.b/c" with "_1" gives "a.b/c_1".
  if (ext == std::string::npos || ext < inicioNome) ext = pstrFileName.size();
  if (pbolTrocarNome)
    return pstrFileName.substr(0, inicioNome) + pstrAdicional + pstrFileName.substr(ext);
  return pstrFileName.substr(0, ext) + pstrAdicional + pstrFileName.substr(ext);
}

std::string qlArq::nomeTemporario(const std::string& pstrAlvo) {
  return pstrAlvo + "." + platform::temporaryNameSuffix();
}

std::string qlArq::travaDoTemporario(const std::string& pstrTemporario) {
  // The writer and the cleanup must agree on this name, or a temporary still being written would
  // look abandoned.
  return pstrTemporario + ".lock";
}

int qlArq::apagaTemporarios(const std::string& pstrAlvo, const std::string& pstrExceto) {
  const std::string dir = platform::extractFilePath(pstrAlvo);
  const std::string base = platform::extractFileName(pstrAlvo) + ".";
  const std::string sufixoTrava = travaDoTemporario("");
  // Twelve characters of nomeTemporario: eight letters or digits, ".", three.
  const auto aleatorio = [](std::string_view r) {
    if (r.size() < 12) return false;
    for (std::size_t i = 0; i < 12; ++i) {
      const unsigned char c = static_cast<unsigned char>(r[i]);
      if (i == 8 ? c != '.' : !std::isalnum(c)) return false;
    }
    return true;
  };
  // The target's temporary (also with the target's extension again, for a writer that
  // needs it, as the Windows shell link's does), or what a writer of that temporary made
  // beside it: its own temporary (a save or a copy that goes through one) or its backup
  // (".old").
  const std::string ext = platform::extractFileExt(pstrAlvo);
  const auto ehTemporario = [&](std::string_view n) {
    if (n.size() < base.size() + 12 || n.compare(0, base.size(), base) != 0) return false;
    std::string_view resto = n.substr(base.size());
    for (int nivel = 0; nivel < 3; ++nivel) {
      if (!aleatorio(resto)) return false;
      resto.remove_prefix(12);
      if (resto.empty() || resto == ".old" || (!ext.empty() && resto == ext)) return true;
      if (resto[0] != '.') return false;
      resto.remove_prefix(1);
    }
    return false;
  };
  std::vector<platform::DirEntry> entradas;
  if (!platform::listDirectory(dir.empty() ? "." : dir, entradas)) return 0;
  int apagados = 0;
  for (const auto& e : entradas) {
    if (e.isDir) continue;
    const std::string_view n = e.name;
    const bool ehTrava = n.size() > sufixoTrava.size() &&
                         n.substr(n.size() - sufixoTrava.size()) == sufixoTrava &&
                         ehTemporario(n.substr(0, n.size() - sufixoTrava.size()));
    if (!ehTrava && !ehTemporario(n)) continue;
    const std::string temporario =
        dir + std::string(n.substr(0, ehTrava ? n.size() - sufixoTrava.size() : n.size()));
    if (!pstrExceto.empty() && platform::sameFile(temporario, pstrExceto)) continue;
    // A lock file beside its temporary is dealt with together with that file.
    if (ehTrava && platform::pathExists(temporario)) continue;
    // A lock we can take means nobody is writing the temporary; releasing the lock
    // removes the lock file.
    platform::LockFile emUso;
    if (!emUso.tryLock(travaDoTemporario(temporario))) continue;
    if (!ehTrava && platform::removeFile(temporario)) ++apagados;
  }
  return apagados;
}

// ---------------------------------------------------------------- waits, in use, sizes

bool qlArq::waitFileExists(const std::string& pstrFile, std::uint8_t pbytNroTentativas,
                           std::uint16_t pwrdTempoEspera) {
  for (int i = 0; i < pbytNroTentativas; ++i) {
    if (platform::fileExists(pstrFile)) return true;
    // No pause follows the last test: 10 tests 100 ms apart wait about 900 ms.
    if (i + 1 < pbytNroTentativas && !dorme(pwrdTempoEspera)) break;
  }
  // Catches a file that appeared since the last test, and still tests once when the number of
  // attempts is 0.
  return platform::fileExists(pstrFile);
}

bool qlArq::isArqInUse(const std::string& pstrArq) {
  if (!platform::fileExists(pstrArq)) return false;
  platform::Error e;
  if (!platform::canOpenForWrite(pstrArq, &e)) return true;
  // Reading and writing with no sharing: any other open of the file, whatever its own
  // share mode, makes this one fail on Windows.
  platform::File f;
  return !f.open(pstrArq, platform::File::Mode::ReadWrite, &e, platform::File::Share::None);
}

bool qlArq::waitIsArqInUse(const std::string& pstrArq, int pintTimeOut,
                           const std::function<bool()>& pfuncContinuar) {
  // 5000 ms gives 50 tests with 49 pauses between them. Anything below 200 ms, even a negative
  // value, gives one test without a pause.
  const int testes = std::max(pintTimeOut / 100, 1);
  for (int i = 0; i < testes; ++i) {
    // Tested before the reasons to give up, so a file that is free gives false even while the
    // program is closing.
    if (!isArqInUse(pstrArq)) return false;
    if (qlSis::fechandoSistema()) return true;
    if (pfuncContinuar && !pfuncContinuar()) return true;
    if (i + 1 < testes && !dorme(100)) return true;
  }
  return true;
}

std::int64_t qlArq::fileSize(const std::string& pstrFile) {
  platform::Error e;
  const auto s = platform::fileSize(pstrFile, &e);
  return s ? static_cast<std::int64_t>(*s) : -1;
}

bool qlArq::tryFileSize(std::string& pstrErro, std::int64_t& pintSize,
                        const std::string& pstrFile) {
  pintSize = -1;
  if (!platform::fileExists(pstrFile)) {
    pstrErro = "O arquivo \"" + pstrFile + "\" não existe";
    return false;
  }
  platform::Error e;
  const auto s = platform::fileSize(pstrFile, &e);
  if (!s) {
    pstrErro = e.message();
    return false;
  }
  pintSize = static_cast<std::int64_t>(*s);
  return true;
}
