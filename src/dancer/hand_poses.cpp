/*
 * Turns weighted hand poses into finger joint rotations on each pass and bends the knuckles so
 * that the tips of a supporting hand meet the floor. Starting up loads the poses and solves them
 * once for each hand. A pass then reads the hand and hip positions, picks a target pose for each
 * hand, eases the weights toward it, mixes the solved parameters and writes the joints. The state
 * kept for each hand carries weights, support and timing from one pass to the next, and the
 * queries read that same state.
 */
#include "dancer/hand_poses.hpp"

#include <cmath>

#include "core/console.hpp"
#include "core/strf.hpp"
#include "dancer/rig_bones.hpp"
#include "engine/math/rotation.hpp"

namespace zel {

namespace {

constexpr float RAD = float(PI / 180.0);
constexpr double RELEASE_DONE = 1e-9;
// Used in the mix for a pose id with no solved parameters, such as one rejected as incomplete, so
// that its weight still counts.
const HandPoseParams REST_PARAMS;

// substr clamps its length, so a text shorter than the prefix compares unequal and needs no check.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A missing key and a value of the wrong type both give the default, so one bad setting leaves the
// others in force.
double number_or(const Json& obj, std::string_view key, double def) {
  const Json* v = json::find(obj, key);
  return v && json::is_number(*v) ? json::as_num(*v) : def;
}

std::string text_or(const Json& obj, std::string_view key, const std::string& def) {
  const Json* v = json::find(obj, key);
  return v && v->is_string() ? v->get<std::string>() : def;
}

// The fingertip's world height as the knuckle turns by x more degrees, everything else fixed:
// the tip sweeps a circle about the knuckle's axis, so h(x) = k + cc cos(phi) + cs sin(phi) with
// phi the knuckle's whole flexion (its mixed delta plus x), in radians.
struct KnuckleSweep {
  float k = 0.0f, cc = 0.0f, cs = 0.0f;
  float phi0 = 0.0f;  // the mixed knuckle delta, radians

