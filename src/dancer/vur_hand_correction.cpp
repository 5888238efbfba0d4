/*
 * Looks up a fixed rotation per hand and mode in JSON data and multiplies it into the hand bone of
 * each clip frame. The overloads without a data argument pass in the kept file contents and
 * otherwise share the same path. A failed lookup ends in the identity, so bad data leaves the
 * hands as they were.
 */
#include "dancer/vur_hand_correction.hpp"

#include <cmath>

#include "engine/math/xform.hpp"
#include "rules/vur_hand_alignment.hpp"

namespace zel {

const Json& VurHandCorrection::data() {
  static Json kept = Json::object();
  // Emptiness doubles as the "not read yet" mark, so a failed read is retried.
  if (kept.empty()) kept = VurHandAlignment::data();
  return kept;
}

glm::quat VurHandCorrection::correction(std::string_view mode, std::string_view side) {
  return correction(mode, side, data());
}

glm::quat VurHandCorrection::correction(std::string_view mode, std::string_view side, const Json& data) {
  const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
  if (mode == "off") return identity;
  const Json* sides = json::find(data, "sides");
  const Json* per_side = sides ? json::find(*sides, side) : nullptr;
  const Json* q = per_side ? json::find(*per_side, mode) : nullptr;
  if (!q || !q->is_array() || q->size() != 4) return identity;
  double v[4];
  for (std::size_t i = 0; i < 4; ++i) {
    if (!json::is_number((*q)[i])) return identity;
    v[i] = json::as_num((*q)[i]);
  }
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
  if (!std::isfinite(len) || len < 1e-9) return identity;
  // The data stores w last, while the glm constructor above takes it first. Dividing by the length
  // turns [0, 0, 0, 2] into the identity.
  return quat_from_xyzw(float(v[0] / len), float(v[1] / len), float(v[2] / len), float(v[3] / len));
}

int VurHandCorrection::apply_to_frames(ClipFrames& frames, std::string_view mode) {
  return apply_to_frames(frames, mode, data());
}

int VurHandCorrection::apply_to_frames(ClipFrames& frames, std::string_view mode, const Json& data) {
  if (mode == "off") return 0;
  int changed = 0;
  for (const auto& [side, bone] : BONES) {
    const int b = frames.find(bone);
    if (b < 0) continue;
    const glm::quat c = correction(mode, side, data);
    for (auto& frame : frames.frames) {
      FrameBone& hand = frame[std::size_t(b)];
      // Multiplying on the right turns the hand about its own axes; on the left it would turn
      // about its parent's. An identity correction still counts as a change.
      hand.rotation = glm::normalize(hand.rotation * c);
      ++changed;
    }
  }
  return changed;
}

}  // namespace zel
