#include "config/lib.IniFile.h"

#include "platform/platform.h"
#include "util/qon.lib.Arquivo.h"
#include "util/temp.file.h"
#include "util/text.h"

namespace ini {
namespace {

// Each CR or LF becomes one blank, so the length stays the same: "a\r\nb" gives "a", two blanks,
// "b".
std::string noLineBreaks(std::string s) {
  for (auto& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// Writes the low 16 bits only; a code point above 0xFFFF must be split into surrogates by the
// caller first.
void appendUnit(std::string& out, std::uint32_t u, bool bigEndian) {
  char hi = static_cast<char>((u >> 8) & 0xFF), lo = static_cast<char>(u & 0xFF);
  if (bigEndian) {
    out += hi;
    out += lo;
  } else {
    out += lo;
    out += hi;
  }
}

}  // namespace

bool sameName(const std::string& a, const std::string& b) { return text::iequals(a, b); }

std::string utf16ToUtf8(const std::string& bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  // An odd last byte is half a unit and is dropped.
  size_t n = bytes.size() / 2;
  auto unit = [&](size_t i) -> std::uint32_t {
    auto b0 = static_cast<unsigned char>(bytes[2 * i]),
         b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
    return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
  };
  for (size_t i = 0; i < n; ++i) {
    std::uint32_t u = unit(i);
    // The test of i + 1 keeps a high surrogate at the very end from reading past the text.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      std::uint32_t v = unit(i + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // For the units D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        platform::appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    platform::appendUtf8(out, u);  // lone surrogates too, as three bytes
  }
  return out;
}

std::string utf8ToUtf16(const std::string& text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() * 2);
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    // These defaults handle a malformed byte: it becomes U+FFFD and only that byte is skipped, so
    // decoding picks up again at the next one.
    std::uint32_t cp = 0xFFFD;
    size_t len = 1;
    auto cont = [&](size_t k) {
      return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    };
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && cont(1)) {
      cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F);
      len = 2;
      // An overlong form is consumed whole and gives a single U+FFFD. The same holds for the
      // longer forms below.
      if (cp < 0x80) cp = 0xFFFD;
    } else if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
      // Values from D800 to DFFF are let through here, which is what brings lone surrogates from
      // utf16ToUtf8 back as the same unit.
      cp = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
      len = 3;
      if (cp < 0x800) cp = 0xFFFD;
    } else if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
      cp = ((c & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) |
           (text[i + 3] & 0x3F);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    i += len;
    if (cp >= 0x10000) {
      // 0x1F600 leaves 0xF600: the upper ten bits 0x3D give D83D, the lower ten 0x200 give DE00.
      cp -= 0x10000;
      appendUnit(out, 0xD800 + (cp >> 10), bigEndian);
      appendUnit(out, 0xDC00 + (cp & 0x3FF), bigEndian);
    } else {
      appendUnit(out, cp, bigEndian);
    }
  }
  return out;
}

// The encoding and the file name stay; load and parse set the encoding themselves.
void IniFile::clear() {
  preamble_.clear();
  sections_.clear();
}

void IniFile::parse(const std::string& bytes) {
  clear();
  std::string text;
  auto starts = [&](const char* bom, size_t n) {
    return bytes.size() >= n && bytes.compare(0, n, bom, n) == 0;
  };
  if (starts("\xEF\xBB\xBF", 3)) {
    encoding_ = Encoding::Utf8;
    text = bytes.substr(3);
  } else if (starts("\xFF\xFE", 2)) {
    encoding_ = Encoding::Utf16LE;
    text = utf16ToUtf8(bytes.substr(2), false);
  } else if (starts("\xFE\xFF", 2)) {
    encoding_ = Encoding::Utf16BE;
    text = utf16ToUtf8(bytes.substr(2), true);
  } else {
    encoding_ = Encoding::Ansi;
    text = platform::ansiToUtf8(bytes);
  }

  // Points into sections_, which may move its elements when it grows; it is therefore set anew
  // after each push_back.
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    // CR LF, a lone CR and a lone LF each end one line.
    if (pos < text.size() && text[pos] == '\n' && (pos == end || text[pos - 1] == '\r')) ++pos;

    std::string t = text::trim(raw, text::kBlanks);
    if (t.empty()) continue;
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      // "[]" gives a section with an empty name. A repeated name gets a section of its own, and
      // find then returns the earlier one.
      sections_.push_back(Section{text::trim(t.substr(1, t.size() - 2), text::kBlanks), {}});
      current = &sections_.back();
      continue;
    }
    Line line;
    line.raw = raw;
    size_t eq = t.find('=');
    // The first "=" splits the line: "a=b=c" has the key "a" and the value "b=c". A line starting
    // with "=" is kept but is no entry.
    if (t[0] != ';' && t[0] != '#' && eq != std::string::npos && eq > 0) {
      line.key = text::trim(t.substr(0, eq), text::kBlanks);
      line.value = text::trim(t.substr(eq + 1), text::kBlanks);
      line.entry = !line.key.empty();
    }
    // Lines ahead of the first header are stored as plain text, so value never finds a "key=value"
    // among them.
    if (current)
      current->lines.push_back(std::move(line));
    else
      preamble_.push_back(raw);
  }
}

