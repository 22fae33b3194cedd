/*
 * Converts between JSON text and JSON values, reads members leniently, and wraps a reply with its
 * success flag and error. Text enters through json::parse, where Construtor builds the tree from
 * parser events under nesting and count limits; strToJson adds a check of the root's kind, and
 * tryStrToJson a second attempt with doubled backslashes. The json getters find a member through
 * pair, convert it, and give the caller's default when it is absent or does not convert.
 * TqlJSONObj keeps its own copy of a value as object, array or plain value, and its getters go
 * through the same helpers, so assign has to run before they find anything. With processing on,
 * assign also fills FbolSucesso and FErro, using the member names that erroToJson and jsonToErro
 * share.
 */
#include "util/qon.lib.JSON.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <unordered_set>

#include "util/base64.h"
#include "util/civil.date.h"
#include "util/text.h"

namespace {

using njson = TJSONValue;

// Doubles each inner quote, so O'Brien becomes 'O''Brien'; an empty text becomes two quotes.
std::string quotedStr(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    r += c;
    if (c == '\'') r += '\'';
  }
  r += '\'';
  return r;
}

// The pair's value, nullptr when pjson is not an object or has no such pair.
const njson* pair(const njson& pjson, const std::string& name) {
  if (!pjson.is_object()) return nullptr;
  auto it = pjson.find(name);
  return it == pjson.end() ? nullptr : &*it;
}
// The pointer leads into pjson itself, which lets the set functions write in place. Adding or
// removing a member of that object can move its members, so don't keep the pointer across such a
// change.
njson* pair(njson& pjson, const std::string& name) {
  if (!pjson.is_object()) return nullptr;
  auto it = pjson.find(name);
  return it == pjson.end() ? nullptr : &*it;
}

// A string's content; any other value as its compact JSON text.
std::string valueText(const njson& v) {
  if (v.is_string()) return v.get<std::string>();
  return json::dumpCompact(v);
}

// The whole trimmed text must be digits after at most one sign: " +42 " gives 42, while "4.2", "-"
// and "" are refused. out is written only on success.
bool parseInt64(const std::string& text, std::int64_t& out) {
  std::string t = text::trim(text, text::kControlsAndSpace);
  if (t.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (t[0] == '+' || t[0] == '-') {
    neg = t[0] == '-';
    i = 1;
  }
  if (i >= t.size()) return false;
  unsigned long long acc = 0;
  // The negative range reaches one further than the positive one, so the limit on the magnitude
  // depends on the sign.
  const unsigned long long limit = neg ? 9223372036854775808ull : 9223372036854775807ull;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    unsigned d = static_cast<unsigned>(t[i] - '0');
    // Tested before multiplying, so acc cannot overflow. With acc at 922337203685477580 and the
    // positive limit, a next digit 7 gives (limit - 7) / 10 = acc and passes; a digit 8 gives one
    // less and is refused.
    if (acc > (limit - d) / 10) return false;
    acc = acc * 10 + d;
  }
  // Negated while still unsigned: the magnitude 2^63 has no positive signed counterpart to negate.
  out = neg ? static_cast<std::int64_t>(0 - acc) : static_cast<std::int64_t>(acc);
  return true;
}

bool parseDouble(const std::string& text, double& out) {
  std::string t = text::trim(text, text::kControlsAndSpace);
  if (t.empty()) return false;
  // The JSON grammar decides what a number is, so "1e3" gives 1000 but "+1" and ".5" are refused,
  // although parseInt64 accepts a leading plus.
  njson v;
  if (!json::parse(t, v) || !v.is_number()) return false;
  out = v.get<double>();
  return true;
}

// A JSON number as a 64-bit integer (a fraction truncated towards zero); false when it
// lies outside the 64-bit range, so that no value wraps into another.
bool numberAsInt64(const njson& v, std::int64_t& out) {
  if (v.is_number_unsigned()) {
    // Checked separately because an unsigned value above INT64_MAX would turn negative in the
    // cast.
    std::uint64_t u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return false;
    out = static_cast<std::int64_t>(u);
    return true;
  }
  if (v.is_number_integer()) {
    out = v.get<std::int64_t>();
    return true;
  }
  double d = v.get<double>();
  // -2^63 is exact as a double; 2^63 is the first value out of range.
  if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
  out = static_cast<std::int64_t>(d);
  return true;
}

// A number and a text follow different rules: the number 1.9 is truncated to 1, the string "1.9"
// fails in parseInt64. true and null fail too, as their JSON text holds no digits.
bool valueToInt64(const njson& v, std::int64_t& out) {
  if (v.is_number()) return numberAsInt64(v, out);
  return parseInt64(valueText(v), out);
}

bool valueToDouble(const njson& v, double& out) {
  if (v.is_number()) {
    out = v.get<double>();
    return true;
  }
  return parseDouble(valueText(v), out);
}

