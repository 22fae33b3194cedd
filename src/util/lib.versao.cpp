#include "util/lib.versao.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "platform/text.h"
#include "util/text.h"

namespace versioninfo {
namespace {

// Bounds that keep a hostile file from making us read or loop much: a version
// resource is at most 64 KiB (its lengths are 16-bit), and nothing sensible has
// more sections or deeper blocks than this.
constexpr std::uint32_t kMaxResourceBytes = 0x10000;
// A PE header that announces more sections is read up to this count, whereas locateElf gives up on
// a file above kMaxElfSections.
constexpr std::uint32_t kMaxPeSections = 96;
// The two 16-bit counts of a directory can add up to 131070, so findEntry cuts the sum to this at
// each level.
constexpr std::uint32_t kMaxDirEntries = 4096;
constexpr std::uint32_t kMaxElfSections = 65280;
// Limits to 1 MiB the section name table that locateElf loads into memory, because its size comes
// straight from a field of the file.
constexpr std::uint64_t kMaxShstrtab = 1u << 20;

// Built from single bytes, so the result does not depend on the host's byte order or on the
// alignment of p: bytes 34 12 give 0x1234. The caller must have checked that both bytes exist.
std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}
// Overwrites bytes that must already exist in s; it does not grow the string, so the builder
// appends room first.
void put16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xff);
  s[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

bool readU16(const ByteSource& src, std::uint64_t off, std::uint16_t& v) {
  unsigned char b[2];
  if (!src.readAt(off, b, 2)) return false;
  v = le16(b);
  return true;
}
bool readU32(const ByteSource& src, std::uint64_t off, std::uint32_t& v) {
  unsigned char b[4];
  if (!src.readAt(off, b, 4)) return false;
  v = le32(b);
  return true;
}

// UTF-16LE units [p, p+2*units) to UTF-8; stops at the first NUL. Lone surrogates
// become U+FFFD.
std::string utf16ToUtf8(const unsigned char* p, std::size_t units) {
  std::string out;
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t u = le16(p + 2 * i);
    if (u == 0) break;
    // A high surrogate joins the next unit only when that one is a low surrogate: D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i skips the second unit.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      std::uint32_t l = le16(p + 2 * (i + 1));
      if (l >= 0xDC00 && l <= 0xDFFF) {
        platform::appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00));
        ++i;
        continue;
      }
    }
    // An unpaired surrogate uses up one unit only, so the unit after it is still decoded by
    // itself.
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    platform::appendUtf8(out, u);
  }
  return out;
}

// Appends the text as UTF-16LE with a closing NUL, so a length measured from the result includes
// that NUL. Keys and string values both depend on it.
void appendUtf16(std::string& out, std::string_view utf8) {
  auto unit = [&out](std::uint32_t u) {
    out += static_cast<char>(u & 0xff);
    out += static_cast<char>(u >> 8);
  };
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // These defaults serve a byte that starts no known sequence, or one whose sequence is cut off
    // by the end of the text: it becomes one U+FFFD and decoding resumes at the next byte.
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 && i + 1 < utf8.size()) {
      cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
      len = 2;
    } else if ((c >> 4) == 14 && i + 2 < utf8.size()) {
      cp = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
      len = 3;
    } else if ((c >> 3) == 30 && i + 3 < utf8.size()) {
      cp = ((c & 0x07) << 18) | ((utf8[i + 1] & 0x3F) << 12) | ((utf8[i + 2] & 0x3F) << 6) |
           (utf8[i + 3] & 0x3F);
      len = 4;
    }
    i += len;
    if (cp >= 0x10000) {
      // Splits into a surrogate pair, the reverse of utf16ToUtf8: 0x1F600 leaves 0xF600, whose
      // upper part 0x3D gives D83D and lower part 0x200 gives DE00.
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  unit(0);
}

// ------------------------------------------------------------ block parsing

// One block of a VS_VERSIONINFO tree: header, key, value and children. Offsets are
// relative to the start of the whole resource, which is what the 32-bit padding
// between the parts is measured from.
struct Block {
  std::size_t start = 0;
  std::size_t end = 0;  // start + wLength
  std::uint16_t valueLength = 0;
  std::uint16_t type = 0;
  std::string key;
  std::size_t valueStart = 0;     // after the key's padding
  std::size_t childrenStart = 0;  // after the value's padding (root and Var values are bytes)
};

