#pragma once
// The dancer: the root of the dancer scene (game/scenes/dancer), a 3D node whose child "Model" is
// its body, with one skeleton and one clip player.
//
// This file holds the set-up half: the body, the clip library and the stack of skeleton
// modifiers, built once when the dancer enters the tree; `setup` binding it to a move graph and a
// tempo; the pose reset; the anticipation and floor-contact switches. The playback half (playing
// the engine's segments, beat sync, root motion, manual stepping and the read-outs) extends the
// same class; its hook from here is _on_clips_applied(), run after every application of clips.
//
// Life of a dancer:
//   1. create() (or instancing SCENE_PATH) gives a dancer whose "Model" is the technical body;
//   2. the owner sets the configuration fields below;
//   3. adding it to a tree runs the set-up once:
//        - the packaged path when uses_packaged_library(): the release record of WEB_ASSETS gives
//          the chapter options, tempo and contacts, the clips are a copy of WEB_CLIPS (empty,
//          with the error "DancerAnimator: biblioteca empacotada ausente: %s", when a file is
//          missing), a preview or player avatar may take them over retargeted; no option is read,
//          nothing is built, no leg hold, no hand schedule;
//        - else the regular path: the command-line options (HostInfo::current().user_args), the
//          chapter manifest made from them when no manifest data is set, the clip library built
//          into the technical body, then the body choice: preview avatar, player avatar, mentor
//          (rig variant, retrying the default one), or the technical body;
//        - then the clip player (else "DancerAnimator: modelo sem AnimationPlayer" and the set-up
//          stops), its root-motion bone "root" of the first skeleton, the pose sampler over the
//          whole dancer, the anticipation layer, and the modifier stack;
//   4. setup(graph, bpm), again whenever the owner loads another catalog.
//
// The modifier stack, in the order the skeleton runs it (absent ones leave the others' order):
//   1 "WindmillLegHold"   regular path with a library, leg hold allowed, the active "windmill"
//                         version has "leg_hold", "windmill" and "windmill_first" were built, and
//                         it configured
//   2 "InertialBlend"     a clip library is active
//   3 "Anticipation"      always
//   4 "ContactAdaptation" a contact configuration is installed
//   5 "HandPoses"         the mentor model has finger bones
//   6 "CorrectiveShapes"  the mentor model has corrective blend shapes
//   7 "AnatomicalHelpers" the mentor model has helper bones
// The mentor model arrives with 5, 7, 6 in that order; the set-up appends 1, 2, 3 and 4, then
// moves 5, 7 and 6 to the end in that order, and "AnatomicalHelpers" moves itself last at the end
// of the frame, so the order above holds from the next frame on, also after every
// set_contact_adaptation.
//
// What comes from outside: the run's web flag, display and options (HostInfo), and the story
// runtime, the avatars' assembler and the saved look (NeighbourServices).
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "dancer/contact_adaptation.hpp"
#include "dancer/dance_presenter.hpp"
#include "dancer/dancer_playback.hpp"
#include "dancer/move_library.hpp"
#include "engine/scene/node3d.hpp"
#include "rules/avatar_config.hpp"
#include "rules/bboy_roster.hpp"

namespace zel {

class AnticipationLayer;
class AnticipationModifier;
class ClipLibrary;
class ClipPlayer;
class HandPoseModifier;
class HandSupportSchedule;
class InertialBlend;
class MoveDefinition;
class MoveGraph;
class PoseSampler;
class SceneRegistry;
class Skeleton;
class WindmillLegHoldModifier;

// The packaged build's asset list (WEB_ASSETS), its "release" object; keys absent from the file
// stay empty.
struct WebReleaseAssets {
  std::optional<double> bpm;           // the chapter tempo
  std::optional<std::string> tempo;    // "tempo" of the chapter options
  std::optional<std::string> hand_alignment;
  std::string contact_adaptation = "off";  // "variant_c" installs the chapter's contact plan
  std::string profile;                 // "tavico": the packaged body counts as the mentor's
  std::string rig;                     // the rig variant reported when the profile is "tavico"

