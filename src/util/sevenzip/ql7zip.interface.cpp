// ql7zip's library route: the 7-Zip library (7z.so on POSIX, the carried 7z.dll of the
// program's own word size on Windows) driven through its exported CreateObject and the
// archive interfaces it hands out. Built only when the interface declarations of
// Debian's p7zip source package are in the cache outside the tree
// (scripts/fetch-7zip-interface.sh); the 7z program of the same package talks to the
// same library through the same declarations, which is what makes the layout sound.
// The declarations bring the system's own COM types on Windows (16-bit wchar_t: the
// conversions below handle UTF-16 pairs). The entry-name guards are the component's.
// clang-format off
// The order matters: the prelude first, and MyInitGuid.h before the interface headers
// so that this file defines their interface ids.
#include "Common/Common.h"
#include "Common/MyWindows.h"
#include "Common/MyInitGuid.h"
#include "7zip/Archive/IArchive.h"
#include "7zip/IPassword.h"
#include "7zip/PropID.h"
#include "Common/MyCom.h"
// clang-format on

#include <cstring>
#include <istream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fileattr.h"
#include "platform/platform.h"
#include "util/ql7zip.detail.h"
#include "util/qon.lib.Arquivo.h"
#include "util/text.h"

namespace {

using ql7zip_detail::alvoLinkSeguro;
using ql7zip_detail::normalizaNome;
using ql7zip_detail::verificaCaminho;

// The type bits of a POSIX mode as archives store it.
constexpr UInt32 kTipoMascara = 0170000;
// Octal values, compared only after masking with kTipoMascara, which drops the permission bits.
constexpr UInt32 kTipoLink = 0120000;
constexpr UInt32 kTipoPasta = 0040000;
constexpr UInt32 kTipoArquivo = 0100000;

// The archive formats tried in turn, by the library's format ids.
constexpr unsigned char kFormatos[] = {0x07, 0x01, 0xEE, 0xEF, 0x0C, 0x02};

// Only the sixth byte of the last group changes between formats; the rest of the class id is
// fixed. bibliotecaCompacta uses 0x07 for .7z and 0x01 for .zip.
GUID clsidFormato(unsigned char id) {
  GUID g{k_7zip_GUID_Data1,
         k_7zip_GUID_Data2,
         k_7zip_GUID_Data3_Common,
         {0x10, 0x00, 0x00, 0x01, 0x10, id, 0x00, 0x00}};
  return g;
}

std::string utf8(const wchar_t* s) {
  std::string r;
  if (!s) return r;
  for (; *s; ++s) {
    std::uint32_t cp = static_cast<std::uint32_t>(*s);
    // A UTF-16 pair (wchar_t is 16 bits wide on Windows).
    if (cp >= 0xD800 && cp < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(s[1]) - 0xDC00);
      ++s;
    }
    platform::appendUtf8(r, cp);
  }
  return r;
}

std::wstring largo(const std::string& s) {
  std::wstring r;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = c;
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0 || i + static_cast<size_t>(n) >= s.size() + (n == 0 ? 1 : 0)) {
      r.push_back(L'?');
      ++i;
      continue;
    }
    if (n > 0) cp = c & (0x3F >> n);
    for (int k = 1; k <= n; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
    if (sizeof(wchar_t) == 2 && cp > 0xFFFF) {
      r.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
      r.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      r.push_back(static_cast<wchar_t>(cp));
    }
    i += static_cast<size_t>(n) + 1;
  }
  return r;
}

// A property value, cleared by the library's own function on the way out.
struct Prop {
  PROPVARIANT v;
  // All zero is the empty variant, so the destructor can clear a value that GetProperty never
  // filled in.
  Prop() { std::memset(&v, 0, sizeof v); }
  ~Prop() { VariantClear(reinterpret_cast<VARIANTARG*>(&v)); }
};

// An entry without a text path gives an empty name, not an error.
std::string caminhoItem(IInArchive* a, UInt32 i) {
  Prop p;
  if (a->GetProperty(i, kpidPath, &p.v) != S_OK || p.v.vt != VT_BSTR) return "";
  return utf8(p.v.bstrVal);
}

// A missing property or one of another type counts as false.
bool boolItem(IInArchive* a, UInt32 i, PROPID id) {
  Prop p;
  return a->GetProperty(i, id, &p.v) == S_OK && p.v.vt == VT_BOOL && p.v.boolVal != VARIANT_FALSE;
}

