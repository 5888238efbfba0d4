/*
 * Turns a clip and a time step into bone poses, blend shape values and a root motion reading.
 * play() picks the clip, binds it and sets the start position; advance() and seek() then move the
 * position, measure the root motion over that move, write the pose and emit the signal last.
 * Binding caches node pointers and track indexes, so play(), _measure_root_motion() and _apply()
 * pass through _ensure_bound(), which rebuilds the cache when the clip or the scene epoch has
 * changed. Pose and root motion share one fade weight.
 */
#include "engine/anim/clip_player.hpp"

#include <algorithm>
#include <cmath>

#include "core/console.hpp"
#include "core/numbers.hpp"
#include "core/strf.hpp"

namespace zel {

namespace {
// A step longer than this many loops is cut short (a pathological time step).
constexpr int MAX_LOOP_SEGMENTS = 64;

const glm::quat IDENTITY_Q(1.0f, 0.0f, 0.0f, 0.0f);

// The root must not be null; _bind() checks that before its first call. An empty path or "." names
// the root itself.
Node* resolve_node(Node* root, std::string_view path) {
  if (path.empty() || path == ".") return root;
  return root->get_node(path);
}
}  // namespace

ClipPlayer::ClipPlayer(std::string name) : Node(std::move(name)) {}

void ClipPlayer::set_root_node(std::string path) {
  if (path == _root_path) return;
  _root_path = std::move(path);
  // Clearing the bound clip makes the next _ensure_bound() resolve every track path again from the
  // new root.
  _bound_clip = nullptr;
}

void ClipPlayer::set_root_motion_track(std::string path) {
  if (path == _root_motion_path) return;
  _root_motion_path = std::move(path);
  _bound_clip = nullptr;
}

// --- libraries -----------------------------------------------------------------------------

bool ClipPlayer::add_library(std::string name, std::shared_ptr<ClipLibrary> library) {
  if (!library) return false;
  for (auto& [n, lib] : _libraries) {
    if (n == name) {
      // A clip already playing from the replaced library goes on, since _clip shares its
      // ownership.
      lib = std::move(library);
      return true;
    }
  }
  _libraries.emplace_back(std::move(name), std::move(library));
  return true;
}

bool ClipPlayer::remove_library(std::string_view name) {
  auto it = std::find_if(_libraries.begin(), _libraries.end(), [&](const auto& e) { return e.first == name; });
  if (it == _libraries.end()) return false;
  _libraries.erase(it);
  return true;
}

std::shared_ptr<ClipLibrary> ClipPlayer::library(std::string_view name) const {
  for (const auto& [n, lib] : _libraries) {
    if (n == name) return lib;
  }
  return nullptr;
}

std::vector<std::string> ClipPlayer::library_names() const {
  std::vector<std::string> out;
  for (const auto& [n, lib] : _libraries) out.push_back(n);
  return out;
}

// The whole id is tried in the default library first, so a default clip named "a/b" wins over clip
// "b" of library "a". Otherwise the id is split at its first slash: "a/b/c" means clip "b/c" of
// library "a". An id with a leading slash finds nothing beyond the default library.
std::shared_ptr<Clip> ClipPlayer::get_animation(std::string_view id) const {
  if (id.empty()) return nullptr;
  if (auto lib = library(""); lib) {
    if (auto clip = lib->get(id)) return clip;
  }
  std::size_t slash = id.find('/');
  if (slash == std::string_view::npos || slash == 0) return nullptr;
  auto lib = library(id.substr(0, slash));
  return lib ? lib->get(id.substr(slash + 1)) : nullptr;
}

std::vector<std::string> ClipPlayer::animation_list() const {
  std::vector<std::string> out;
  for (const auto& [n, lib] : _libraries) {
    for (const auto& id : lib->ids()) out.push_back(n.empty() ? id : n + "/" + id);
  }
  return out;
}

// --- binding -------------------------------------------------------------------------------

void ClipPlayer::_ensure_bound() {
  if (_bound_clip != _clip.get() || _bound_epoch != scene_epoch()) _bind();
}

// Rebuilds the track-to-node cache. The old binds are kept aside until the end, because a rebind
// in the middle of a fade must take over their starting poses.
void ClipPlayer::_bind() {
  std::vector<SkeletonBind> old = std::move(_skeletons);
  std::vector<ShapeBind> old_shapes = std::move(_shapes);
  _skeletons.clear();
  _shapes.clear();
  _rm_rotation_track = -1;
  _rm_position_track = -1;
  // Stamped before the early return, so a missing root gives an empty binding that is not retried
  // until the epoch or the clip changes.
  _bound_clip = _clip.get();
  _bound_epoch = scene_epoch();
  Node* base = root();
  if (!base || !_clip) return;

  Skeleton* rm_skeleton = nullptr;
  int rm_bone = -1;
  if (!_root_motion_path.empty()) {
    std::string_view p = _root_motion_path;
    std::size_t colon = p.find(':');
    if (colon != std::string_view::npos) {
      rm_skeleton = dynamic_cast<Skeleton*>(resolve_node(base, p.substr(0, colon)));
      if (rm_skeleton) rm_bone = rm_skeleton->find_bone(p.substr(colon + 1));
    }
  }

  // Finds or creates the one bind of a skeleton. The returned reference points into _skeletons,
  // and a later push_back may invalidate it, so use it at once and don't store it.
  auto bind_for = [&](Skeleton* s) -> SkeletonBind& {
    for (auto& sb : _skeletons) {
      if (sb.skeleton == s) return sb;
    }
    SkeletonBind sb;
    sb.skeleton = s;
    sb.handle = s->handle();
    sb.bones.resize(static_cast<std::size_t>(s->bone_count()));
    sb.root_bone = s == rm_skeleton ? rm_bone : -1;
    _skeletons.push_back(std::move(sb));
    return _skeletons.back();
  };

  for (std::size_t i = 0; i < _clip->track_count(); ++i) {
    const Track& t = _clip->track(i);
    Node* node = resolve_node(base, t.node_path());
    if (!node) continue;
    const int index = static_cast<int>(i);
    if (t.type() == TrackType::blend_shape) {
      auto* target = dynamic_cast<BlendShapeTarget*>(node);
      int shape = target ? target->find_blend_shape(t.sub_name()) : -1;
      if (shape < 0) continue;
      auto it = std::find_if(_shapes.begin(), _shapes.end(),
                             [&](const ShapeBind& s) { return s.target == target && s.shape == shape; });
      if (it != _shapes.end()) {
        // When two tracks drive the same shape the later one wins, as it does for bone components
        // below.
        it->track = index;
      } else {
        _shapes.push_back({target, node->handle(), shape, index, 0.0f});
      }
      continue;
    }
    auto* skeleton = dynamic_cast<Skeleton*>(node);
    int bone = skeleton ? skeleton->find_bone(t.sub_name()) : -1;
    if (bone < 0) continue;
    BoneBind& bb = bind_for(skeleton).bones[static_cast<std::size_t>(bone)];
    switch (t.type()) {
      case TrackType::rotation: bb.rotation = index; break;
      case TrackType::position: bb.position = index; break;
      case TrackType::scale: bb.scale = index; break;
      case TrackType::blend_shape: break;
    }
    if (skeleton == rm_skeleton && bone == rm_bone) {
      if (t.type() == TrackType::rotation) _rm_rotation_track = index;
      if (t.type() == TrackType::position) _rm_position_track = index;
    }
  }

  // A cross-fade under way keeps the pose it started from.
  for (auto& sb : _skeletons) {
    sb.from.clear();
    for (auto& o : old) {
      // The pointer alone is not enough: a new node could sit at a freed node's address, so the
      // old handle must still be alive. The bone count must match too, as poses are carried over
      // by index.
      if (o.skeleton == sb.skeleton && !o.handle.expired() && o.from.size() == sb.bones.size()) {
        sb.from = std::move(o.from);
        break;
      }
    }
    // No usable old pose, so the fade starts from what the skeleton holds now. This also keeps
    // from as long as bones, which _apply() relies on when it indexes both.
    if (sb.from.size() != sb.bones.size()) {
      sb.from.resize(sb.bones.size());
      for (std::size_t b = 0; b < sb.bones.size(); ++b) sb.from[b] = sb.skeleton->bone_base_pose(static_cast<int>(b));
    }
  }
  for (auto& s : _shapes) {
    s.from = s.target->blend_shape_value(s.shape);
    for (auto& o : old_shapes) {
      if (o.target == s.target && o.shape == s.shape && !o.handle.expired()) s.from = o.from;
    }
  }
}

void ClipPlayer::_snapshot() {
  for (auto& sb : _skeletons) {
    sb.from.resize(sb.bones.size());
    for (std::size_t b = 0; b < sb.bones.size(); ++b) sb.from[b] = sb.skeleton->bone_base_pose(static_cast<int>(b));
  }
  for (auto& s : _shapes) s.from = s.target->blend_shape_value(s.shape);
}

// --- playback ------------------------------------------------------------------------------

bool ClipPlayer::play(std::string_view id, double blend_seconds, double speed) {
  std::shared_ptr<Clip> clip = get_animation(id);
  if (!clip) {
    console::warn(strf("ClipPlayer: clipe ausente: %s", std::string(id).c_str()));
    return false;
  }
  // Comparing the clip pointer as well as the id means that a clip replaced in its library under
  // the same id starts afresh instead of only changing speed.
  if (_playing && _assigned == id && clip == _clip) {
    _speed = speed;
    return true;
  }
  _clip = std::move(clip);
  _assigned = std::string(id);
  _playing = true;
  _speed = speed;
  // The sign of the product decides, so a speed_scale of -1 with speed 1 starts a 2-second clip at
  // 2.0.
  _position = speed_scale * speed < 0.0 ? _clip->length : 0.0;
  _bound_clip = nullptr;
  _ensure_bound();
  _fading = blend_seconds > 0.0;
  _fade_time = _fading ? blend_seconds : 0.0;
  _fade_elapsed = 0.0;
  // Must follow the binding, which decides whose poses are captured, and precede any write of the
  // new clip. If another fade was under way, its blended pose becomes the start.
  if (_fading) _snapshot();
  _rm_rotation = IDENTITY_Q;
  _rm_position = glm::vec3(0.0f);
  _rm_accumulator = _root_rotation_at(_position);
  return true;
}

void ClipPlayer::stop(bool keep_state) {
  _playing = false;
  // Dropped before _apply(), so the pose at 0 is written at full weight.
  _fading = false;
  _position = 0.0;
  if (keep_state || !_clip) return;
  _rm_rotation = IDENTITY_Q;
  _rm_position = glm::vec3(0.0f);
  _apply(0.0);
  // Emitted as the last step, because a handler may free the player; no member may be touched
  // after it.
  applied.emit();
}

void ClipPlayer::seek(double position, bool apply_now) {
  if (!_clip) return;
  const double length = _clip->length;
  const bool wraps = _clip->loops() && length > 0.0;
  // With length 2, a looping clip maps 2.5 to 0.5 and -0.5 to 1.5. The inner max keeps the clamp
  // bounds in order if the length is negative.
  const double target = wraps ? fposmod(position, length) : std::clamp(position, 0.0, std::max(0.0, length));
  const double from = _position;
  _position = target;
  if (!apply_now) return;
  double travel = target - from;
  // Folds the travel into half a loop either way. With length 2, going from 1.9 to 0.1 gives -1.8,
  // which becomes 0.2 forward across the seam. Exactly half a loop counts as backward.
  if (wraps) travel = fposmod(travel + length / 2.0, length) - length / 2.0;
  _measure_root_motion(from, travel);
  _apply(target);
  applied.emit();
}

void ClipPlayer::advance(double delta) {
  if (!_playing || !_clip) return;
  const double length = _clip->length;
  const double from = _position;
  double travel = delta * speed_scale * _speed;
  bool finished = false;
  if (_fading) _fade_elapsed += delta;
  if (_clip->loops() && length > 0.0) {
    // Only the position wraps; travel stays whole, so that _measure_root_motion() can see the
    // seams crossed.
    _position = fposmod(from + travel, length);
  } else {
    double to = from + travel;
    if (travel > 0.0 && to >= length) {
      to = length;
      finished = true;
    } else if (travel < 0.0 && to <= 0.0) {
      to = 0.0;
      finished = true;
    }
    to = std::clamp(to, 0.0, std::max(0.0, length));
    // Cut to the distance really moved: from 1.9 with a step of 0.3 in a 2-second clip, travel
    // becomes 0.1 and no motion past the end is reported.
    travel = to - from;
    _position = to;
  }
  // Runs before a finished clip drops its fade, so the last step's motion still carries the fade
  // weight.
  _measure_root_motion(from, travel);
  // A clip that ends during a cross-fade ends the fade too: what it holds is its own last pose.
  if (finished) _fading = false;
  _apply(_position);
  if (finished) {
    // Playback ends before the signal, so a handler already sees no current clip and can call
    // play() without its new state being overwritten here.
    _playing = false;
    _fading = false;
  }
  applied.emit();
}

void ClipPlayer::step_clips(double delta) {
  if (_mode == UpdateMode::automatic) advance(delta);
}

float ClipPlayer::_fade_weight() const {
  // Full weight when no fade runs, which also avoids dividing by a zero fade time. A 0.5-second
  // fade after 0.2 seconds gives 0.4.
  if (!_fading || _fade_time <= 0.0) return 1.0f;
  return static_cast<float>(std::min(1.0, _fade_elapsed / _fade_time));
}

// travel is signed and unwrapped: it may span several loops. Binding comes first because the track
// indexes read below depend on it.
void ClipPlayer::_measure_root_motion(double from, double travel) {
  _ensure_bound();
  glm::quat rot = IDENTITY_Q;
  glm::vec3 pos(0.0f);
  const int rt = _rm_rotation_track;
  const int pt = _rm_position_track;
  if (_clip && (rt >= 0 || pt >= 0) && travel != 0.0) {
    const Clip& c = *_clip;
    const double length = c.length;
    // Crossing the seam starts the clip's next loop, whose frame is turned by the root's turn
    // over one loop. The motion so far is carried into that frame, so that the whole step is in
    // the frame of the position it ends at (the one the accumulator's rotation belongs to).
    auto cross_seam = [&](bool forward) {
      // Without a rotation track there is no turn to carry over, and without a position track
      // nothing to carry. The rotation sum needs no change, being built from relative turns.
      if (rt < 0 || pt < 0) return;
      const glm::quat q0 = c.rotation_at(static_cast<std::size_t>(rt), 0.0);
      const glm::quat ql = c.rotation_at(static_cast<std::size_t>(rt), length);
      pos = forward ? (q0 * glm::inverse(ql)) * pos : (ql * glm::inverse(q0)) * pos;
    };
    auto segment = [&](double a, double b) {
      if (rt >= 0) {
        // Each relative turn is multiplied on the right, so consecutive segments within a loop
        // reduce to the turn from the first position to the last.
        rot = rot * (glm::inverse(c.rotation_at(static_cast<std::size_t>(rt), a)) *
                     c.rotation_at(static_cast<std::size_t>(rt), b));
      }
      if (pt >= 0) pos += c.vec3_at(static_cast<std::size_t>(pt), b) - c.vec3_at(static_cast<std::size_t>(pt), a);
    };
    if (!c.loops() || length <= 0.0) {
      segment(from, std::clamp(from + travel, 0.0, std::max(0.0, length)));
    } else {
      double at = from;
      double left = travel;
      // Splits the step at the seams. With length 2, from 1.5 and travel 1.0, it measures 1.5 to
      // 2, crosses the seam, then measures 0 to 0.5. Travel beyond the segment limit is left out
      // of the reported motion.
      for (int i = 0; i < MAX_LOOP_SEGMENTS && left != 0.0; ++i) {
        if (left > 0.0) {
          double end = std::min(length, at + left);
          segment(at, end);
          left -= end - at;
          at = end >= length ? 0.0 : end;
          // Landing exactly on the end already counts as the next loop, because the position wraps
          // to 0 there and the accumulator is read at 0.
          if (end >= length) cross_seam(true);
        } else {
          double end = std::max(0.0, at + left);
          segment(at, end);
          left -= end - at;
          at = end <= 0.0 ? length : end;
          // Landing on 0 stays in this loop; only going on past it enters the previous one.
          if (end <= 0.0 && std::fabs(left) >= 1e-12) cross_seam(false);
        }
        // Drops rounding residue that would otherwise cost another, practically empty segment.
        if (std::fabs(left) < 1e-12) left = 0.0;
      }
    }
    const float w = _fade_weight();
    if (w < 1.0f) {
      rot = glm::slerp(IDENTITY_Q, rot, w);
      pos *= w;
    }
  }
  _rm_rotation = glm::normalize(rot);
  _rm_position = pos;
  // Read at the wrapped or clamped end position, not summed up, so no error builds up over time.
  _rm_accumulator = _root_rotation_at(_end_position(from, travel));
}

double ClipPlayer::_end_position(double from, double travel) const {
  if (!_clip) return 0.0;
  const double length = _clip->length;
  if (_clip->loops() && length > 0.0) return fposmod(from + travel, length);
  return std::clamp(from + travel, 0.0, std::max(0.0, length));
}

glm::quat ClipPlayer::_root_rotation_at(double position) const {
  if (!_clip || _rm_rotation_track < 0) return IDENTITY_Q;
  return glm::normalize(_clip->rotation_at(static_cast<std::size_t>(_rm_rotation_track), position));
}

void ClipPlayer::_apply(double position) {
  _ensure_bound();
  if (!_clip) return;
  const Clip& c = *_clip;
  const float w = _fade_weight();
  for (SkeletonBind& sb : _skeletons) {
    Skeleton& s = *sb.skeleton;
    // Guards the index into the bound bones should the skeleton's bone count differ from the one
    // at binding.
    const int n = std::min(s.bone_count(), static_cast<int>(sb.bones.size()));
    for (int b = 0; b < n; ++b) {
      // Starting from rest for each bone keeps values of an earlier clip from surviving in
      // components this clip has no track for.
      BonePose p = s.bone_rest_pose(b);
      // The root-motion bone's tracks are skipped here, since their movement is reported instead;
      // writing them too would move the body twice.
      if (b != sb.root_bone) {
        const BoneBind& bb = sb.bones[static_cast<std::size_t>(b)];
        if (bb.rotation >= 0) p.rotation = c.rotation_at(static_cast<std::size_t>(bb.rotation), position);
        if (bb.position >= 0) p.position = c.vec3_at(static_cast<std::size_t>(bb.position), position);
        if (bb.scale >= 0) p.scale = c.vec3_at(static_cast<std::size_t>(bb.scale), position);
      }
      if (w < 1.0f) {
        const BonePose& f = sb.from[static_cast<std::size_t>(b)];
        p.position = glm::mix(f.position, p.position, w);
        p.rotation = glm::normalize(glm::slerp(f.rotation, p.rotation, w));
        p.scale = glm::mix(f.scale, p.scale, w);
      }
      s.set_bone_pose(b, p);
    }
  }
  for (ShapeBind& sh : _shapes) {
    float v = c.float_at(static_cast<std::size_t>(sh.track), position);
    // From 0.8 toward 0.2 at weight 0.25 gives 0.65.
    if (w < 1.0f) v = sh.from + (v - sh.from) * w;
    sh.target->set_blend_shape_value(sh.shape, v);
  }
  // Cleared only after all writes; w was read once, so every bone and shape used the same weight.
  if (_fading && w >= 1.0f) _fading = false;
}

}  // namespace zel
