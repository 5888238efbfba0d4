/*
 * Hides the jump of a clip switch by measuring how far the last shown pose lies from the newly
 * animated one and letting that difference fade. A request waits in _pending until the next pass,
 * which measures before it writes to the skeleton, because the offsets must be taken against the
 * untouched animated pose. The pass ends by storing its result in _last, the base for the next
 * capture.
 */
#include "dancer/inertial_blend.hpp"

#include <algorithm>
#include <cmath>

#include "engine/math/rotation.hpp"

namespace zel {

Json InertialCapture::to_json() const { return Json{{"angle_deg", angle_deg}, {"hips_m", hips_m}}; }

void InertialBlend::arm(double seconds) {
  // A negative _pending means that nothing is armed, so the clamp also keeps a negative time from
  // cancelling the request.
  _pending = std::isfinite(seconds) ? std::max(seconds, MIN_DURATION) : MIN_DURATION;
}

void InertialBlend::reset() {
  _last.clear();
  _pending = -1.0;
  _active = false;
  _elapsed = 0.0;
  _duration = 0.0;
  _hips_offset = glm::vec3(0.0f);
  _capture.reset();
}

void InertialBlend::_capture_from(const Skeleton& skeleton) {
  const std::size_t n = _last.size();
  _axes.assign(n, glm::vec3(0.0f, 1.0f, 0.0f));
  _angles.assign(n, 0.0f);
  double largest = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    // Last pose times inverse of the animated one, so offset * animated gives the last pose back;
    // the fade must multiply in that same order.
    glm::quat q = glm::normalize(_last[i].rotation * glm::inverse(skeleton.bone_pose_rotation(int(i))));
    // The whole angle of the offset, 0..360 degrees, read as the shorter of the two ways round.
    const double whole = 2.0 * std::acos(std::clamp(double(q.w), -1.0, 1.0));
    if (int(i) != _root) largest = std::max(largest, rad_to_deg(std::min(whole, TAU - whole)));
    if (q.w < 0.0f) q = -q;  // the same rotation, the shorter way
    const float s = std::sqrt(std::max(0.0f, 1.0f - q.w * q.w));
    const float angle = 2.0f * std::acos(std::clamp(q.w, -1.0f, 1.0f));
    // Near zero rotation the division by s would blow up; such a bone keeps angle 0, which the
    // fade skips.
    if (s > 1e-7f && angle > 0.0f) {
      _axes[i] = glm::vec3(q.x, q.y, q.z) / s;
      _angles[i] = angle;
    }
  }
  _hips_offset = _hips >= 0 ? _last[std::size_t(_hips)].position - skeleton.bone_pose_position(_hips) : glm::vec3(0.0f);
  _duration = _pending;
  _elapsed = 0.0;
  _active = true;
  _capture = InertialCapture{snap(largest, 0.1), snap(double(glm::length(_hips_offset)), 0.001)};
}

void InertialBlend::process_modification(Skeleton& skeleton, double delta) {
  const int n = skeleton.bone_count();
  if (!_looked_up || _hips < 0) {
    _hips = skeleton.find_bone("hips");
    _root = skeleton.find_bone("root");
    _looked_up = true;
  }
  if (_pending >= 0.0) {
    if (int(_last.size()) == n && n > 0) _capture_from(skeleton);
    _pending = -1.0;
  }
  // Offsets are indexed by bone, so a changed bone count ends the blend.
  if (_active && int(_angles.size()) == n) {
    _elapsed += delta;
    // At 0.05 s of a 0.2 s blend the ratio is 0.25, w is about 0.156 and 84% of the offset
    // remains.
    const double w = smoothstep(0.0, 1.0, std::min(1.0, _duration > 0.0 ? _elapsed / _duration : 1.0));
    const float keep = float(1.0 - w);
    for (int i = 0; i < n; ++i) {
      if (i == _root || _angles[std::size_t(i)] == 0.0f) continue;
      const glm::quat offset = glm::angleAxis(_angles[std::size_t(i)] * keep, _axes[std::size_t(i)]);
      skeleton.set_bone_pose_rotation(i, glm::normalize(offset * skeleton.bone_pose_rotation(i)));
    }
    if (_hips >= 0) skeleton.set_bone_pose_position(_hips, skeleton.bone_pose_position(_hips) + _hips_offset * keep);
    if (w >= 1.0) _active = false;
  } else {
    _active = false;
  }
  _last.resize(std::size_t(n));
  for (int i = 0; i < n; ++i) _last[std::size_t(i)] = skeleton.bone_pose_parts(i);
}

}  // namespace zel
