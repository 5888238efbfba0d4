#pragma once
// The clip player: plays one clip at a time onto the skeletons and blend shapes that its track
// paths name, with cuts or linear cross-fades, and reports the root motion of a named bone.
//
// Paths. Track paths resolve from the root node (root_node(), by default ".." = the player's
// parent): "Armature/Skeleton:hips" is bone "hips" of the skeleton at Armature/Skeleton below the
// root. Paths are resolved again whenever anything they may depend on changes (nodes added,
// removed, renamed or moved, bones renamed, a track path rewritten, another root).
//
// Libraries. Clips come from named libraries; the default one is named "". An id "name/clip" is
// clip "clip" of library "name"; a bare id is a clip of the default library.
//
// Application. Every application (advance while playing, seek with apply_now, stop without
// keep_state) writes the base pose of every bone of every skeleton the clip names: bones with
// tracks from the clip (components without a track from the rest), bones without tracks back to
// their rest, and the root-motion bone at its rest. During a cross-fade each written value is
// mixed linearly (rotations by slerp) from the pose that was applied when play() was called
// toward the clip, with the weight elapsed / fade time. `applied` fires after every
// application; handlers may read the root motion and may free the player.
//
// Time. advance(delta) moves the position by delta * speed_scale * the play() speed (clip time
// units per second); cross-fades run on unscaled seconds. A looping clip (loop mode linear) wraps;
// any other clip stops at its end (or at 0 when running backwards): that last application shows
// its last pose, then the player stops, current_animation() becomes "" and the pose stays as it
// is until something else writes it. assigned_animation() keeps the last clip played.
//
// Root motion (root_motion_track, for instance "Armature/Skeleton:root"). For each application:
//   - root_motion_rotation(): q(t0)^-1 * q(t1), the turn of the bone between the two positions;
//   - root_motion_position(): p(t1) - p(t0), in the clip's own space;
//   - root_motion_rotation_accumulator(): the bone's rotation in the clip at the position just
//     applied (at play(), where the clip starts): the frame root_motion_position() is given in.
//     (accumulator^-1 * body rotation) * position therefore moves a body that turns with the
//     reported rotations along its own heading, loop after loop.
// A step that crosses a loop seam adds the motion to the clip's end and the motion from its start;
// the next loop's space is the clip's space turned by the bone's turn over one loop (q(0) ..
// q(length)), so the part before the seam is carried into it (for a clip that ends facing the way
// it started, nothing changes). The accumulator thus never grows from loop to loop.
// During a cross-fade the reported motion is scaled by the fade weight (slerp from the identity).
// A seek with apply_now reports the motion between the old and the new position as if the clip
// had played it: a looping clip goes the shorter way round (so a jump across the seam reports a
// small step, not a loop's travel), a non-looping clip goes straight. A seek without apply_now
// reports nothing; the next advance reports from the new position. stop() reports no motion.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/anim/blend_shape_target.hpp"
#include "engine/anim/clip_library.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/anim/update_mode.hpp"
#include "engine/scene/node.hpp"

namespace zel {

class ClipPlayer : public Node {
 public:
  static constexpr std::string_view DEFAULT_NAME = "AnimationPlayer";

  explicit ClipPlayer(std::string name = std::string(DEFAULT_NAME));
  std::string_view type_name() const override { return "ClipPlayer"; }

  // --- root node and root motion -----------------------------------------------------------
  const std::string& root_node() const { return _root_path; }
  void set_root_node(std::string path);
  // The node track paths start from, or null.
  Node* root() const { return get_node(_root_path); }
  const std::string& root_motion_track() const { return _root_motion_path; }
  void set_root_motion_track(std::string path);
  const glm::quat& root_motion_rotation() const { return _rm_rotation; }
  const glm::vec3& root_motion_position() const { return _rm_position; }
  const glm::quat& root_motion_rotation_accumulator() const { return _rm_accumulator; }

