// qlArq: small text files (ANSI is Windows-1252 through the platform codec).
#include <string>

#include "platform/platform.h"
#include "util/qon.lib.Arquivo.detail.h"
#include "util/qon.lib.Arquivo.h"

namespace {

// UTF-16 (after its byte-order mark) to UTF-8; broken surrogates become U+FFFD.
std::string utf16ParaUtf8(const std::string& bytes, std::size_t inicio, bool bigEndian) {
  std::string out;
  auto unidade = [&](std::size_t i) {
    // The bytes go through unsigned char first; a negative char would spread its sign bits over
    // the other half of the unit.
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<std::uint32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  // An odd byte at the end does not form a unit and is dropped.
  for (std::size_t i = inicio; i + 1 < bytes.size(); i += 2) {
    std::uint32_t u = unidade(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const std::uint32_t v = unidade(i + 2);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        platform::appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A half without its partner is replaced alone; the unit after it is still read on its own.
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    platform::appendUtf8(out, u);
  }
  return out;
}

// Decodes by byte-order mark; false when the bytes carry none.
bool decodificaPorBOM(const std::string& bytes, std::string& texto) {
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    texto = bytes.substr(3);
    return true;
  }
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    texto = utf16ParaUtf8(bytes, 2, false);
    return true;
  }
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    texto = utf16ParaUtf8(bytes, 2, true);
    return true;
  }
  return false;
}

// Lines split at CR LF, LF or CR; a final line break adds no empty line.
TaryDinStr divideLinhas(const std::string& texto) {
  // "a\r\n\r\nb\n" gives "a", "" and "b": empty lines in the middle are kept.
  TaryDinStr linhas;
  std::string atual;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char c = texto[i];
    if (c == '\r' || c == '\n') {
      linhas.push_back(std::move(atual));
      // A moved-from string has unspecified content, so it is cleared before reuse.
      atual.clear();
      if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
    } else {
      atual += c;
    }
  }
  if (!atual.empty()) linhas.push_back(std::move(atual));
  return linhas;
}

bool leBytes(const std::string& nome, std::string& bytes) {
  if (!platform::fileExists(nome)) return false;
  platform::Error e;
  return platform::readFile(nome, bytes, &e);
}

bool gravaBytes(const std::string& nome, const std::string& bytes, bool substitui) {
  platform::File f;
  platform::Error e;
  const auto modo = substitui || !platform::fileExists(nome) ? platform::File::Mode::CreateTrunc
                                                             : platform::File::Mode::Append;
  return f.open(nome, modo, &e) && f.writeAll(bytes.data(), bytes.size(), &e);
}

}  // namespace

bool qlArq::readStr(const std::string& pstrFileName, std::string& pstr, bool pbolUseEncode) {
  // An empty name counts as success and leaves the output as it was.
  if (pstrFileName.empty()) return true;
  std::string bytes;
  if (!leBytes(pstrFileName, bytes)) return false;
  std::string texto;
  // Without a byte-order mark the text is taken as ANSI here, even if it is valid UTF-8; the list
  // version below does test for that.
  if (!(pbolUseEncode && decodificaPorBOM(bytes, texto))) texto = platform::ansiToUtf8(bytes);
  std::string junto;
  // The lines are joined with nothing between them, so "ab\r\ncd" becomes "abcd".
  for (const auto& l : divideLinhas(texto)) junto += l;
  pstr = std::move(junto);
  return true;
}

bool qlArq::readStr(const std::string& pstrFileName, TaryDinStr& pary, bool pbolUseEncode,
                    bool pbolUTF8Manual) {
  if (pstrFileName.empty()) return true;
  std::string bytes;
  if (!leBytes(pstrFileName, bytes)) return false;
  std::string texto;
  // Without pbolUseEncode no detection takes place, not even of a byte-order mark.
  if (!pbolUseEncode) {
    pary = divideLinhas(platform::ansiToUtf8(bytes));
    return true;
  }
  // pbolUTF8Manual skips both whole-file checks and goes straight to the decision line by line.
  if (!pbolUTF8Manual) {
    if (decodificaPorBOM(bytes, texto)) {
      pary = divideLinhas(texto);
      return true;
    }
    if (qlarq_detail::isUtf8Valido(bytes)) {
      pary = divideLinhas(bytes);
      return true;
    }
  }
  // Line by line: a line that is valid UTF-8 is taken as such, any other as ANSI.
  TaryDinStr linhas = divideLinhas(bytes);
  for (auto& l : linhas)
    if (!qlarq_detail::isUtf8Valido(l)) l = platform::ansiToUtf8(l);
  pary = std::move(linhas);
  return true;
}

bool qlArq::saveStr(const std::string& pstr, const std::string& pstrFileName,
                    bool pbolSobrescrever) {
  // Empty text succeeds without touching the file, even with pbolSobrescrever, so this call cannot
  // empty a file.
  if (pstr.empty()) return true;
  // The closing line break lets a later append begin on a line of its own.
  return gravaBytes(pstrFileName, platform::utf8ToAnsi(pstr) + "\r\n", pbolSobrescrever);
}

bool qlArq::writeStr(const std::string& pstrFileName, const TaryDinStr& pary, bool pbolSobrescrever,
                     bool pbolUseEncode) {
  if (pary.empty()) return true;
  std::string texto;
  for (const auto& l : pary) texto += l + "\r\n";
  // UTF-8 is written without a byte-order mark; the list version of readStr, with pbolUseEncode,
  // then recognises it by its validity.
  return gravaBytes(pstrFileName, pbolUseEncode ? texto : platform::utf8ToAnsi(texto),
                    pbolSobrescrever);
}
