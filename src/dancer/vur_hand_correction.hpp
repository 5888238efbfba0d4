#pragma once
// The clip builder's fixed hand corrections: per hand and per alignment mode a rotation applied
// in the hand's own frame, read from the hand alignment data file (VurHandAlignment::DATA_PATH,
// whose modes the rules resolve). The data is read once and kept; a file that cannot be read
// gives an empty object and is read again on the next call.
//
// Data: {"default_mode": ..., "sides": {"L"|"R": {mode: [x, y, z, w]}}}.
#include <array>
#include <string_view>
#include <utility>

#include "core/json.hpp"
#include "dancer/clip_frames.hpp"

namespace zel {

class VurHandCorrection {
 public:
  // Side -> hand bone.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 2> BONES = {
      {{"L", "hand.L"}, {"R", "hand.R"}}};

  // The hand alignment data file, kept once read.
  static const Json& data();

  // The identity for "off"; else the side's quaternion for the mode, normalised (the identity
  // when it is absent or not four finite numbers of some length).
  static glm::quat correction(std::string_view mode, std::string_view side);
  static glm::quat correction(std::string_view mode, std::string_view side, const Json& data);

  // Nothing for "off" (0). Otherwise, side "L" then "R": every frame that has the side's hand
  // bone gets that bone's rotation times the correction (its position unchanged), each counting
  // one. Returns the count.
  static int apply_to_frames(ClipFrames& frames, std::string_view mode);
  static int apply_to_frames(ClipFrames& frames, std::string_view mode, const Json& data);
};

}  // namespace zel