// Tries the value's own kind first, then its text in any letter case, then the text as a number:
// "TRUE" and "2" give true, " 0 " gives false, "abc" fails and leaves out unset.
bool valueToBool(const njson& v, bool& out) {
  if (v.is_boolean()) {
    out = v.get<bool>();
    return true;
  }
  if (v.is_number()) {
    out = v.get<double>() != 0;
    return true;
  }
  std::string t = text::trim(valueText(v), text::kControlsAndSpace);
  std::string l = text::lower(t);
  if (l == "true") {
    out = true;
    return true;
  }
  if (l == "false") {
    out = false;
    return true;
  }
  double d;
  if (parseDouble(t, d)) {
    out = d != 0;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- dates

bool digitsAt(const std::string& s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

bool parseDate(const std::string& s, double& days) {
  int d, m, y;
  // Takes dd/mm/yyyy at fixed positions. The length is tested first, so the indexing that follows
  // stays inside the text.
  if (s.size() != 10 || s[2] != '/' || s[5] != '/') return false;
  if (!digitsAt(s, 0, 2, d) || !digitsAt(s, 3, 2, m) || !digitsAt(s, 6, 4, y)) return false;
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  // The range check above lets day 31 through for every month. Converting to a day number and back
  // exposes a date that does not exist, because it returns with another day or month.
  const std::int64_t z = civil::diaDaData(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
  std::int64_t yy;
  unsigned mm, dd;
  civil::dataDoDia(z, yy, mm, dd);
  if (static_cast<int>(mm) != m || static_cast<int>(dd) != d) return false;  // 31/02
  days = static_cast<double>(z);
  return true;
}

// Takes hh:mm or hh:mm:ss and gives the fraction of a day: "06:30" is 23400 seconds, and 23400 /
// 86400 is about 0.2708. In the short form se keeps its initial 0.
bool parseTime(const std::string& s, double& frac) {
  int h, mi, se = 0;
  if (s.size() != 5 && s.size() != 8) return false;
  if (s[2] != ':' || !digitsAt(s, 0, 2, h) || !digitsAt(s, 3, 2, mi)) return false;
  if (s.size() == 8 && (s[5] != ':' || !digitsAt(s, 6, 2, se))) return false;
  if (h > 23 || mi > 59 || se > 59) return false;
  frac = (h * 3600 + mi * 60 + se) / 86400.0;
  return true;
}

// ---------------------------------------------------------------- \u notation

// Decodes one UTF-8 character at s[i]; advances i. Invalid input gives U+FFFD and
// skips the longest invalid prefix (at least one byte).
char32_t decodeUtf8(const std::string& s, size_t& i) {
  // The caller must ensure i < s.size(), as the first byte is read unchecked. The conversion to
  // unsigned matters where char is signed: otherwise bytes from 0x80 up would compare as negative.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int n;
  char32_t cp;
  // lo and hi bound the first continuation byte only. The tighter bounds below refuse overlong
  // forms (after 0xE0 and 0xF0), surrogates (after 0xED) and values above U+10FFFF (after 0xF4).
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 could only start overlong forms, so they fall to the last branch together with
  // stray continuation bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return 0xFFFD;
  }
  size_t k = i + 1;
  for (int j = 0; j < n; ++j, ++k) {
    if (k >= s.size()) {
      i = k;
      return 0xFFFD;
    }
    unsigned char b = byte(k);
    unsigned char l = j == 0 ? lo : 0x80, h = j == 0 ? hi : 0xBF;
    if (b < l || b > h) {
      // i stops at the offending byte, not after it, so that byte starts the next character: E2 82
      // 41 gives one U+FFFD and then "A".
      i = k;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits. For C3 A9, cp starts at 3 and becomes 3 * 64 + 0x29 =
    // 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  i = k;
  return cp;
}

void appendU(std::string& out, unsigned v) {
  // The mask keeps the output to four hex digits: six characters and the terminator fit in the 8
  // bytes.
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", v & 0xFFFFu);
  out += buf;
}

void asciiString(std::string& out, const std::string& s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Broken UTF-8 comes back as U+FFFD and is written as an ordinary escape, so the output stays
    // ASCII for any input bytes.
    char32_t cp = decodeUtf8(s, i);
    if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp < 32 || (cp > 127 && cp <= 0xFFFF)) {
      appendU(out, static_cast<unsigned>(cp));
    } else if (cp > 0xFFFF) {
      // Characters beyond 16 bits need a surrogate pair. For U+1F600, v is 0xF600: the upper bits
      // 0x3D give d83d and the lower ten bits 0x200 give de00.
      char32_t v = cp - 0x10000;
      appendU(out, 0xD800 + static_cast<unsigned>(v >> 10));
      appendU(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
    } else {
      // Only 32 to 127 gets here, so the character fits in one byte.
      out += static_cast<char>(cp);
    }
  }
  out += '"';
}

// Appends to out and calls itself once per nesting level, so the stack use grows with the depth of
// the value.
void asciiValue(std::string& out, const njson& v) {
  switch (v.type()) {
    case njson::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        asciiString(out, it.key());
        out += ':';
        asciiValue(out, it.value());
      }
      out += '}';
      break;
    }
    case njson::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        asciiValue(out, e);
      }
      out += ']';
      break;
    }
    case njson::value_t::string:
      asciiString(out, v.get_ref<const std::string&>());
      break;
    default:
      out += v.dump();  // numbers, true, false, null, binary: no strings inside
      break;
  }
}

// ---------------------------------------------------------------- parse

// Builds the value from the parser's events, with the nesting limit and first-wins
// member names. Stops the parse (returns false) at the first level too deep.
class Construtor {
 public:
  // raiz must outlive this object and stay in place during the parse, since pilha_ and membro_
  // point into its tree.
  explicit Construtor(njson& raiz) : raiz_(raiz) {}

  bool null() { return valor(njson(nullptr)); }
  bool boolean(bool b) { return valor(njson(b)); }
  bool number_integer(njson::number_integer_t n) { return valor(njson(n)); }
  bool number_unsigned(njson::number_unsigned_t n) { return valor(njson(n)); }
  bool number_float(njson::number_float_t d, const njson::string_t&) { return valor(njson(d)); }
  bool string(njson::string_t& s) { return valor(njson(std::move(s))); }
  bool binary(njson::binary_t& b) { return valor(njson::binary(std::move(b))); }
  bool start_object(std::size_t) { return abre(njson::object()); }
  bool start_array(std::size_t) { return abre(njson::array()); }
  bool end_object() { return fecha(); }
  bool end_array() { return fecha(); }

  bool key(njson::string_t& k) {
    // Names inside a dropped container have nowhere to go, and pilha_.back() would be the
    // container around the dropped one.
    if (descarte_ > 0) return true;
    Nivel& n = pilha_.back();
    auto& obj = n.v->get_ref<njson::object_t&>();
    // A repeated name only sets a flag; the next value event, scalar or container, uses it up.
    // {"a":1,"a":[2,3],"b":4} therefore yields a = 1 and b = 4.
    if (repetido(n, obj, k)) {
      descartaProximo_ = true;
      return true;
    }
    // Must come before the append below, which moves k away.
    if (n.nomes) n.nomes->insert(k);
    // Appended directly: the map's own insertion searches every member again.
    obj.emplace_back(std::move(k), nullptr);
    // The member holds null until its value event arrives. The pointer stays good until then,
    // because no other member joins this object in between.
    membro_ = &obj.back().second;
    return true;
  }

