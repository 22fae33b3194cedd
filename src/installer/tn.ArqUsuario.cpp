#include "installer/tn.ArqUsuario.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <thread>

#include "config/lib.IniFile.h"
#include "config/qon.lib.Dir.h"
#include "platform/platform.h"
#include "util/lib.estacao.h"
#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.JSON.h"
#include "util/qon.lib.Sistema.h"
#include "util/temp.file.h"
#include "util/text.h"

namespace {

// An empty optional means not determined yet; each field is filled at its first use and kept for
// the rest of the process.
struct Estado {
  std::optional<std::string> arq;
  std::optional<std::string> usuario;
  std::optional<TJSONValue> obj;  // the last object read successfully
};

Estado& estado() {
  static Estado e;
  return e;
}

// write depends on the difference: Ilegivel (the bytes could not be read) makes it give up, while
// Invalido (read, but not a JSON object) lets it replace the file.
enum class Leitura { Ok, Ilegivel, Invalido };

// The file's text in UTF-8. We write plain ASCII in the ANSI code page; a text editor
// may have saved it with a byte-order mark, and then the mark says the encoding.
std::string textoDoArquivo(const std::string& bruto) {
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  auto comeca = [&](const char* bom) { return bruto.rfind(bom, 0) == 0; };
  if (comeca("\xEF\xBB\xBF")) return bruto.substr(3);
  if (comeca("\xFF\xFE")) return ini::utf16ToUtf8(bruto.substr(2), false);
  if (comeca("\xFE\xFF")) return ini::utf16ToUtf8(bruto.substr(2), true);
  return platform::ansiToUtf8(bruto);
}

// A free name beside the file for keeping a copy that could not be read:
// "tn.json.corrompido-AAAAMMDD-HHMMSS" (UTC), with "-2", "-3", ... when taken.
std::string nomeCorrompido(const std::string& arq) {
  using namespace std::chrono;
  const auto agora = floor<seconds>(system_clock::now());
  const auto dia = floor<days>(agora);
  const year_month_day d{dia};
  const hh_mm_ss h{agora - dia};
  char quando[32];
  std::snprintf(quando, sizeof quando, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()),
                static_cast<int>(h.hours().count()), static_cast<int>(h.minutes().count()),
                static_cast<int>(h.seconds().count()));
  const std::string base = arq + ".corrompido-" + quando;
  std::string nome = base;
  // Two copies made within the same second get different names; the suffixes tried run from 2 to
  // 999.
  for (int i = 2; platform::pathExists(nome) && i < 1000; ++i)
    nome = base + "-" + std::to_string(i);
  return nome;
}

// Reads the file (ANSI lines joined with nothing between them) into the cache.
Leitura leArquivo(bool pbolForca) {
  Estado& e = estado();
  // Without pbolForca a cached object is returned even if another process has changed the file
  // since.
  if (e.obj && !pbolForca) return Leitura::Ok;
  std::string bruto;
  if (!platform::readFile(tnArqUsuario::getArq(), bruto)) return Leitura::Ilegivel;
  std::string texto = textoDoArquivo(bruto), junto;
  junto.reserve(texto.size());
  // JSON does not allow a raw line break inside a string, so removing every CR and LF also rejoins
  // a string that was wrapped across lines.
  for (char c : texto)
    if (c != '\r' && c != '\n') junto += c;
  TJSONValue v;
  // The cache is assigned only after a successful parse; a failed read leaves the earlier object
  // in place.
  if (!json::parse(junto, v) || !v.is_object()) return Leitura::Invalido;
  e.obj = std::move(v);
  return Leitura::Ok;
}

bool le(bool pbolForca) { return leArquivo(pbolForca) == Leitura::Ok; }

// The user's member (first exact match), nullptr when none.
const TJSONValue* membro(const TJSONValue& obj, const std::string& usuario) {
  // The result points into obj and is invalid once that object is replaced, as write does with the
  // cached one.
  auto it = obj.find(usuario);
  return it == obj.end() ? nullptr : &*it;
}

