#pragma once
// Companions of the training scene that the session drives and the interface and stage modules
// own: the camera's floor follow (complete here), the heel trail, the touch pad, the rhythm
// highway view, the chapter control guide, the screen metrics and the shared theme. Until those
// modules land, the ones other than the follow keep only the fields the session sets and reads;
// the touch pad and the highway view are already the full-screen widgets the session puts on its
// touch layer, drawing nothing yet.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "core/json.hpp"
#include "engine/scene/signal.hpp"
#include "engine/ui/widget.hpp"
#include "session/rhythm_highway.hpp"
#include "session/session_settings.hpp"

namespace zel {

class DancerAnimator;
class InputMapper;
class MoveDefinition;
class MoveGraph;
struct MoveInput;

// The camera's smoothed point on the floor: it stays while the target is within the dead zone,
// else closes half its gap to the edge of the dead zone every half-life.
class CameraFollow {
 public:
  double dead_zone_m = 0.35;
  double half_life_s = 0.45;  // 0 or less: no smoothing
  glm::dvec2 focus{0.0, 0.0};

  void reset(glm::dvec2 at = {0.0, 0.0}) { focus = at; }
  glm::dvec2 step(glm::dvec2 target, double dt);
  // (x, z) of a world position.
  static glm::dvec2 floor_point(const glm::dvec3& world) { return {world.x, world.z}; }
};

// The shared colours.
struct GraffitiTheme {
  static constexpr glm::vec3 ORANGE{1.0f, 0x79 / 255.0f, 0.0f};
  // The colour of a move family, or `fallback` for a family not in the table.
  static glm::vec3 family_color(std::string_view family, glm::vec3 fallback);
  static const std::map<std::string, glm::vec3, std::less<>>& FAMILY_COLORS();
  // No motion override is known here yet.
  static bool reduce_motion() { return false; }
};

// Screen metrics: one unit per density-independent pixel, no safe-area insets.
struct UiMetrics {
  Json css = Json::object();  // the host page's layout record
  glm::dvec2 view{1280.0, 720.0};
  double units_per_dp = 1.0;
  double safe_left = 0.0;
  double safe_top = 0.0;
  double safe_right = 0.0;
  double safe_bottom = 0.0;
  void refresh(glm::dvec2 viewport) { view = viewport; }
};

// The heel trail's fields; drawing is the stage's.
struct HeelTrail {
  DancerAnimator* dancer = nullptr;
  glm::vec3 color = GraffitiTheme::ORANGE;
  std::string quality = "full";
  std::string family;
  int clears = 0;
  void clear() { ++clears; }
};

// The rhythm highway view: a full-screen widget that ignores the pointer; the session sets its
// fields each frame (nothing is drawn without a chart).
class RhythmHighway : public Widget {
 public:
  explicit RhythmHighway(std::string name = "RhythmHighway");
  std::string_view type_name() const override { return "RhythmHighway"; }

  const RhythmHighwayState* chart = nullptr;
  double song_s = 0.0;
  Json targets = Json::object();  // the touch pad's rhythm targets
};

// The on-screen touch pad, a full-screen widget, as the session sets and reads it. It lays out
// no buttons yet, so it has no rhythm targets, no button rectangles and no held fingers, and it
// lets the pointer through; it already reports a finger put on the screen while it is hidden
// or rhythm-only (touch_detected), without using the touch.
class TouchControls : public Widget {
 public:
  static constexpr std::array<std::pair<std::string_view, glm::ivec2>, 4> DIRECTIONS{
      {{"up", {0, -1}}, {"down", {0, 1}}, {"left", {-1, 0}}, {"right", {1, 0}}}};

  explicit TouchControls(std::string name = "TouchControls");
  std::string_view type_name() const override { return "TouchControls"; }

  // A screen touch while the pad is hidden, or any while it is rhythm-only.
  Signal<> touch_detected;