// The POSIX mode of an entry, 0 when it has none.
UInt32 modoItem(IInArchive* a, UInt32 i) {
  Prop p;
  // The dedicated POSIX property is preferred; the attributes are only the fallback.
  if (a->GetProperty(i, kpidPosixAttrib, &p.v) == S_OK && p.v.vt == VT_UI4) return p.v.ulVal;
  Prop q;
  // Bit 0x8000 says that the upper half holds a POSIX mode. 0x81A48020 gives 0x81A4, which is
  // octal 100644, a regular file.
  if (a->GetProperty(i, kpidAttrib, &q.v) == S_OK && q.v.vt == VT_UI4 && (q.v.ulVal & 0x8000))
    return q.v.ulVal >> 16;
  return 0;
}

// The string passes to the library, which frees it, as COM does with output values.
HRESULT senhaBstr(const std::string& senha, BSTR* out) {
  const std::wstring w = largo(senha);
  *out = SysAllocString(w.c_str());
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The archive read from a file or from a stream of the caller.
class CEntrada Z7_final : public IInStream, public CMyUnknownImp {
  // The object is reference counted and starts without a reference, so each one created here goes
  // into a CMyComPtr at once.
  Z7_IFACES_IMP_UNK_2(ISequentialInStream, IInStream)
 public:
  platform::File arquivo;
  // When set, it is read instead of arquivo; the caller keeps ownership and must keep it alive
  // while the archive is open.
  std::istream* fluxo = nullptr;

 private:
  std::int64_t pos_ = 0;  // platform::File has no tell
};

Z7_COM7F_IMF(CEntrada::Read(void* data, UInt32 size, UInt32* processedSize)) {
  // Set before any return, so a failed read never reports bytes.
  if (processedSize) *processedSize = 0;
  if (fluxo) {
    fluxo->read(static_cast<char*>(data), size);
    if (processedSize) *processedSize = static_cast<UInt32>(fluxo->gcount());
    if (fluxo->bad()) return E_FAIL;
    // Reading up to the end sets eof and fail although gcount() bytes arrived. Both are cleared so
    // that later calls work; zero bytes with S_OK is how the library learns of the end.
    fluxo->clear(fluxo->rdstate() & ~std::ios::failbit & ~std::ios::eofbit);
    return S_OK;
  }
  std::int64_t n = arquivo.read(data, size);
  if (n < 0) return E_FAIL;
  pos_ += n;
  if (processedSize) *processedSize = static_cast<UInt32>(n);
  return S_OK;
}

Z7_COM7F_IMF(CEntrada::Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition)) {
  if (fluxo) {
    // Leftover error flags would make seekg fail.
    fluxo->clear();
    std::ios::seekdir d = seekOrigin == 0   ? std::ios::beg
                          : seekOrigin == 1 ? std::ios::cur
                                            : std::ios::end;
    fluxo->seekg(offset, d);
    if (fluxo->fail()) return E_FAIL;
    if (newPosition) *newPosition = static_cast<UInt64>(fluxo->tellg());
    return S_OK;
  }
  // The target is worked out as an absolute position: origin 2 with offset -22 in a file of 1000
  // bytes gives 978.
  std::int64_t base = 0;
  if (seekOrigin == 1) {
    base = pos_;
  } else if (seekOrigin == 2) {
    base = static_cast<std::int64_t>(arquivo.size().value_or(0));
  } else if (seekOrigin != 0) {
    return E_INVALIDARG;
  }
  std::int64_t alvo = base + offset;
  if (alvo < 0) return E_INVALIDARG;
  if (!arquivo.seek(alvo)) return E_FAIL;
  // Changed only after the seek worked, so a refused seek leaves the next relative one with the
  // right base.
  pos_ = alvo;
  if (newPosition) *newPosition = static_cast<UInt64>(alvo);
  return S_OK;
}

// Answers the library while a package is being opened. bibliotecaDescompacta reads pediuSenha
// afterwards to tell a password problem from a wrong format.
class COpen Z7_final : public IArchiveOpenCallback,
                       public ICryptoGetTextPassword,
                       public CMyUnknownImp {
  Z7_IFACES_IMP_UNK_2(IArchiveOpenCallback, ICryptoGetTextPassword)
 public:
  std::string senha;
  bool pediuSenha = false;
};

Z7_COM7F_IMF(COpen::SetTotal(const UInt64*, const UInt64*)) { return S_OK; }
Z7_COM7F_IMF(COpen::SetCompleted(const UInt64*, const UInt64*)) { return S_OK; }
Z7_COM7F_IMF(COpen::CryptoGetTextPassword(BSTR* password)) {
  // Noted before the abort below, so the request is known even when there is no password to give.
  pediuSenha = true;
  if (senha.empty()) return E_ABORT;
  return senhaBstr(senha, password);
}

