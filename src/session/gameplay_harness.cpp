/*
 * Builds a dancer, engine and presenter, steps them on one beat counter and turns the recorded
 * frames into measurements of the seams between clips. Joint points arrive by signal: a modifier
 * pass triggers _keep_points, which fills _points and _spread, and _frame_now copies them into the
 * step's frame. Switches also arrive by signal and are stamped with _beat, so run sets _beat
 * before it calls the presenter. A switch stores the index its step's frame will get, and
 * switch_report looks around that index. The reports read the recorded lists, so they still work
 * after free_dancer.
 */
#include "session/gameplay_harness.hpp"

#include <algorithm>
#include <cmath>

#include "core/numbers.hpp"
#include "dancer/dance_presenter.hpp"
#include "dancer/dancer_animator.hpp"
#include "dancer/windmill_leg_hold.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/math/rotation.hpp"
#include "engine/scene/tree.hpp"
#include "rules/beat_map.hpp"
#include "rules/combo_engine.hpp"
#include "rules/move_graph.hpp"

namespace zel {

const HarnessScript GameplayHarness::DEMO = {
    {1.9, "toprock", "", "right"}, {9.9, "footwork", "", "neutral"}, {12.9, "freeze", "", "right"},
    {15.9, "power", "", "neutral"}, {22.0, "power", "", "down"},     {25.0, "footwork", "", "right"},
    {33.0, "toprock", "", "down"},
};

const HarnessScript GameplayHarness::FULL = {
    {1.9, "toprock", "", "right"},       {9.9, "footwork", "", "neutral"}, {14.0, "footwork", "", "right"},
    {20.0, "power", "mod_a", "neutral"}, {23.0, "footwork", "", "right"},  {28.0, "freeze", "", "neutral"},
    {31.5, "footwork", "", "neutral"},   {35.0, "power", "", "neutral"},   {41.0, "power", "", "neutral"},
    {44.0, "power", "", "down"},         {48.0, "footwork", "", "right"},  {56.0, "toprock", "", "down"},
};

const HarnessScript GameplayHarness::CHAIN_V5 = {
    {1.9, "toprock", "", "neutral"}, {5.9, "footwork", "", "neutral"}, {11.0, "freeze", "", "neutral"},
    {15.9, "power", "", "neutral"},  {19.0, "power", "", "neutral"},   {20.0, "power", "", "down"},
    {23.0, "footwork", "", "neutral"}, {25.0, "toprock", "", "neutral"},
};

// Longer than the script, 17 moves for 12 commands, because moves_played lists every segment that
// is not a loop cycle, whether or not a command asked for it.
const std::vector<std::string> GameplayHarness::FULL_EXPECTED = {
    "ready",      "toprock_cmu_01", "drop",           "six_step",  "footwork_1",
    "flair",      "footwork_1",     "baby_freeze",    "freeze_release", "six_step",
    "floor_to_power_entry", "windmill", "windmill",   "backspin",  "footwork_1",
    "stand_up",   "ready",
};

const std::vector<std::string> GameplayHarness::CHAIN_V5_EXPECTED = {
    "ready",    "toprock_cmu_02", "drop",     "footwork_1", "freeze_var3",       "tripod_to_windmill",
    "windmill", "windmill",       "backspin", "footwork_1", "footwork_to_idle", "toprock_cmu_02",
};

Json SwitchRow::to_json() const {
  return Json{{"beat", beat},         {"move_id", move_id},         {"animation", animation},
              {"step_m", step_m},     {"before_m", before_m},       {"door_gap_m", door_gap_m},
              {"blend_beats", blend_beats}, {"yaw_deg", yaw_deg}, {"shift_m", shift_m}};
}

GameplayHarness::GameplayHarness(Options options, SceneTree* tree) : bpm(options.bpm) {
  if (!tree) {
    _own_tree = std::make_unique<SceneTree>();
    tree = _own_tree.get();
  }
  _tree = tree;

  // 1. graph, beat map, engine
  std::shared_ptr<MoveGraph> graph;
  const bool has_graph_data = options.graph_data.is_object() && !options.graph_data.empty();
  if (has_graph_data)
    graph = MoveGraph::from_dict(options.graph_data);
  else
    graph = MoveGraph::load_from_file(options.catalog_path);
  // A missing graph does not end construction: the dancer still joins the tree, while its setup
  // and the engine's reset are skipped, so status keeps this first error.
  if (!graph) {
    status = Status::failure("GameplayHarness: catálogo inválido: " +
                             (has_graph_data ? std::string("dados do grafo") : options.catalog_path));
  }
  engine = std::make_shared<ComboEngine>(graph, BeatMap::create(bpm));

  // 2. the dancer, configured before it enters the tree
  std::unique_ptr<DancerAnimator> made;
  if (tree->scenes().has(DANCER)) {
    std::unique_ptr<Node> node = tree->scenes().instance(DANCER);
    // Ownership is released only once the cast succeeds. A scene whose root is of another type is
    // freed with `node`, and the plain DancerAnimator below is used instead.
    if (auto* d = dynamic_cast<DancerAnimator*>(node.get())) {
      node.release();
      made.reset(d);
    }
  }
  if (!made) made = DancerAnimator::create();
  made->library_manifest = options.manifest_path;
  made->library_manifest_data = options.manifest_data.is_object() ? options.manifest_data : Json::object();
  made->chapter_bpm = bpm;
  made->avatar_mode = options.avatar_mode;
  made->avatar_config = options.look;
  made->library_overrides = options.library_overrides;
  made->rig_variant = options.rig_variant;
  // From here the tree owns the dancer and `dancer` is a borrowed pointer, valid until free_dancer
  // clears it.
  dancer = tree->root()->add_child(std::move(made));

  // 3. manual stepping
  dancer->set_manual_stepping(true);

  // 4. joint points after every modifier pass
  if (Skeleton* skeleton = dancer->skeleton()) _updated = skeleton->updated.connect([this] { _keep_points(); });

  // 5. bind, presenter, engine reset, pose reset
  if (graph) dancer->setup(graph, bpm);
  presenter = std::make_unique<DancePresenter>(std::shared_ptr<const ComboEngine>(engine), dancer);
  _played = presenter->segment_played.connect([this](const Ref<MoveStartEvent>& segment, double) {
    HarnessSwitch s;
    s.beat = _beat;
    s.move_id = segment->move_id;
    s.animation = segment->animation;
    // The frame of this step is pushed after the presenter has run, so the current size is the
    // index it will get.
    s.frame = frames.size();
    s.loop = segment->loop;
    if (dancer) {
      s.door = dancer->last_door;
      s.playing = dancer->now_playing();
    }
    switches.push_back(std::move(s));
  });
  if (status.ok) {
    const Status reset = engine->reset(0.0);
    if (!reset.ok) status = Status::failure("GameplayHarness: " + reset.error);
  }
  dancer->reset_pose();
}

// Both slots capture `this`, so they are cut first. The presenter goes before the dancer it points
// to, and the dancer is removed explicitly because a tree passed in by the caller outlives the
// harness and would otherwise keep it.
GameplayHarness::~GameplayHarness() {
  _updated.disconnect();
  _played.disconnect();
  presenter.reset();
  free_dancer();
}

void GameplayHarness::_keep_points() {
  const Skeleton* skeleton = dancer ? dancer->skeleton() : nullptr;
  if (!skeleton) return;
  const Xform& to_world = skeleton->global_transform();
  for (std::size_t j = 0; j < JOINTS.size(); ++j) {
    const int bone = skeleton->find_bone(JOINTS[j]);
    // bone_global_pose is relative to the skeleton, so the skeleton's own transform brings the
    // point into world space. An absent bone clears its slot rather than leaving a zero position,
    // which would count as a huge joint jump.
    _points[j] = bone >= 0 ? std::optional<glm::vec3>(to_world * skeleton->bone_global_pose(bone).origin) : std::nullopt;
  }
  // the leg spread: the angle between the thigh-to-shin directions, in skeleton space
  _spread = 0.0;
  const int tl = skeleton->find_bone("thigh.L"), sl = skeleton->find_bone("shin.L");
  const int tr = skeleton->find_bone("thigh.R"), sr = skeleton->find_bone("shin.R");
  if (tl >= 0 && sl >= 0 && tr >= 0 && sr >= 0) {
    const glm::vec3 left = skeleton->bone_global_pose(sl).origin - skeleton->bone_global_pose(tl).origin;
    const glm::vec3 right = skeleton->bone_global_pose(sr).origin - skeleton->bone_global_pose(tr).origin;
    const float ll = glm::length(left), lr = glm::length(right);
    // A zero-length thigh would divide by zero, so the spread then stays 0. The clamp keeps
    // rounding from pushing the cosine past 1, where acos gives NaN. Directions (0,-1,0) and
    // (1,0,0) have dot product 0 and give 90 degrees.
    if (ll > 1e-6f && lr > 1e-6f) {
      const double c = std::clamp(double(glm::dot(left, right)) / (double(ll) * double(lr)), -1.0, 1.0);
      _spread = std::acos(c) * 180.0 / M_PI;
    }
  }
  _points_kept = true;
}

HarnessFrame GameplayHarness::_frame_now(double beat) {
  HarnessFrame f;
  f.beat = beat;
  const MoveDefinition* move = engine ? engine->current_move() : nullptr;
  f.move = move ? move->id : std::string();
  if (!dancer) return f;
  // Needed only until the first modifier pass has kept points; the flag is never cleared, so later
  // frames reuse what the latest pass stored.
  if (!_points_kept) _keep_points();
  f.points = _points;
  f.spread = _spread;
  f.yaw = double(euler_yxz(dancer->global_transform().rotation()).y);
  f.hold_w = dancer->leg_hold() ? dancer->leg_hold()->weight : 0.0;
  return f;
}

void GameplayHarness::run(const HarnessScript& script, double end_beat) {
  if (!status.ok || !dancer || !presenter) return;
  HarnessScript entries = script;
  // The sort is stable so that entries on the same beat keep their script order, for example a
  // cancel written before a command.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ScriptEntry& a, const ScriptEntry& b) { return a.beat < b.beat; });
  const double dt = 1.0 / fps;
  double beat = 0.0;
  _beat = beat;
  // Events already waiting, such as those of the engine's reset, are handed over before any frame
  // exists, so a segment played here would be recorded with frame 0.
  for (const EngineEventPtr& e : engine->drain_events()) presenter->handle_event(e, beat);
  std::size_t next = 0;
  while (beat <= end_beat) {
    _beat = beat;
    // 1. the commands whose beat has come, judged at their own beat
    for (; next < entries.size() && entries[next].beat <= beat; ++next) {
      const ScriptEntry& entry = entries[next];
      if (entry.action == "cancel") {
        engine->cancel_intent(entry.beat);
      } else {
        commands.push_back(engine->submit_command(entry.action, entry.modifier, entry.direction, entry.beat));
      }
    }
    // 2.-3. advance, hand the events over, play what is due (switch records by segment_played)
    engine->advance(beat);
    for (const EngineEventPtr& e : engine->drain_events()) presenter->handle_event(e, beat);
    presenter->flush(beat);
    // 4.-5. presenter, dancer, one modifier pass
    presenter->update(beat, dt);
    dancer->sync(beat);
    dancer->step(dt);
    // Only the harness's own tree is flushed here; a tree given by the caller is left to whoever
    // runs it.
    if (_own_tree) _own_tree->flush_deferred();
    // 6. frame record
    frames.push_back(_frame_now(beat));
    // 7. next beat
    beat += dt * bpm / 60.0;
  }
}

// Takes the largest move over the joints that have a point in both frames, so a joint missing from
// either one adds nothing.
double GameplayHarness::_frame_step(std::size_t i) const {
  if (i == 0 || i >= frames.size()) return 0.0;
  double best = 0.0;
  for (std::size_t j = 0; j < JOINTS.size(); ++j) {
    const auto& a = frames[i - 1].points[j];
    const auto& b = frames[i].points[j];
    if (a && b) best = std::max(best, double(glm::distance(*a, *b)));
  }
  return best;
}

std::vector<JointStep> GameplayHarness::max_steps() const {
  std::vector<JointStep> out;
  const Skeleton* skeleton = dancer ? dancer->skeleton() : nullptr;
  for (std::size_t j = 0; j < JOINTS.size(); ++j) {
    // The skeleton is gone after free_dancer, so a joint also counts as present when some recorded
    // frame holds a point for it.
    bool present = skeleton ? skeleton->find_bone(JOINTS[j]) >= 0 : false;
    for (const HarnessFrame& f : frames) present = present || f.points[j].has_value();
    if (!present) continue;
    JointStep step;
    step.joint = std::string(JOINTS[j]);
    for (std::size_t i = 1; i < frames.size(); ++i) {
      const auto& a = frames[i - 1].points[j];
      const auto& b = frames[i].points[j];
      if (!a || !b) continue;
      const double d = glm::distance(*a, *b);
      // The strict comparison keeps the earliest of equal steps, and leaves beat 0 and an empty
      // move for a joint that stayed still.
      if (d > step.m) {
        step.m = d;
        step.beat = frames[i].beat;
        step.move = frames[i].move;
      }
    }
    out.push_back(std::move(step));
  }
  return out;
}

Json GameplayHarness::max_steps_json() const {
  Json out = Json::object();
  for (const JointStep& s : max_steps()) out[s.joint] = Json{{"m", s.m}, {"beat", s.beat}, {"move", s.move}};
  return out;
}

// Measures the largest joint step on each side of a switch. A negative window counts as 0, which
// leaves just the step into the switch's own frame.
std::vector<SwitchRow> GameplayHarness::switch_report(int window) const {
  std::vector<SwitchRow> out;
  const std::size_t w = std::size_t(std::max(window, 0));
  const std::size_t last = frames.empty() ? 0 : frames.size() - 1;
  for (const HarnessSwitch& s : switches) {
    if (s.loop) continue;
    SwitchRow row;
    row.beat = snap(s.beat, 0.01);
    row.move_id = s.move_id;
    row.animation = s.animation;
    double after = 0.0, before = 0.0;
    // The step into the switch frame belongs to both ranges. With frame 100 and window 6, `after`
    // covers the steps into frames 100 to 106 and `before` those into 94 to 100.
    for (std::size_t i = s.frame; i <= std::min(s.frame + w, last); ++i) after = std::max(after, _frame_step(i));
    // The test before the subtraction stops the unsigned index from wrapping near the start, and
    // the lower bound is 1 because frame 0 has no step into it. Frame 3 with window 6 covers 1 to
    // 3.
    for (std::size_t i = std::max<std::size_t>(s.frame >= w ? s.frame - w : 0, 1); i <= s.frame; ++i)
      before = std::max(before, _frame_step(i));
    row.step_m = snap(after, 0.001);
    row.before_m = snap(before, 0.001);
    if (!s.door.empty()) {
      row.door_gap_m = s.door.gap;
      row.blend_beats = snap(s.door.blend_beats, 0.01);
      row.yaw_deg = s.door.yaw_deg;
      row.shift_m = s.door.shift_m;
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::string> GameplayHarness::moves_played() const {
  std::vector<std::string> out;
  for (const HarnessSwitch& s : switches)
    if (!s.loop) out.push_back(s.move_id);
  return out;
}

// Safe to repeat, since a freed dancer is null. The recorded lists stay, but run does nothing from
// then on.
void GameplayHarness::free_dancer() {
  if (!dancer) return;
  _updated.disconnect();
  // The presenter can outlive the dancer, so its pointer is cleared before the node goes.
  if (presenter) presenter->dancer = nullptr;
  if (Node* parent = dancer->parent()) {
    // remove_child hands back ownership, and the dancer is destroyed when `gone` leaves this
    // scope.
    std::unique_ptr<Node> gone = parent->remove_child(dancer);
  }
  dancer = nullptr;
}

}  // namespace zel