  // The file at a packaged path; empty when it cannot be read as a JSON object.
  static std::optional<WebReleaseAssets> load(std::string_view path);
  // {"release": {...}} with the keys that are set ("contact_adaptation" always).
  Json to_json() const;
  // {"bpm", "tempo", "hand_alignment"} (those set) and "contacts".
  Json chapter_options() const;
};

class DancerAnimator : public Node3D, public SegmentDancer {
 public:
  static constexpr std::string_view SCENE_PATH = "game/scenes/dancer";
  static constexpr std::string_view MODEL_NAME = "Model";
  static constexpr std::string_view WEB_CHAPTER = "game/data/animation/chapter_01.json";
  static constexpr std::string_view WEB_ASSETS = "game/data/web/assets.v1.json";
  static constexpr std::string_view WEB_CLIPS = "game/data/web/clips";
  static constexpr double DEFAULT_BPM = 95.0;
  static constexpr double MANIFEST_FILE_BPM = 95.0;  // the tempo a manifest file is built at

  DancerAnimator();
  ~DancerAnimator() override;
  std::string_view type_name() const override { return "DancerAnimator"; }

  // A new dancer scene: the dancer with the technical body as "Model" (none when the technical
  // body cannot be built; the set-up then stops at the missing clip player).
  static std::unique_ptr<DancerAnimator> create();
  // Registers SCENE_PATH with create().
  static void register_scene(SceneRegistry& registry);

  // --- configuration, set before the dancer enters the tree ------------------------------------
  std::string avatar_mode = "technical";     // "technical", "meshy", "custom" or "auto"
  std::optional<AvatarLook> avatar_config;   // a "custom" body's look; empty: the stored look
  std::string rig_variant;                   // "" : the one the options or settings ask for
  std::string preview_avatar_scene;          // a premade avatar's model scene; "" for none
  std::string library_manifest;              // a manifest file to build when no data is set
  Json library_manifest_data = Json::object();  // manifest data to build
  double chapter_bpm = DEFAULT_BPM;          // the tempo manifest data is built at
  Json chapter_options = Json::object();     // ChapterOptions plus "contacts"
  std::string hand_alignment;                // hand-alignment mode of a chapter manifest built here
  std::map<std::string, std::string> library_overrides;  // set id -> version id
  std::optional<ContactAdaptationConfig> contact_adaptation;  // installed at set-up when set
  std::string roster_id;                     // playback: "" means "tavico"
  bool lock_floor_position = false;          // playback
  double training_rhythm_speed = 1.0;        // playback

  // --- results, read after the set-up ---------------------------------------------------------
  std::string avatar = "technical";  // "technical", "meshy", "custom" or "preview"
  std::string rig = "atual";         // the mentor rig variant loaded (RigVariants::DEFAULT)
  bool rig_fallback = false;
  BuildReport library_report;
  Json windmill_version = Json::object();  // the active "windmill" version with "id"
  std::vector<std::string> missing_animations;

  bool is_set_up() const { return _set_up_done; }
  Skeleton* skeleton() const { return _skeleton; }
  ClipPlayer* player() const { return _player; }
  const std::shared_ptr<AnticipationLayer>& anticipation() const override { return _anticipation; }
  AnticipationModifier* modifier() const { return _modifier; }
  InertialBlend* inertial() const { return _inertial; }
  WindmillLegHoldModifier* leg_hold() const { return _leg_hold; }
  ContactAdaptationLayer* contact_layer() const { return _contact_layer; }
  HandPoseModifier* hands() const { return _hands; }
  const std::shared_ptr<const HandSupportSchedule>& hand_schedule() const { return _hand_schedule; }
  const std::shared_ptr<PoseSampler>& sampler() const { return _sampler; }
  bool library_active() const { return _library_active; }

  // --- binding and switches ---------------------------------------------------------------------
  // Binds the dancer to a graph and a tempo: the roster (with a roster id or the mentor's body),
  // the player's base speed bpm / 60, the anticipation catalog (re-read only when its "version"
  // differs from the loaded one), the layer's seconds per beat, the leg hold's tempo, the
  // anticipation's spin sign from "windmill", the loop modes of the graph's clips and
  // missing_animations (warning "DancerAnimator: animações ausentes: %s"). A tempo that is not a
  // positive finite number is refused with a warning; the graph is bound all the same.
  void setup(std::shared_ptr<const MoveGraph> graph, double bpm);
  // Back to the origin, unrotated; the anticipation cleared. With restart_playback the player
  // stops, the bones return to rest and the inertial blend is reset too.
  void reset_pose(bool restart_playback = false);
  void set_anticipation_enabled(bool value);
  bool is_anticipation_enabled() const;
  // Installs, replaces or (empty) removes the floor-contact modifier, then moves the rig
  // modifiers to the end again.
  void set_contact_adaptation(std::optional<ContactAdaptationConfig> config);
  bool is_contact_adaptation_enabled() const { return _contact_layer != nullptr; }
  // The installed floor-contact modifier's last report; an empty report (present false) when
  // there is none.
  const ContactReport& contact_report() const;

