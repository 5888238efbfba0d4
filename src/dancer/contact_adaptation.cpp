/*
 * Holds body regions near a floor at height zero by raising the hips and bending limbs.
 * Configuring only stores settings; the next pass that can run builds the bone tables, regions and
 * mesh queries. A pass copies the pose into local and global arrays, weighs the regions, solves
 * one shared lift, moves the hips and then solves the limbs, which deal with what the lift left
 * over or overdid. Pins, last heights and the lift filter carry over between passes, and reset
 * clears them.
 */
#include "dancer/contact_adaptation.hpp"

#include <algorithm>
#include <cmath>

#include "core/clock.hpp"
#include "core/numbers.hpp"
#include "dancer/rigid.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/math/rotation.hpp"

namespace zel {

namespace {

Json vec_json(const glm::vec3& v) { return Json::array({v.x, v.y, v.z}); }

// A name listed twice keeps its last amount.
Json amounts_json(const RegionAmounts& list) {
  Json out = Json::object();
  for (const auto& [name, v] : list) out[name] = v;
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// What a pass changed in a bone's local pose.
constexpr char MOVED = 1;
// A separate bit from MOVED, so one bone can carry both marks and have its position and rotation
// written back.
constexpr char TURNED = 2;

}  // namespace

// --- records ---------------------------------------------------------------------------------

std::optional<ContactAdaptationConfig> ContactAdaptationConfig::from_json(const Json& r) {
  if (!r.is_object() || r.empty()) return std::nullopt;
  ContactAdaptationConfig c;
  c.profile = json::get_str(r, "profile");
  c.profile_path = json::get_str(r, "profile_path", DEFAULT_PROFILE_PATH);
  c.tuning = json::get_object(r, "tuning");
  c.strength = json::get_num(r, "strength", 1.0);
  c.visualize = json::get_bool(r, "visualize", false);
  c.plan = json::get_object(r, "plan");
  if (const Json* s = json::find(r, "source"); s && s->is_string()) c.source = s->get<std::string>();
  return c;
}

Json ContactAdaptationConfig::to_json() const {
  Json out{{"profile", profile}, {"profile_path", profile_path}, {"tuning", tuning},
           {"strength", strength}, {"visualize", visualize},       {"plan", plan}};
  // The key is left out when unset, so reading the record back gives an unset source again.
  if (source) out["source"] = *source;
  return out;
}

Json ContactMarker::to_json() const {
  return Json{{"part", part}, {"y", y}, {"position", vec_json(position)}, {"pin", pin}, {"guard", guard}};
}

// The pointer goes into the report's own list, so one taken from the layer's report must not be
// kept past the next pass, which clears that list.
const ContactPartEntry* ContactReport::part(std::string_view name) const {
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

Json ContactReport::to_json() const {
  if (!present) return Json::object();
  Json parts_json = Json::array(), markers_json = Json::array();
  for (const auto& p : parts) parts_json.push_back(p.to_json());
  for (const auto& m : markers) markers_json.push_back(m.to_json());
  return Json{{"anim", anim},         {"t_norm", t_norm},
              {"lift_target", lift_target}, {"lift", lift},
              {"parts", parts_json},   {"applied", amounts_json(applied)},
              {"markers", markers_json}, {"residual", amounts_json(residual)},
              {"us", us}};
}

// --- layer -----------------------------------------------------------------------------------

ContactAdaptationLayer::ContactAdaptationLayer(std::string name) : SkeletonModifier(std::move(name)) {}

void ContactAdaptationLayer::configure(AnatomicalProfile profile, std::shared_ptr<const PoseSampler> sampler,
                                       const Json& tuning_overrides) {
  _profile = std::move(profile);
  _sampler = std::move(sampler);
  if (!_profile.tuning.is_object()) _profile.tuning = Json::object();
  if (tuning_overrides.is_object())
    for (auto it = tuning_overrides.begin(); it != tuning_overrides.end(); ++it) _profile.tuning[it.key()] = it.value();
  // A fresh filter also drops the current lift, so the limits below start from rest.
  _filter = LiftFilter{};
  _filter.max_speed = _profile.tune("lift_max_speed", 1.2);
  _filter.max_accel = _profile.tune("lift_max_accel", 40.0);
  _filter.stiffness = _profile.tune("lift_stiffness", 110.0);
  _ramp_s = _profile.tune("ramp_s", 0.12);
  _clearance = _profile.tune("clearance_m", 0.005);
  _gate_high = _profile.tune("gate_high_m", 0.1);
  _gate_speed = _profile.tune("gate_speed_mps", 0.9);
  _float_budget = _profile.tune("float_budget", 0.03);
  _pen_budget = _profile.tune("lift_pen_budget", 0.01);
  _float_lift_budget = _profile.tune("lift_float_budget", 0.02);
  _configured = true;
  // The skeleton is not known here, so the regions are rebuilt in the next pass; that also clears
  // their pins and last heights.
  _needs_setup = true;
}

void ContactAdaptationLayer::reset() {
  _filter.reset();
  for (Region& r : _regions) {
    // Makes the next pass take the speed as 0 instead of measuring a jump from an old height.
    r.seen = false;
    r.last_main_y = 0.0;
    r.pin = 0.0;
  }
}

void ContactAdaptationLayer::set_contact_plan(Json plan) {
  _plan = plan.is_object() ? std::move(plan) : Json::object();
  // Without this, a new plan for the clip already playing would go on using the old plan's
  // windows.
  _plan_cached = false;
}

// Returns false before changing any table when there are no bones, no sampler or no mesh, so the
// caller can simply try again next pass.
bool ContactAdaptationLayer::_set_up(const Skeleton& s) {
  const int n = s.bone_count();
  if (n == 0 || !_sampler || !_sampler->has_mesh()) return false;
  _skeleton = &s;
  _bone_count = n;
  _names.assign(size_t(n), {});
  _parents.assign(size_t(n), -1);
  for (int i = 0; i < n; ++i) {
    _names[size_t(i)] = s.bone_name(i);
    _parents[size_t(i)] = s.bone_parent(i);
  }
  _hips = s.find_bone("hips");

  // Each bone's subtree, parents first.
  const std::vector<int>& order = s.dependency_order();
  _subtree.assign(size_t(n), {});
  // A bone counts as its own descendant, so each subtree includes its root.
  auto descends = [&](int bone, int ancestor) {
    for (int b = bone; b >= 0; b = _parents[size_t(b)])
      if (b == ancestor) return true;
    return false;
  };
  for (int a = 0; a < n; ++a)
    for (int b : order)
      if (descends(b, a)) _subtree[size_t(a)].push_back(b);

  _trees = std::make_unique<LowestMeshTrees>(_sampler);
  auto has_points = [&](int bone) {
    const auto* pts = _sampler->mesh_points().find(_names[size_t(bone)]);
    return pts && !pts->empty();
  };
  std::vector<char> listed(size_t(n), 0);
  _regions.clear();
  for (const auto& [name, spec] : _profile.regions) {
    Region r;
    r.name = name;
    // Declared bones are added even if an earlier region has them; only descendants are filtered
    // by `listed`. The marks are set once the region is complete, so overlapping declarations
    // within one region are settled by the duplicate test here.
    auto add = [&](int b) {
      if (std::find(r.bones.begin(), r.bones.end(), b) == r.bones.end()) r.bones.push_back(b);
    };
    for (const std::string& declared : spec.bones) {
      const int b = s.find_bone(declared);
      if (b < 0) continue;
      add(b);
      std::vector<int> below;
      for (int d : _subtree[size_t(b)])
        if (d != b && has_points(d) && !listed[size_t(d)]) below.push_back(d);
      std::sort(below.begin(), below.end());  // bone-index order
      for (int d : below) add(d);
    }
    if (r.bones.empty()) continue;
    for (int b : r.bones) listed[size_t(b)] = 1;
    // The first declared bone that the skeleton has; its height change gives the region's speed.
    r.main = r.bones[0];
    std::vector<std::string> bone_names;
    for (int b : r.bones) bone_names.push_back(_names[size_t(b)]);
    r.surface = LowestMeshQuery(*_trees, bone_names, [&](const std::string& bone) { return s.find_bone(bone); });
    // A limb needs three bones the skeleton has; a shorter chain counts as none.
    if (spec.chain.size() >= 3) {
      bool ok = true;
      for (const std::string& c : spec.chain) ok = ok && s.find_bone(c) >= 0;
      if (ok) {
        r.has_chain = true;
        for (int k = 0; k < 3; ++k) r.chain[size_t(k)] = s.find_bone(spec.chain[size_t(k)]);
        r.chain_last_name = spec.chain.back();
        r.chain_last = s.find_bone(r.chain_last_name);
      }
    }
    // Names are matched by prefix, and the sign is handed to the limb solve: -1 for feet and
    // knees, 1 for the rest.
    r.pole = starts_with(name, "foot") || starts_with(name, "knee") ? -1.0 : 1.0;
    _regions.push_back(std::move(r));
  }
  _region_weight.assign(_regions.size(), 0.0);
  _local.resize(size_t(n));
  _global.resize(size_t(n));
  _dirty.assign(size_t(n), 0);
  // Parsed windows hold region indices, which the rebuilt list may have changed.
  _plan_cached = false;
  return true;
}

void ContactAdaptationLayer::_read_clip_time(const Skeleton& s) {
  if (time_source) {
    _now = time_source();
    return;
  }
  const Node* parent = s.parent();
  // The tree is searched again only when the scene epoch or the parent changes. A search that
  // finds no player is remembered in the same way.
  if (_player_epoch != scene_epoch() || _player_parent != parent) {
    ClipPlayer* found = parent ? parent->find_first<ClipPlayer>() : nullptr;
    _player = found ? found->handle() : NodeHandle();
    _player_epoch = scene_epoch();
    _player_parent = parent;
  }
  // The handle only ever holds a clip player; it is empty once that player is gone.
  const auto* player = static_cast<const ClipPlayer*>(_player.get());
  // With nothing playing, the clip name is empty and the length 1. The guard still works then,
  // because it does not depend on window weights.
  if (!player || !player->is_playing() || player->assigned_animation().empty()) {
    _now.clip.clear();
    _now.time = 0.0;
    _now.length = 1.0;
    return;
  }
  _now.clip = player->assigned_animation();  // keeps its storage from pass to pass
  _now.time = player->current_position();
  _now.length = player->current_length();
}

void ContactAdaptationLayer::_parse_windows(const Json& list, std::vector<Window>& out) const {
  out.clear();
  if (!list.is_array()) return;
  for (const Json& w : list) {
    if (!w.is_object()) continue;
    Window win;
    win.start = json::get_num(w, "start", 0.0);
    win.end = json::get_num(w, "end", 0.0);
    const std::vector<std::string> by_label =
        json::find(w, "label") ? AnatomicalProfile::parts_for(json::get_str(w, "label")) : std::vector<std::string>{};
    const Json parts = json::get_array(w, "parts");
    for (size_t r = 0; r < _regions.size(); ++r) {
      const std::string& name = _regions[r].name;
      // Regions named by the label and by the parts list are merged. Names that match no region
      // are ignored, and a window left with no regions is dropped.
      bool named = std::find(by_label.begin(), by_label.end(), name) != by_label.end();
      for (const Json& p : parts) named = named || (p.is_string() && p.get_ref<const std::string&>() == name);
      if (named) win.regions.push_back(int(r));
    }
    if (!win.regions.empty()) out.push_back(std::move(win));
  }
}

// The result refers to a member list that later calls overwrite. A contact query is asked on each
// call, while the plan is parsed again only when the clip or the cache state changes.
const std::vector<ContactAdaptationLayer::Window>& ContactAdaptationLayer::_windows_for(const ContactClipTime& ct) {
  if (contact_query) {
    _parse_windows(contact_query(ct.clip, ct.time, ct.length), _query_windows);
    return _query_windows;
  }
  if (!_plan_cached || _plan_clip != ct.clip) {
    const Json* list = json::find(_plan, ct.clip);
    _parse_windows(list ? *list : Json(), _plan_windows);
    _plan_clip = ct.clip;
    _plan_cached = true;
  }
  return _plan_windows;
}

// Recomputes globals from locals for the bone and its subtree. Parents come first, so each child
// reads a parent already updated; the parent of the starting bone must be current beforehand.
void ContactAdaptationLayer::_refresh(int bone) {
  for (int b : _subtree[size_t(bone)]) {
    const int p = _parents[size_t(b)];
    _global[size_t(b)] = p < 0 ? _local[size_t(b)] : _global[size_t(p)] * _local[size_t(b)];
  }
}

void ContactAdaptationLayer::process_modification(Skeleton& s, double delta) {
  // A NaN strength also stops here. Leaving early keeps the last report, the pins and the lift
  // filter as they were.
  if (!(strength > 0.0) || !_configured || !_sampler) return;
  if (_needs_setup || _skeleton != &s || _bone_count != s.bone_count()) {
    if (!_set_up(s)) return;
    _needs_setup = false;
  }
  const std::int64_t started = SystemClock::instance().usec();
  // A zero or tiny delta counts as 1/240 s, which keeps the speed division below finite.
  const double dt = std::max(delta, 1.0 / 240.0);
  const int n = _bone_count;

  for (int i = 0; i < n; ++i) _local[size_t(i)] = s.bone_pose(i);
  // The plain solver is used only when index order has parents first; otherwise the same products
  // are taken in dependency order.
  if (s.parents_first()) {
    ContactSolver::forward_kinematics(_local, _parents, _global);
  } else {
    for (int b : s.dependency_order()) {
      const int p = _parents[size_t(b)];
      _global[size_t(b)] = p < 0 ? _local[size_t(b)] : _global[size_t(p)] * _local[size_t(b)];
    }
  }
  std::fill(_dirty.begin(), _dirty.end(), 0);

  _read_clip_time(s);
  const ContactClipTime& ct = _now;
  const double length = std::max(ct.length, 0.001);
  double t_norm = fposmod(ct.time / length, 1.0);
  // Catches NaN, and a tiny negative time whose remainder rounds up to exactly 1.
  if (!(t_norm < 1.0)) t_norm = 0.0;
  // Windows are fractions of the clip, so the ramp is too: 0.12 on a clip of length 8 becomes
  // 0.015.
  const double ramp = _ramp_s / length;

  std::fill(_region_weight.begin(), _region_weight.end(), 0.0);
  for (const Window& w : _windows_for(ct)) {
    const double weight = ContactSolver::window_weight(t_norm, w.start, w.end, ramp);
    if (weight <= 0.0) continue;
    // Overlapping windows take the strongest weight, not the sum.
    for (int r : w.regions) _region_weight[size_t(r)] = std::max(_region_weight[size_t(r)], weight);
  }

  ContactReport& rep = _report;
  rep.parts.clear();
  rep.applied.clear();
  rep.markers.clear();
  _pre_lift.clear();
  _entry_region.clear();

  // Share of the gap to the new pin closed in one pass: at 60 passes a second, 0.0167 / (0.0167 +
  // 0.035), or about 0.32.
  const double alpha = dt / (dt + WEIGHT_TAU);
  const double guard_top = _clearance + GUARD_BAND;
  for (size_t ri = 0; ri < _regions.size(); ++ri) {
    Region& r = _regions[ri];
    if (r.surface.empty()) continue;  // no mesh points: no surface
    const double main_y = _global[size_t(r.main)].origin.y;
    const double speed = r.seen ? (main_y - r.last_main_y) / dt : 0.0;
    r.seen = true;
    r.last_main_y = main_y;
    const double window = _region_weight[ri];

    // A region that held no pin is skipped when it stands clear of the guard band and of any
    // open gate; the query then only has to tell that nothing lies below that height.
    double limit = LowestMeshQuery::NONE;
    // The test is for exactly 0, so a pin still fading out gets the unlimited query and keeps
    // decaying. With a clearance of 0.005 and a gate height of 0.1, the limit is 0.02 when the
    // gate is shut and 0.105 when it may open.
    if (r.pin == 0.0) {
      if (window <= 0.0 || _gate_high == 0.0 ||
          1.0 - smoothstep(0.6 * _gate_speed, _gate_speed, std::fabs(speed)) <= 0.0) {
        limit = guard_top;
      } else if (_gate_high > 0.0) {
        limit = std::max(guard_top, _clearance + _gate_high);
      }
    }
    const double surface_y = r.surface.lowest(_global, limit);
    if (surface_y >= limit) continue;

    const double raw_pin = window * ContactSolver::geometry_gate(surface_y - _clearance, speed, _gate_high, _gate_speed);
    const double pin = r.pin + (raw_pin - r.pin) * alpha;
    r.pin = pin;
    // With a clearance of 0.005, the guard is 1 at a surface height of -0.01 or lower, 0.5 at
    // 0.005 and 0 from 0.02 up.
    const double guard = 1.0 - smoothstep(_clearance - GUARD_BAND, _clearance + GUARD_BAND, surface_y);
    const double need = ContactSolver::need(surface_y, _clearance);
    // A push up takes the stronger of guard and pin, a pull down only the pin. At strength 1, a
    // need of 0.02 with guard 0.8 and pin 0.5 gives 0.016; a need of -0.03 with that pin gives
    // -0.015.
    const double want = (std::max(need, 0.0) * std::max(guard, pin) + std::min(need, 0.0) * pin) * strength;
    if (std::fabs(want) < 0.00001 && pin <= 0.0 && guard <= 0.0) continue;

    ContactPartEntry& e = rep.parts.emplace_back();
    e.name = r.name;
    e.need_m = want;
    e.weight = 1.0;
    e.surface_y = surface_y;
    e.pin = pin;
    e.guard = guard;
    // A pin that has faded to 0.001 or less hands the region over to guard mode, which never pulls
    // down.
    e.mode = pin > 0.001 ? ContactSolver::MODE_PIN : ContactSolver::MODE_GUARD;
    e.has_chain = r.has_chain;
    if (r.has_chain) {
      for (size_t k = 0; k < 3; ++k) {
        e.chain[k] = _global[size_t(r.chain[k])].origin;
        e.ik.pos[k] = e.chain[k];
        e.ik.idx[k] = r.chain[k];
      }
      e.ik.end = r.chain_last_name;
      e.ik.end_idx = r.chain_last;
    }
    // Filled for regions without a limb too, so that this list and _entry_region keep the same
    // indices as the report's parts. It must be saved before the hips move.
    _pre_lift.push_back(r.has_chain ? _global[size_t(r.chain_last)] : Xform());
    _entry_region.push_back(int(ri));
    if (visualize) {
      ContactMarker& m = rep.markers.emplace_back();
      m.part = r.name;
      m.y = surface_y;
      m.position = r.surface.lowest_point(_global).value_or(glm::vec3(0.0f));
      m.pin = pin;
      m.guard = guard;
    }
  }

  ContactSolver::solve_frame(rep.parts, _float_budget, _solve);
  const double target = _solve.lift;
  double lift = _filter.step(target, dt);
  // Bounds how far the smoothed lift may trail or overshoot: a target of 0.05 with budgets 0.01
  // and 0.02 allows 0.04 to 0.07. Only the applied value is clamped here.
  lift = std::min(std::max(lift, std::max(target - _pen_budget, 0.0)), target + _float_lift_budget);

  if (lift > 0.0005 && _hips >= 0) {
    glm::vec3 offset(0.0f, float(lift), 0.0f);
    const int parent = _parents[size_t(_hips)];
    // The bone's position is stored in its parent's space, so the world-up offset is turned back
    // through the parent's basis first.
    if (parent >= 0) offset = glm::inverse(_global[size_t(parent)].basis) * offset;
    _local[size_t(_hips)].origin += offset;
    _dirty[size_t(_hips)] |= MOVED;
    // The hips and everything below them rise by the lift, turned by nothing.
    for (int b : _subtree[size_t(_hips)]) _global[size_t(b)].origin.y += float(lift);
  }

  for (size_t k = 0; k < rep.parts.size(); ++k) {
    const ContactPartEntry& e = rep.parts[k];
    if (!e.has_chain) continue;
    // This weight only decides whether the limb is solved; the wanted correction already includes
    // guard, pin and strength.
    const double w = std::clamp(e.pin + e.guard, 0.0, 1.0);
    if (w <= 0.0) continue;
    const double want = e.need_m;
    Xform target_xf;
    if (e.mode == ContactSolver::MODE_PIN) {
      // A pinned end aims from its place before the lift, so the lift is not added on top: wanting
      // 0.02 under a lift of 0.03 brings it 0.01 back down.
      target_xf = _pre_lift[k];
      target_xf.origin.y += float(want);
    } else {
      target_xf = _global[size_t(e.ik.idx[2])];
      // A guarded end starts from its lifted place and adds only what is missing: wanting 0.05
      // after a lift of 0.03 adds 0.02, and wanting 0.02 adds nothing.
      target_xf.origin.y += float(std::max(want - lift, 0.0));
    }
    const Region& r = _regions[size_t(_entry_region[k])];
    ContactSolver::apply_limb_ik(_local, _global, _parents, e.ik.idx[0], e.ik.idx[1], e.ik.idx[2], target_xf, r.pole);
    for (int b : e.ik.idx) _dirty[size_t(b)] |= TURNED;
    // Brings the rest of the limb's subtree up to date, so a later region that shares these bones
    // starts from this result.
    _refresh(e.ik.idx[0]);
    rep.applied.emplace_back(e.name, want);
  }

  // Only what changed is written back: the lifted hips' position, and the rotations the limb
  // solves left orthonormal.
  for (int i = 0; i < n; ++i) {
    if (_dirty[size_t(i)] & MOVED) s.set_bone_pose_position(i, _local[size_t(i)].origin);
    if (_dirty[size_t(i)] & TURNED) s.set_bone_pose_rotation(i, rotation_of(_local[size_t(i)].basis));
  }

  rep.present = true;
  rep.anim = ct.clip;
  rep.t_norm = t_norm;
  rep.lift_target = target;
  rep.lift = lift;
  rep.residual = _solve.residual;
  rep.us = SystemClock::instance().usec() - started;
}

}  // namespace zel
