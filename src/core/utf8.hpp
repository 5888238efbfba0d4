#pragma once
// UTF-8 text helpers. Limits on names count code points; byte limits count bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zel::utf8 {

// Code points in the text; a malformed byte counts as one code point.
std::size_t length(std::string_view text);
// The first max_code_points code points, never splitting a sequence.
std::string truncate(std::string_view text, std::size_t max_code_points);
// Upper case for ASCII and the Latin letters Portuguese uses (ç, ã, é, õ ... -> Ç, Ã, É, Õ).
std::string upper(std::string_view text);
std::string lower(std::string_view text);
std::vector<char32_t> decode(std::string_view text);
// The code point that starts at byte i, advancing i past it; a malformed byte gives `malformed`
// and advances by one byte.
char32_t next(std::string_view text, std::size_t& i, char32_t malformed = 0xFFFD);
std::string encode(const std::vector<char32_t>& code_points);
void append(std::string& out, char32_t code_point);

}  // namespace zel::utf8