  std::shared_ptr<const MoveGraph> graph() const { return _graph; }
  double bpm() const { return _bpm; }
  double base_speed() const { return _base_speed; }
  const std::optional<BboyRoster>& roster() const { return _roster; }

  // --- playback (dancer_playback.cpp) ------------------------------------------------------------
  // Joints compared by the entry-door search, in this order.
  static constexpr std::array<std::string_view, 11> DOOR_JOINTS = {
      "hips", "chest", "head", "hand.L", "hand.R", "forearm.L", "forearm.R", "shin.L", "shin.R", "foot.L", "foot.R"};
  static constexpr double DOOR_EXACT_M = 0.12;     // a gap up to this needs no extra blend
  static constexpr double DOOR_BLEND_PER_M = 1.1;  // beats of blend per metre of gap
  static constexpr double DOOR_BLEND_MAX = 0.75;   // beats
  static constexpr double DOOR_TIE_M = 0.005;      // a later candidate must beat the best by more
  static constexpr double ALIGN_MIN_DEG = 2.0;     // the root alignment starts from this yaw ...
  static constexpr double ALIGN_MIN_M = 0.02;      // ... or from this horizontal shift
  static constexpr double WARP_GAIN = 3.0;         // speed change per clip unit of drift
  static constexpr double WARP_MIN = 0.75;
  static constexpr double WARP_MAX = 1.6;
  static constexpr double HARD_RESYNC_S = 0.5;     // clip units
  static constexpr double SNAP_WINDOW_S = 0.015;   // clip units
  static constexpr std::array<std::string_view, 1> RECENTER_FAMILIES = {"idle"};
  static constexpr double RECENTER_SPEED = 0.8;    // per second
  static constexpr double FACE_FRONT_RISE = 1.6;   // FACE_FRONT_SPEED["rise"], per second
  static constexpr double FACE_FRONT_IDLE = 1.2;   // FACE_FRONT_SPEED["idle"], per second
  static constexpr std::array<std::string_view, 1> RISE_MOVES = {"zel.get_up"};
  static constexpr std::array<std::string_view, 2> POWER_ENTRIES = {"floor_to_power_entry", "standing_to_power_entry"};
  static constexpr double SIGNATURE_LENGTH_TOLERANCE = 0.0001;  // beats
  // FACE_FRONT_SPEED of a family or "rise"; 0 for any other.
  static double face_front_speed(std::string_view key);
  // The blend a door's gap calls for, capped by the move's length.
  static double door_blend(double gap_m, double duration_beats);
  // Whether a door's root alignment runs (its rounded yaw and shift).
  static bool starts_alignment(double yaw_deg, double shift_m);

  // The phase of a loopable move passes through this (move, phase, clip length, entry phase,
  // training_rhythm_speed) -> phase; empty is the identity. The session hands it its rhythm
  // lanes' motion phase.
  using PhaseWarp = std::function<double(const MoveDefinition&, double, double, double, double)>;
  PhaseWarp phase_warp;

  EntryDoor last_door;
  DancerStats stats;

  // Starts or continues the segment's clip at the beat.
  void play_segment(const Ref<MoveStartEvent>& event, double now_beat) override;
  // Keeps the clip on the beat by the player's speed; once per frame after the presenter.
  void sync(double now_beat);
  // Manual stepping: the clip player and the modifier pass advance only through step().
  void set_manual_stepping(bool value);
  bool is_manual_stepping() const { return _manual_delta >= 0.0; }
  // Advances the clip (applying it with the root-motion step) and then the modifier pass.
  void step(double delta);
  NowPlaying now_playing() const;
  // The "kind", "label" and "expected_capture" of a clip (the other keys empty).
  NowPlaying origin_of(std::string_view clip) const;
  bool has_captured_clips() const;
  std::string current_family() const;
  void set_engine_balance(double value);
  // The clip position the segment expects at a beat.
  double expected_position(double beat) const;
  const Ref<MoveStartEvent>& segment() const { return _segment; }
  const std::string& animation() const { return _animation; }

