// qlArq: version resources, read by the portable reader of lib.versao from PE
// images and from the ".tarnis_version" section of our own ELF executables.
#include <cstdio>
#include <exception>
#include <mutex>

#include "util/lib.versao.h"
#include "util/qon.lib.Arquivo.h"

namespace {

// A file opened for reading, as a random-access source for the reader.
class FileSource final : public versioninfo::ByteSource {
 public:
  // The size is taken once at opening and is the bound for later reads; a file whose size is
  // unknown counts as not opened.
  bool open(const std::string& path) {
    if (!file_.open(path, platform::File::Mode::Read)) return false;
    auto s = file_.size();
    if (!s) return false;
    size_ = *s;
    return true;
  }
  std::uint64_t size() const override { return size_; }
  bool readAt(std::uint64_t offset, void* buf, std::size_t n) const override {
    // Comparing with size_ - offset avoids an overflow in offset + n. With size 100, offset 90 and
    // n 20, 20 exceeds the remaining 10 and the read is refused.
    if (offset > size_ || n > size_ - offset) return false;
    // The interface wants a const method, yet seeking moves the file position. That position is
    // shared, so one source must not serve two reads at once.
    auto& f = const_cast<platform::File&>(file_);
    if (!f.seek(static_cast<std::int64_t>(offset))) return false;
    auto* p = static_cast<char*>(buf);
    // One read may deliver less than asked, so it goes on until n bytes are in; an end or error
    // before that fails the whole call.
    while (n > 0) {
      std::int64_t r = f.read(p, n);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }

 private:
  platform::File file_;
  std::uint64_t size_ = 0;
};

std::optional<versioninfo::VersionInfo> leVersao(const std::string& pstrFile) {
  FileSource src;
  if (pstrFile.empty() || !src.open(pstrFile)) return std::nullopt;
  return versioninfo::read(src);
}

std::string quatroNumeros(std::uint64_t v) { return versioninfo::versionText(v); }

// A decimal integer with an optional sign, nothing else; 0 otherwise.
std::int32_t inteiroOuZero(const std::string& s) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  // Empty text and a sign alone both give 0.
  if (i == s.size()) return 0;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v = v * 10 + (s[i] - '0');
    // The bound is one above the largest 32-bit value so that "-2147483648" gets through, and
    // stopping here keeps long digit strings from overflowing v.
    if (v > 2147483648LL) return 0;
  }
  if (neg) v = -v;
  // Now that the sign is known, a positive 2147483648 is turned down.
  if (v > 2147483647LL || v < -2147483648LL) return 0;
  return static_cast<std::int32_t>(v);
}

void preencheRec(const std::string& texto, TrecVersao* prec) {
  if (!prec) return;
  *prec = TrecVersao{};
  std::int32_t* partes[4] = {&prec->major, &prec->minor, &prec->release, &prec->build};
  std::size_t ini = 0;
  // Missing parts stay 0 and parts after the fourth are ignored: "3.12" gives 3, 12, 0, 0. A part
  // that is not a number gives 0 without stopping the others.
  for (int i = 0; i < 4 && !texto.empty(); ++i) {
    std::size_t fim = texto.find('.', ini);
    *partes[i] =
        inteiroOuZero(texto.substr(ini, fim == std::string::npos ? std::string::npos : fim - ini));
    if (fim == std::string::npos) break;
    ini = fim + 1;
  }
}

// "0%x0%x": language and code page in hexadecimal, each after a "0".
std::string chaveTabela(std::uint16_t lang, std::uint16_t cp) {
  char buf[24];
  // The numbers are not padded: 0x409 and 0x4b0 give "040904b0".
  std::snprintf(buf, sizeof buf, "0%x0%x", lang, cp);
  return buf;
}

bool ehExecutavelAtual(const std::string& pstrFile) {
  static const std::string atual = platform::absolutePath(platform::executablePath());
  return platform::samePath(platform::absolutePath(pstrFile), atual);
}

}  // namespace

std::string qlArq::getVersion(TrecVersao* ppntRecVersao) {
  static std::once_flag once;
  static std::string versao;
  // The executable is read on the first call only. If it has no valid fixed block, the text stays
  // empty for the rest of the run and the record is filled with zeros.
  std::call_once(once, [] {
    auto vi = leVersao(platform::executablePath());
    if (vi && vi->fixedValid()) versao = quatroNumeros(vi->fileVersion());
  });
  preencheRec(versao, ppntRecVersao);
  return versao;
}

std::string qlArq::getFileVersion(const std::string& pstrFile, TzedArquivoVersionTipo parqvTipo,
                                  TrecVersao* ppntRecVersao) {
  const bool numerica = parqvTipo == arqvrsFileVersion || parqvTipo == arqvrsProductVersion;
  // For the running program the numeric kinds are answered from the value getVersion keeps,
  // without opening the file again.
  if (numerica && ehExecutavelAtual(pstrFile)) return getVersion(ppntRecVersao);

  std::string texto;
  if (auto vi = leVersao(pstrFile)) {
    const std::string* s = nullptr;
    if (!vi->translations.empty()) {
      // Only the first translation is consulted, even when the resource lists several.
      const auto& [lang, cp] = vi->translations.front();
      s = vi->findString(chaveTabela(lang, cp), arquivoVersionTipoNome(parqvTipo));
    }
    if (s) {
      // A string that was found wins even when it is empty; the fixed numbers step in only when
      // there is none, and only for the two numeric kinds.
      texto = *s;
    } else if (numerica && vi->fixedValid()) {
      texto =
          quatroNumeros(parqvTipo == arqvrsFileVersion ? vi->fileVersion() : vi->productVersion());
    }
  }
  preencheRec(texto, ppntRecVersao);
  return texto;
}

std::uint64_t qlArq::getFileVersionNumerica(const std::string& pstrFile) {
  auto vi = leVersao(pstrFile);
  // A file without version information gives 0, so comparaVersao ranks it below any file with a
  // version above 0 and equal to another without one.
  return vi ? vi->fileVersion() : 0;
}

std::int64_t qlArq::getFileVersion_int(const std::string& pstrFile,
                                       TzedArquivoVersionTipo parqvTipo,
                                       const std::string& pstrVersao) {
  const std::string texto = pstrVersao.empty() ? getFileVersion(pstrFile, parqvTipo) : pstrVersao;
  std::int64_t v = 0;
  bool algum = false;
  for (char c : texto) {
    if (c < '0' || c > '9') continue;
    // Tested before the multiplication, since overflow of a signed integer is undefined.
    if (v > (INT64_MAX - (c - '0')) / 10) return 0;  // does not fit: not a number
    v = v * 10 + (c - '0');
    algum = true;
  }
  return algum ? v : 0;
}

bool qlArq::tryGetFileVersion_int(std::int64_t& pintVersao, const std::string& pstrFile,
                                  TzedArquivoVersionTipo parqvTipo, const std::string& pstrVersao) {
  // False means an exception was thrown; an unreadable file still gives true, with 0 as the
  // version.
  try {
    pintVersao = getFileVersion_int(pstrFile, parqvTipo, pstrVersao);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TpVersaoCompare qlArq::comparaVersao(const std::string& pstrArq1, const std::string& pstrArq2) {
  const std::uint64_t v1 = getFileVersionNumerica(pstrArq1);
  const std::uint64_t v2 = getFileVersionNumerica(pstrArq2);
  if (v1 == v2) return tpVcIgual;
  return v1 < v2 ? tpVcArq2Maior : tpVcArq1Maior;
}
