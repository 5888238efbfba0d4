#pragma once
// The skeleton modifier "InertialBlend", which takes the place of a cross-fade when the dancer
// switches clips: the new clip starts at once and the blend is armed; the next pass captures,
// per bone, the rotation that carries the newly animated pose onto the pose shown the frame
// before (and the hips' position offset), and fades that offset out over the armed time.
//
// Each pass (time step dt):
//   1. looks up "hips" and "root" once (again while the skeleton has no "hips");
//   2. an armed blend is captured when the pose of the last pass holds every bone (an arm given
//      before the first full pass, or right after reset(), is dropped: the switch is a cut),
//      and is disarmed either way;
//   3. while a blend runs: elapsed += dt, w = smoothstep(min(1, elapsed / duration)); every bone
//      but "root" turns by the offset scaled by (1 - w) (the shorter way) before its animated
//      rotation, and "hips" moves by the position offset times (1 - w); at w >= 1 it ends. The
//      capture pass runs this step too, with elapsed = dt;
//   4. keeps every bone's pose as the pass leaves it, so a switch during a running blend
//      captures from the pose actually shown, what remains of the old offset included.
// It never changes the rotation of "root" nor any position but that of "hips". The dancer
// installs it second in its modifier stack whenever a clip library is active and arms it at
// every segment switch.
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "engine/anim/skeleton_modifier.hpp"

namespace zel {

// What the last capture found.
struct InertialCapture {
  double angle_deg = 0.0;  // largest offset of any bone but "root", degrees, to 0.1
  double hips_m = 0.0;     // length of the hips' offset, metres, to 0.001
  // {"angle_deg", "hips_m"}
  Json to_json() const;
};

class InertialBlend : public SkeletonModifier {
 public:
  static constexpr std::string_view NODE_NAME = "InertialBlend";
  static constexpr double MIN_DURATION = 1.0 / 60.0;

  explicit InertialBlend(std::string name = std::string(NODE_NAME)) : SkeletonModifier(std::move(name)) {}
  std::string_view type_name() const override { return "InertialBlend"; }

  // Asks for a blend of max(seconds, 1/60 s) starting at the next pass.
  void arm(double seconds);
  // Forgets the last pose, any armed or running blend and the last capture.
  void reset();
  bool is_blending() const { return _active; }
  // Empty until a capture, and again after reset().
  const std::optional<InertialCapture>& last_capture() const { return _capture; }

  double pending() const { return _pending; }
  double elapsed() const { return _elapsed; }
  double duration() const { return _duration; }

  void process_modification(Skeleton& skeleton, double delta) override;

 private:
  void _capture_from(const Skeleton& skeleton);

  std::vector<BonePose> _last;
  // Per bone: the captured offset as a unit axis and an angle in [0, pi] (the shorter way).
  std::vector<glm::vec3> _axes;
  std::vector<float> _angles;
  glm::vec3 _hips_offset{0.0f};
  double _pending = -1.0;
  double _elapsed = 0.0;
  double _duration = 0.0;
  bool _active = false;
  bool _looked_up = false;
  int _hips = -1;
  int _root = -1;
  std::optional<InertialCapture> _capture;
};

}  // namespace zel
