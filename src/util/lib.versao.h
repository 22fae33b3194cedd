#pragma once
// Version resources (VS_VERSIONINFO): a portable reader for PE images (PE32 and
// PE32+, resource type 16) and for our own ELF executables, which keep the same
// bytes in the section ".tarnis_version"; plus a writer of such bytes for the
// build and for test doubles. Pure code: no file system, no platform layer, so the
// fuzz target and the build's generator compile this file alone.
//
// Every reader here is total: truncated or corrupt input gives "no version"
// (nullopt or 0), never a crash, and reads stay inside the bytes given.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace versioninfo {

inline constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
inline constexpr std::size_t kFixedMinSize = 52;  // VS_FIXEDFILEINFO, 13 DWORDs
inline constexpr const char* kElfSection = ".tarnis_version";
inline constexpr std::uint16_t kResourceTypeVersion = 16;

// VS_FIXEDFILEINFO, as stored (little-endian DWORDs).
struct FixedFileInfo {
  std::uint32_t signature = 0;
  std::uint32_t strucVersion = 0;
  std::uint32_t fileVersionMS = 0;
  std::uint32_t fileVersionLS = 0;
  std::uint32_t productVersionMS = 0;
  std::uint32_t productVersionLS = 0;
  std::uint32_t fileFlagsMask = 0;
  std::uint32_t fileFlags = 0;
  std::uint32_t fileOS = 0;
  std::uint32_t fileType = 0;
  std::uint32_t fileSubtype = 0;
  std::uint32_t fileDateMS = 0;
  std::uint32_t fileDateLS = 0;
};

// One "\StringFileInfo\<key>" table; names and values are UTF-8.
struct StringTable {
  std::string key;  // eight hex digits, language then code page ("040904b0")
  std::vector<std::pair<std::string, std::string>> strings;
};

// A parsed VS_VERSIONINFO.
struct VersionInfo {
  std::string fixedBytes;  // the root block's value, as long as its header says
  // "\VarFileInfo\Translation": (language, code page) pairs in stored order.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;
  std::vector<StringTable> tables;

  // The fixed block is at least 52 bytes and starts with 0xFEEF04BD.
  bool fixedValid() const;
  // Zeroes when !fixedValid().
  FixedFileInfo fixed() const;
  // MS above LS; 0 when the fixed block is not valid.
  std::uint64_t fileVersion() const;
  std::uint64_t productVersion() const;
  // "\StringFileInfo\<tableKey>\<name>", keys compared without case; nullptr when absent.
  const std::string* findString(std::string_view tableKey, std::string_view name) const;
};

// Random-access input. readAt fills exactly n bytes or returns false (past the end,
// or an I/O error); it never reads outside [0, size()).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  virtual bool readAt(std::uint64_t offset, void* buf, std::size_t n) const = 0;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, std::size_t n)
      : data_(static_cast<const unsigned char*>(data)), n_(n) {}
  explicit MemorySource(std::string_view s) : MemorySource(s.data(), s.size()) {}
  std::uint64_t size() const override { return n_; }
  bool readAt(std::uint64_t offset, void* buf, std::size_t n) const override;

 private:
  const unsigned char* data_;
  std::size_t n_;
};

// Where the VS_VERSIONINFO bytes of an image sit.
struct Location {
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
};

// Finds the version resource of a PE image (type 16; name 1 when present, else the
// first name; the first language) or the ".tarnis_version" section of an ELF file.
std::optional<Location> locate(const ByteSource& src);
// Parses VS_VERSIONINFO bytes; nullopt when even the root block is malformed.
std::optional<VersionInfo> parse(std::string_view bytes);
// locate + parse.
std::optional<VersionInfo> read(const ByteSource& src);

// The four 16-bit parts of a 64-bit version (a.b.c.d) and back.
std::array<std::uint16_t, 4> splitVersion(std::uint64_t v);
std::uint64_t joinVersion(const std::array<std::uint16_t, 4>& parts);
// "a.b.c.d" of a 64-bit version.
std::string versionText(std::uint64_t v);
// Parses "a.b.c.d" (one to four parts of 0..65535; missing parts are 0); nullopt otherwise.
std::optional<std::uint64_t> parseVersionText(std::string_view text);

// What build() writes.
struct BuildSpec {
  std::uint64_t fileVersion = 0;
  std::uint64_t productVersion = 0;
  std::uint16_t language = 0x0409;
  std::uint16_t codePage = 0x04b0;
  std::vector<std::pair<std::string, std::string>> strings;  // UTF-8 name, value
};
// A complete VS_VERSIONINFO: the fixed block, one string table and the translation.
std::string build(const BuildSpec& spec);

// Offset of the fixed block inside VS_VERSIONINFO bytes, when it is valid.
std::optional<std::size_t> fixedOffset(std::string_view bytes);
// Rewrites, in an image held in memory (PE or ELF), the file and product versions of
// the fixed block. false when the image has no valid fixed block; the image is then
// unchanged.
bool stampImage(std::string& image, std::uint64_t fileVersion, std::uint64_t productVersion);

}  // namespace versioninfo
