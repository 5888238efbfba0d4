/*
 * Walks byte strings one UTF-8 sequence at a time for counting, cutting, decoding and Latin case
 * mapping. valid_len() sets the size of each step and falls back to one byte for a broken
 * sequence, so the loops move forward and end on malformed input too. Decoding turns a malformed
 * byte into a replacement code point, while case mapping copies it unchanged.
 */
#include "core/utf8.hpp"

namespace zel::utf8 {

namespace {
// Length of the sequence starting at byte c, or 1 for a stray byte.
std::size_t seq_len(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 1;
}

// Requires i < s.size(). A sequence cut off by the end of the text, or holding a byte that is not
// a continuation (10xxxxxx), counts as one stray byte, and the next step begins right after it.
std::size_t valid_len(std::string_view s, std::size_t i) {
  std::size_t n = seq_len(static_cast<unsigned char>(s[i]));
  if (i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

char32_t to_upper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  // Latin-1 Supplement: à..þ except ÷.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  // The capital of ÿ lies outside Latin-1, so the fixed offset of 0x20 does not reach it.
  if (c == 0xFF) return 0x178;
  // Latin Extended-A pairs (even upper, odd lower) in the ranges that follow that rule.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c - 1 : c;
  // These ranges pair the other way round, odd upper and even lower: U+013A becomes U+0139.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
  return c;
}

char32_t to_lower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c : c + 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
  return c;
}
}  // namespace

std::size_t length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += valid_len(text, i)) ++count;
  return count;
}

std::string truncate(std::string_view text, std::size_t max_code_points) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < max_code_points) {
    i += valid_len(text, i);
    ++count;
  }
  return std::string(text.substr(0, i));
}

char32_t next(std::string_view s, std::size_t& i, char32_t malformed) {
  std::size_t n = valid_len(s, i);
  unsigned char c = static_cast<unsigned char>(s[i]);
  char32_t cp;
  if (n == 1) {
    cp = c < 0x80 ? c : malformed;
  } else {
    // The mask strips the length bits from the lead byte. For é, bytes C3 A9, n is 2: C3 & 1F
    // gives 3, then 3 << 6 | 29 gives E9 (all in hex).
    cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  i += n;
  return cp;
}

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) out.push_back(next(s, i));
  return out;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC comes out as E2 82 AC: its top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string encode(const std::vector<char32_t>& cps) {
  std::string out;
  for (char32_t c : cps) append(out, c);
  return out;
}

namespace {
// Maps every well-formed code point through `convert`; stray bytes are kept as they are.
template <class Convert>
std::string map_code_points(std::string_view text, Convert convert) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = valid_len(text, i);
    // Going through decode() would replace the stray byte with U+FFFD, which takes three bytes in
    // the output.
    if (n == 1 && static_cast<unsigned char>(text[i]) >= 0x80) {
      out += text[i];
    } else {
      append(out, convert(decode(text.substr(i, n))[0]));
    }
    i += n;
  }
  return out;
}
}  // namespace

std::string upper(std::string_view text) { return map_code_points(text, to_upper); }

std::string lower(std::string_view text) { return map_code_points(text, to_lower); }

}  // namespace zel::utf8