  InputMapper* input = nullptr;
  // Asked every frame while visible and at each layout; an empty context does nothing.
  std::function<TouchContext()> context_provider;
  double visual_beat = 0.0;
  bool show_labels = false;
  double reserved_left = 0.0;
  double reserved_right = 0.0;
  double reserved_height = 0.0;
  std::string layer_direction;
  std::string layer_second;
  int presses = 0;
  int relayouts = 0;

  double size_scale() const { return _size_scale; }
  void set_size_scale(double value);  // 0.7..1.5; lays the pad out again
  double opacity() const { return _opacity; }
  void set_opacity(double value);  // 0.2..1.0
  bool rhythm_only() const { return _rhythm_only; }
  void set_rhythm_only(bool value);  // a change lifts every held finger
  // Hiding the pad (Widget::set_visible) lifts every held finger.
  const std::string& mode() const { return _mode; }
  // "simplificado" when asked (and the tutorial does not need the chord), else "completo".
  void set_mode(const std::string& value, bool tutorial_needs_chord = false);
  // Lays the buttons out again from the screen metrics.
  void relayout();

  // Lifts every finger through the input mapper.
  void release_all();
  int held_fingers() const { return 0; }
  Json rhythm_targets() const { return Json::object(); }
  Json button_rects() const { return Json::array(); }

  // The last tap verdict of each rhythm button, drawn coloured for 0.65 beat after it.
  void show_rhythm_feedback(const std::string& control, const RhythmTapResult& result);
  void clear_rhythm_feedback() { _rhythm_feedback.clear(); }
  const std::map<std::string, RhythmTapResult>& rhythm_feedback() const { return _rhythm_feedback; }

 protected:
  void on_visibility_changed() override;
  void early_input(DeviceEvent& event) override;

 private:
  double _size_scale = 1.0;
  double _opacity = 1.0;
  bool _rhythm_only = false;
  std::string _mode = "completo";
  std::map<std::string, RhythmTapResult> _rhythm_feedback;
};

// One way to start one move from the current move.
struct ControlRow {
  std::string input;  // the input's label
  std::string move_id;
  std::string name;
  std::string family;
  std::string action;
  std::string modifier;   // "" for none
  std::string direction;  // "neutral" for none
  bool scoped = false;    // the entry is limited to certain previous moves
  bool linked = false;    // the graph links the guide's move to the target
  bool operator==(const ControlRow&) const = default;
};

// The control guide of a story chapter: which input starts which move now, one move per input.
struct ChapterControls {
  static constexpr std::size_t MAX_TEXT_ITEMS = 8;  // hint items in assisted training

  // A graph whose catalog version begins with "story_".
  static bool is_chapter(const MoveGraph& graph);
  // "Q (LB)+Seta baixo+L (X)": the modifier's, the direction's and the action's key labels;
  // ids without a label are shown raw.
  static std::string input_label(const MoveInput& input);
  // The move the guide reasons from: the move itself, or for a bridge whose exit stance is "ch:"
  // and a move id of the graph, that move. Null without a move.
  static const MoveDefinition* anchor_move(const MoveGraph& graph, const MoveDefinition* move);
  // Every row, linked scoped rows first, then linked generic rows, then (assisted training only)
  // the loose ones; the first move to claim an input key keeps it.
  static std::vector<ControlRow> available(const MoveGraph& graph, const MoveDefinition* move, bool assisted);
  // The first row of each move of `available`.
  static std::vector<ControlRow> contextual(const MoveGraph& graph, const MoveDefinition* move, bool assisted);
  // "Agora: " and one "<input> <name>" item per move joined by " · ", or
  // "Agora: — (termina sozinho)" when nothing can follow.
  static std::string available_text(const MoveGraph& graph, const MoveDefinition* move, bool assisted);
  // A plain card: the graph's moves with their inputs, one a line.
  static std::string help_text(const MoveGraph& graph, bool assisted_training);
};

}  // namespace zel