  float at(float cos_phi, float sin_phi) const { return k + cc * cos_phi + cs * sin_phi; }
  float height(float extra_deg) const {
    float phi = phi0 + extra_deg * RAD;
    return at(std::cos(phi), std::sin(phi));
  }
};

// Extra knuckle flexion (degrees) that brings the tip to the goal height: none within 2 mm;
// otherwise curl down or straighten up within the settings' range, bisecting 12 times when the
// goal lies inside it, else the range end nearer the goal.
float floor_fit(const KnuckleSweep& sweep, float goal, const HandAutoSettings& settings) {
  // Keeps an angle together with its cosine, sine and tip height, so the bisection needs no
  // further trigonometry.
  struct End {
    float x, c, s, h;
  };
  auto end_at = [&](float x) {
    float phi = sweep.phi0 + x * RAD;
    End e{x, std::cos(phi), std::sin(phi), 0.0f};
    e.h = sweep.at(e.c, e.s);
    return e;
  };
  End zero = end_at(0.0f);
  if (std::fabs(zero.h - goal) < 0.002f) return 0.0f;
  // One end stays at zero extra flexion; a tip above the goal moves the other to the flexion
  // limit, a tip below it to the extension limit.
  End lo = zero, hi = zero;
  if (zero.h > goal)
    hi = end_at(float(settings.contact_flex_deg));
  else
    lo = end_at(float(settings.contact_extend_deg));
  // Equal signs mean that both ends lie on the same side of the goal. With the goal at 0.01, the
  // tip at 0.05 and the flexed end at 0.02, the product is 0.04 x 0.01 > 0 and the flexed end
  // wins, being 0.01 away instead of 0.04.
  if ((lo.h - goal) * (hi.h - goal) > 0.0f) return std::fabs(lo.h - goal) <= std::fabs(hi.h - goal) ? lo.x : hi.x;
  for (int i = 0; i < 12; ++i) {
    // The middle angle's cosine and sine from the ends' (the range spans well under a half turn).
    float c = lo.c + hi.c, s = lo.s + hi.s;
    float len = std::sqrt(c * c + s * s);
    End mid{(lo.x + hi.x) * 0.5f, c / len, s / len, 0.0f};
    mid.h = sweep.at(mid.c, mid.s);
    // Keeps the half in which the height crosses the goal, so lo and hi go on enclosing it. Twelve
    // halvings narrow a 40 degree range to about 0.01 degree.
    if ((lo.h - goal) * (mid.h - goal) <= 0.0f)
      hi = mid;
    else
      lo = mid;
  }
  return (lo.x + hi.x) * 0.5f;
}

}  // namespace

// Starts from the defaults and replaces the fields present with the right type; anything but an
// object gives the defaults alone.
HandAutoSettings HandAutoSettings::from_json(const Json& settings) {
  HandAutoSettings s;
  if (!settings.is_object()) return s;
  s.free_pose = text_or(settings, "free_pose", s.free_pose);
  s.support_pose = text_or(settings, "support_pose", s.support_pose);
  s.light_support_pose = text_or(settings, "light_support_pose", s.light_support_pose);
  s.release_pose = text_or(settings, "release_pose", s.release_pose);
  s.blend_s = number_or(settings, "blend_s", s.blend_s);
  s.min_facing = number_or(settings, "min_facing", s.min_facing);
  s.min_hips_above_m = number_or(settings, "min_hips_above_m", s.min_hips_above_m);
  s.enter_height_m = number_or(settings, "enter_height_m", s.enter_height_m);
  s.exit_height_m = number_or(settings, "exit_height_m", s.exit_height_m);
  s.max_speed_mps = number_or(settings, "max_speed_mps", s.max_speed_mps);
  s.release_s = number_or(settings, "release_s", s.release_s);
  s.tip_clearance_m = number_or(settings, "tip_clearance_m", s.tip_clearance_m);
  s.contact_extend_deg = number_or(settings, "contact_extend_deg", s.contact_extend_deg);
  s.contact_flex_deg = number_or(settings, "contact_flex_deg", s.contact_flex_deg);
  return s;
}

// --- start -----------------------------------------------------------------------------------

void HandPoseModifier::on_enter_tree() {
  // Without a skeleton at this point, the first pass does the starting instead.
  if (skeleton()) start();
}

void HandPoseModifier::start() {
  if (_started) return;
  Json file = RigHands::load_poses(poses_path);
  poses = json::get_object(file, "poses");
  auto_ = HandAutoSettings::from_json(json::get_object(file, "auto"));
  _params.clear();
  for (const auto& [id, pose] : poses.items()) {
    // An incomplete pose gets no parameters but stays in poses, so set_pose still accepts its id
    // and the hand eases to the rest parameters.
    if (RigHands::pose_complete(pose))
      _params.emplace(id, RigHands::pose_params(pose));
    else
      console::warn(strf("HandPoseModifier: pose '%s' incompleta em %s; fica em repouso", id.c_str(), poses_path.c_str()));
  }
  Skeleton* s = skeleton();
  if (!s) return;
  // Set only once a skeleton is found, so a call made before that loads the poses and leaves the
  // next call to do the whole start again.
  _started = true;
  const RigBones bones = RigBones::of(*s);
  _rigs = RigHands::describe(bones.names, bones.parents, bones.rests);
  _hips = s->find_bone("hips");
  _sides.clear();
  solved_overlap.clear();
  for (const auto& [name, rig] : _rigs) {
    Side side;
    side.name = name;
    // Points into _rigs, which must therefore not be rebuilt or changed while _sides is in use.
    side.rig = &rig;
    side.middle = rig.fingers[MIDDLE][0].bone;
    side.state = new_state(auto_.free_pose);
    for (const auto& [id, params] : _params) {
      // Solved for each hand because the result depends on the rig; the overlap that remains is
      // recorded under a key of side name, slash and pose id.
      SolvedPose solved = RigHands::solve_pose(rig, params);
      solved_overlap[name + "/" + id] = solved.overlap_after;
      side.solved.emplace(id, solved.params);
    }
    side.state.tips.reserve(FINGER_COUNT);
    _sides.push_back(std::move(side));
  }
  std::vector<int> read = {_hips};
  for (const Side& side : _sides) {
    // The palm point is the middle of these two bones, so both are tracked. A bone that the pass
    // reads through _globals has to be in this list.
    read.push_back(side.rig->_hand);
    read.push_back(side.middle);
  }
  _globals.track(*s, read);
}

// --- queries ---------------------------------------------------------------------------------

HandPoseModifier::Side* HandPoseModifier::_side(std::string_view side) {
  for (Side& s : _sides)
    if (s.name == side) return &s;
  return nullptr;
}

const HandPoseModifier::Side* HandPoseModifier::_side(std::string_view side) const {
  for (const Side& s : _sides)
    if (s.name == side) return &s;
  return nullptr;
}

// An unknown side or pose id changes nothing, not even the mode. Otherwise the mode switches for
// both hands, and the other hand keeps the target it last had.
void HandPoseModifier::set_pose(std::string_view side, std::string_view pose_id) {
  Side* s = _side(side);
  if (!s || !json::find(poses, pose_id)) return;
  mode = "manual";
  s->state.target = std::string(pose_id);
}

const HandPoseState* HandPoseModifier::state(std::string_view side) const {
  const Side* s = _side(side);
  return s ? &s->state : nullptr;
}

// The sum follows the blend, so it rises and falls smoothly: weights of 0.25 and 0.5 on two
// support poses give 0.75. The floor fit is scaled by it. An unknown side gives 0.
double HandPoseModifier::support_weight(std::string_view side) const {
  const Side* s = _side(side);
  double sum = 0.0;
  if (s)
    for (const auto& [id, w] : s->state.weights)
      if (starts_with(id, SUPPORT_PREFIX)) sum += w;
  return sum;
}

PoseWeights HandPoseModifier::weights(std::string_view side) const {
  const Side* s = _side(side);
  return s ? s->state.weights : PoseWeights{};
}

bool HandPoseModifier::supported(std::string_view side) const {
  const Side* s = _side(side);
  return s && s->state.support;
}

std::string HandPoseModifier::source(std::string_view side) const {
  const Side* s = _side(side);
  return s ? s->state.source : std::string();
}

// Heights are above floor_y as of the last pass; the map is empty before the first pass and for an
// unknown side.
std::map<std::string, double> HandPoseModifier::tips(std::string_view side) const {
  std::map<std::string, double> out;
  const Side* s = _side(side);
  if (!s) return out;
  for (size_t f = 0; f < s->state.tips.size() && f < FINGERS.size(); ++f) out[std::string(FINGERS[f])] = s->state.tips[f];
  return out;
}

// --- state machine and blending ------------------------------------------------------------

HandPoseState HandPoseModifier::new_state(std::string_view pose_id) {
  HandPoseState s;
  s.weights.emplace_back(std::string(pose_id), 1.0);
  s.target = std::string(pose_id);
  return s;
}

// Advances one hand's support state by a step and returns the id of the pose to aim for. The
// weights are left to blend.
std::string HandPoseModifier::step_auto(HandPoseState& state, const glm::vec3& palm, double floor_height, double dt,
                                        const HandAutoSettings& settings, const DeclaredSupport& declared,
                                        const HandLoad& load) {
  const double height = double(palm.y) - floor_height;
  // The first step has no earlier palm position, and a zero dt cannot be divided by; both count as
  // standing still.
  const double speed = state.has_last && dt > 0.0 ? double(glm::length(palm - state.last_palm)) / dt : 0.0;
  state.last_palm = palm;
  state.has_last = true;
  const bool was = state.support;

  // A declaration that covers this moment decides alone; height, speed and load are judged only
  // when there is none.
  if (declared.covered) {
    state.support = declared.support;
    state.source = std::string(SOURCE_DECLARED);
    state.kind = declared.kind;
  } else {
    state.source = std::string(SOURCE_FALLBACK);
    state.kind.clear();
    const bool loaded = load.facing >= settings.min_facing && load.hips_above >= settings.min_hips_above_m;
    // Two heights keep the state from flickering: with 0.05 to enter and 0.09 to leave, a palm at
    // 0.07 keeps the state it had. Speed matters only for entering, so a supporting hand may
    // slide, but losing the load ends the support at any height.
    if (!was) {
      if (height < settings.enter_height_m && speed < settings.max_speed_mps && loaded) state.support = true;
    } else if (height > settings.exit_height_m || !loaded) {
      state.support = false;
    }
  }
  // Runs for declared and measured support alike, on the one step where support ends.
  if (was && !state.support) state.release_left = settings.release_s;

  if (state.support) {
    // An empty kind, as measured support has, counts as full support; only a named kind without
    // the full prefix selects the light pose.
    const bool light = !state.kind.empty() && !starts_with(state.kind, FULL_SUPPORT_PREFIX);
    return light ? settings.light_support_pose : settings.support_pose;
  }
  // Time left is compared past rounding, so 0.2 s at 60 Hz is 12 steps, not 13.
  if (state.release_left > RELEASE_DONE) {
    // The step that ends the support already uses up its own dt of the release time.
    state.release_left -= dt;
    return settings.release_pose;
  }
  return settings.free_pose;
}

void HandPoseModifier::blend(HandPoseState& state, const std::string& target, double dt, double blend_s) {
  PoseWeights& w = state.weights;
  bool has_target = false;
  for (const auto& [id, _] : w) has_target = has_target || id == target;
  // A new target enters at zero, so the hand starts from its present mix without a jump.
  if (!has_target) w.emplace_back(target, 0.0);
  // The exponential makes the easing independent of the frame rate: two steps of dt/2 go as far as
  // one of dt. With dt = 1/60 and blend_s = 0.1, k is about 0.15. A blend time of zero or less
  // jumps straight to the target.
  const double k = blend_s <= 0.0 ? 1.0 : 1.0 - std::exp(-dt / blend_s);
  for (auto& [id, value] : w) value += ((id == target ? 1.0 : 0.0) - value) * k;
  // Faded poses are dropped so the list does not grow; the target is spared because it may itself
  // still be near zero.
  std::erase_if(w, [&](const auto& e) { return e.first != target && e.second < 0.001; });
  double sum = 0.0;
  for (const auto& [id, value] : w) sum += value;
  // Dropping poses takes a little weight away, so the rest is scaled back to a sum of 1; if
  // nothing is left to scale, the target takes it all.
  for (auto& [id, value] : w) value = sum > 0.0 ? value / sum : (id == target ? 1.0 : 0.0);
  state.target = target;
}

// --- the pass ----------------------------------------------------------------------------------

void HandPoseModifier::process_modification(Skeleton& skeleton, double delta) {
  if (!_started) start();
  if (_sides.empty()) return;
  std::optional<PlayingClip> playing;
  if (clip_query) playing = clip_query();
  const Xform& world = skeleton.global_transform();
  // The few globals this pass reads, all before any finger is written (fingers move none of
  // them), without the forward kinematics of every bone.
  _globals.update(skeleton);
  Xform hand_world[2];
  glm::vec3 palm[2];
  // The arrays above hold two hands, so no more than two sides are posed.
  const size_t n = std::min<size_t>(_sides.size(), 2);
  for (size_t i = 0; i < n; ++i) {
    const Side& side = _sides[i];
    hand_world[i] = world * _globals[side.rig->_hand];
    palm[i] = (hand_world[i].origin + world.xform(_globals[side.middle].origin)) * 0.5f;
  }
  const double hips_y = _hips >= 0 ? double(world.xform(_globals[_hips].origin).y) : 0.0;
  for (size_t i = 0; i < n; ++i) {
    // Without a hips bone the default load value is used in place of a measured height.
    const double hips_above = _hips >= 0 ? hips_y - double(palm[i].y) : HandLoad{}.hips_above;
    _pose_side(skeleton, _sides[i], hand_world[i], palm[i], hips_above, playing, delta);
  }
}

void HandPoseModifier::_pose_side(Skeleton& skeleton, Side& side, const Xform& hand_world, const glm::vec3& palm,
                                  double hips_above, const std::optional<PlayingClip>& playing, double dt) {
  const HandRig& rig = *side.rig;
  HandPoseState& state = side.state;
  const glm::vec3 normal = unit_or(hand_world.basis * rig._palm_normal, {0, -1, 0});
  // 1 when the palm faces straight down, 0 when it stands upright, -1 when it faces up.
  const double facing = -double(normal.y);

  std::string target;
  if (mode == "auto") {
    DeclaredSupport declared;
    if (schedule && playing) declared = schedule->query(playing->clip, playing->position, side.name);
    target = step_auto(state, palm, floor_y, dt, auto_, declared, HandLoad{facing, hips_above});
  } else {
    // Manual mode skips step_auto, so support, source and release time keep their last values
    // while the weights still ease toward the chosen pose.
    target = state.target;
  }
  blend(state, target, dt, auto_.blend_s);

  _mix.clear();
  for (const auto& [id, w] : state.weights) {
    auto it = side.solved.find(id);
    // The mix holds pointers into side.solved, which must stay unchanged until the joints are
    // written.
    _mix.push_back({it == side.solved.end() ? &REST_PARAMS : &it->second, float(w)});
  }
  const PoseMix mix(_mix);
  const double contact = floor_contact ? support_weight(side.name) : 0.0;
  // Needs some support weight and a palm turned down far enough; otherwise the fingers keep the
  // mixed pose.
  const bool fit = contact > 0.001 && facing > auto_.min_facing;
  const float goal = float(floor_y + auto_.tip_clearance_m);
  // Lengths ride along unscaled while offsets scale with the skeleton's (uniform) world scale.
  const float world_scale = std::cbrt(std::fabs(glm::determinant(hand_world.basis)));
  // The hand's basis will scale the whole tip vector, so the length is divided first: at scale 2,
  // a length of 0.02 enters as 0.01 and comes out as 0.02. A scale near zero is treated as 1.
  const float inv_scale = world_scale > 1e-6f ? 1.0f / world_scale : 1.0f;

  state.tips.resize(FINGER_COUNT);
  for (int f = 0; f < FINGER_COUNT; ++f) {
    const FingerChain& chain = rig.chain(f);
    JointDelta d0 = RigHands::flex_delta(chain[0], f, 0, mix);
    JointDelta d1 = RigHands::flex_delta(chain[1], f, 1, mix);
    JointDelta d2 = RigHands::flex_delta(chain[2], f, 2, mix);
    const glm::quat q1 = RigHands::rotation_for(chain[1], 1, d1.flex, 0.0f);
    const glm::quat q2 = RigHands::rotation_for(chain[2], 2, d2.flex, 0.0f);
    glm::quat base = chain[0].rest;
    // Spread goes in before flexion, so it stays fixed while the knuckle sweeps and the flexion
    // axis turns with it.
    if (d0.spread != 0.0f) base = base * glm::angleAxis(d0.spread * RAD, chain[0].spread_axis);

    // The tip in the knuckle's own turning frame, and the sweep of its world height.
    const glm::mat3 r1 = glm::mat3_cast(q1), r12 = r1 * glm::mat3_cast(q2);
    // Goes from the knuckle to the second joint, on to the third, then along that bone's own +Y,
    // which is column 1 of r12.
    const glm::vec3 v = chain[1].rest_origin + r1 * chain[2].rest_origin + r12[1] * (chain[2].length * inv_scale);
    const glm::mat3 b = hand_world.basis * glm::mat3_cast(base);
    // The world Y row of b: its dot product with a vector in the knuckle's frame is that vector's
    // height above the knuckle.
    const glm::vec3 row(b[0][1], b[1][1], b[2][1]);
    const glm::vec3& a = chain[0].axis;
    const float av = glm::dot(a, v), ra = glm::dot(row, a);
    KnuckleSweep sweep;
    // Rodrigues' rotation formula, reduced to its height: the part of v along the axis stays
    // constant, the part across it goes with the cosine and a x v with the sine. The axis must
    // have unit length.
    sweep.k = hand_world.xform(chain[0].rest_origin).y + ra * av;
    sweep.cc = glm::dot(row, v) - ra * av;
    sweep.cs = glm::dot(row, glm::cross(a, v));
    sweep.phi0 = d0.flex * RAD;

    // Scaled by the support weight so the fit fades with the blend: a 10 degree correction at
    // weight 0.5 turns the knuckle by 5.
    const float extra = fit ? floor_fit(sweep, goal, auto_) * float(contact) : 0.0f;
    // Only the knuckle takes the correction; the outer joints keep the rotations from which the
    // sweep was computed, so its heights stay valid.
    skeleton.set_bone_pose_rotation(chain[0].bone, base * glm::angleAxis((d0.flex + extra) * RAD, a));
    skeleton.set_bone_pose_rotation(chain[1].bone, q1);
    skeleton.set_bone_pose_rotation(chain[2].bone, q2);
    // Taken from the sweep at the angle just written, which saves recomputing the skeleton's
    // globals.
    state.tips[size_t(f)] = float(double(sweep.height(extra)) - floor_y);
  }
}

}  // namespace zel
