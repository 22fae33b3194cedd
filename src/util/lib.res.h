#pragma once
// Data resources carried inside the executable (RCDATA): read them as a stream, or
// write one whole to a file. Failures record the process's last internal error
// (qlSis::getUltimoErro) and come back as nullptr / false; nothing throws.
#include <cstddef>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

#include "platform/resource.h"

inline constexpr int kTipoResRcData = platform::kResourceTypeRcData;

namespace detail {
// Read-only, seekable buffer over bytes that live for the process.
class TResourceBuf : public std::streambuf {
 public:
  explicit TResourceBuf(std::string_view data);

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
};
struct TResourceBufHolder {
  explicit TResourceBufHolder(std::string_view d) : data(d), buf(d) {}
  std::string_view data;
  TResourceBuf buf;
};
}  // namespace detail

// A read stream over one resource of the executable (no copy of the bytes).
class TResourceStream : private detail::TResourceBufHolder, public std::istream {
 public:
  explicit TResourceStream(std::string_view data)
      : detail::TResourceBufHolder(data), std::istream(&buf) {}
  std::string_view bytes() const { return data; }
  std::size_t size() const { return data.size(); }
};

// The resource as a stream; nullptr when the executable does not carry it, after
// recording "Erro carregando o res: " + name (the last internal error is cleared first).
std::unique_ptr<TResourceStream> carregaRes(const std::string& pstrNome,
                                            int pintTipo = kTipoResRcData);
// The same, into pstream; false when it cannot be opened.
bool tryCarregaRes(const std::string& pstrNome, std::unique_ptr<TResourceStream>& pstream,
                   int pintTipo = kTipoResRcData);
// Writes the whole resource to pstrArquivo (created or replaced). On failure records
// "Erro salvando o res: NAME para o arquivo \r\nFILE" and returns false.
bool salvaRes(const std::string& pstrNome, const std::string& pstrArquivo,
              int pintTipo = kTipoResRcData);
// True at once when pstrArquivo exists; else salvaRes.
bool salvaResSeNaoExiste(const std::string& pstrNome, const std::string& pstrArquivo,
                         int pintTipo = kTipoResRcData);
