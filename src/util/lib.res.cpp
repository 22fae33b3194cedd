/*
 * Serves program resources as read-only seekable streams and can write them out to files.
 * carregaRes does the lookup and the others build on it; failures come back as null or false, with
 * a text handed to qlSis. The stream buffer points straight at the data it is given, so those
 * bytes must outlive it.
 */
#include "util/lib.res.h"

#include <exception>

#include "platform/platform.h"
#include "util/qon.lib.Sistema.h"

namespace detail {

TResourceBuf::TResourceBuf(std::string_view data) {
  char* p = const_cast<char*>(data.data());  // never written: the buffer has no put area
  setg(p, p, p + data.size());
}

TResourceBuf::pos_type TResourceBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                             std::ios_base::openmode which) {
  if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
  // With 100 bytes and the read position at 40, an offset of -10 from cur gives 30, and 0 from end
  // gives 100.
  off_type base = dir == std::ios_base::beg   ? 0
                  : dir == std::ios_base::cur ? gptr() - eback()
                                              : egptr() - eback();
  const off_type target = base + off;
  // A target equal to the size is allowed, so a caller can seek to the end to learn the length.
  if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
  setg(eback(), eback() + target, egptr());
  return pos_type(target);
}

TResourceBuf::pos_type TResourceBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

}  // namespace detail

std::unique_ptr<TResourceStream> carregaRes(const std::string& pstrNome, int pintTipo) {
  std::string texto;
  qlSis::clearUltimoErroInterno(texto);
  try {
    // An exception ends like a resource that was not found: error text set, null returned.
    if (auto data = platform::resource(pstrNome, pintTipo))
      return std::make_unique<TResourceStream>(*data);
  } catch (const std::exception&) {
  }
  qlSis::setUltimoErroInterno(texto, "Erro carregando o res: " + pstrNome, false);
  return nullptr;
}

bool tryCarregaRes(const std::string& pstrNome, std::unique_ptr<TResourceStream>& pstream,
                   int pintTipo) {
  pstream = carregaRes(pstrNome, pintTipo);
  return pstream != nullptr;
}

bool salvaRes(const std::string& pstrNome, const std::string& pstrArquivo, int pintTipo) {
  bool ok = false;
  try {
    // The resource is loaded before the target is opened, so a missing resource does not truncate
    // an existing file.
    if (auto stream = carregaRes(pstrNome, pintTipo)) {
      platform::File f;
      const auto bytes = stream->bytes();
      if (!pstrArquivo.empty() && f.open(pstrArquivo, platform::File::Mode::CreateTrunc)) {
        ok = f.writeAll(bytes.data(), bytes.size());
        f.close();
        if (!ok)
          platform::removeFile(
              pstrArquivo);  // no half-written library that later counts as present
      }
    }
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    std::string texto;
    qlSis::setUltimoErroInterno(
        texto, "Erro salvando o res: " + pstrNome + " para o arquivo " + "\r\n" + pstrArquivo,
        false);
  }
  return ok;
}

bool salvaResSeNaoExiste(const std::string& pstrNome, const std::string& pstrArquivo,
                         int pintTipo) {
  // Checks presence only: an existing file with other contents is kept and counts as success.
  if (platform::fileExists(pstrArquivo)) return true;
  return salvaRes(pstrNome, pstrArquivo, pintTipo);
}