// Rounds up to a multiple of 4: 38 becomes 40, and 40 stays 40.
std::size_t align4(std::size_t v) { return (v + 3) & ~static_cast<std::size_t>(3); }

// Reads the block at `at` inside [at, limit). nullopt when its header does not fit.
std::optional<Block> readBlock(std::string_view res, std::size_t at, std::size_t limit) {
  const auto* p = reinterpret_cast<const unsigned char*>(res.data());
  if (at + 6 > limit) return std::nullopt;
  std::uint16_t len = le16(p + at);
  // The minimum of 6 also guarantees that forEachChild moves forward with each block; a length of
  // 0 would keep it at the same place. A block that reaches past limit, its parent's end, is
  // refused whole.
  if (len < 6 || at + len > limit) return std::nullopt;
  Block b;
  b.start = at;
  b.end = at + len;
  b.valueLength = le16(p + at + 2);
  b.type = le16(p + at + 4);
  std::size_t k = at + 6;
  std::size_t units = 0;
  // The key may lack its NUL; the scan then stops at the block's end instead of running into the
  // next block.
  while (k + 2 <= b.end && le16(p + k) != 0) {
    k += 2;
    ++units;
  }
  b.key = utf16ToUtf8(p + at + 6, units);
  k += 2;  // the key's NUL (may run past end on a truncated block: clamped below)
  // Keeps valueStart at or below end, so that the subtractions end - valueStart in parse and
  // textValue cannot wrap around.
  b.valueStart = std::min(align4(k), b.end);
  return b;
}

// Calls fn(child) for each child block of `parent` whose children start at `from`.
template <typename Fn>
void forEachChild(std::string_view res, const Block& parent, std::size_t from, Fn fn) {
  std::size_t pos = align4(from);
  while (pos < parent.end) {
    auto child = readBlock(res, pos, parent.end);
    // A malformed child ends the walk, since its length is needed to find the next one. The
    // siblings already passed to fn are kept.
    if (!child) break;
    fn(*child);
    pos = align4(child->end);
  }
}

// Value of a text block: the UTF-16 text from the value's start to the block's end
// (lengths in the header are written inconsistently by different compilers).
std::string textValue(std::string_view res, const Block& b) {
  // valueLength is used only to tell an empty value from a present one; the conversion finds the
  // real end at the first NUL, and the division drops an odd last byte.
  if (b.valueLength == 0 || b.valueStart >= b.end) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(res.data());
  return utf16ToUtf8(p + b.valueStart, (b.end - b.valueStart) / 2);
}

std::size_t rootChildrenStart(const Block& root) {
  // The root's valueLength counts bytes. With the value at 40 and 52 bytes long, the children
  // start at 92.
  return std::min(align4(root.valueStart + root.valueLength), root.end);
}

}  // namespace

// ------------------------------------------------------------ VersionInfo

bool VersionInfo::fixedValid() const {
  // The size is tested first because the signature check reads 4 bytes, and fixed() relies on all
  // 52 being there.
  if (fixedBytes.size() < kFixedMinSize) return false;
  return le32(reinterpret_cast<const unsigned char*>(fixedBytes.data())) == kFixedSignature;
}

FixedFileInfo VersionInfo::fixed() const {
  FixedFileInfo f;
  if (!fixedValid()) return f;
  const auto* p = reinterpret_cast<const unsigned char*>(fixedBytes.data());
  // The order must match the stored order, because the index gives the byte offset: fileVersionMS
  // is entry 2 and is read from byte 8, the same place that build and stampImage write.
  std::uint32_t* fields[] = {&f.signature,     &f.strucVersion,     &f.fileVersionMS,
                             &f.fileVersionLS, &f.productVersionMS, &f.productVersionLS,
                             &f.fileFlagsMask, &f.fileFlags,        &f.fileOS,
                             &f.fileType,      &f.fileSubtype,      &f.fileDateMS,
                             &f.fileDateLS};
  for (std::size_t i = 0; i < 13; ++i) *fields[i] = le32(p + 4 * i);
  return f;
}