  // Keeps the parser's message for json::parse to report; returning false ends the parse.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    erro_ = std::string("JSON inválido: ") + e.what();
    return false;
  }

  const std::string& erro() const { return erro_; }

 private:
  // One open container that is being kept. v stays valid while the level is open, because the
  // enclosing container gains no element or member until this one closes.
  struct Nivel {
    njson* v;
    std::unique_ptr<std::unordered_set<std::string>> nomes;  // only for large objects
  };
  static constexpr std::size_t kBuscaLinear = 16;

  bool repetido(Nivel& n, const njson::object_t& obj, const std::string& k) {
    if (!n.nomes) {
      // Short objects are scanned directly. At 16 members the names go into a set, once, and key
      // adds each later name, so an object with very many members does not cost a full scan per
      // name.
      if (obj.size() < kBuscaLinear) {
        for (const auto& m : obj)
          if (m.first == k) return true;
        return false;
      }
      n.nomes = std::make_unique<std::unordered_set<std::string>>();
      for (const auto& m : obj) n.nomes->insert(m.first);
    }
    return n.nomes->count(k) > 0;
  }

  // Where the next value goes: the root, a new element of the open array, or the
  // member whose name came last.
  njson* lugar() {
    // In an array this adds a null element on each call, so it may be called just once per value
    // that is kept.
    if (pilha_.empty()) return &raiz_;
    njson& topo = *pilha_.back().v;
    if (topo.is_array()) {
      auto& a = topo.get_ref<njson::array_t&>();
      // Growing the array may move its elements, but no open level points at one of them: this
      // array is the innermost open container.
      a.emplace_back();
      return &a.back();
    }
    return membro_;
  }

  bool valor(njson&& v) {
    // Counting comes before the tests for dropped values, so a text full of repeated names still
    // meets the limit. In the example {"a":1,"a":[2,3],"b":4} six values are counted and three are
    // kept.
    if (!conta()) return false;
    if (descarte_ > 0) return true;
    if (descartaProximo_) {
      descartaProximo_ = false;
      return true;
    }
    *lugar() = std::move(v);
    return true;
  }

  // Every value counts, kept or dropped.
  bool conta() {
    if (++valores_ <= json::kValoresMaximos) return true;
    erro_ = "JSON com mais de " + std::to_string(json::kValoresMaximos) + " valores.";
    return false;
  }

  bool abre(njson&& vazio) {
    if (!conta()) return false;
    // Dropped containers deepen the count as well, so the nesting limit holds inside them too.
    if (++profundidade_ > json::kProfundidadeMaxima) {
      erro_ = "JSON com mais de " + std::to_string(json::kProfundidadeMaxima) +
              " níveis de aninhamento.";
      return false;
    }
    // The flag of a repeated name turns into a depth count here: everything up to the matching
    // close is skipped, however many containers it opens.
    if (descarte_ > 0 || descartaProximo_) {
      descartaProximo_ = false;
      ++descarte_;
      return true;
    }
    njson* slot = lugar();
    *slot = std::move(vazio);
    pilha_.push_back(Nivel{slot, nullptr});
    return true;
  }

  // The parser reports a close for each container it opened, which keeps both counters in step
  // with abre.
  bool fecha() {
    --profundidade_;
    // A dropped container was not pushed in abre, so popping here would remove the level of the
    // kept container around it.
    if (descarte_ > 0) {
      --descarte_;
      return true;
    }
    pilha_.pop_back();
    return true;
  }

  njson& raiz_;
  // The kept containers still open, innermost last; empty before the root container opens and
  // after it closes.
  std::vector<Nivel> pilha_;
  // Where the value of the last accepted name goes; lugar uses it when the innermost container is
  // an object.
  njson* membro_ = nullptr;
  int profundidade_ = 0;
  std::int64_t valores_ = 0;
  int descarte_ = 0;  // open containers inside a dropped member
  bool descartaProximo_ = false;
  std::string erro_;
};

}  // namespace

// ---------------------------------------------------------------- Tqon_JSON_Par

Tqon_JSON_Par::Tqon_JSON_Par(const std::string& pstrNome, const std::string& pvalue)
    : FValue_str(pvalue), FstrNome(pstrNome), FTipo(tdssJStr) {}
// Without this overload a string literal would choose the bool constructor, since pointer to bool
// is a built-in conversion and std::string is not. A null pointer counts as empty text.
Tqon_JSON_Par::Tqon_JSON_Par(const std::string& pstrNome, const char* pvalue)
    : FValue_str(pvalue ? pvalue : ""), FstrNome(pstrNome), FTipo(tdssJStr) {}
Tqon_JSON_Par::Tqon_JSON_Par(const std::string& pstrNome, bool pvalue)
    : FstrNome(pstrNome), FValue_Bol(pvalue), FTipo(tdssJBoolean) {}
Tqon_JSON_Par::Tqon_JSON_Par(const std::string& pstrNome, std::int32_t pvalue)
    : FstrNome(pstrNome), FValue_Int(pvalue), FTipo(tdssJNumberInt) {}
Tqon_JSON_Par::Tqon_JSON_Par(const std::string& pstrNome, std::int64_t pvalue)
    : FstrNome(pstrNome), FValue_Int64(pvalue), FTipo(tdssJNumberInt64) {}
Tqon_JSON_Par::Tqon_JSON_Par(const std::string& pstrNome, double pvalue)
    : FstrNome(pstrNome), FValue_Dbl(pvalue), FTipo(tdssJNumberDbl) {}
// A kind that isQon_JSON_Double refuses falls back to a plain number. For the other kinds the text
// is formatted here once, and json::objAddPar writes that text rather than the number.
Tqon_JSON_Par::Tqon_JSON_Par(const std::string& pstrNome, double pvalue, Tqon_JSON ptipo)
    : FstrNome(pstrNome),
      FValue_Dbl(pvalue),
      FTipo(isQon_JSON_Double(ptipo) ? ptipo : tdssJNumberDbl) {
  if (FTipo != tdssJNumberDbl) FValue_str = formatDateTime(pvalue, FTipo);
}
Tqon_JSON_Par Tqon_JSON_Par::createNull(const std::string& pstrNome) {
  Tqon_JSON_Par p;
  p.FstrNome = pstrNome;
  p.FTipo = tdssJNull;
  return p;
}