// One entry's data to a file (or to the caller's stream, or into memory for a link).
class CSaida Z7_final : public ISequentialOutStream, public CMyUnknownImp {
  Z7_IFACES_IMP_UNK_1(ISequentialOutStream)
 public:
  // One destination is used per object; Write looks at memoria first, then fluxo, then this file.
  platform::File arquivo;
  std::ostream* fluxo = nullptr;
  std::string* memoria = nullptr;
};

Z7_COM7F_IMF(CSaida::Write(const void* data, UInt32 size, UInt32* processedSize)) {
  if (processedSize) *processedSize = 0;
  if (memoria) {
    // Checked before appending, so a huge entry marked as a link cannot fill memory. A total of
    // exactly 65536 bytes is still accepted.
    if (memoria->size() + size > 64 * 1024) return E_FAIL;  // a link target, not a file
    memoria->append(static_cast<const char*>(data), size);
  } else if (fluxo) {
    fluxo->write(static_cast<const char*>(data), size);
    if (!*fluxo) return E_FAIL;
  } else if (!arquivo.writeAll(data, size)) {
    return E_FAIL;
  }
  // A block is written whole or the call fails; partial counts are not reported.
  if (processedSize) *processedSize = size;
  return S_OK;
}

// Decisions about one archive item, made before extraction starts, so that the callbacks only need
// the item's index.
struct Alvo {
  std::string nome;  // in the archive
  std::string rel;   // normalised, written under the base
  bool pasta = false;
  bool link = false;
  bool cifrado = false;
};

class CExtracao Z7_final : public IArchiveExtractCallback,
                           public ICryptoGetTextPassword,
                           public CMyUnknownImp {
  Z7_IFACES_IMP_UNK_2(IArchiveExtractCallback, ICryptoGetTextPassword)
  Z7_IFACE_COM7_IMP(IProgress)
 public:
  std::vector<Alvo>* alvos = nullptr;  // by item index; rel empty: not extracted
  std::string base, senha, erro;
  Tql7zOpcoes opcoes;
  const Tql7zEventos* eventos = nullptr;
  std::ostream* saida = nullptr;
  bool teste = false;
  UInt64 total = 0;

  // The file of an entry the library opened but never finished (a missing password
  // ends the extraction without a result for it): removed, so nothing half-written
  // stays. Called once the extraction is over.
  void descartaInacabado() {
    if (!atual_ || caminho_.empty() || (alvo_ && alvo_->link)) return;
    atual_->arquivo.close();
    platform::removeFile(caminho_);
    atual_ = nullptr;
    atualRef_.Release();
  }

 private:
  // Points to the same object as atualRef_, with its real type, because SetOperationResult must
  // reach the file inside it. atualRef_ keeps it alive after the library drops its own reference.
  CSaida* atual_ = nullptr;
  CMyComPtr<ISequentialOutStream> atualRef_;
  // caminho_ stays empty while nothing was prepared on disk for the entry; link_ collects the text
  // of a link's target.
  std::string caminho_, link_;
  const Alvo* alvo_ = nullptr;
};

Z7_COM7F_IMF(CExtracao::SetTotal(UInt64 size)) {
  total = size;
  return S_OK;
}

Z7_COM7F_IMF(CExtracao::SetCompleted(const UInt64* completeValue)) {
  // alvo_ is null until the first entry, so progress reported earlier is not passed on. A false
  // answer from the callback cancels the whole extraction.
  if (eventos && eventos->onProgresso && completeValue && alvo_ &&
      !eventos->onProgresso(alvo_->nome, static_cast<std::int64_t>(*completeValue),
                            static_cast<std::int64_t>(total))) {
    erro = "Operação cancelada.";
    return E_ABORT;
  }
  return S_OK;
}