std::uint64_t VersionInfo::fileVersion() const {
  if (!fixedValid()) return 0;
  FixedFileInfo f = fixed();
  return (static_cast<std::uint64_t>(f.fileVersionMS) << 32) | f.fileVersionLS;
}

std::uint64_t VersionInfo::productVersion() const {
  if (!fixedValid()) return 0;
  FixedFileInfo f = fixed();
  return (static_cast<std::uint64_t>(f.productVersionMS) << 32) | f.productVersionLS;
}

const std::string* VersionInfo::findString(std::string_view tableKey, std::string_view name) const {
  for (const auto& t : tables) {
    // A matching table without the name does not end the search, so a later table with the same
    // key can still supply it. The returned pointer refers into this object and lasts only while
    // tables is unchanged.
    if (!text::iequals(t.key, tableKey)) continue;
    for (const auto& [n, v] : t.strings)
      if (text::iequals(n, name)) return &v;
  }
  return nullptr;
}

bool MemorySource::readAt(std::uint64_t offset, void* buf, std::size_t n) const {
  // Compares n with the room left instead of adding it to offset, since that sum could overflow
  // for a huge offset.
  if (offset > n_ || n > n_ - offset) return false;
  if (n) std::memcpy(buf, data_ + offset, n);
  return true;
}

// ------------------------------------------------------------ parse

std::optional<VersionInfo> parse(std::string_view res) {
  auto root = readBlock(res, 0, res.size());
  if (!root) return std::nullopt;
  VersionInfo vi;
  // A value length that runs past the root block is cut at its end, so fixedBytes may come out
  // short; fixedValid() then rejects it, while the strings remain readable.
  std::size_t fixedEnd = std::min<std::size_t>(root->valueStart + root->valueLength, root->end);
  vi.fixedBytes.assign(res.substr(root->valueStart, fixedEnd - root->valueStart));

  forEachChild(res, *root, rootChildrenStart(*root), [&](const Block& info) {
    if (text::iequals(info.key, "StringFileInfo")) {
      forEachChild(res, info, info.valueStart, [&](const Block& table) {
        StringTable st;
        st.key = table.key;
        // The blocks at this level and the one above carry no value of their own, so their
        // children are looked for right after the key.
        forEachChild(res, table, table.valueStart,
                     [&](const Block& s) { st.strings.emplace_back(s.key, textValue(res, s)); });
        vi.tables.push_back(std::move(st));
      });
    } else if (text::iequals(info.key, "VarFileInfo")) {
      forEachChild(res, info, info.valueStart, [&](const Block& var) {
        if (!text::iequals(var.key, "Translation")) return;
        std::size_t end = std::min<std::size_t>(var.valueStart + var.valueLength, var.end);
        const auto* p = reinterpret_cast<const unsigned char*>(res.data());
        // Each pair takes 4 bytes, language first; a remainder shorter than that is ignored.
        for (std::size_t q = var.valueStart; q + 4 <= end; q += 4)
          vi.translations.emplace_back(le16(p + q), le16(p + q + 2));
      });
    }
  });
  return vi;
}

std::optional<std::size_t> fixedOffset(std::string_view bytes) {
  auto root = readBlock(bytes, 0, bytes.size());
  // Stricter than parse: all 52 bytes must lie inside the root block, because stampImage writes at
  // the offset returned here.
  if (!root || root->valueLength < kFixedMinSize || root->valueStart + kFixedMinSize > root->end)
    return std::nullopt;
  if (le32(reinterpret_cast<const unsigned char*>(bytes.data()) + root->valueStart) !=
      kFixedSignature)
    return std::nullopt;
  return root->valueStart;
}

// ------------------------------------------------------------ locate: PE

