#pragma once
// The offline gameplay harness: a developer tool that plays a scripted list of commands through
// the whole chain of the game (combo engine, dance presenter, dancer with its clip library and
// skeleton modifiers) with no music, input or training scene, stepping time by hand at a fixed
// rate. Every step it records where the dancer's main joints are (a frame record); every
// segment the presenter plays it records what was entered and through which door (a switch
// record). From these come the largest joint jumps between two frames and the jumps around each
// switch, which show the seams between clips. Nothing in the game's own flow creates it: the
// contact variant comparison and the harness tool (tools/run_harness.cpp) do.
//
// Life: construct -> run once -> read the reports -> free_dancer(). The lists `run` fills are
// never cleared: one harness serves one run.
//
// Construction, in order:
//   1. the move graph from the graph data when given, else from the catalog file; a fixed tempo
//      beat map at the bpm; the combo engine over both;
//   2. the dancer instanced from DANCER and configured before it is added (manifest path,
//      manifest data, chapter bpm = the bpm, avatar mode, look, library overrides, rig variant),
//      then added at the top of the running tree (a tree of the harness's own when none is
//      given), which sets it up;
//   3. manual stepping, so the clip player and the modifier pass advance only when stepped;
//   4. after every modifier pass of the skeleton the joint points and the leg spread are kept;
//   5. the dancer's setup with the graph and the bpm, the presenter over the engine and the
//      dancer, the engine's reset at beat 0 and the dancer's pose reset.
// A graph that does not load or an engine that refuses its reset leaves `status` failed (and
// `run` does nothing).
//
// run(script, end beat), with dt = 1 / fps: the engine's pending events go to the presenter
// once; then, while the beat is at or before the end beat:
//   1. every script entry whose beat has come, in order: "cancel" is the engine's cancel_intent
//      at the entry's beat, any other action is submit_command at the entry's beat (commands are
//      judged at their scripted beat, though the step that submits them may be up to one step
//      later), its event kept in `commands`;
//   2. the engine advances to the beat, its drained events go to the presenter's handle_event;
//   3. every segment the presenter's flush plays adds a switch record;
//   4. the presenter's update (beat, dt), the dancer's sync (beat) and step (dt); the dancer's
//      step runs the skeleton's modifier pass at once, so the joint points are fresh;
//   5. a frame record;
//   6. the beat grows by dt * bpm / 60 (about 0.026 beat at 60 steps per second and 95 bpm).
//
// Joints the skeleton lacks have no point in the frame records and are left out of every step
// and of max_steps.
//
// switch_report's door fields (door_gap_m, blend_beats, yaw_deg, shift_m) are those of the
// dancer's last entry door when the switch happened. A switch that found no door of its own
// therefore reports the door of an earlier switch; read them together with the animation.
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/status.hpp"
#include "dancer/dancer_playback.hpp"
#include "engine/scene/signal.hpp"
#include "rules/avatar_config.hpp"
#include "rules/engine_events.hpp"

namespace zel {

class ComboEngine;
class DancePresenter;
class DancerAnimator;
class MoveGraph;
class SceneTree;

// One scripted command: "cancel" as the action is a cancel at that beat.
struct ScriptEntry {
  double beat = 0.0;
  std::string action;
  std::string modifier;
  std::string direction;
};
using HarnessScript = std::vector<ScriptEntry>;

// One step of the run.
struct HarnessFrame {
  double beat = 0.0;
  std::string move;  // the engine's current move
  // World positions of GameplayHarness::JOINTS, in order; empty for a joint the skeleton lacks.
  std::array<std::optional<glm::vec3>, 7> points;
  double yaw = 0.0;     // the dancer's rotation about the vertical axis, radians
  double spread = 0.0;  // the leg spread, degrees
  double hold_w = 0.0;  // the windmill leg hold's weight; 0 without a hold
};

// One segment the presenter played.
struct HarnessSwitch {
  double beat = 0.0;  // the step's beat
  std::string move_id;
  std::string animation;
  std::size_t frame = 0;  // index of the frame record made in the same step
  bool loop = false;
  EntryDoor door;      // the dancer's last_door right after the segment started
  NowPlaying playing;  // the dancer's now_playing() at the same time
};

// The largest step of one joint between two consecutive frames, with the later frame's beat and
// move.
struct JointStep {
  std::string joint;
  double m = 0.0;
  double beat = 0.0;
  std::string move;
};

// One row of switch_report.
struct SwitchRow {
  double beat = 0.0;  // to 0.01
  std::string move_id;
  std::string animation;
  double step_m = 0.0;    // to 0.001
  double before_m = 0.0;  // to 0.001
  double door_gap_m = 0.0;
  double blend_beats = 0.0;  // to 0.01
  double yaw_deg = 0.0;
  double shift_m = 0.0;