// An id outside the 32-bit range counts as 0: wrapped, it could name another server.
std::int32_t leId(const TJSONValue& v) {
  // Unsigned values are handled first, since the integer test below accepts them too and reading a
  // huge one as signed would wrap. 4294967297, which cut to 32 bits would be 1, gives 0.
  if (v.is_number_unsigned()) {
    std::uint64_t n = v.get<std::uint64_t>();
    return n > static_cast<std::uint64_t>(INT32_MAX) ? 0 : static_cast<std::int32_t>(n);
  }
  if (v.is_number_integer()) {
    std::int64_t n = v.get<std::int64_t>();
    return n < INT32_MIN || n > INT32_MAX ? 0 : static_cast<std::int32_t>(n);
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Fractions are cut toward zero, so 7.9 gives 7 and 2147483647.5 still fits. NaN, infinities
    // and values beyond the range must be excluded first, because converting them is undefined.
    return std::isfinite(d) && d > INT32_MIN - 1.0 && d < INT32_MAX + 1.0
               ? static_cast<std::int32_t>(d)
               : 0;
  }
  std::string s = v.is_string() ? v.get<std::string>() : json::dumpCompact(v);
  try {
    size_t pos = 0;
    long long n = std::stoll(text::trim(s, text::kSpace), &pos);
    // The whole trimmed text has to be a number: "12abc" stops at position 2 of 5 and gives 0,
    // while " 12 " gives 12. Text without a leading number makes stoll throw, which also ends in
    // 0.
    if (pos != text::trim(s, text::kSpace).size() || n < INT32_MIN || n > INT32_MAX) return 0;
    return static_cast<std::int32_t>(n);
  } catch (...) {
    return 0;
  }
}

// A missing or null member gives an empty text; another type gives its JSON form, so the number 5
// becomes "5".
std::string leTexto(const TJSONValue& o, const char* nome) {
  auto it = o.find(nome);
  if (it == o.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : json::dumpCompact(*it);
}

// Accepts nullptr or a value that is not an array as an empty list, so callers can pass the result
// of membro directly.
TaryTNArqUsuarioServ servidores(const TJSONValue* ary) {
  TaryTNArqUsuarioServ out;
  if (!ary || !ary->is_array()) return out;
  for (const auto& el : *ary) {
    if (!el.is_object()) continue;
    TrecTNArqUsuarioServ r;
    auto id = el.find("id");
    r.id = id == el.end() ? 0 : leId(*id);
    r.nm = leTexto(el, "nm");
    r.dir = leTexto(el, "dir");
    // An entry without a folder is skipped, even if it has an id and a name.
    if (r.dir.empty()) continue;
    out.push_back(std::move(r));
  }
  return out;
}

bool temQuillet(const std::string& pstrDir) {
  return platform::directoryExists(pstrDir) &&
         platform::fileExists(platform::joinPath(pstrDir, "quillet.exe"));
}

std::string getDirServidorEstacao(std::int32_t pintId) {
  return qlDir::getDirGeEstacaoServidorDir(getDirComum(false, true), std::to_string(pintId), false,
                                           false, true);
}

}  // namespace

std::string tnArqUsuario::getArq() {
  Estado& e = estado();
  if (!e.arq) e.arq = getDirComum(false, true) + "tn.json";
  return *e.arq;
}

std::string tnArqUsuario::usuarioAtual() {
  Estado& e = estado();
  if (!e.usuario) e.usuario = text::trim(lSisN::getUsuarioLogado(), text::kSpace);
  return *e.usuario;
}

void tnArqUsuario::limpaCache() { estado() = Estado{}; }

TaryTNArqUsuarioServ tnArqUsuario::usuarioServidor(const std::string& pstrUsuario) {
  if (!le(false)) return {};
  return servidores(membro(*estado().obj, pstrUsuario));
}

TaryTNArqUsuarioServ tnArqUsuario::usuarioServidor() { return usuarioServidor(usuarioAtual()); }

// A user whose list is empty still counts as installed; the member's presence decides.
bool tnArqUsuario::usuarioInstalado(const std::string& pstrUsuario) {
  return le(false) && membro(*estado().obj, pstrUsuario) != nullptr;
}

bool tnArqUsuario::usuarioInstalado() { return usuarioInstalado(usuarioAtual()); }

// Returns the servers in the order of the file. pary is cleared first, so it is empty on every
// false result.
bool tnArqUsuario::validaInstalacaoUsuario(TaryTNArqUsuarioServ& pary) {
  pary.clear();
  const std::string dirComum = getDirComum(true, true);
  if (!platform::fileExists(dirComum + "quillet.exe")) return false;

  TaryTNArqUsuarioServ lidos;
  std::string textoLido;
  if (le(false)) {
    const TJSONValue* ary = membro(*estado().obj, usuarioAtual());
    // The list's exact text is kept so that write can tell whether the file still holds what was
    // validated here.
    if (ary && ary->is_array()) textoLido = json::dumpAscii(*ary);
    lidos = servidores(ary);
  }

  bool mudou = false;
  for (const auto& s : lidos) {
    std::string dir;
    // The recorded folder wins while it holds the program. Otherwise a server without a positive
    // id is looked for under its name, and one with an id under its number: id 7 is tried in the
    // subfolder "7" of the common folder.
    if (temQuillet(s.dir)) {
      dir = s.dir;
    } else if (s.id <= 0) {
      std::string candidato = platform::includeTrailingSep(dirComum + s.nm);
      if (!temQuillet(candidato)) continue;
      dir = candidato;
    } else {
      std::string candidato = platform::includeTrailingSep(dirComum + std::to_string(s.id));
      if (temQuillet(candidato)) {
        dir = candidato;
      } else {
        // The station's own server folder is the last place asked for; an empty answer leaves the
        // server out of the result.
        dir = getDirServidorEstacao(s.id);
        if (dir.empty()) continue;
      }
    }
    if (dir != s.dir) mudou = true;
    TrecTNArqUsuarioServ r = s;
    r.dir = dir;
    pary.push_back(std::move(r));
  }
  // With no server left nothing is written, so the stored list survives when its folders cannot be
  // found. A dropped server does not cause a write by itself, but leaves the file when a repaired
  // folder does. The write's result is ignored: pary is already repaired for this run.
  if (mudou && !pary.empty() && !textoLido.empty()) {
    std::string erro;
    write(usuarioAtual(), pary, textoLido, erro);
  }
  return !pary.empty();
}