namespace {

struct PeSection {
  std::uint32_t va, vsize, rawSize, rawPtr;
};

std::optional<std::uint64_t> rvaToOffset(const std::vector<PeSection>& secs, std::uint32_t rva,
                                         std::uint32_t n) {
  for (const auto& s : secs) {
    // A section can be larger in memory than in the file or the reverse, so the larger size
    // decides whether the address belongs to it. With va 0x1000 and rawPtr 0x400, address 0x1010
    // maps to offset 0x410.
    std::uint64_t span = std::max(s.vsize, s.rawSize);
    // The test against va comes first, as the unsigned subtraction would wrap for a smaller
    // address.
    if (rva < s.va || rva - s.va >= span) continue;
    std::uint64_t delta = rva - s.va;
    if (delta + n > s.rawSize) return std::nullopt;  // beyond the stored bytes
    return static_cast<std::uint64_t>(s.rawPtr) + delta;
  }
  return std::nullopt;
}

// Finds in the resource directory at `dirRva` the entry with `id` (or, when id < 0,
// the first entry; when preferId >= 0, that id if present, else the first entry).
// Returns the raw OffsetToData field.
std::optional<std::uint32_t> findEntry(const ByteSource& src, const std::vector<PeSection>& secs,
                                       std::uint32_t resRva, std::uint32_t dirOff, int wantId,
                                       bool fallbackFirst) {
  // Directory offsets are relative to the start of the resource data, not to the file, and the sum
  // must still fit a 32-bit address.
  if (dirOff > 0x7fffffffu || resRva + static_cast<std::uint64_t>(dirOff) > 0xffffffffu)
    return std::nullopt;
  auto off = rvaToOffset(secs, resRva + dirOff, 16);
  if (!off) return std::nullopt;
  unsigned char hdr[16];
  if (!src.readAt(*off, hdr, 16)) return std::nullopt;
  // The header counts the entries with string names and those with numeric ids separately; both
  // kinds follow in one array of 8-byte entries.
  std::uint32_t count = static_cast<std::uint32_t>(le16(hdr + 12)) + le16(hdr + 14);
  count = std::min(count, kMaxDirEntries);
  std::optional<std::uint32_t> first;
  for (std::uint32_t i = 0; i < count; ++i) {
    unsigned char e[8];
    // An unreadable entry ends the search, but the first entry, if already read, can still serve
    // as the fallback.
    if (!src.readAt(*off + 16 + 8ull * i, e, 8)) break;
    std::uint32_t name = le32(e), data = le32(e + 4);
    if (!first) first = data;
    // With the high bit set, the field points to a string name, so it is never compared as an id.
    // A negative wantId matches nothing and leaves the choice to fallbackFirst.
    if (wantId >= 0 && (name & 0x80000000u) == 0 && name == static_cast<std::uint32_t>(wantId))
      return data;
  }
  if (fallbackFirst) return first;
  return std::nullopt;
}

std::optional<Location> locatePe(const ByteSource& src) {
  std::uint32_t lfanew = 0;
  if (!readU32(src, 0x3C, lfanew)) return std::nullopt;
  unsigned char pe[24];
  // These 24 bytes are the 4-byte signature and the 20-byte file header, from which the section
  // count and the optional header's size are taken.
  if (!src.readAt(lfanew, pe, sizeof pe) || std::memcmp(pe, "PE\0\0", 4) != 0) return std::nullopt;
  std::uint32_t nsec = le16(pe + 6);
  std::uint32_t optSize = le16(pe + 20);
  std::uint64_t opt = static_cast<std::uint64_t>(lfanew) + 24;
  std::uint16_t magic = 0;
  if (!readU16(src, opt, magic)) return std::nullopt;
  std::uint64_t nRvaAt, dirsAt;
  // 0x10b is PE32 and 0x20b is PE32+, whose wider fields move the data directories 16 bytes
  // further on.
  if (magic == 0x10b) {
    nRvaAt = 92;
    dirsAt = 96;
  } else if (magic == 0x20b) {
    nRvaAt = 108;
    dirsAt = 112;
  } else {
    return std::nullopt;
  }
  std::uint32_t nRva = 0;
  // The resource directory is the third entry (index 2, 16 bytes into the table), so at least
  // three must be declared and fit inside the optional header.
  if (!readU32(src, opt + nRvaAt, nRva) || nRva < 3 || dirsAt + 3 * 8 > optSize)
    return std::nullopt;
  std::uint32_t resRva = 0, resSize = 0;
  if (!readU32(src, opt + dirsAt + 16, resRva) || !readU32(src, opt + dirsAt + 20, resSize))
    return std::nullopt;
  if (resRva == 0 || resSize == 0) return std::nullopt;

  std::vector<PeSection> secs;
  nsec = std::min(nsec, kMaxPeSections);
  for (std::uint32_t i = 0; i < nsec; ++i) {
    unsigned char s[40];
    // The section table starts right after the optional header, whose declared size is used
    // because it varies between files. Every section read is needed to map addresses, so one that
    // cannot be read ends the search.
    if (!src.readAt(opt + optSize + 40ull * i, s, 40)) return std::nullopt;
    secs.push_back({le32(s + 12), le32(s + 8), le32(s + 16), le32(s + 20)});
  }

  // Type 16, then name 1 (else the first name), then the first language.
  auto t = findEntry(src, secs, resRva, 0, kResourceTypeVersion, false);
  // The high bit marks a subdirectory. The type and name levels must have it and the language
  // level must not, which fixes the depth at three, so a directory that points back to itself
  // cannot cause endless descent.
  if (!t || !(*t & 0x80000000u)) return std::nullopt;
  auto n = findEntry(src, secs, resRva, *t & 0x7fffffffu, 1, true);
  if (!n || !(*n & 0x80000000u)) return std::nullopt;
  auto l = findEntry(src, secs, resRva, *n & 0x7fffffffu, -1, true);
  if (!l || (*l & 0x80000000u)) return std::nullopt;
  if (resRva + static_cast<std::uint64_t>(*l) > 0xffffffffu) return std::nullopt;
  auto dataEntry = rvaToOffset(secs, resRva + *l, 16);
  if (!dataEntry) return std::nullopt;
  unsigned char de[16];
  if (!src.readAt(*dataEntry, de, 16)) return std::nullopt;
  // Unlike the offsets in the directories, this is an address relative to the image, so it is
  // mapped without adding resRva.
  std::uint32_t dataRva = le32(de), dataSize = le32(de + 4);
  if (dataSize == 0) return std::nullopt;
  // Capped before the mapping, so that rvaToOffset checks only the bytes that will be used.
  dataSize = std::min(dataSize, kMaxResourceBytes);
  auto dataOff = rvaToOffset(secs, dataRva, dataSize);
  if (!dataOff) return std::nullopt;
  return Location{*dataOff, dataSize};
}

// ------------------------------------------------------------ locate: ELF

std::optional<Location> locateElf(const ByteSource& src) {
  unsigned char id[16];
  if (!src.readAt(0, id, 16) || std::memcmp(id,
                                            "\x7f"
                                            "ELF",
                                            4) != 0)
    return std::nullopt;
  if (id[5] != 1) return std::nullopt;  // little-endian only: the bytes inside are too
  bool is64 = id[4] == 2;
  if (!is64 && id[4] != 1) return std::nullopt;
  unsigned char eh[64];
  if (!src.readAt(0, eh, is64 ? 64 : 52)) return std::nullopt;
  std::uint64_t shoff = is64 ? le64(eh + 0x28) : le32(eh + 0x20);
  std::uint32_t shentsize = le16(eh + (is64 ? 0x3A : 0x2E));
  std::uint32_t shnum = le16(eh + (is64 ? 0x3C : 0x30));
  std::uint32_t shstrndx = le16(eh + (is64 ? 0x3E : 0x32));
  // Bytes needed from each section header. The file's own shentsize may be larger and serves only
  // as the distance between headers.
  std::uint32_t need = is64 ? 64 : 40;
  if (shoff == 0 || shentsize < need || shnum == 0 || shnum > kMaxElfSections || shstrndx >= shnum)
    return std::nullopt;

  struct Sec {
    std::uint32_t name, type;
    std::uint64_t offset, size;
  };
  auto readSec = [&](std::uint32_t i, Sec& s) {
    unsigned char b[64];
    // Bounding both terms by the file size first keeps their sum from wrapping when shoff is a
    // huge 64-bit value.
    if (shoff > src.size() || static_cast<std::uint64_t>(i) * shentsize > src.size()) return false;
    if (!src.readAt(shoff + static_cast<std::uint64_t>(i) * shentsize, b, need)) return false;
    s.name = le32(b);
    s.type = le32(b + 4);
    s.offset = is64 ? le64(b + 24) : le32(b + 16);
    s.size = is64 ? le64(b + 32) : le32(b + 20);
    return true;
  };
  Sec strtab;
  // Type 8 sections occupy no bytes in the file, so such a name table could not be read.
  if (!readSec(shstrndx, strtab) || strtab.type == 8 || strtab.size > kMaxShstrtab)
    return std::nullopt;
  std::string names(static_cast<std::size_t>(strtab.size), '\0');
  if (!src.readAt(strtab.offset, names.data(), names.size())) return std::nullopt;
  const std::string_view want(kElfSection);
  for (std::uint32_t i = 0; i < shnum; ++i) {
    Sec s;
    if (!readSec(i, s)) return std::nullopt;
    if (s.type == 8 /* SHT_NOBITS */ || s.name >= names.size()) continue;
    // The last name may lack its NUL, so the length is limited to what remains of the table.
    std::string_view nm(names.data() + s.name,
                        strnlen(names.data() + s.name, names.size() - s.name));
    if (nm != want) continue;
    if (s.size == 0 || s.offset > src.size() || s.size > src.size() - s.offset) return std::nullopt;
    return Location{s.offset,
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(s.size, kMaxResourceBytes))};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Location> locate(const ByteSource& src) {
  unsigned char magic[4];
  if (!src.readAt(0, magic, 4)) return std::nullopt;
  std::optional<Location> loc;
  // An image with any other start leaves loc empty, which is returned as "no version".
  if (magic[0] == 'M' && magic[1] == 'Z') {
    loc = locatePe(src);
  } else if (std::memcmp(magic,
                         "\x7f"
                         "ELF",
                         4) == 0) {
    loc = locateElf(src);
  }
  // The whole resource must be there: a cut file has no version.
  if (loc && (loc->offset > src.size() || loc->size > src.size() - loc->offset))
    return std::nullopt;
  return loc;
}

std::optional<VersionInfo> read(const ByteSource& src) {
  auto loc = locate(src);
  if (!loc) return std::nullopt;
  // The size is at most kMaxResourceBytes, as both locators cap it, so this allocation stays small
  // whatever the file claims.
  std::string bytes(loc->size, '\0');
  if (!src.readAt(loc->offset, bytes.data(), bytes.size())) return std::nullopt;
  return parse(bytes);
}

// ------------------------------------------------------------ versions as text

std::array<std::uint16_t, 4> splitVersion(std::uint64_t v) {
  // The casts keep the low 16 bits of each shift: 0x0001000200030004 gives 1, 2, 3, 4.
  return {static_cast<std::uint16_t>(v >> 48), static_cast<std::uint16_t>(v >> 32),
          static_cast<std::uint16_t>(v >> 16), static_cast<std::uint16_t>(v)};
}

std::uint64_t joinVersion(const std::array<std::uint16_t, 4>& p) {
  return (static_cast<std::uint64_t>(p[0]) << 48) | (static_cast<std::uint64_t>(p[1]) << 32) |
         (static_cast<std::uint64_t>(p[2]) << 16) | p[3];
}

std::string versionText(std::uint64_t v) {
  auto p = splitVersion(v);
  return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
         std::to_string(p[3]);
}

std::optional<std::uint64_t> parseVersionText(std::string_view text) {
  std::array<std::uint16_t, 4> parts{};
  std::size_t idx = 0;
  std::uint32_t cur = 0;
  bool digits = false;
  // Runs one step past the last character, so that the end closes the final part just as a dot
  // does. "1.2" gives 1, 2, 0, 0.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      // Refuses an empty part, and with it "", "1." and "1..2", as well as a fifth part.
      if (!digits || idx >= 4) return std::nullopt;
      parts[idx++] = static_cast<std::uint16_t>(cur);
      cur = 0;
      digits = false;
    } else if (text[i] >= '0' && text[i] <= '9') {
      cur = cur * 10 + static_cast<std::uint32_t>(text[i] - '0');
      // Checked after each digit, so cur never exceeds 655359 before the test and cannot overflow
      // however long the input is.
      if (cur > 0xffff) return std::nullopt;
      digits = true;
    } else {
      return std::nullopt;
    }
  }
  return joinVersion(parts);
}