Z7_COM7F_IMF(CExtracao::GetStream(UInt32 index, ISequentialOutStream** outStream,
                                  Int32 askExtractMode)) {
  *outStream = nullptr;
  // Everything from the previous entry is dropped first, since the early returns below must not
  // leave its path or stream for SetOperationResult.
  atual_ = nullptr;
  atualRef_.Release();
  caminho_.clear();
  link_.clear();
  alvo_ = index < alvos->size() ? &(*alvos)[index] : nullptr;
  // S_OK with a null stream tells the library not to deliver data. Tests take this way too: the
  // data is decoded and checked but goes nowhere.
  if (askExtractMode != NArchive::NExtract::NAskMode::kExtract || !alvo_ || alvo_->rel.empty() ||
      teste)
    return S_OK;
  // Standard exceptions from the caller's event or the path check become erro and E_FAIL, so they
  // do not unwind through the library's frames.
  try {
    if (eventos && eventos->onArquivo) eventos->onArquivo(alvo_->nome);
    CSaida* s = new CSaida;
    // Takes ownership at once, so each early return below frees the object.
    CMyComPtr<ISequentialOutStream> ref(s);
    if (saida) {
      if (alvo_->pasta) return S_OK;
      s->fluxo = saida;
    } else {
      const std::string destino = base + "/" + alvo_->rel;
      // Checked before any folder or file is created for this entry.
      verificaCaminho(base, alvo_->rel, opcoes.sobrescrever && !alvo_->pasta);
      if (alvo_->pasta) {
        platform::createDirectories(destino);
        return S_OK;
      }
      platform::PathStatus st;
      // caminho_ is still empty here, so a later error cannot delete the file that was kept.
      if (!opcoes.sobrescrever && platform::linkStatus(destino, st)) return S_OK;  // kept
      // A package may hold a file without an entry for its folder, or list the folder later.
      platform::createDirectories(platform::extractFilePath(destino));
      if (alvo_->link) {
        // The link is not created yet: its target arrives as the entry's data and is judged in
        // SetOperationResult.
        s->memoria = &link_;
      } else {
        platform::Error err;
        // An existing name is removed and a new file created, so data is not written through
        // whatever stood there.
        platform::removeFile(destino);
        if (!s->arquivo.open(destino, platform::File::Mode::CreateNew, &err)) {
          erro = "Erro gravando " + alvo_->nome + ": " + err.message();
          return E_FAIL;
        }
      }
      // Set only once the target is ready; from here on a failed entry may be deleted under this
      // name.
      caminho_ = destino;
    }
    atual_ = s;
    // Adds a second reference before Detach gives the first one to the library.
    atualRef_ = ref;
    *outStream = ref.Detach();
    return S_OK;
  } catch (const std::exception& e) {
    erro = e.what();
    return E_FAIL;
  }
}

Z7_COM7F_IMF(CExtracao::PrepareOperation(Int32)) { return S_OK; }

Z7_COM7F_IMF(CExtracao::SetOperationResult(Int32 opRes)) {
  namespace R = NArchive::NExtract::NOperationResult;
  if (atual_) atual_->arquivo.close();
  if (opRes != R::kOK) {
    if (!caminho_.empty() && !alvo_->link) platform::removeFile(caminho_);
    caminho_.clear();
    const std::string nome = alvo_ ? alvo_->nome : "";
    switch (opRes) {
      case R::kWrongPassword:
        erro = "Senha incorreta: " + nome;
        break;
      case R::kUnsupportedMethod:
        erro = "Método de compactação não suportado: " + nome;
        break;
      case R::kCRCError:
      case R::kDataError:
        // An encrypted entry decrypted with a wrong key reads as bad data.
        erro = (alvo_ && alvo_->cifrado ? "Senha incorreta ou pacote danificado: "
                                        : "Pacote danificado: ") +
               nome;
        break;
      case R::kUnexpectedEnd:
      case R::kHeadersError:
        erro = "Pacote danificado: " + nome;
        break;
      default:
        erro = "Erro extraindo " + nome + " (" + std::to_string(opRes) + ")";
    }
    return S_OK;  // the library goes on; the first error is the answer
  }
  if (alvo_ && alvo_->link && !caminho_.empty()) {
    if (!alvoLinkSeguro(alvo_->rel, link_)) {
      erro = "Link recusado (aponta para fora da pasta de destino): " + alvo_->nome;
      return E_ABORT;
    }
    platform::removeFile(caminho_);
    if (!platform::createSymlink(link_, caminho_)) erro = "Erro criando o link " + alvo_->nome;
  }
  atualRef_.Release();
  atual_ = nullptr;
  caminho_.clear();
  return S_OK;
}

Z7_COM7F_IMF(CExtracao::CryptoGetTextPassword(BSTR* password)) {
  if (senha.empty()) {
    // A package can open without a password and ask only here, for instance a zip with readable
    // names and encrypted data.
    erro = "Senha ausente para o pacote.";
    return E_ABORT;
  }
  return senhaBstr(senha, password);
}