  // --- statics ----------------------------------------------------------------------------------
  // True in the web build, and in any build whose tree holds WEB_CLIPS.
  static bool uses_packaged_library();
  // The idle mentor figure of free training, from a technical model (taken over): with the
  // packaged library, that very model with WEB_CLIPS as its player's default library when the
  // release profile is "tavico", else nothing; otherwise nothing on a run without a display, else
  // the default rig variant's mentor model loaded with the technical model as the standard rig
  // (or nothing when it does not load).
  static std::unique_ptr<Node3D> training_tavico_model(std::unique_ptr<Node3D> technical);
  // The chapter's LibraryManifest from the options "--chapter=" (none: empty) and "--binding="
  // (default ChapterEngineAdapter::DEFAULT_BINDING) at the options' "bpm"; empty, with the error
  // "DancerAnimator: capítulo inválido: %s", when the chapter does not load.
  static Json chapter_manifest_from_args(const std::vector<std::string>& args, const Json& options);
  // {"strength": 1.0, "plan": the chapter's contact plan, "source": "catalog"}; empty, with the
  // warning "DancerAnimator: capítulo sem catálogo para os contatos: %s", when the chapter does
  // not load.
  static std::optional<ContactAdaptationConfig> chapter_contact_config(std::string_view chapter_path);
  // The library report rebuilt from clips' "library_origin" metadata ("avatar_ready" when
  // "built"), in library order.
  static BuildReport report_from_origins(const ClipLibrary& library);
  // A copy of the packaged clip library (read once per process); null when WEB_CLIPS is missing
  // or invalid.
  static std::shared_ptr<ClipLibrary> packaged_clips();

 protected:
  void on_enter_tree() override;
  void step_clips(double delta) override;

 private:
  struct Options;

  void _set_up();
  void _regular_path(const Options& options);
  void _packaged_path();
  void _build_library(const Options& options);
  void _choose_body(const Options& options);
  bool _wants_player_avatar();
  AvatarLook _player_look();
  void _use_contact_profile(const std::string& profile);
  void _adopt(std::unique_ptr<Node3D> model);
  void _replace_model(std::unique_ptr<Node3D> model);
  void _install_modifiers();
  void _move_rig_modifiers_last();
  void _on_clips_applied();

  Node3D* _technical() const;
  std::shared_ptr<const PoseSampler> _standard_sampler();

  bool _set_up_done = false;
  bool _library_active = false;
  bool _leg_hold_allowed = true;
  bool _contacts_on = false;
  bool _skip_root_motion = false;

  Skeleton* _skeleton = nullptr;
  ClipPlayer* _player = nullptr;
  std::shared_ptr<PoseSampler> _sampler;
  std::shared_ptr<const PoseSampler> _standard;  // over the technical body, during the set-up
  std::shared_ptr<AnticipationLayer> _anticipation;
  AnticipationModifier* _modifier = nullptr;
  InertialBlend* _inertial = nullptr;
  WindmillLegHoldModifier* _leg_hold = nullptr;
  ContactAdaptationLayer* _contact_layer = nullptr;
  HandPoseModifier* _hands = nullptr;
  std::shared_ptr<const HandSupportSchedule> _hand_schedule;
  ScopedConnection _applied;

  // playback
  struct Align {
    double yaw = 0.0;
    glm::vec3 shift{0.0f};
    double elapsed = 0.0;
    double duration = 0.0;
    double w = 0.0;
  };
  std::optional<EntryDoor> _entry_door(const std::string& clip, double now_beat);
  void _start_alignment(const EntryDoor& door, double seconds);
  void _advance_alignment(double delta);
  void _root_motion_step();
  // The segment and the root alignment dropped (by reset_pose).
  void _reset_playback();
  Xform _skeleton_to_node() const;
  double _clip_length(const std::string& clip) const;

  Ref<MoveStartEvent> _segment;
  const MoveDefinition* _move = nullptr;
  std::string _animation;
  std::optional<Align> _align;
  double _manual_delta = -1.0;
  double _frame_delta = 0.0;
  Pose _door_current;
  Pose _door_sample;

  std::shared_ptr<const MoveGraph> _graph;
  double _bpm = DEFAULT_BPM;
  double _base_speed = DEFAULT_BPM / 60.0;
  std::optional<BboyRoster> _roster;
};

}  // namespace zel
