#pragma once
// Checks on the stills the executable saves.
#include <algorithm>
#include <cstdint>
#include <set>

#include "engine/render/image.hpp"

namespace zel::test {

// How many colours a grid of every 8th pixel over the image holds: a drawn scene has many, a
// flat or empty frame one or two.
inline std::size_t grid_colours(const Image& image) {
  std::set<std::uint32_t> colours;
  for (int y = 0; y < image.height; y += 8) {
    for (int x = 0; x < image.width; x += 8) {
      const std::uint8_t* p = image.at(x, y);
      std::uint32_t colour = 0;
      for (int c = 0; c < std::min(image.channels, 3); ++c) colour = colour << 8 | p[c];
      colours.insert(colour);
    }
  }
  return colours.size();
}

}  // namespace zel::test
