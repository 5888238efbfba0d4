#pragma once
// Measuring blocks of text the way Canvas::draw_text_box lays them out, for the minimum sizes
// of labels, buttons and tooltips.
#include <string_view>

#include "engine/canvas/canvas.hpp"

namespace zel {

// The block's width (its widest line) and height (every line at the font's line height plus
// `line_spacing`, the last one to its descent; one line for an empty text). With a wrap rule
// and a width above zero the lines are wrapped at that width; otherwise only '\n' breaks.
glm::vec2 text_block_size(std::string_view text, const TextStyle& style, TextWrap wrap = TextWrap::None,
                          float width = 0.0f, float line_spacing = 0.0f);

}  // namespace zel
