#pragma once
// Base64 (RFC 4648): the standard and the URL-safe alphabet, with or without the '='
// padding. Pure functions; safe from any thread.
#include <string>
#include <string_view>

namespace base64 {

enum class Alphabet {
  Standard,  // "+/"
  Url,       // "-_" (JWT segments)
};

// bytes as base64; pad adds '=' up to a multiple of four characters.
std::string encode(std::string_view bytes, Alphabet alphabet = Alphabet::Standard, bool pad = true);

enum class Decoding {
  // A multiple of four characters of the alphabet; '=' only to complete the last
  // group (one or two of them).
  Strict,
  // Line breaks ('\r', '\n') skipped anywhere; up to two '=' allowed at the end and
  // optional; no group length asked.
  Lenient,
};

// Decodes text into out; false (out untouched) when text breaks the rules. Bits left
// over after the last whole byte are dropped.
bool decode(std::string_view text, std::string& out, Alphabet alphabet = Alphabet::Standard,
            Decoding rules = Decoding::Strict);

}  // namespace base64