// The whole part of pdt is the day and the fraction the time of day. For -1.25 the day is -1 and
// the time 06:00:00, not 18:00:00 of day -2. NaN and infinities are treated as 0.
std::string formatDateTime(TDateTime pdt, Tqon_JSON ptipo) {
  if (!std::isfinite(pdt)) pdt = 0;
  double whole = std::floor(pdt);
  // Negative values count the time of day away from the day, as the date-time type does.
  double frac = std::fabs(pdt - (pdt < 0 ? std::ceil(pdt) : whole));
  if (pdt < 0) whole = std::ceil(pdt);
  // Rounded to milliseconds before the seconds are cut off: 5 / 86400 may be stored slightly too
  // small, and cutting directly could then show 4 seconds instead of 5.
  long long ms = std::llround(frac * 86400000.0);
  // Rounding can reach a full day, as with a fraction of 0.999999999; holding it at the last
  // millisecond gives 23:59:59 instead of 24:00:00.
  if (ms >= 86400000) ms = 86399999;
  long long secs = ms / 1000;
  std::int64_t y;
  unsigned m, d;
  civil::dataDoDia(static_cast<std::int64_t>(whole), y, m, d);
  char date[32], time[16];
  std::snprintf(date, sizeof date, "%02u/%02u/%04lld", d, m, static_cast<long long>(y));
  std::snprintf(time, sizeof time, "%02lld:%02lld:%02lld", secs / 3600, (secs / 60) % 60,
                secs % 60);
  switch (ptipo) {
    case tdssJDate:
      return date;
    case tdssJTime:
      return time;
    default:
      return std::string(date) + " " + time;
  }
}