bool IniFile::load(const std::string& path, platform::Error* err) {
  std::string bytes;
  if (!platform::readFile(path, bytes, err)) {
    // Drops what an earlier load left, so old settings cannot pass for those of this file.
    clear();
    encoding_ = Encoding::Ansi;
    return false;
  }
  parse(bytes);
  return true;
}

std::string IniFile::serialize() const {
  std::string text;
  for (const auto& p : preamble_) text += p + "\r\n";
  for (const auto& s : sections_) {
    text += "[" + s.name + "]\r\n";
    for (const auto& l : s.lines) text += l.raw + "\r\n";
    // parse drops blank lines, so this one does not pile up over repeated loading and saving.
    text += "\r\n";
  }
  switch (encoding_) {
    case Encoding::Utf8:
      return "\xEF\xBB\xBF" + text;
    case Encoding::Utf16LE:
      return "\xFF\xFE" + utf8ToUtf16(text, false);
    case Encoding::Utf16BE:
      return "\xFE\xFF" + utf8ToUtf16(text, true);
    case Encoding::Ansi:
      break;
  }
  std::string bytes = platform::utf8ToAnsi(text);
  // A file without a mark whose first bytes read as one ("ï»¿", "ÿþ", "þÿ") would come
  // back in another encoding: a blank first line, dropped on reading, keeps it ANSI.
  for (const char* bom : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"})
    if (bytes.rfind(bom, 0) == 0) return "\r\n" + bytes;
  return bytes;
}

bool IniFile::saveTo(const std::string& path, platform::Error* err) const {
  const std::string bytes = serialize();
  std::string onDisk;
  if (platform::fileExists(path) && platform::readFile(path, onDisk) && onDisk == bytes)
    return true;
  // Marked in use while it exists, so that a run that clears what killed saves left
  // beside the file (qlArq::apagaTemporarios) leaves this one alone.
  util::TempFileInUse tmp(qlArq::nomeTemporario(path), 1, 0);
  return platform::writeFile(tmp.path(), bytes, err) &&
         platform::moveReplaceDurable(tmp.path(), path, err);
}

// The pointer is valid only until sections_ is changed by adding or erasing.
IniFile::Section* IniFile::find(const std::string& section) {
  for (auto& s : sections_)
    if (sameName(s.name, section)) return &s;
  return nullptr;
}

const IniFile::Section* IniFile::find(const std::string& section) const {
  for (const auto& s : sections_)
    if (sameName(s.name, section)) return &s;
  return nullptr;
}

bool IniFile::sectionExists(const std::string& section) const { return find(section) != nullptr; }

bool IniFile::valueExists(const std::string& section, const std::string& key) const {
  return value(section, key).has_value();
}

std::optional<std::string> IniFile::value(const std::string& section,
                                          const std::string& key) const {
  // Later sections of the same name are not searched: with [A] x=1 and [a] y=2, asking for A and y
  // gives nullopt.
  if (const Section* s = find(section))
    for (const auto& l : s->lines)
      if (l.entry && sameName(l.key, key)) return l.value;
  return std::nullopt;
}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  auto v = value(section, key);
  // The default stands in for a missing entry only; "key=" yields an empty string.
  return v ? *v : def;
}

void IniFile::writeString(const std::string& section, const std::string& key,
                          const std::string& value) {
  Section* s = find(section);
  if (!s) {
    sections_.push_back(Section{noLineBreaks(section), {}});
    s = &sections_.back();
  }
  Line line;
  line.key = text::trim(noLineBreaks(key), text::kBlanks);
  line.value = text::trim(noLineBreaks(value), text::kBlanks);
  // The raw text is rebuilt because serialize writes nothing else: "Port = 80" set to 81 is saved
  // as "Port=81".
  line.raw = line.key + "=" + line.value;
  line.entry = true;
  for (auto& l : s->lines)
    if (l.entry && sameName(l.key, key)) {
      // Replacing in place keeps the line's position; a later duplicate of the key stays as it is.
      l = std::move(line);
      return;
    }
  s->lines.push_back(std::move(line));
}

bool IniFile::deleteKey(const std::string& section, const std::string& key) {
  Section* s = find(section);
  if (!s) return false;
  for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
    if (it->entry && sameName(it->key, key)) {
      // Only the first match goes, so a later duplicate becomes the one value returns. The section
      // stays even when it is left empty.
      s->lines.erase(it);
      return true;
    }
  return false;
}

void IniFile::eraseSection(const std::string& section) {
  std::erase_if(sections_, [&](const Section& s) { return sameName(s.name, section); });
}

// Duplicate keys count each time.
std::size_t IniFile::keyCount(const std::string& section) const {
  std::size_t n = 0;
  if (const Section* s = find(section))
    for (const auto& l : s->lines) n += l.entry ? 1 : 0;
  return n;
}

// Entries, comments and other text all count; blank lines were never stored.
std::size_t IniFile::lineCount(const std::string& section) const {
  const Section* s = find(section);
  return s ? s->lines.size() : 0;
}

// In file order, with repeated names listed as often as they occur.
std::vector<std::string> IniFile::sectionNames() const {
  std::vector<std::string> out;
  for (const auto& s : sections_) out.push_back(s.name);
  return out;
}

std::vector<std::string> IniFile::keyNames(const std::string& section) const {
  std::vector<std::string> out;
  if (const Section* s = find(section))
    for (const auto& l : s->lines)
      if (l.entry) out.push_back(l.key);
  return out;
}

}  // namespace ini