// The archive being written: a file under a temporary name, seekable.
class CSaidaArquivo Z7_final : public IOutStream, public CMyUnknownImp {
  Z7_IFACES_IMP_UNK_2(ISequentialOutStream, IOutStream)
 public:
  platform::File arquivo;

 private:
  // Kept by hand in Write and Seek, because origin 1 needs the current position.
  std::int64_t pos_ = 0;
};

Z7_COM7F_IMF(CSaidaArquivo::Write(const void* data, UInt32 size, UInt32* processedSize)) {
  if (processedSize) *processedSize = 0;
  if (!arquivo.writeAll(data, size)) return E_FAIL;
  pos_ += size;
  if (processedSize) *processedSize = size;
  return S_OK;
}

// Needed because the library goes back to fill in headers once it knows sizes and checksums.
Z7_COM7F_IMF(CSaidaArquivo::Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition)) {
  std::int64_t base = seekOrigin == 0   ? 0
                      : seekOrigin == 1 ? pos_
                                        : static_cast<std::int64_t>(arquivo.size().value_or(0));
  // Other origins were given the end as base above, but are refused here before it is used.
  if (seekOrigin > 2) return E_INVALIDARG;
  const std::int64_t alvo = base + offset;
  if (alvo < 0) return E_INVALIDARG;
  if (!arquivo.seek(alvo)) return E_FAIL;
  pos_ = alvo;
  if (newPosition) *newPosition = static_cast<UInt64>(alvo);
  return S_OK;
}

Z7_COM7F_IMF(CSaidaArquivo::SetSize(UInt64 newSize)) {
  return arquivo.truncate(newSize) ? S_OK : E_FAIL;
}

// What is known of a disk entry before compression starts. The file itself is opened only when the
// library asks for its data.
struct ItemDisco {
  std::string caminho, nome;
  bool pasta = false;
  UInt64 tamanho = 0;
  UInt32 modo = 0;
  // Seconds since 1970, converted in CAtualiza::GetProperty.
  std::int64_t mtime = 0;
};

// Describes the new package to the library: the index in each call is a position in itens, which
// must stay alive and unchanged until UpdateItems returns.
class CAtualiza Z7_final : public IArchiveUpdateCallback,
                           public ICryptoGetTextPassword2,
                           public CMyUnknownImp {
  Z7_IFACES_IMP_UNK_2(IArchiveUpdateCallback, ICryptoGetTextPassword2)
  Z7_IFACE_COM7_IMP(IProgress)
 public:
  const std::vector<ItemDisco>* itens = nullptr;
  std::string senha, erro;
  const Tql7zEventos* eventos = nullptr;
  UInt64 total = 0;
  // Set by GetStream so that SetCompleted, which gets no index, can name the entry in progress.
  std::string atual;
};

Z7_COM7F_IMF(CAtualiza::SetTotal(UInt64 size)) {
  total = size;
  return S_OK;
}

Z7_COM7F_IMF(CAtualiza::SetCompleted(const UInt64* completeValue)) {
  if (eventos && eventos->onProgresso && completeValue &&
      !eventos->onProgresso(atual, static_cast<std::int64_t>(*completeValue),
                            static_cast<std::int64_t>(total))) {
    erro = "Operação cancelada.";
    return E_ABORT;
  }
  return S_OK;
}

Z7_COM7F_IMF(CAtualiza::GetUpdateItemInfo(UInt32, Int32* newData, Int32* newProps,
                                          UInt32* indexInArchive)) {
  // Every entry is reported as new in data and properties, and index -1 says that no older package
  // has it to copy from.
  if (newData) *newData = 1;
  if (newProps) *newProps = 1;
  if (indexInArchive) *indexInArchive = static_cast<UInt32>(static_cast<Int32>(-1));
  return S_OK;
}