// Tries a date alone, a time alone, then a date, a space and a time. "12:00" gives 0.5, and a date
// followed by "06:00" gives its day number plus 0.25. pdt keeps its value when nothing matches.
bool parseDateTime(const std::string& pstr, TDateTime& pdt) {
  std::string t = text::trim(pstr, text::kControlsAndSpace);
  double days = 0, frac = 0;
  if (parseDate(t, days)) {
    pdt = days;
    return true;
  }
  if (parseTime(t, frac)) {
    pdt = frac;
    return true;
  }
  size_t sp = t.find(' ');
  // The split is at the first space, and the rest is trimmed, so several spaces between date and
  // time are accepted.
  if (sp != std::string::npos && parseDate(t.substr(0, sp), days) &&
      parseTime(text::trim(t.substr(sp + 1), text::kControlsAndSpace), frac)) {
    pdt = days + frac;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- json

std::string json::toStr(const TJSONValue& pjson, const std::string& pstrName,
                        const std::string& pdefault, bool pbolQuote) {
  // A member that exists with the value null gives the text "null"; pdefault is used only when the
  // member is absent. Quoting applies to the default as well.
  const njson* v = pair(pjson, pstrName);
  std::string r = v ? valueText(*v) : pdefault;
  return pbolQuote ? quotedStr(r) : r;
}

std::int32_t json::toInt(const TJSONValue& pjson, const std::string& pstrName,
                         std::int32_t pdefault) {
  const njson* v = pair(pjson, pstrName);
  std::int64_t r;
  // r is set only once valueToInt64 succeeds, so the range tests must stay after it. 3000000000
  // gives pdefault here, while toInt64 returns it.
  if (!v || !valueToInt64(*v, r) || r < INT32_MIN || r > INT32_MAX) return pdefault;
  return static_cast<std::int32_t>(r);
}

std::int64_t json::toInt64(const TJSONValue& pjson, const std::string& pstrName,
                           std::int64_t pdefault) {
  const njson* v = pair(pjson, pstrName);
  std::int64_t r;
  if (!v || !valueToInt64(*v, r)) return pdefault;
  return r;
}

double json::toDbl(const TJSONValue& pjson, const std::string& pstrName, double pdefault) {
  const njson* v = pair(pjson, pstrName);
  double r;
  if (!v || !valueToDouble(*v, r)) return pdefault;
  return r;
}

bool json::toBol(const TJSONValue& pjson, const std::string& pstrName, bool pdefault) {
  const njson* v = pair(pjson, pstrName);
  bool r;
  if (!v || !valueToBool(*v, r)) return pdefault;
  return r;
}

bool json::toSucesso(const TJSONValue& pjson) { return toBol(pjson, "sucesso", false); }

// A member whose value is null does exist.
bool json::exists(const TJSONValue& pjson, const std::string& pstrName) {
  return pair(pjson, pstrName) != nullptr;
}

// Returns a pointer into pjson, not a copy: it is valid as long as pjson lives and the member
// stays in place.
const TJSONValue* json::toObj(const TJSONValue& pjson, const std::string& pstrName) {
  const njson* v = pair(pjson, pstrName);
  return v && v->is_object() ? v : nullptr;
}

TJSONValue* json::toObj(TJSONValue& pjson, const std::string& pstrName) {
  njson* v = pair(pjson, pstrName);
  return v && v->is_object() ? v : nullptr;
}

std::optional<TJSONValue> json::toAry(const TJSONValue& pjson, const std::string& pstrName) {
  const njson* v = pair(pjson, pstrName);
  if (!v) return std::nullopt;
  if (v->is_array()) return *v;
  // A single value passes as a list of one: 5 gives [5] and null gives [null]. An object is not
  // wrapped and gives nullopt.
  if (v->is_primitive()) return njson::array({*v});
  return std::nullopt;
}

const TJSONValue* json::toAryObj(const TJSONValue& pjson, int pintPos) {
  // Positions count from zero. The sign is tested before the cast to size_t, which would turn a
  // negative position into a huge one.
  if (!pjson.is_array() || pintPos < 0 || static_cast<size_t>(pintPos) >= pjson.size())
    return nullptr;
  const njson& e = pjson[static_cast<size_t>(pintPos)];
  return e.is_object() ? &e : nullptr;
}

std::string json::toAryStr(const TJSONValue& pjson, int pintPos, const std::string& pdefault,
                           bool pbolQuote) {
  std::string r = pdefault;
  if (pjson.is_array() && pintPos >= 0 && static_cast<size_t>(pintPos) < pjson.size())
    r = valueText(pjson[static_cast<size_t>(pintPos)]);
  return pbolQuote ? quotedStr(r) : r;
}

// Replaces the value of an existing member, whatever its kind was, and reports false instead of
// adding a missing one. The other set functions follow the same rule; objAddPar is the way to add.
bool json::setBol(TJSONValue& pjson, const std::string& pstrName, bool pvalue) {
  njson* v = pair(pjson, pstrName);
  if (!v) return false;
  *v = pvalue;
  return true;
}

bool json::setStr(TJSONValue& pjson, const std::string& pstrName, const std::string& pvalue) {
  njson* v = pair(pjson, pstrName);
  if (!v) return false;
  *v = pvalue;
  return true;
}

bool json::setInt(TJSONValue& pjson, const std::string& pstrName, std::int32_t pvalue) {
  njson* v = pair(pjson, pstrName);
  if (!v) return false;
  *v = pvalue;
  return true;
}

bool json::setInt64(TJSONValue& pjson, const std::string& pstrName, std::int64_t pvalue) {
  njson* v = pair(pjson, pstrName);
  if (!v) return false;
  *v = pvalue;
  return true;
}

void json::objAddPar(TJSONValue& pjson, const std::string& pstrName, TJSONValue pjv) {
  // A null value is turned into an object on the first add, so callers may start from an empty
  // TJSONValue. Any other kind that is not an object is left unchanged.
  if (pjson.is_null()) pjson = njson::object();
  if (!pjson.is_object()) return;
  // emplace keeps a member that already exists: adding "a" = 2 to {"a":1} leaves 1. The name is
  // trimmed here but not in the getters, so " a " must be looked up as "a".
  pjson.emplace(text::trim(pstrName, text::kControlsAndSpace), std::move(pjv));
}

void json::objAddPar(TJSONValue& pjson, const TaryQon_JSON_Par& pary, bool) {
  for (const auto& p : pary) {
    switch (p.FTipo) {
      // Date and time kinds carry their formatted text in FValue_str, so they are written as
      // strings.
      case tdssJStr:
      case tdssJDate:
      case tdssJTime:
      case tdssJDateTime:
        objAddPar(pjson, p.FstrNome, p.FValue_str);
        break;
      case tdssJBoolean:
        objAddPar(pjson, p.FstrNome, p.FValue_Bol);
        break;
      case tdssJNumberInt:
        objAddPar(pjson, p.FstrNome, p.FValue_Int);
        break;
      case tdssJNumberInt64:
        objAddPar(pjson, p.FstrNome, p.FValue_Int64);
        break;
      case tdssJNumberDbl:
        objAddPar(pjson, p.FstrNome, p.FValue_Dbl);
        break;
      case tdssJNull:
        objAddPar(pjson, p.FstrNome, nullptr);
        break;
      default:  // object, array and value kinds carry no value here
        break;
    }
  }
}

TJSONValue json::objCreatePar(const TaryQon_JSON_Par& pary, bool pbolDestroyComponentes) {
  // Starting from an object rather than null makes an empty list give {}, since the loop in
  // objAddPar would not run to create one.
  njson o = njson::object();
  objAddPar(o, pary, pbolDestroyComponentes);
  return o;
}

void json::aryAddObjPar(TJSONValue& pjson, const TaryQon_JSON_Par& pary,
                        bool pbolDestroyComponentes) {
  if (pjson.is_null()) pjson = njson::array();
  if (!pjson.is_array()) return;
  pjson.push_back(objCreatePar(pary, pbolDestroyComponentes));
}

TJSONValue json::objSucesso(bool pbolSucesso, const std::string& pstrErro,
                            const std::string& pstrMsg) {
  njson o = njson::object();
  o["sucesso"] = pbolSucesso;
  // An error text passed along with success is left out, so "erro" appears only in a failed reply.
  if (!pbolSucesso && !pstrErro.empty()) o["erro"] = pstrErro;
  if (!pstrMsg.empty()) o["msg"] = pstrMsg;
  return o;
}

Tqon_JSON_Par json::parSucesso(bool pbolSucesso) { return Tqon_JSON_Par("sucesso", pbolSucesso); }

std::string json::preparaStr(const std::string& pstr) {
  // A text that already holds an escaped slash or backslash is taken as escaped and returned as it
  // is; doubling would change its content.
  if (pstr.find("\\/") != std::string::npos || pstr.find("\\\\") != std::string::npos) return pstr;
  std::string r;
  r.reserve(pstr.size() + 8);
  for (char c : pstr) {
    r += c;
    if (c == '\\') r += '\\';
  }
  return r;
}

// The value is built in a local and moved out only on success, so after a failure pjv still holds
// what it had. pstrErro may be null; otherwise it gets the message, or is cleared on success.
bool json::parse(const std::string& pstr, TJSONValue& pjv, std::string* pstrErro) {
  njson v;
  Construtor c(v);
  bool ok = false;
  std::string erro;
  try {
    // The last two arguments demand that nothing follows the value and that comments count as
    // errors.
    ok = njson::sax_parse(pstr, &c, njson::input_format_t::json, true, false);
    erro = c.erro();
  } catch (const std::exception& e) {  // allocation failures
    erro = std::string("JSON inválido: ") + e.what();
  }
  if (!ok) {
    if (pstrErro) *pstrErro = erro.empty() ? "JSON inválido." : erro;
    return false;
  }
  pjv = std::move(v);
  if (pstrErro) pstrErro->clear();
  return true;
}

// Failure shows only as a discarded value, so the caller has to test is_discarded() before using
// the result.
TJSONValue json::parseOuDescarte(const std::string& pstr) {
  njson v;
  if (!parse(pstr, v)) return njson(njson::value_t::discarded);
  return v;
}

std::optional<TJSONValue> json::strToJson(const std::string& pstr, Tqon_JSON pJsonReturn,
                                          bool pbolPreparaStr) {
  // An unsupported kind gives nullopt without parsing, whereas broken text or the wrong root kind
  // throws. Callers of strToJson must handle both.
  if (pJsonReturn != tdssJObj && pJsonReturn != tdssJAry && pJsonReturn != tdssJValue)
    return std::nullopt;
  njson v;
  std::string erro;
  if (!parse(pbolPreparaStr ? preparaStr(pstr) : pstr, v, &erro)) throw std::runtime_error(erro);
  if (pJsonReturn == tdssJObj && !v.is_object())
    throw std::runtime_error("O JSON não é um objeto.");
  if (pJsonReturn == tdssJAry && !v.is_array()) throw std::runtime_error("O JSON não é uma lista.");
  return v;
}

// The text is first parsed as it stands, so valid escapes keep their meaning. A value such as
// "C:\dir" fails there, because \d is no JSON escape, and the second attempt reads it as
// "C:\\dir".
std::optional<TJSONValue> json::tryStrToJson(const std::string& pstr, Tqon_JSON pJsonReturn) {
  try {
    auto v = strToJson(pstr, pJsonReturn, false);
    if (v) return v;
  } catch (...) {
  }
  try {
    return strToJson(pstr, pJsonReturn, true);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<TJSONValue> json::tryStrToJsonObj(const std::string& pstr) {
  // Asks for any kind and tests for an object afterwards: asking for tdssJObj would make strToJson
  // throw on valid text of another kind and have it parsed a second time.
  auto v = tryStrToJson(pstr, tdssJValue);
  if (v && v->is_object()) return v;
  return std::nullopt;
}

bool json::tryStrToJsonObj(const std::string& pstr, TJSONValue& pja) {
  auto v = tryStrToJsonObj(pstr);
  if (!v) return false;
  pja = std::move(*v);
  return true;
}

bool json::tryStrToJsonAry(const std::string& pstr, TJSONValue& pja) {
  auto v = tryStrToJson(pstr, tdssJValue);
  if (!v || !v->is_array()) return false;
  pja = std::move(*v);
  return true;
}

std::string json::toString(const TJSONValue& pjson) { return dumpCompact(pjson); }

std::string json::dumpCompact(const TJSONValue& pjson) {
  try {
    // With the replace handler, invalid UTF-8 comes out as U+FFFD instead of throwing. An indent
    // of -1 keeps the text on one line.
    return pjson.dump(-1, ' ', false, njson::error_handler_t::replace);
  } catch (...) {
    return dumpAscii(pjson);
  }
}

std::string json::dumpAscii(const TJSONValue& pjson) {
  std::string out;
  try {
    asciiValue(out, pjson);
  } catch (...) {
    // Whatever was written before the exception is dropped, as half a document would not parse.
    return "null";
  }
  return out;
}

bool json::remove(TJSONValue& pjson, const std::string& pstrName) {
  if (!pjson.is_object()) return false;
  return pjson.erase(pstrName) > 0;
}

bool json::tryRemove(TJSONValue& pjson, const std::string& pstrName) {
  try {
    return remove(pjson, pstrName);
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------- error <-> JSON

TJSONValue erroToJson(const TqClassError& perro) {
  // jsonToErro reads these same names, so a rename here has to be made there too.
  njson o = njson::object();
  o["sucesso"] = false;
  o["msg"] = perro.getMsg();
  o["msg_tecnica"] = perro.getMsgTecnica();
  o["msg_erro"] = perro.getErro();
  o["operacao"] = perro.getOperacao();
  o["id"] = perro.getIdErro();
  o["id_tipo"] = perro.getTipoErro();
  o["tipo"] = perro.getTipo();
  return o;
}

// Sets every field, so a member missing from pjson overwrites the old content with the getter's
// default instead of leaving part of an earlier error behind.
void jsonToErro(TqClassError& perro, const TJSONValue& pjson) {
  perro.setMsg(json::toStr(pjson, "msg"));
  perro.setMsgTecnica(json::toStr(pjson, "msg_tecnica"));
  perro.setErro(json::toStr(pjson, "msg_erro"));
  perro.setOperacao(json::toStr(pjson, "operacao"));
  perro.setIdErro(json::toInt(pjson, "id", 0),
                  static_cast<std::int16_t>(json::toInt(pjson, "id_tipo", 0)));
  perro.setTipo(static_cast<std::int16_t>(json::toInt(pjson, "tipo", 0)));
}

TJSONValue createErroJson(const std::string& pstrErro, const std::string& pstrMsgtecnica,
                          const std::string& pstrMsg, std::int16_t pTipoIdErro, std::int32_t pintId,
                          const std::string& pstrOperacao) {
  TqClassError e(nullptr);
  // The order differs from this function's own parameters: pstrOperacao comes before pintId, and
  // the id before its type. The four texts share one type, so the compiler would not notice a
  // swap.
  e.setErroCompleto(pstrErro, pstrMsgtecnica, pstrMsg, pstrOperacao, pintId, pTipoIdErro,
                    TqClassError::kTipoErroPadrao);
  return erroToJson(e);
}

// ---------------------------------------------------------------- TqlJSONObj

TqlJSONObj::TqlJSONObj(const TqOwner* pOwner) : FErro(this), Fowner(pOwner) {}

// Delegating first means that FErro and Fowner are set up before assign uses them.
TqlJSONObj::TqlJSONObj(const TqOwner* pOwner, const TJSONValue& pjson, bool pbolProcessar)
    : TqlJSONObj(pOwner) {
  assign(pjson, pbolProcessar);
}

TqlJSONObj::TqlJSONObj(const TqOwner* pOwner, const std::string& pstrJSON, bool pbolProcessar)
    : TqlJSONObj(pOwner) {
  // The result is dropped: text that is not a JSON object leaves an empty wrapper. tryCreate is
  // the way to learn of the failure.
  assign(pstrJSON, pbolProcessar);
}

bool TqlJSONObj::assign(const TJSONValue& pjson, bool pbolProcessar) {
  njson v = pjson;  // pjson may live inside this wrapper
  // At most one of FJsonObj and FJsonAry is set afterwards, and FJsonValue is used only when
  // neither is. getJsonValue and the getters rely on this.
  FJsonObj.reset();
  FJsonAry.reset();
  FJsonValue = nullptr;
  if (v.is_object()) {
    FJsonObj = std::move(v);
  } else if (v.is_array()) {
    FJsonAry = std::move(v);
  } else {
    FJsonValue = std::move(v);
  }
  if (pbolProcessar && FJsonObj) {
    // A reply without "sucesso" counts as failed, as does one whose value cannot be read as a
    // boolean.
    FbolSucesso = json::toBol(*FJsonObj, "sucesso", false);
    if (!FbolSucesso) {
      const njson* erro = json::toObj(*FJsonObj, "erro");
      if (erro) {
        jsonToErro(FErro, *erro);
      } else {
        // Error pairs at the top level; an "erro" text (as json::objSucesso writes it)
        // is the error text when the reply has no "msg_erro".
        jsonToErro(FErro, *FJsonObj);
        // The exists test has to come first: operator[] on a non-const object would add a null
        // "erro" to the stored reply.
        const njson* texto = json::exists(*FJsonObj, "erro") ? &(*FJsonObj)["erro"] : nullptr;
        if (texto && texto->is_string() && FErro.getErro().empty())
          FErro.setErro(texto->get<std::string>());
      }
      return true;
    }
  }
  if (!pbolProcessar || !FJsonObj) FbolSucesso = false;
  // Reached after a successful reply, or when nothing was processed, so the error of an earlier
  // assign does not linger.
  FErro.limpa();
  return true;
}

bool TqlJSONObj::assign(const std::string& pstrJSON, bool pbolProcessar) {
  // Only objects are accepted from text, while the overload that takes a value also stores arrays
  // and plain values. When this returns false, the wrapper keeps its previous content.
  auto v = json::tryStrToJsonObj(pstrJSON);
  if (!v) return false;
  return assign(*v, pbolProcessar);
}

bool TqlJSONObj::assign(const TqlJSONObj& pqlJSONObj, bool pbolProcessar) {
  // Takes over only the JSON value. The success flag and error are worked out again from it, or
  // reset when pbolProcessar is false.
  return assign(pqlJSONObj.getJsonValue(), pbolProcessar);
}

void TqlJSONObj::setSucesso(bool pbol) {
  FbolSucesso = pbol;
  // Keeps the stored object in step with the flag, but adds no "sucesso" to an object that lacks
  // it.
  if (FJsonObj) json::setBol(*FJsonObj, "sucesso", pbol);
}

namespace {
// A shared null value for wrappers that hold no object or array: the lookup finds nothing in it
// and the default comes back. Returning a reference lets the conditional expressions below avoid
// copying the stored JSON.
const njson& emptyValue() {
  static const njson v;
  return v;
}
}  // namespace

const TJSONValue& TqlJSONObj::getJsonValue() const {
  if (FJsonObj) return *FJsonObj;
  if (FJsonAry) return *FJsonAry;
  return FJsonValue;
}

std::string TqlJSONObj::getStr(const std::string& pstrName, const std::string& pdefault,
                               bool pbolQuote) const {
  return json::toStr(FJsonObj ? *FJsonObj : emptyValue(), pstrName, pdefault, pbolQuote);
}
std::int32_t TqlJSONObj::getInt(const std::string& pstrName, std::int32_t pdefault) const {
  return json::toInt(FJsonObj ? *FJsonObj : emptyValue(), pstrName, pdefault);
}
std::int64_t TqlJSONObj::getInt64(const std::string& pstrName, std::int64_t pdefault) const {
  return json::toInt64(FJsonObj ? *FJsonObj : emptyValue(), pstrName, pdefault);
}
double TqlJSONObj::getDbl(const std::string& pstrName, double pdefault) const {
  return json::toDbl(FJsonObj ? *FJsonObj : emptyValue(), pstrName, pdefault);
}
bool TqlJSONObj::getBol(const std::string& pstrName, bool pdefault) const {
  return json::toBol(FJsonObj ? *FJsonObj : emptyValue(), pstrName, pdefault);
}

TDateTime TqlJSONObj::getDateTime(const std::string& pstrName, TDateTime pdefault) const {
  const njson* v = FJsonObj ? pair(*FJsonObj, pstrName) : nullptr;
  if (!v) return pdefault;
  // A number is taken directly as a day count; a string has to match one of the parseDateTime
  // forms.
  if (v->is_number()) return v->get<double>();
  TDateTime r;
  if (v->is_string() && parseDateTime(v->get<std::string>(), r)) return r;
  return pdefault;
}

// Returns the first whole UTF-8 character, which may be several bytes: "é" gives two. An empty
// text gives pdefault, just like a missing member.
std::string TqlJSONObj::getChar(const std::string& pstrName, const std::string& pdefault) const {
  std::string s = getStr(pstrName, "");
  if (s.empty()) return pdefault;
  size_t i = 0;
  decodeUtf8(s, i);
  return s.substr(0, i);
}

std::string TqlJSONObj::getCharQuoted(const std::string& pstrName,
                                      const std::string& pdefault) const {
  return quotedStr(getChar(pstrName, pdefault));
}

std::optional<TJSONValue> TqlJSONObj::getAry(const std::string& pstrName) const {
  if (!FJsonObj) return std::nullopt;
  return json::toAry(*FJsonObj, pstrName);
}

const TJSONValue* TqlJSONObj::getObj(const std::string& pstrName) const {
  return FJsonObj ? json::toObj(*FJsonObj, pstrName) : nullptr;
}

bool TqlJSONObj::getStream(const std::string& pstrName, std::string& pbytes) const {
  const njson* v = FJsonObj ? pair(*FJsonObj, pstrName) : nullptr;
  if (!v) return false;
  std::string out;
  if (v->is_array()) {
    for (const auto& e : *v) {
      // pbytes is assigned only after the whole list has passed, so a refused element leaves it
      // unchanged.
      if (!e.is_number_integer() && !e.is_number_unsigned()) return false;
      std::int64_t b = e.get<std::int64_t>();
      if (b < -128 || b > 255) return false;
      // Bytes may be listed as signed or unsigned: -1 and 255 both give 0xFF.
      out += static_cast<char>(static_cast<unsigned char>(b & 0xFF));
    }
    pbytes = std::move(out);
    return true;
  }
  if (!v->is_string()) return false;
  return base64::decode(v->get_ref<const std::string&>(), pbytes, base64::Alphabet::Standard,
                        base64::Decoding::Lenient);
}

bool TqlJSONObj::existsJSON(const std::string& pstrName) const {
  return FJsonObj && json::exists(*FJsonObj, pstrName);
}

const TJSONValue* TqlJSONObj::getAryObj(int pintPos) const {
  return FJsonAry ? json::toAryObj(*FJsonAry, pintPos) : nullptr;
}

std::string TqlJSONObj::getAryStr(int pintPos, const std::string& pdefault, bool pbolQuote) const {
  return json::toAryStr(FJsonAry ? *FJsonAry : emptyValue(), pintPos, pdefault, pbolQuote);
}

namespace {
// The returned pointer leads into ary and lasts until the array is changed or replaced.
const njson* element(const std::optional<njson>& ary, int pos) {
  if (!ary || !ary->is_array() || pos < 0 || static_cast<size_t>(pos) >= ary->size())
    return nullptr;
  return &(*ary)[static_cast<size_t>(pos)];
}
}  // namespace

std::int32_t TqlJSONObj::getAryInt(int pintPos, std::int32_t pdefault) const {
  const njson* e = element(FJsonAry, pintPos);
  std::int64_t r;
  if (!e || !valueToInt64(*e, r)) return pdefault;
  if (!e->is_number() && (r < INT32_MIN || r > INT32_MAX)) return pdefault;
  return static_cast<std::int32_t>(r);
}

std::int64_t TqlJSONObj::getAryInt64(int pintPos, std::int64_t pdefault) const {
  const njson* e = element(FJsonAry, pintPos);
  std::int64_t r;
  if (!e || !valueToInt64(*e, r)) return pdefault;
  return r;
}

double TqlJSONObj::getAryDbl(int pintPos, double pdefault) const {
  const njson* e = element(FJsonAry, pintPos);
  double r;
  if (!e || !valueToDouble(*e, r)) return pdefault;
  return r;
}

TJSONValue TqlJSONObj::toJson() const { return getJsonValue(); }

void TqlJSONObj::addJsonObject(const TJSONValue& pJson, const std::string& pstrNome) {
  // pstrNome matters only for an object, where an existing member of that name is kept. In an
  // array pJson becomes the last element, and a wrapper holding neither stays unchanged.
  if (FJsonObj) {
    json::objAddPar(*FJsonObj, pstrNome, pJson);
  } else if (FJsonAry) {
    FJsonAry->push_back(pJson);
  }
}

void TqlJSONObj::addJsonArray(const TJSONValue& pJson, const std::string& pstrNome) {
  // An array is added as one nested value; its elements are not merged into the stored array.
  addJsonObject(pJson, pstrNome);
}

std::unique_ptr<TqlJSONObj> TqlJSONObj::objSucesso(bool pbolSucesso) {
  return std::make_unique<TqlJSONObj>(nullptr, json::objSucesso(pbolSucesso), true);
}

namespace {
// A new wrapper assigned from a value or a text; nothing on failure or exception.
template <class Fonte>
bool criaAtribuido(const TqOwner* pOwner, const Fonte& pfonte,
                   std::unique_ptr<TqlJSONObj>& pqlJSONObj, bool pbolProcessar) {
  // The old wrapper goes only after the new one is built: pfonte may live inside it.
  try {
    auto w = std::make_unique<TqlJSONObj>(pOwner);
    // From text, anything but a JSON object makes assign return false; from a value, only an
    // exception leads to failure.
    if (w->assign(pfonte, pbolProcessar)) {
      pqlJSONObj = std::move(w);
      return true;
    }
  } catch (...) {
  }
  // On failure the caller's previous wrapper is released too, so a null pointer goes with every
  // false result.
  pqlJSONObj.reset();
  return false;
}
}  // namespace

bool TqlJSONObj::tryCreate(const TqOwner* pOwner, const TJSONValue& pjson,
                           std::unique_ptr<TqlJSONObj>& pqlJSONObj, bool pbolProcessar) {
  return criaAtribuido(pOwner, pjson, pqlJSONObj, pbolProcessar);
}

bool TqlJSONObj::tryCreate(const TqOwner* pOwner, const std::string& pstrJSON,
                           std::unique_ptr<TqlJSONObj>& pqlJSONObj, bool pbolProcessar) {
  return criaAtribuido(pOwner, pstrJSON, pqlJSONObj, pbolProcessar);
}

TJSONValue TqlJSONObj::tryGetJSONobj(std::unique_ptr<TqlJSONObj>& pqlJSONObj,
                                     const std::string& pstrOperacao, const std::string& pstrMsg,
                                     const std::string& pstrMsgTecnica,
                                     const std::string& pstrMsgErro, bool pbolFree) {
  njson r;
  // Only a stored object is returned; a wrapper that holds an array or a plain value is answered
  // with the error reply, like a null pointer.
  if (pqlJSONObj && pqlJSONObj->FJsonObj) {
    r = *pqlJSONObj->FJsonObj;
  } else {
    r = njson::object();
    r["sucesso"] = false;
    // The error goes in as a nested object under "erro", the form that assign looks for first when
    // it processes a failed reply.
    r["erro"] = createErroJson(pstrMsgErro, pstrMsgTecnica, pstrMsg, 0, 0, pstrOperacao);
  }
  // r is a full copy by now, so releasing the wrapper does not affect the result.
  if (pbolFree) pqlJSONObj.reset();
  return r;
}

TJSONValue TqlJSONObj::tryGetJSONobj(std::unique_ptr<TqlJSONObj>& pqlJSONObj,
                                     const std::string& pstrMsg, bool pbolFree) {
  njson r;
  if (pqlJSONObj && pqlJSONObj->FJsonObj) {
    r = *pqlJSONObj->FJsonObj;
  } else {
    r = njson::object();
    r["sucesso"] = false;
    // This variant puts the message at the top level, where assign finds it through its fallback
    // for replies without an "erro" object.
    r["msg"] = pstrMsg;
  }
  if (pbolFree) pqlJSONObj.reset();
  return r;
}