// The empty expected text makes the write unconditional, whatever list the file holds by then.
bool tnArqUsuario::tryWriteServidor(const TaryTNArqUsuarioServ& paryServ, std::string& pstrErro) {
  return write(usuarioAtual(), paryServ, "", pstrErro);
}

void tnArqUsuario::writeServidor(const std::string& pstrUsuario,
                                 const TaryTNArqUsuarioServ& paryServ) {
  std::string erro;
  write(text::trim(pstrUsuario, text::kSpace), paryServ, "", erro);
}

void tnArqUsuario::writeServidor(const TaryTNArqUsuarioServ& paryServ) {
  std::string erro;
  write(usuarioAtual(), paryServ, "", erro);
}

bool tnArqUsuario::write(const std::string& pstrUsuario, const TaryTNArqUsuarioServ& paryServ,
                         const std::string& pstrEsperado, std::string& pstrErro) {
  pstrErro.clear();
  const std::string arq = getArq();
  platform::LockFile lock;
  platform::Error erroLock;
  bool travado = false;
  for (int i = 0; i < kTentativasLock && !travado; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kEsperaLockMs));
    travado = lock.tryLock(arq + ".lock", &erroLock);
    if (!travado && !erroLock.isBusy()) break;
  }
  if (!travado) {
    pstrErro = erroLock.message();
    return false;
  }
  qlArq::apagaTemporarios(arq);  // what a killed writer left

  util::TempFile temp;  // removed on every way out

  bool ok = false;
  try {
    // Something that is not a file in its place (a folder) cannot be replaced by one:
    // said as it is, not as the rename's "exists".
    if (platform::pathExists(arq) && !platform::fileExists(arq))
      throw std::runtime_error(arq +
                               " não é um arquivo (há uma pasta ou outro objeto com esse "
                               "nome); remova-o para que as empresas possam ser gravadas.");
    const bool existia = platform::fileExists(arq);
    TJSONValue obj = TJSONValue::object();
    std::string guarda;  // where an unreadable old file is kept
    if (existia) {
      // A file that reads but holds no JSON object is replaced, or no user of this
      // machine could ever install again; its bytes are kept beside it first.
      Leitura l = leArquivo(true);
      if (l == Leitura::Ilegivel)
        throw std::runtime_error("Não foi possível ler o arquivo de empresas existente.");
      if (l == Leitura::Ok) obj = *estado().obj;
      if (l == Leitura::Invalido) guarda = nomeCorrompido(arq);
    }
    bool escrever = true;
    if (!pstrEsperado.empty()) {
      const TJSONValue* ary = membro(obj, pstrUsuario);
      if (!ary || !ary->is_array() || json::dumpAscii(*ary) != pstrEsperado) escrever = false;
    }
    if (escrever) {
      obj.erase(pstrUsuario);
      TJSONValue ary = TJSONValue::array();
      for (const auto& s : paryServ) {
        TJSONValue o = TJSONValue::object();
        o["id"] = s.id;
        o["nm"] = s.nm;
        o["dir"] = s.dir;
        ary.push_back(std::move(o));
      }
      obj[pstrUsuario] = std::move(ary);

      temp.assign(qlArq::nomeTemporario(arq));
      platform::Error erro;
      // The \u notation keeps the text plain ASCII, so it is the same in the ANSI code page.
      if (!platform::writeFile(temp.path(), json::dumpAscii(obj), &erro))
        throw std::runtime_error(erro.message());
      bool trocou;
      if (existia) {
        trocou = platform::replaceFile(arq, temp.path(), guarda, &erro);
      } else {
        lws::trySetPermissaoCompletaArq(temp.path(), nullptr);
        trocou = platform::moveNoReplace(temp.path(), arq, &erro);
      }
      if (!trocou) {
        pstrErro = erro.message();
      } else {
        estado().obj = std::move(obj);
        ok = true;
      }
    } else {
      ok = true;
    }
  } catch (const std::exception& ex) {
    pstrErro = ex.what();
    ok = false;
  }
  if (!ok) estado().obj.reset();
  return ok;
}
