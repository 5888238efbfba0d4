// The playback half of the dancer: the engine's segments become clips entered at the right
// phase through a pose-matched door, kept on the beat by the player's speed, and moving the body
// by the clip's root motion.
//
// Clip time runs in beats: the player's base speed is bpm / 60 clip units per second, so every
// position, offset and length here is in beats unless its name says seconds or metres.
#include <algorithm>
#include <cmath>

#include "core/console.hpp"
#include "core/numbers.hpp"
#include "core/strf.hpp"
#include "dancer/anticipation_layer.hpp"
#include "dancer/dancer_animator.hpp"
#include "dancer/inertial_blend.hpp"
#include "dancer/pose_sampler.hpp"
#include "dancer/windmill_leg_hold.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/math/rotation.hpp"
#include "rules/move_graph.hpp"

namespace zel {

namespace {

constexpr glm::vec3 UP{0.0f, 1.0f, 0.0f};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The horizontal offset turned by `angle` about the up axis.
glm::vec3 turned(const glm::vec3& v, double angle) {
  // A positive angle turns +z towards +x, the same sense as glm::angleAxis about UP, so yaws from
  // here can be handed to turn_and_shift unchanged.
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  return {static_cast<float>(v.x * c + v.z * s), v.y, static_cast<float>(-v.x * s + v.z * c)};
}

// The door feature of a joint: its offset from the hips on the ground turned into the hips'
// heading, and its own height.
glm::vec3 feature(const Xform& hips, double hips_heading, const glm::vec3& p) {
  // Taking out the hips' place and heading leaves only the body's shape, so two poses match
  // wherever they stand or face. Height stays absolute, which keeps a standing pose far from a
  // floor pose.
  const glm::vec3 r = turned({p.x - hips.origin.x, 0.0f, p.z - hips.origin.z}, -hips_heading);
  return {r.x, p.y, r.z};
}

Xform turn_and_shift(double yaw, const glm::vec3& shift, double x) {
  // The turn comes first and the shift is added afterwards, the order in which _entry_door derives
  // the shift. x is the share applied, from 0 for nothing to 1 for the whole door.
  return Xform::from(glm::angleAxis(static_cast<float>(yaw * x), UP), shift * static_cast<float>(x));
}

Json vec3_json(const glm::vec3& v) { return Json::array({v.x, v.y, v.z}); }

}  // namespace

// --- records -----------------------------------------------------------------------------------

Json EntryDoor::to_json() const {
  if (empty()) return Json::object();
  return {{"animation", animation}, {"offset", offset},   {"gap", gap},  {"blend_beats", blend_beats},
          {"yaw_deg", yaw_deg},     {"shift_m", shift_m}, {"_yaw", yaw}, {"_shift", vec3_json(shift)}};
}

Json DancerStats::to_json() const {
  Json j = {{"seeks", seeks}, {"max_seek_s", max_seek_s}, {"segments", segments}, {"max_drift_s", max_drift_s}};
  // Optional counters are written only once they hold a value, so a missing key means the event
  // never occurred in this run.
  if (max_drift_at) j["max_drift_at"] = *max_drift_at;
  if (doors) j["doors"] = *doors;
  if (max_door_gap) j["max_door_gap"] = *max_door_gap;
  if (phase_continued) j["phase_continued"] = *phase_continued;
  if (procedural_fallbacks) j["procedural_fallbacks"] = *procedural_fallbacks;
  return j;
}

Json NowPlaying::to_json() const {
  return {{"move_id", move_id}, {"requested", requested}, {"animation", animation},
          {"kind", kind},       {"label", label},         {"expected_capture", expected_capture}};
}

double DancerAnimator::face_front_speed(std::string_view key) {
  if (key == "rise") return FACE_FRONT_RISE;
  if (key == "idle") return FACE_FRONT_IDLE;
  return 0.0;
}

double DancerAnimator::door_blend(double gap_m, double duration_beats) {
  // A gap of 0.12 m gives 0, 0.3 m gives 0.33 beats, and 0.7 m would give 0.77 but stops at 0.75.
  // The second cap keeps the blend within 60% of the move: a one-beat move never blends for more
  // than 0.6.
  const double blend = gap_m <= DOOR_EXACT_M ? 0.0 : std::min(DOOR_BLEND_MAX, gap_m * DOOR_BLEND_PER_M);
  return std::min(blend, duration_beats * 0.6);
}

bool DancerAnimator::starts_alignment(double yaw_deg, double shift_m) {
  // Either threshold is enough on its own.
  return std::abs(yaw_deg) >= ALIGN_MIN_DEG || shift_m >= ALIGN_MIN_M;
}

// --- helpers -------------------------------------------------------------------------------------

Xform DancerAnimator::_skeleton_to_node() const {
  Xform out;
  // Each parent is multiplied on the left, from the skeleton's own transform up to but not
  // including the dancer's, so the result does not depend on where the dancer stands.
  for (const Node3D* n = _skeleton; n && n != this; n = n->parent_3d()) out = n->transform() * out;
  return out;
}

double DancerAnimator::_clip_length(const std::string& clip) const {
  if (!_player) return 0.0;
  // While the clip is playing the player's own length is used; otherwise the library's, and 0 for
  // an unknown clip, which callers test before wrapping by it.
  if (_player->is_playing() && _player->assigned_animation() == clip) return _player->current_length();
  std::shared_ptr<Clip> c = _player->get_animation(clip);
  return c ? c->length : 0.0;
}

double DancerAnimator::expected_position(double beat) const {
  if (!_segment) return 0.0;
  const double length = _clip_length(_animation);
  // A beat before the segment's start counts as its start, so the position never falls below the
  // entry offset.
  const double at = _segment->anim_offset_beats + std::max(0.0, beat - _segment->beat);
  // With length 8, offset 6 and 3 beats elapsed, a one-shot move holds at 8 while a loopable one
  // wraps to 1.
  if (!_move || !_move->loopable || length <= 0.0) return std::min(at, length);
  const double phase = fposmod(at, length);
  if (!phase_warp) return phase;
  return phase_warp(*_move, phase, length, fposmod(_segment->anim_offset_beats, length), training_rhythm_speed);
}

// --- play_segment ------------------------------------------------------------------------------

void DancerAnimator::play_segment(const Ref<MoveStartEvent>& event, double now_beat) {
  if (!event) return;
  // The old segment and clip name are kept before being overwritten, because the loop continuation
  // and the ended-clip step below both need them.
  const Ref<MoveStartEvent> previous = _segment;
  const std::string previous_animation = _animation;
  _segment = event;
  _move = _graph ? _graph->get_move(event->move_id) : nullptr;
  _animation = !event->animation.empty() ? event->animation : (_move ? _move->animation : std::string());

  // A copy of the segment being played, made once: the caller's record never changes.
  auto own = [&]() -> MoveStartEvent& {
    // Only the first call copies: afterwards _segment no longer equals event, so later edits land
    // in the same copy.
    if (_segment == event) _segment = std::make_shared<MoveStartEvent>(*event);
    return *_segment;
  };

  // The roster dancer's signature clip, when it can stand in for the move's own clip exactly.
  if (_roster && _player && _move && _move->is_selectable() && _animation == _move->animation) {
    const std::string signature = _roster->signature_clip(roster_id.empty() ? "tavico" : roster_id, _move->id);
    std::shared_ptr<Clip> own_clip = signature.empty() ? nullptr : _player->get_animation(_animation);
    std::shared_ptr<Clip> sig_clip = own_clip ? _player->get_animation(signature) : nullptr;
    // Length and loop mode must both agree, since offsets, wrapping and the beat sync are worked
    // out from them; a clip that differs would put the dancer off the engine's timing.
    if (sig_clip && std::abs(own_clip->length - sig_clip->length) <= SIGNATURE_LENGTH_TOLERANCE &&
        own_clip->loop_mode == sig_clip->loop_mode) {
      own().animation = signature;
      _animation = signature;
    }
  }

  // The windmill leg hold follows the clips: it sustains through "windmill" and a power entry
  // starts a new run.
  bool leaving_hold = false;
  if (_leg_hold) {
    // This has to be read for the incoming clip while the hold still has weight; it lengthens the
    // blend further down.
    leaving_hold = _leg_hold->weight > 0.0 && _animation != "windmill";
    _leg_hold->sustaining = _animation == "windmill";
    if (listed(POWER_ENTRIES, _animation)) _leg_hold->begin_power();
  }

  // The segment is already recorded here, so a missing clip changes the read-outs and the leg hold
  // but leaves the player alone and is not counted.
  if (!_player || !_player->has_animation(_animation)) return;
  ++stats.segments;

  // The warning needs at least one captured clip in the library, so a wholly procedural library
  // stays quiet.
  if (const ClipBuildReport* report = library_report.find(_animation);
      report && report->status != "built" && has_captured_clips()) {
    if (!stats.procedural_fallbacks) stats.procedural_fallbacks.emplace();
    stats.procedural_fallbacks->push_back(strf("%s@%.2f", _animation.c_str(), now_beat));
    console::warn(strf("DancerAnimator: %s tocou o procedural de reserva com os assets presentes", _animation.c_str()));
  }

  // Compared after the signature swap, so a repeated signature clip counts as the same clip. A
  // clip that has run out is not playing and goes on to a fresh entry.
  const bool playing_this = _player->is_playing() && _player->assigned_animation() == _animation;
  const double length = _clip_length(_animation);

  // A looping move's next cycle continues the clip where it is.
  if (event->loop && playing_this) {
    // The offset moves on by the beats between the two events, so the expected phase runs through
    // the seam: offset 2 at beat 10 with length 8 becomes 6 for an event at beat 14. The player
    // itself is not touched.
    if (previous && previous_animation == _animation && length > 0.0)
      own().anim_offset_beats = fposmod(previous->anim_offset_beats + event->beat - previous->beat, length);
    return;
  }
  // A loopable move entered again while its clip plays keeps the running phase.
  if (_move && _move->loopable && playing_this) {
    // The offset is worked back from the shown position: at position 5, half a beat after the
    // event, it becomes 4.5, so offset plus elapsed time gives 5 again.
    if (length > 0.0)
      own().anim_offset_beats = fposmod(_player->current_position() - std::max(0.0, now_beat - event->beat), length);
    stats.phase_continued = stats.phase_continued.value_or(0) + 1;
    return;
  }

  double blend = _segment->blend_beats;
  // Leaving the hold takes at least its ramp, even when the segment asks for a shorter blend.
  if (leaving_hold) blend = std::max(blend, _leg_hold->config().ramp_beats);

  // A clip that ran out is shown at its last pose again, so the door starts from there.
  if (previous && !_player->is_playing()) {
    const std::string ended = _player->assigned_animation();
    if (std::shared_ptr<Clip> clip = ended.empty() ? nullptr : _player->get_animation(ended)) {
      // Playing the ended clip again also makes is_playing() true, which the door search below
      // requires. The skip flag must be set before the seek, because applying the pose runs
      // _root_motion_step, which would otherwise move the body.
      _player->play(ended);
      _skip_root_motion = true;
      _player->seek(std::max(0.0, clip->length - 0.001), true);
    }
  }

  if (_sampler && _player->is_playing()) {
    // Without a door the event's own offset and blend stand. With one, the offset must be stored
    // before expected_position is called below, and the blend can only grow.
    if (std::optional<EntryDoor> door = _entry_door(_animation, now_beat)) {
      own().anim_offset_beats = door->offset;
      blend = std::max(blend, door->blend_beats);
      // The root alignment lasts as long as the pose blend, converted from beats to seconds: 0.75
      // beats at 95 bpm is about 0.47 s.
      _start_alignment(*door, blend * 60.0 / _bpm);
      stats.doors = stats.doors.value_or(0) + 1;
      stats.max_door_gap = std::max(stats.max_door_gap.value_or(0.0), door->gap);
      last_door = std::move(*door);
    }
  }

  const double start = expected_position(now_beat);
  const double blend_s = blend * 60.0 / _bpm;
  // The same clip can still be playing here when a move that is not loopable is entered again
  // without the loop flag, or when the ended clip was put back above.
  if (_player->is_playing() && _player->assigned_animation() == _animation) _player->stop(true);
  // With the inertial modifier the clip starts without a crossfade and the modifier carries the
  // transition; otherwise the player crossfades. Using both would blend twice.
  if (_inertial) {
    _player->play(_animation);
    _inertial->arm(blend_s);
  } else {
    _player->play(_animation, blend_s);
  }
  // The flag covers one application only, so setting it again for the seek below still discards a
  // single step.
  if (const ClipBuildReport* report = library_report.find(_animation); report && report->avatar_ready)
    _skip_root_motion = true;
  // A start this close to zero is left to sync, which closes the small difference by speed.
  if (start > SNAP_WINDOW_S) {
    _skip_root_motion = true;
    _player->seek(start, true);
  }
}

// --- entry door and root alignment ---------------------------------------------------------------

std::optional<EntryDoor> DancerAnimator::_entry_door(const std::string& clip, double now_beat) {
  if (!_skeleton || !_sampler || !_sampler->has_animation(clip)) return std::nullopt;
  const double length = _sampler->length(clip);
  const double base = _segment->anim_offset_beats;
  const bool loopable = _move && _move->loopable;

  // The shown pose in the node's frame.
  const Xform to_node = _skeleton_to_node();
  // Shown and candidate poses both go through to_node, so they are compared in the dancer's own
  // frame, and the door's yaw and shift are local to the dancer.
  std::array<glm::vec3, DOOR_JOINTS.size()> current{};
  const int hips_bone = _skeleton->find_bone("hips");
  if (hips_bone < 0) return std::nullopt;
  const Xform hips = to_node * _skeleton->bone_global_pose(hips_bone);
  const double hips_heading = heading(hips);
  for (std::size_t j = 0; j < DOOR_JOINTS.size(); ++j) {
    const int bone = _skeleton->find_bone(DOOR_JOINTS[j]);
    // One missing joint gives up the door altogether, as a gap over fewer joints could not be
    // judged by the same limits.
    if (bone < 0) return std::nullopt;
    current[j] = feature(hips, hips_heading, (to_node * _skeleton->bone_global_pose(bone)).origin);
  }
  std::array<int, DOOR_JOINTS.size()> sampled_bones{};
  for (std::size_t j = 0; j < DOOR_JOINTS.size(); ++j) {
    // The sampler's pose array is indexed by its own bone numbers, so the joints are looked up
    // again instead of reusing the skeleton's.
    sampled_bones[j] = _sampler->find_bone(DOOR_JOINTS[j]);
    if (sampled_bones[j] < 0) return std::nullopt;
  }
  const int sampled_hips = _sampler->find_bone("hips");

  const double elapsed = std::max(0.0, now_beat - _segment->beat);
  // Only a loopable move that is no bridge and has no exit ports may be entered on another beat. A
  // length of 8 gives 7 extra candidates; below 2 there are none.
  int extra = 0;
  if (loopable && _move && !_move->is_bridge && _move->exit_ports.empty())
    extra = std::max(0, static_cast<int>(std::floor(length)) - 1);

  double best_gap = 0.0;
  double best_offset = base;
  Xform best_hips;
  for (int k = 0; k <= extra; ++k) {
    // Whole-beat steps keep the clip's place within the beat. With base 6 and length 8, k = 3
    // wraps to offset 1.
    const double candidate = k == 0 ? base : fposmod(base + k, length);
    // The pose compared is the one due now, not at the segment's start: offset 1 entered half a
    // beat late is sampled at 1.5.
    const double phase = loopable ? fposmod(candidate + elapsed, length) : std::min(candidate + elapsed, length);
    _sampler->pose_into(_door_sample, clip, phase, false);
    const Xform target_hips = to_node * _door_sample[static_cast<std::size_t>(sampled_hips)];
    const double target_heading = heading(target_hips);
    double gap = 0.0;
    for (std::size_t j = 0; j < DOOR_JOINTS.size(); ++j) {
      const glm::vec3 p = to_node.xform(_door_sample[static_cast<std::size_t>(sampled_bones[j])].origin);
      // The gap is the worst joint's distance, not an average, so one misplaced limb cannot be
      // hidden by ten good ones.
      gap = std::max(gap, static_cast<double>(glm::distance(current[j], feature(target_hips, target_heading, p))));
    }
    // The event's own offset comes first and wins near ties: against a gap of 0.200 m, 0.197 is
    // not enough but 0.190 is.
    if (k == 0 || gap < best_gap - DOOR_TIE_M) {
      best_gap = gap;
      best_offset = candidate;
      best_hips = target_hips;
    }
  }

  EntryDoor door;
  door.animation = clip;
  door.offset = best_offset;
  door.gap = snap(best_gap, 0.001);
  door.blend_beats = _move ? door_blend(best_gap, _move->duration_beats) : door_blend(best_gap, DOOR_BLEND_MAX / 0.6);

  door.yaw = wrap_angle(static_cast<double>(hips_heading) - heading(best_hips));
  // Turning about the dancer's origin also moves the hips, so the shift is measured from where
  // they land after the turn. Height is left out, so the alignment never lifts or sinks the body.
  const glm::vec3 moved = turned(best_hips.origin, door.yaw);
  door.shift = {hips.origin.x - moved.x, 0.0f, hips.origin.z - moved.z};
  door.yaw_deg = snap(rad_to_deg(door.yaw), 0.1);
  door.shift_m = snap(glm::length(door.shift), 0.001);
  return door;
}

void DancerAnimator::_start_alignment(const EntryDoor& door, double seconds) {
  if (!starts_alignment(door.yaw_deg, door.shift_m)) {
    // A door that already fits also ends an alignment still running from an earlier one; what that
    // one has applied stays.
    _align.reset();
    return;
  }
  // The minimum of 1/30 s keeps the division in _advance_alignment valid when the blend is zero.
  _align = Align{door.yaw, door.shift, 0.0, std::max(seconds, 1.0 / 30.0), 0.0};
}

void DancerAnimator::_advance_alignment(double delta) {
  if (!_align) return;
  Align& a = *_align;
  a.elapsed += delta;
  const double w = smoothstep(0.0, 1.0, std::min(1.0, a.elapsed / a.duration));
  // The share applied so far is undone and the new one put in its place, so the steps add up to
  // one whole door at any frame rate. The weight eases in and out: a quarter of the way through it
  // is about 0.16, halfway 0.5.
  set_transform(transform() * turn_and_shift(a.yaw, a.shift, a.w).affine_inverse() * turn_and_shift(a.yaw, a.shift, w));
  a.w = w;
  if (w >= 1.0) _align.reset();
}

// --- sync --------------------------------------------------------------------------------------

void DancerAnimator::sync(double now_beat) {
  if (!_player) return;
  // With no clip of the segment to follow, the speed returns to the plain tempo, so an old
  // correction does not linger.
  if (!_segment || !_player->is_playing() || _player->assigned_animation() != _animation) {
    _player->speed_scale = _base_speed;
    return;
  }
  const double length = _player->current_length();
  const double expected = expected_position(now_beat);
  double drift = expected - _player->current_position();
  // The drift is taken the short way round the loop: expected 0.1 and position 7.9 in a clip of 8
  // give +0.2, not -7.8.
  if (_move && _move->loopable && length > 0.0) drift = fposmod(drift + length / 2.0, length) - length / 2.0;
  const double size = std::abs(drift);
  if (size > stats.max_drift_s) {
    stats.max_drift_s = size;
    stats.max_drift_at = strf("%s@%.2f", _animation.c_str(), now_beat);
  }
  if (size > HARD_RESYNC_S) {
    ++stats.seeks;
    stats.max_seek_s = std::max(stats.max_seek_s, size);
    _player->speed_scale = _base_speed;
    _player->seek(expected, true);
    return;
  }
  // Positive drift means the clip is behind and speeds up: 0.1 gives 1.3 times the base speed. The
  // limits are reached at about +0.2 and -0.083.
  _player->speed_scale = _base_speed * std::clamp(1.0 + drift * WARP_GAIN, WARP_MIN, WARP_MAX);
}

// --- root motion -------------------------------------------------------------------------------

void DancerAnimator::step_clips(double delta) { _frame_delta = delta; }

void DancerAnimator::_on_clips_applied() { _root_motion_step(); }

void DancerAnimator::_root_motion_step() {
  // An application whose motion is discarded (an entry seek, the ended clip's last pose).
  if (_skip_root_motion) {
    // The flag is used up here, and the return also leaves out the alignment and recentring for
    // this application.
    _skip_root_motion = false;
    return;
  }
  if (!_player) return;
  // A negative _manual_delta marks automatic mode, where the delta stored by step_clips applies.
  const double dt = _manual_delta >= 0.0 ? _manual_delta : _frame_delta;
  const glm::quat rotation = glm::normalize(quaternion() * _player->root_motion_rotation());
  set_quaternion(rotation);
  // The step comes in the clip's own frame. The inverse accumulator takes out the turn the clip
  // has built up and the new rotation puts in the dancer's, so the rotation must be updated first.
  set_position(position() +
               (glm::inverse(_player->root_motion_rotation_accumulator()) * rotation) * _player->root_motion_position());
  _advance_alignment(dt);
  // This comes after the root motion and the alignment so that neither can carry the dancer off
  // the spot; height is kept.
  if (lock_floor_position) set_position({0.0f, position().y, 0.0f});

  const ClipBuildReport* report = library_report.find(_animation);
  const bool travels = report && report->avatar_ready;
  const std::string_view family = _move ? std::string_view(_move->family) : std::string_view();
  if (listed(RECENTER_FAMILIES, family) && !travels) {
    // The share is limited to 1 so a long frame cannot overshoot the origin; a step of 0.05 s
    // moves 4% of the way back.
    const float k = static_cast<float>(std::min(1.0, dt * RECENTER_SPEED));
    set_quaternion(glm::slerp(quaternion(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f), k));
    set_position(position() * (1.0f - k));
  } else if (travels) {
    // A rise move takes the rise rate whatever its family. A rate of 0 leaves the heading to the
    // clip, and travelling clips never have their position pulled back.
    const double rate = _move && listed(RISE_MOVES, _move->id) ? face_front_speed("rise") : face_front_speed(family);
    if (rate > 0.0)
      set_quaternion(glm::slerp(quaternion(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f), static_cast<float>(std::min(1.0, dt * rate))));
  }
}

void DancerAnimator::_reset_playback() {
  // With no segment, sync falls back to the base speed. The statistics and the last door are kept.
  _segment.reset();
  _move = nullptr;
  _animation.clear();
  _align.reset();
}

// --- manual stepping -----------------------------------------------------------------------------

void DancerAnimator::set_manual_stepping(bool value) {
  // Player and modifiers switch together; if one stayed automatic it would advance once by itself
  // and again through step().
  const UpdateMode mode = value ? UpdateMode::manual : UpdateMode::automatic;
  if (_player) _player->set_update_mode(mode);
  if (_skeleton) _skeleton->set_modifier_update_mode(mode);
  _manual_delta = value ? 0.0 : -1.0;
}

void DancerAnimator::step(double delta) {
  // The delta is stored before the advance because applying the clips runs _root_motion_step,
  // which reads it. Modifiers follow the clips since they work on the pose the clips have just
  // written. Call set_manual_stepping(true) first: this method does not change the update modes.
  _manual_delta = delta;
  if (_player) _player->advance(delta);
  if (_skeleton) _skeleton->advance_modifiers(delta);
}

// --- read-outs ----------------------------------------------------------------------------------

NowPlaying DancerAnimator::origin_of(std::string_view clip) const {
  NowPlaying out;
  std::shared_ptr<Clip> c = clip.empty() || !_player ? nullptr : _player->get_animation(clip);
  if (!c) return out;
  // True for any clip the library report lists, including one that ended up as a fallback.
  out.expected_capture = library_report.find(clip) != nullptr;
  const Json origin = c->get_meta(MoveLibrary::ORIGIN_META);
  const std::string status = origin.is_object() ? json::get_str(origin, "status", "") : std::string();
  if (status == "built") {
    out.kind = "captured";
    out.label.clear();
    if (const auto it = origin.find("origins"); it != origin.end() && it->is_array()) {
      // Several origins are joined, as in "a + b"; entries that are not strings are skipped.
      for (const Json& o : *it) {
        if (!o.is_string()) continue;
        out.label += (out.label.empty() ? "" : " + ") + o.get<std::string>();
      }
    }
  } else if (status == "fallback") {
    out.kind = "fallback";
    out.label = strf("procedural (reserva: %s)", json::get_str(origin, "fallback", "").c_str());
  } else {
    out.kind = "procedural";
    out.label = "procedural";
  }
  return out;
}

NowPlaying DancerAnimator::now_playing() const {
  const std::string current = _player ? _player->current_animation() : std::string();
  NowPlaying out = origin_of(current);
  out.move_id = _segment ? _segment->move_id : std::string();
  // The requested clip and the playing one differ when the requested clip is missing from the
  // player.
  out.requested = _animation;
  out.animation = current;
  return out;
}

bool DancerAnimator::has_captured_clips() const {
  for (const auto& [id, report] : library_report.entries())
    if (report.status == "built") return true;
  return false;
}

std::string DancerAnimator::current_family() const { return _segment && _move ? _move->family : std::string(); }

void DancerAnimator::set_engine_balance(double value) {
  // Without a leg hold the value is dropped, not kept for later.
  if (_leg_hold) _leg_hold->engine_balance = value;
}

}  // namespace zel
