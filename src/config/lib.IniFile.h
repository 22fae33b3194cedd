#pragma once
// An INI file held in memory as a whole, written back as a whole.
//
// Section and key names are compared without regard to ASCII case. The order of
// sections and lines is kept as read; a key written for the first time goes to the
// end of its section, a new section to the end of the file. Lines that are not
// "key=value" (comments, text without "=", a "[" header without "]") stay where they
// were, byte for byte, and so does every entry that was never written. Blank lines
// are not kept: each section is written as its header, its lines and one empty line.
//
// Texts are UTF-8 in memory. The file's encoding comes from its byte-order mark
// (UTF-8, UTF-16 LE, UTF-16 BE); without one the file is in the ANSI code page
// (Windows-1252). Saving uses the encoding the file was read with, mark included.
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace ini {

enum class Encoding { Ansi, Utf8, Utf16LE, Utf16BE };

// ASCII case-insensitive equality, as section and key names compare.
bool sameName(const std::string& a, const std::string& b);

class IniFile {
 public:
  IniFile() = default;

  // Replaces the content with the parsed bytes (encoding from the byte-order mark).
  void parse(const std::string& bytes);
  // Reads the file. A file that is missing or cannot be read leaves an empty content
  // in the ANSI encoding and returns false (with the reason in err); never throws.
  bool load(const std::string& path, platform::Error* err = nullptr);
  // The whole content in the file's encoding, with its byte-order mark, CR LF lines.
  std::string serialize() const;
  // Writes serialize() to path through a temporary file beside it that is then moved
  // over the target, so a failed write never leaves a truncated file. A target that
  // already holds exactly these bytes is left alone. Blocks on I/O.
  bool saveTo(const std::string& path, platform::Error* err = nullptr) const;

  const std::string& fileName() const { return fileName_; }
  void setFileName(const std::string& path) { fileName_ = path; }
  Encoding encoding() const { return encoding_; }
  void setEncoding(Encoding e) { encoding_ = e; }

  void clear();
  bool sectionExists(const std::string& section) const;
  bool valueExists(const std::string& section, const std::string& key) const;
  // The value of the first entry of that name in the first section of that name.
  std::optional<std::string> value(const std::string& section, const std::string& key) const;
  std::string readString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // Sets the entry (the line becomes key=value in the spelling given); CR and LF in
  // the key or value become blanks so that a value can never add lines to the file.
  void writeString(const std::string& section, const std::string& key, const std::string& value);
  bool deleteKey(const std::string& section, const std::string& key);
  // Removes every section of that name with all its lines.
  void eraseSection(const std::string& section);
  // Number of entries and of other lines in the first section of that name (0 when absent).
  std::size_t keyCount(const std::string& section) const;
  std::size_t lineCount(const std::string& section) const;
  std::vector<std::string> sectionNames() const;
  std::vector<std::string> keyNames(const std::string& section) const;

 private:
  struct Line {
    std::string raw;  // the line as read (or as last written)
    std::string key;  // empty for a line that is not an entry
    std::string value;
    bool entry = false;
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
  };
  Section* find(const std::string& section);
  const Section* find(const std::string& section) const;

  std::string fileName_;
  Encoding encoding_ = Encoding::Ansi;
  std::vector<std::string> preamble_;  // lines before the first section
  std::vector<Section> sections_;
};

// Text codecs used by the file (exposed for tests). Lone UTF-16 surrogates are kept
// as three-byte sequences so that any UTF-16 text survives a round trip.
std::string utf16ToUtf8(const std::string& bytes, bool bigEndian);
std::string utf8ToUtf16(const std::string& text, bool bigEndian);

}  // namespace ini