  Json to_json() const;
};

// What a harness is built from.
struct HarnessOptions {
  std::string manifest_path = "game/data/animation_manifest_v1.json";  // "" for none
  std::string avatar_mode = "technical";
  std::map<std::string, std::string> library_overrides;
  std::string catalog_path = "shared/move_definitions/moves_v4.json";  // used when graph_data is empty
  std::string rig_variant;
  Json graph_data = Json::object();
  Json manifest_data = Json::object();
  double bpm = 95.0;
  std::optional<AvatarLook> look;
};

class GameplayHarness {
 public:
  static constexpr std::string_view DANCER = "game/scenes/dancer";
  static constexpr std::string_view CATALOG = "shared/move_definitions/moves_v4.json";
  static constexpr std::string_view CATALOG_V5 = "shared/move_definitions/moves_v5.json";
  static constexpr std::string_view MANIFEST = "game/data/animation_manifest_v1.json";
  static constexpr std::array<std::string_view, 7> JOINTS = {"hips",   "chest",  "head",  "hand.L",
                                                              "hand.R", "foot.L", "foot.R"};

  // Built-in scripts for the legacy catalogs, and the moves a run is expected to play.
  static const HarnessScript DEMO;
  static const HarnessScript FULL;
  static const HarnessScript CHAIN_V5;
  static const std::vector<std::string> FULL_EXPECTED;      // FULL on CATALOG
  static const std::vector<std::string> CHAIN_V5_EXPECTED;  // CHAIN_V5 on CATALOG_V5

  using Options = HarnessOptions;

  // `tree`: the running tree the dancer joins (not owned; it must outlive the harness); null for
  // a tree of the harness's own.
  explicit GameplayHarness(Options options = {}, SceneTree* tree = nullptr);
  ~GameplayHarness();
  GameplayHarness(const GameplayHarness&) = delete;
  GameplayHarness& operator=(const GameplayHarness&) = delete;

  Status status;  // whether construction succeeded
  std::shared_ptr<ComboEngine> engine;
  DancerAnimator* dancer = nullptr;  // null once freed
  std::unique_ptr<DancePresenter> presenter;

  double fps = 60.0;
  double bpm = 95.0;

  std::vector<HarnessFrame> frames;
  std::vector<HarnessSwitch> switches;
  std::vector<Ref<CommandEvent>> commands;

  // Plays the script (sorted by beat) up to the end beat.
  void run(const HarnessScript& script, double end_beat);

  // Per joint of JOINTS the skeleton has, in that order: the largest step between two
  // consecutive frames (the earliest on equal distances); {0, 0, ""} for a joint that never moved.
  std::vector<JointStep> max_steps() const;
  // {joint: {"m", "beat", "move"}} of max_steps().
  Json max_steps_json() const;
  // One row per switch that is not a loop cycle, in order.
  std::vector<SwitchRow> switch_report(int window = 6) const;
  // The move of every switch that is not a loop cycle, in order.
  std::vector<std::string> moves_played() const;
  // Frees the dancer when it still exists.
  void free_dancer();

 private:
  void _keep_points();
  // The frame record of the current pose (points computed now when none were kept).
  HarnessFrame _frame_now(double beat);
  // The largest joint step into frame i (0 for frame 0 and out of range).
  double _frame_step(std::size_t i) const;

  std::unique_ptr<SceneTree> _own_tree;
  SceneTree* _tree = nullptr;
  ScopedConnection _updated;
  ScopedConnection _played;
  std::array<std::optional<glm::vec3>, 7> _points;
  bool _points_kept = false;
  double _spread = 0.0;
  double _beat = 0.0;
};

}  // namespace zel