Z7_COM7F_IMF(CAtualiza::GetProperty(UInt32 index, PROPID propID, PROPVARIANT* value)) {
  // Starts as the empty variant, so a property not handled below is answered as "no value" with
  // S_OK. The old content is overwritten, not freed.
  std::memset(value, 0, sizeof *value);
  if (index >= itens->size()) return E_INVALIDARG;
  const ItemDisco& it = (*itens)[index];
  switch (propID) {
    case kpidIsAnti:
      value->vt = VT_BOOL;
      value->boolVal = VARIANT_FALSE;
      break;
    case kpidPath: {
      const std::wstring w = largo(it.nome);
      value->vt = VT_BSTR;
      // The library frees this string.
      value->bstrVal = SysAllocString(w.c_str());
      if (!value->bstrVal) return E_OUTOFMEMORY;
      break;
    }
    case kpidIsDir:
      value->vt = VT_BOOL;
      value->boolVal = it.pasta ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case kpidSize:
      value->vt = VT_UI8;
      value->uhVal.QuadPart = it.tamanho;
      break;
    case kpidAttrib:
      // Windows attributes with the POSIX mode in the upper half, as 7-Zip stores them.
      value->vt = VT_UI4;
      // A file of mode 0100644 gives 0x81A48020 and a folder of mode 040755 gives 0x41ED8010. Bit
      // 0x8000 is the mark that modoItem looks for when reading.
      value->ulVal = (it.pasta ? 0x10u : 0x20u) | 0x8000u | (it.modo << 16);
      break;
    case kpidMTime: {
      // FILETIME counts units of 100 ns from 1601, and 11644473600 seconds lie between 1601 and
      // 1970. An mtime of 0 gives 116444736000000000, split below into two 32-bit halves.
      const UInt64 ft = static_cast<UInt64>(it.mtime + 11644473600LL) * 10000000ULL;
      value->vt = VT_FILETIME;
      value->filetime.dwLowDateTime = static_cast<DWORD>(ft);
      value->filetime.dwHighDateTime = static_cast<DWORD>(ft >> 32);
      break;
    }
    default:
      break;
  }
  return S_OK;
}

// Files are opened one by one as the library reaches them, so a long list does not hold many open
// handles. A folder has no data and leaves the stream null.
Z7_COM7F_IMF(CAtualiza::GetStream(UInt32 index, ISequentialInStream** inStream)) {
  *inStream = nullptr;
  if (index >= itens->size()) return E_INVALIDARG;
  const ItemDisco& it = (*itens)[index];
  atual = it.nome;
  if (eventos && eventos->onArquivo) eventos->onArquivo(it.nome);
  if (it.pasta) return S_OK;
  CEntrada* e = new CEntrada;
  CMyComPtr<ISequentialInStream> ref(e);
  platform::Error err;
  if (!e->arquivo.open(it.caminho, platform::File::Mode::Read, &err)) {
    // Kept here because the library returns only a code; bibliotecaCompacta prefers this text.
    erro = "Erro abrindo " + it.caminho + ": " + err.message();
    return E_FAIL;
  }
  *inStream = ref.Detach();
  return S_OK;
}

Z7_COM7F_IMF(CAtualiza::SetOperationResult(Int32)) { return S_OK; }

Z7_COM7F_IMF(CAtualiza::CryptoGetTextPassword2(Int32* passwordIsDefined, BSTR* password)) {
  *passwordIsDefined = senha.empty() ? 0 : 1;
  // The library still gets an allocated string when no password is defined.
  return senhaBstr(senha, password);
}

// WINAPI: the 32-bit Windows library exports it with the system's calling convention.
using CreateObjectFunc = HRESULT(WINAPI*)(const GUID*, const GUID*, void**);

// The loaded library; freed after the operation.
struct Biblioteca {
  void* h = nullptr;
  CreateObjectFunc criar = nullptr;
  explicit Biblioteca(const std::string& dll) {
    std::string erro;
    h = platform::loadLibrary(dll, &erro);
    if (!h) throw Eql7z("Biblioteca 7-Zip não encontrada ou inválida: " + dll + " (" + erro + ")");
    criar = reinterpret_cast<CreateObjectFunc>(platform::librarySymbol(h, "CreateObject"));
    if (!criar) {
      // The destructor does not run when the constructor throws, so the library is freed here.
      platform::freeLibrary(h);
      throw Eql7z("A biblioteca " + dll + " não exporta CreateObject.");
    }
  }
  ~Biblioteca() { platform::freeLibrary(h); }
};

}  // namespace

