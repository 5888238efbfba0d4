#pragma once
// The technical body's procedural clips: key poses and parametric cycles from a data file,
// turned into sampled poses by a deterministic generator.
//
// A key pose gives joint angles in degrees for any bone (x, y, z about the body's axes: x to
// its left, y up, z forward, applied in the parent bone's frame as it stands at rest, in the
// order y, x, z, then an optional fourth angle twisting the bone about its own length), the
// hips' height and sideways shift, the root's travel on the floor and its
// heading, and the limbs that rest on the floor ("plant": "foot.L", "foot.R", "hand.L",
// "hand.R", and "head"). Between keys every value follows a Catmull-Rom curve (a looping clip wraps round);
// cycles add sine swings or steady turns to a bone's angle between two beats (the whole clip
// by default; a swing fades in and out over a quarter beat at limits inside the clip). Each sampled frame then:
//   1. poses the bones from the angles (forward kinematics);
//   2. reaches each planted limb down to the floor (two-bone reach, keeping the knee or elbow
//      in its plane) and lays its sole or palm flat, by the plant weight;
//   3. grounds the body by moving the hips up or down: with "ground" "contact" (the default)
//      the resting limb highest above the floor is brought down to it (with none resting, the
//      lowest skinned point), and steps 2 and 3 repeat until the other resting limbs have
//      reached again; with "clear" the body is only lifted. No skinned point is left under the
//      floor;
//   4. where the body would dip under the floor between two frames (the player turns each bone
//      along the shorter arc and moves the hips straight), raises the hips of the frames around
//      the dip by its depth.
// Clip time runs in beats; a clip of B beats has B * keys_per_beat + 1 frames, the last one at
// B (the same as the first for a looping clip).
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "dancer/body_rig.hpp"
#include "dancer/technical_mesh.hpp"

namespace zel {

// The parts a pose may rest on, in plant-weight order: four limbs that reach for the floor, and
// the head, which the body is lowered onto.
inline constexpr std::array<std::string_view, 5> PLANT_LIMBS = {"foot.L", "foot.R", "hand.L", "hand.R", "head"};
inline constexpr size_t PLANT_COUNT = PLANT_LIMBS.size();
using PlantWeights = std::array<float, PLANT_COUNT>;

struct PoseKey {
  double beat = 0.0;
  std::vector<glm::vec4> angles;  // degrees (x, y, z, twist), one per bone
  float hips_height = 0.0f;
  glm::vec2 hips_shift{0.0f};   // x, z
  glm::vec2 root_travel{0.0f};  // x, z
  float heading = 0.0f;         // degrees about +Y
  PlantWeights plant{};
};

struct PoseCycle {
  int bone = -1;
  int axis = 0;            // 0 x, 1 y, 2 z, 3 twist
  bool turn = false;       // steady turn (degrees per period) instead of a sine swing
  double degrees = 0.0;    // amplitude, or degrees per period for a turn
  double period = 1.0;     // beats
  double phase = 0.0;      // share of a period
  double from = 0.0;       // beats
  double to = -1.0;        // beats; below 0: the clip's end
};

struct ClipRecipe {
  std::string id;
  double beats = 1.0;
  bool loop = false;
  bool ground_contact = true;  // "contact" (default) or "clear"
  std::vector<PoseKey> keys;
  std::vector<PoseCycle> cycles;
};

struct PoseClip {
  std::string id;
  double length = 0.0;  // beats
  bool loop = false;
  int keys_per_beat = 30;
  std::vector<BodyPose> frames;
  std::vector<PlantWeights> plants;  // plant weight of each resting part, per frame
  double frame_time(size_t i) const { return double(i) / double(keys_per_beat); }
};

class ProceduralClipSet {
 public:
  static constexpr std::string_view DATA_PATH = "game/data/animation/procedural_clips_v1.json";
  static constexpr int DEFAULT_KEYS_PER_BEAT = 30;

  int keys_per_beat = DEFAULT_KEYS_PER_BEAT;
  std::vector<ClipRecipe> recipes;  // file order

  // Empty with *error set when the data is malformed (unknown bone or pose, no keys, a
  // length that is not positive, a key outside its clip).
  static std::optional<ProceduralClipSet> from_json(const Json& data, const BodyRig& rig, std::string* error = nullptr);
  // The packaged data file; empty with one warning line when it cannot be used.
  static std::optional<ProceduralClipSet> load(const BodyRig& rig);

  const ClipRecipe* find(std::string_view id) const;
};

// Samples a recipe into poses for the rig, grounding it with the body's mesh.
PoseClip generate_clip(const ClipRecipe& recipe, const BodyRig& rig, const TechnicalMesh& body, int keys_per_beat);

}  // namespace zel