  // --- libraries ---------------------------------------------------------------------------
  // Adds or replaces a library; null libraries are refused.
  bool add_library(std::string name, std::shared_ptr<ClipLibrary> library);
  bool remove_library(std::string_view name);
  std::shared_ptr<ClipLibrary> library(std::string_view name) const;
  std::vector<std::string> library_names() const;
  std::shared_ptr<ClipLibrary> default_library() const { return library(""); }
  void set_default_library(std::shared_ptr<ClipLibrary> library) { add_library("", std::move(library)); }
  bool has_animation(std::string_view id) const { return get_animation(id) != nullptr; }
  std::shared_ptr<Clip> get_animation(std::string_view id) const;
  // Every clip id, library by library ("name/clip" outside the default library).
  std::vector<std::string> animation_list() const;

  // --- playback ----------------------------------------------------------------------------
  // Starts a clip from its start (its end for a negative speed). blend_seconds > 0 cross-fades
  // from the pose applied now over that many seconds; otherwise the switch is a cut. Playing the
  // clip that is already playing only changes the speed. False (and a warning) for an unknown id.
  bool play(std::string_view id, double blend_seconds = -1.0, double speed = 1.0);
  // Ends playback; the position returns to 0 and a cross-fade is dropped. With keep_state the
  // shown pose is held as it is; without it the clip's pose at position 0 is applied once.
  void stop(bool keep_state = false);
  // Moves the position (wrapped for a looping clip, clamped otherwise); with apply_now the pose
  // at the new position is applied at once and `applied` fires (root motion: see above).
  void seek(double position, bool apply_now = false);
  // Advances a playing clip by delta seconds and applies it; nothing when not playing.
  void advance(double delta);

  bool is_playing() const { return _playing; }
  // The clip playing now, "" when none (also after a non-looping clip ended).
  std::string current_animation() const { return _playing ? _assigned : std::string(); }
  // The last clip given to play(), kept after it ends or stops.
  const std::string& assigned_animation() const { return _assigned; }
  double current_position() const { return _position; }
  double current_length() const { return _clip ? _clip->length : 0.0; }
  bool is_fading() const { return _fading; }

  double speed_scale = 1.0;

  UpdateMode update_mode() const { return _mode; }
  void set_update_mode(UpdateMode mode) { _mode = mode; }

  Signal<> applied;  // after every application

 protected:
  void step_clips(double delta) override;

 private:
  struct BoneBind {
    int rotation = -1;
    int position = -1;
    int scale = -1;
  };
  struct SkeletonBind {
    Skeleton* skeleton = nullptr;
    NodeHandle handle;
    std::vector<BoneBind> bones;
    int root_bone = -1;
    std::vector<BonePose> from;  // the pose a cross-fade starts from
  };
  struct ShapeBind {
    BlendShapeTarget* target = nullptr;
    NodeHandle handle;
    int shape = -1;
    int track = -1;
    float from = 0.0f;
  };

  void _ensure_bound();
  void _bind();
  void _snapshot();
  float _fade_weight() const;
  void _measure_root_motion(double from, double travel);
  double _end_position(double from, double travel) const;
  glm::quat _root_rotation_at(double position) const;
  void _apply(double position);

  std::string _root_path = "..";
  std::string _root_motion_path;
  std::vector<std::pair<std::string, std::shared_ptr<ClipLibrary>>> _libraries;
  UpdateMode _mode = UpdateMode::automatic;

  std::shared_ptr<Clip> _clip;
  std::string _assigned;
  bool _playing = false;
  double _position = 0.0;
  double _speed = 1.0;

  bool _fading = false;
  double _fade_time = 0.0;
  double _fade_elapsed = 0.0;

  const Clip* _bound_clip = nullptr;
  std::uint64_t _bound_epoch = 0;
  std::vector<SkeletonBind> _skeletons;
  std::vector<ShapeBind> _shapes;
  int _rm_rotation_track = -1;
  int _rm_position_track = -1;

  glm::quat _rm_rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 _rm_position{0.0f};
  glm::quat _rm_accumulator{1.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace zel