namespace ql7zip_detail {

// Says only that this build has the library route; it does not look for a library on disk.
bool bibliotecaDisponivel() { return true; }

void bibliotecaDescompacta(const std::string& pstrDll, const std::string& pstrArquivo,
                           const TaryDinStr& paryNomes, const std::string& pstrDestino,
                           const std::string& pstrSenha, const Tql7zEventos& peventos,
                           const Tql7zOpcoes& popcoes, TaryDinStr* ppntLista, bool pbolTeste,
                           std::istream* pentrada, std::ostream* psaida) {
  Biblioteca lib(pstrDll);
  CMyComPtr<IInArchive> arq;
  bool aberto = false;
  std::string erroAbrir = "O arquivo não é um pacote conhecido: " + pstrArquivo;
  for (unsigned char f : kFormatos) {
    CEntrada* ent = new CEntrada;
    CMyComPtr<IInStream> entRef(ent);
    if (pentrada) {
      ent->fluxo = pentrada;
      pentrada->clear();
      pentrada->seekg(0);
    } else {
      platform::Error err;
      if (!ent->arquivo.open(pstrArquivo, platform::File::Mode::Read, &err))
        throw Eql7z("Pacote não encontrado: " + pstrArquivo + " (" + err.message() + ")");
    }
    CMyComPtr<IInArchive> a;
    const GUID clsid = clsidFormato(f);
    if (lib.criar(&clsid, &IID_IInArchive, reinterpret_cast<void**>(&a)) != S_OK || !a) continue;
    COpen* cb = new COpen;
    CMyComPtr<IArchiveOpenCallback> cbRef(cb);
    cb->senha = pstrSenha;
    const UInt64 inicio = 1 << 23;
    HRESULT r = a->Open(entRef, &inicio, cbRef);
    if (r == S_OK) {
      arq = a;
      aberto = true;
      break;
    }
    if (cb->pediuSenha) {
      erroAbrir = pstrSenha.empty() ? "Senha ausente para o pacote: " + pstrArquivo
                                    : "Senha incorreta: " + pstrArquivo;
      break;
    }
  }
  if (!aberto) throw Eql7z(erroAbrir);

  UInt32 n = 0;
  if (arq->GetNumberOfItems(&n) != S_OK) throw Eql7z("Erro lendo o pacote: " + pstrArquivo);
  std::vector<Alvo> alvos(n);
  std::vector<UInt32> indices;
  std::vector<bool> achados(paryNomes.size(), false);
  TaryDinStr nomes;
  for (UInt32 i = 0; i < n; ++i) {
    Alvo& al = alvos[i];
    al.nome = caminhoItem(arq, i);
    nomes.push_back(al.nome);
    if (ppntLista) continue;
    std::string rel;
    if (!normalizaNome(al.nome, rel))
      throw Eql7z("Entrada recusada (fora da pasta de destino): " + al.nome);
    bool pedido = paryNomes.empty();
    for (size_t k = 0; k < paryNomes.size(); ++k) {
      const std::string& w = paryNomes[k];
      if (rel == w ||
          (rel.size() > w.size() && rel.compare(0, w.size(), w) == 0 && rel[w.size()] == '/')) {
        achados[k] = true;
        pedido = true;
      }
    }
    if (!pedido || rel.empty()) continue;
    al.pasta = boolItem(arq, i, kpidIsDir);
    al.link = (modoItem(arq, i) & kTipoMascara) == kTipoLink;
    al.cifrado = boolItem(arq, i, kpidEncrypted);
    if (!popcoes.manterCaminhos) {
      if (al.pasta) continue;
      rel = rel.substr(rel.rfind('/') + 1);
    }
    al.rel = rel;
    indices.push_back(i);
  }
  if (ppntLista) {
    *ppntLista = std::move(nomes);
    arq->Close();
    return;
  }
  for (size_t k = 0; k < paryNomes.size(); ++k)
    if (!achados[k]) throw Eql7z("Arquivo não encontrado no pacote: " + paryNomes[k]);

  std::string base;
  if (!psaida && !pbolTeste) {
    platform::Error err;
    if (!platform::directoryExists(pstrDestino) && !platform::createDirectories(pstrDestino, &err))
      throw Eql7z("Não foi possível criar a pasta " + pstrDestino + ": " + err.message());
    base = platform::canonicalPath(pstrDestino);
    if (base.empty()) throw Eql7z("Pasta de destino inacessível: " + pstrDestino);
  }
  CExtracao* ex = new CExtracao;
  CMyComPtr<IArchiveExtractCallback> exRef(ex);
  ex->alvos = &alvos;
  ex->base = base;
  ex->senha = pstrSenha;
  ex->opcoes = popcoes;
  ex->eventos = &peventos;
  ex->saida = psaida;
  ex->teste = pbolTeste;
  HRESULT r = indices.empty() ? S_OK
                              : arq->Extract(indices.data(), static_cast<UInt32>(indices.size()),
                                             pbolTeste ? 1 : 0, exRef);
  ex->descartaInacabado();
  arq->Close();
  if (!ex->erro.empty()) throw Eql7z(ex->erro);
  if (r != S_OK)
    throw Eql7z("Erro extraindo o pacote " + pstrArquivo + " (código " + std::to_string(r) + ")");
}

void bibliotecaCompacta(const std::string& pstrDll, const std::string& pstrArquivo,
                        const std::vector<ItemCompactar>& paryItens, const std::string& pstrSenha,
                        const Tql7zEventos& peventos) {
  const std::string l = text::lower(pstrArquivo);
  unsigned char formato = 0;
  if (l.size() >= 3 && l.compare(l.size() - 3, 3, ".7z") == 0)
    formato = 0x07;
  else if (l.size() >= 4 && l.compare(l.size() - 4, 4, ".zip") == 0)
    formato = 0x01;
  else
    throw Eql7z("A rota da biblioteca grava só pacotes .7z e .zip: " + pstrArquivo);
  std::vector<ItemDisco> itens;
  for (const auto& it : paryItens) {
    platform::PathStatus st;
    if (!platform::linkStatus(it.caminho, st)) throw Eql7z("Arquivo não encontrado: " + it.caminho);
    if (st.kind == platform::PathKind::Link)
      throw Eql7z("A rota da biblioteca não grava links: " + it.caminho);
    if (st.kind == platform::PathKind::Other) continue;
    const bool pasta = st.kind == platform::PathKind::Directory;
    ItemDisco d{it.caminho,
                it.nome,
                pasta,
                pasta ? 0 : static_cast<UInt64>(st.size),
                (pasta ? kTipoPasta : kTipoArquivo) | st.permissions,
                st.modifiedTime};
    itens.push_back(d);
  }
  Biblioteca lib(pstrDll);
  CMyComPtr<IOutArchive> arq;
  const GUID clsid = clsidFormato(formato);
  if (lib.criar(&clsid, &IID_IOutArchive, reinterpret_cast<void**>(&arq)) != S_OK || !arq)
    throw Eql7z("A biblioteca não grava este formato: " + pstrArquivo);
  {
    // All in one call: each call replaces the handler's whole property list.
    // 7z: one thread fewer than the machine has (the 7z program's speed within a
    // little, and never more memory: each encoder holds its own match finder). With a
    // password, 7z encrypts the names too and zip uses AES-256.
    std::vector<const wchar_t*> nomes;
    Prop valores[2];
    const unsigned n = std::thread::hardware_concurrency();
    if (formato == 0x07 && n > 2) {
      nomes.push_back(L"mt");
      valores[nomes.size() - 1].v.vt = VT_UI4;
      valores[nomes.size() - 1].v.ulVal = n - 1;
    }
    if (!pstrSenha.empty()) {
      nomes.push_back(formato == 0x07 ? L"he" : L"em");
      valores[nomes.size() - 1].v.vt = VT_BSTR;
      valores[nomes.size() - 1].v.bstrVal = SysAllocString(formato == 0x07 ? L"on" : L"AES256");
    }
    CMyComPtr<ISetProperties> props;
    arq->QueryInterface(IID_ISetProperties, reinterpret_cast<void**>(&props));
    if (props && !nomes.empty()) {
      PROPVARIANT vs[2] = {valores[0].v, valores[1].v};
      props->SetProperties(nomes.data(), vs, static_cast<UInt32>(nomes.size()));
    }
  }
  const std::string pasta = platform::extractFilePath(pstrArquivo);
  if (!pasta.empty() && !platform::directoryExists(pasta)) platform::createDirectories(pasta);
  const std::string tmp = qlArq::nomeTemporario(pstrArquivo);
  CSaidaArquivo* out = new CSaidaArquivo;
  CMyComPtr<IOutStream> outRef(out);
  platform::Error err;
  if (!out->arquivo.open(tmp, platform::File::Mode::CreateTrunc, &err))
    throw Eql7z("Não foi possível criar o pacote " + pstrArquivo + ": " + err.message());
  CAtualiza* cb = new CAtualiza;
  CMyComPtr<IArchiveUpdateCallback> cbRef(cb);
  cb->itens = &itens;
  cb->senha = pstrSenha;
  cb->eventos = &peventos;
  HRESULT r = arq->UpdateItems(outRef, static_cast<UInt32>(itens.size()), cbRef);
  out->arquivo.close();
  if (r != S_OK || !cb->erro.empty()) {
    platform::removeFile(tmp);
    throw Eql7z(cb->erro.empty() ? "Erro gravando o pacote " + pstrArquivo + " (código " +
                                       std::to_string(r) + ")"
                                 : cb->erro);
  }
  if (!platform::moveReplaceDurable(tmp, pstrArquivo, &err)) {
    platform::removeFile(tmp);
    throw Eql7z("Não foi possível gravar o pacote " + pstrArquivo + ": " + err.message());
  }
}

}  // namespace ql7zip_detail