// ------------------------------------------------------------ build

namespace {

// Appends a block header with its key and padding; returns the block's start.
std::size_t beginBlock(std::string& out, std::string_view key, std::uint16_t valueLength,
                       std::uint16_t type) {
  while (out.size() % 4) out += '\0';
  // Padding added before this point belongs to the parent, not to the new block, whose length is
  // measured from here.
  std::size_t start = out.size();
  // Room for the header; its first two bytes, the length, stay 0 until endBlock fills them in.
  out.append(6, '\0');
  put16(out, start + 2, valueLength);
  put16(out, start + 4, type);
  appendUtf16(out, key);
  while (out.size() % 4) out += '\0';
  return start;
}
// The length runs to the current end of out, so a block must be closed after its children and
// before its next sibling begins.
void endBlock(std::string& out, std::size_t start) {
  put16(out, start, static_cast<std::uint16_t>(out.size() - start));
}

std::string hex4(std::uint16_t v) {
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) s[i] = text::hexDigit(v);
  return s;
}

}  // namespace

std::string build(const BuildSpec& spec) {
  std::string out;
  std::size_t root =
      beginBlock(out, "VS_VERSION_INFO", static_cast<std::uint16_t>(kFixedMinSize), 0);
  // Kept as an offset because the string may move its bytes as it grows. The root's header and key
  // take 6 + 32 bytes, padded to 40.
  std::size_t fixedAt = out.size();
  out.append(kFixedMinSize, '\0');
  put32(out, fixedAt, kFixedSignature);
  put32(out, fixedAt + 4, 0x00010000);
  put32(out, fixedAt + 8, static_cast<std::uint32_t>(spec.fileVersion >> 32));
  put32(out, fixedAt + 12, static_cast<std::uint32_t>(spec.fileVersion));
  put32(out, fixedAt + 16, static_cast<std::uint32_t>(spec.productVersion >> 32));
  put32(out, fixedAt + 20, static_cast<std::uint32_t>(spec.productVersion));
  put32(out, fixedAt + 24, 0x3F);        // file flags mask
  put32(out, fixedAt + 32, 0x00040004);  // VOS_NT_WINDOWS32
  put32(out, fixedAt + 36, 1);           // VFT_APP

  std::size_t sfi = beginBlock(out, "StringFileInfo", 0, 1);
  std::size_t table = beginBlock(out, hex4(spec.language) + hex4(spec.codePage), 0, 1);
  for (const auto& [name, value] : spec.strings) {
    std::string v16;
    appendUtf16(v16, value);
    // For text the length counts UTF-16 units with the NUL, so "1.0" has 4; the fixed block and
    // the translation give theirs in bytes.
    std::size_t s = beginBlock(out, name, static_cast<std::uint16_t>(v16.size() / 2), 1);
    out += v16;
    endBlock(out, s);
  }
  endBlock(out, table);
  endBlock(out, sfi);

  std::size_t vfi = beginBlock(out, "VarFileInfo", 0, 1);
  std::size_t var = beginBlock(out, "Translation", 4, 0);
  std::size_t at = out.size();
  out.append(4, '\0');
  put16(out, at, spec.language);
  put16(out, at + 2, spec.codePage);
  endBlock(out, var);
  endBlock(out, vfi);
  endBlock(out, root);
  return out;
}

bool stampImage(std::string& image, std::uint64_t fileVersion, std::uint64_t productVersion) {
  // Only a view of image's bytes. The writes below change them in place and never resize the
  // string.
  MemorySource src(image);
  auto loc = locate(src);
  if (!loc) return false;
  auto fo = fixedOffset(std::string_view(image).substr(loc->offset, loc->size));
  if (!fo) return false;
  // fixedOffset counts from the start of the resource, so the resource's own position is added to
  // get a position in the image.
  std::size_t at = static_cast<std::size_t>(loc->offset) + *fo;
  // Both checks come before this first write, so a refused image is untouched. Only these 16 bytes
  // change; version texts in the string tables keep their old values.
  put32(image, at + 8, static_cast<std::uint32_t>(fileVersion >> 32));
  put32(image, at + 12, static_cast<std::uint32_t>(fileVersion));
  put32(image, at + 16, static_cast<std::uint32_t>(productVersion >> 32));
  put32(image, at + 20, static_cast<std::uint32_t>(productVersion));
  return true;
}

}  // namespace versioninfo
