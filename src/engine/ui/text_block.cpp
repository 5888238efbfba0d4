/*
 * Turns a text into lines with Font::wrap and adds up their size, upper-casing first so that the
 * widths are those of the capitals.
 */
#include "engine/ui/text_block.hpp"

#include <algorithm>

#include "core/utf8.hpp"

namespace zel {

glm::vec2 text_block_size(std::string_view text, const TextStyle& style, TextWrap wrap, float width,
                          float line_spacing) {
  const Font& font = style.face();
  std::string upper;
  if (style.uppercase) {
    upper = utf8::upper(text);
    text = upper;
  }
  const bool wrapped = wrap != TextWrap::None && width > 0.0f;
  std::vector<TextLine> lines = font.wrap(text, style.size, wrapped ? width : 1e9f, wrapped ? wrap : TextWrap::None);
  float widest = 0.0f;
  for (const auto& l : lines) widest = std::max(widest, l.width);
  const std::size_t n = std::max<std::size_t>(1, lines.size());
  // Three lines at line height 20, spacing 2, ascent 15 and descent 5 give 22 * 2 + 20 = 64.
  const float pitch = font.line_height(style.size) + line_spacing;
  return {widest, pitch * float(n - 1) + font.ascent(style.size) + font.descent(style.size)};
}

}  // namespace zel
