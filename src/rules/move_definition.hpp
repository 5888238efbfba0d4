#pragma once
// One move or bridge of a move catalog, the catalog's record formats, and body stances.
//
// A catalog is one JSON object (`MoveCatalog`): settings, stances, moves, bridges and crash
// recoveries. The records below mirror its entries key for key (every key optional, with the
// catalog's defaults); `MoveDefinition` is the normalised move the graph and the engine run on.
// Loading never fails on a bad value: wrong values load as they are and only `validate` reports
// them.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace zel {

// A small insertion-ordered map from text keys, for catalog objects whose order shows in
// validation messages (ports, doors, recoveries) or in lookups by key.
template <class V>
class OrderedMap {
 public:
  using Item = std::pair<std::string, V>;

  const V* find(std::string_view key) const {
    for (const auto& item : _items)
      if (item.first == key) return &item.second;
    return nullptr;
  }
  V* find(std::string_view key) {
    for (auto& item : _items)
      if (item.first == key) return &item.second;
    return nullptr;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Replaces the value of an existing key in place, else appends.
  void set(std::string key, V value) {
    if (V* v = find(key)) {
      *v = std::move(value);
      return;
    }
    _items.emplace_back(std::move(key), std::move(value));
  }
  std::size_t size() const { return _items.size(); }
  bool empty() const { return _items.empty(); }
  void clear() { _items.clear(); }
  auto begin() const { return _items.begin(); }
  auto end() const { return _items.end(); }
  auto begin() { return _items.begin(); }
  auto end() { return _items.end(); }
  bool operator==(const OrderedMap&) const = default;

 private:
  std::vector<Item> _items;
};

// [start, end] in beats from the start of a move's cycle.
struct BeatWindow {
  double start = 0.0;
  double end = 0.0;

  Json to_json() const { return Json::array({start, end}); }
  bool operator==(const BeatWindow&) const = default;
};

// One way a command asks for a move.
struct MoveInput {
  std::string action;
  std::string modifier;   // "" accepts any modifier
  std::string direction;  // "" accepts any direction
  std::vector<std::string> from;  // not empty: only while leaving one of these moves

  static MoveInput from_json(const Json& j);
  Json to_json() const;
  bool operator==(const MoveInput&) const = default;
};

// Where a move may be left toward a target under the intent rules. Keys other than the four
// named ones are carried along unchanged in `extra`.
struct ExitDoor {
  double phase = 0.0;    // beat inside the move's cycle at which the door opens
  double enter = -1.0;   // offset into the first new segment; negative: the usual entry offset
  std::optional<std::string> bridge;   // played at the door first; leads back to the same stance
  std::optional<std::string> quality;  // copied into the command event
  Json extra = Json::object();

  static ExitDoor from_json(const Json& j);
  Json to_json() const;
  bool operator==(const ExitDoor&) const = default;
};

// How a crashing move falls and what the body recovers into.
struct CrashRecovery {
  std::string id;
  std::string label;
  double door_phase = -1.0;  // beat of the crashing cycle at which the fall begins; negative: at once
  std::vector<std::string> bridges;  // the fall, in order
  std::string target;

  static CrashRecovery from_json(const Json& j);
  Json to_json() const;
  bool operator==(const CrashRecovery&) const = default;
};

// A body stance a move starts from or ends in.
struct Stance {
  static constexpr const char* STANDING = "standing";
  static constexpr const char* GROUND_SUPPORT = "ground_support";
  static constexpr const char* POWER_FLOOR = "power_floor";
  static constexpr const char* FREEZE_HOLD = "freeze_hold";

  std::string id;
  std::string label;  // defaults to the id

  static Stance from_dict(const Json& j);
  Json to_json() const;
  bool operator==(const Stance&) const = default;
};

// One move entry of a catalog, as stored. Absent optional keys take the move's id.
struct MoveRecord {
  std::string id;
  std::optional<std::string> display_name;
  std::string family;
  std::optional<std::string> animation;
  std::optional<MoveInput> input;
  std::vector<MoveInput> inputs;
  std::vector<std::string> entry_stances;
  std::string exit_stance;
  double duration_beats = 1.0;
  bool loopable = false;
  int difficulty = 0;
  BeatWindow entry_window_beats;
  std::vector<BeatWindow> cancel_windows_beats;
  std::vector<std::string> transition_tags;
  std::vector<std::string> tags;
  std::vector<double> timing_markers_beats;
  double base_quality = 0.0;
  double balance_cost = 0.0;
  double balance_restore = 0.0;
  double blend_in_beats = 0.25;
  std::string status = "placeholder";
  OrderedMap<std::string> entry_animations;
  double impact_beats = -1.0;
  OrderedMap<std::vector<BeatWindow>> exit_ports;
  std::vector<std::string> experimental_entry_stances;
  OrderedMap<double> entry_offsets;
  std::string maturity;
  OrderedMap<std::vector<ExitDoor>> exit_doors;

  static MoveRecord from_json(const Json& j);
  Json to_json() const;
};

// A bridge entry: a move record plus its two stances. Its family, loop flag and stances are
// forced when it becomes a definition.
struct BridgeRecord : MoveRecord {
  std::string from;
  std::string to;
  bool crash_only = false;  // used only inside crash recoveries, never by the bridge search

  static BridgeRecord from_json(const Json& j);
  Json to_json() const;
};

// A whole catalog, for code that builds one in memory (the result of `to_json` is what
// `MoveGraph::from_dict` reads).
struct MoveCatalog {
  std::string catalog_version = "unknown";
  double input_buffer_beats = 2.0;
  std::string engine_rules;
  double intent_horizon_cycles = 2.0;
  double intent_grid_beats = 1.0;
  std::string anticipation_profiles;
  OrderedMap<std::vector<CrashRecovery>> crash_recoveries;
  std::vector<Stance> stances;
  std::vector<MoveRecord> moves;
  std::vector<BridgeRecord> bridges;

  Json to_json() const;
};

// What `matches_input` found: the best-ranked input of a move for a command.
struct InputMatch {
  bool exact_modifier = false;
  bool specific_direction = false;
  bool scoped = false;
  int rank = 0;  // 4 scoped + 2 exact modifier + 1 specific direction

  Json to_json() const;
  bool operator==(const InputMatch&) const = default;
};

class MoveDefinition {
 public:
  static constexpr const char* FAMILY_IDLE = "idle";
  static constexpr const char* FAMILY_TRANSITION = "transition";
  static constexpr const char* SCORED_FAMILIES[] = {"toprock", "footwork", "power", "freeze"};
  // The shortest cycle a move may have: a looping move runs one cycle per step of the engine,
  // so a shorter one would flood the log with starts and stall the run.
  static constexpr double MIN_DURATION_BEATS = 1.0 / 64.0;

  // Whether a move of this length can run: finite and at least MIN_DURATION_BEATS.
  static bool playable_duration(double beats);

  std::string id;
  std::string display_name;
  std::string family;
  std::string animation;
  std::vector<MoveInput> inputs;
  std::string input_action;
  std::string input_modifier;
  std::string input_direction;
  std::vector<std::string> entry_stances;
  std::string exit_stance;
  double duration_beats = 1.0;
  bool loopable = false;
  int difficulty = 0;
  BeatWindow entry_window_beats;
  std::vector<BeatWindow> cancel_windows_beats;
  std::vector<std::string> transition_tags;
  std::vector<std::string> tags;
  std::vector<double> timing_markers_beats;
  double base_quality = 0.0;
  double balance_cost = 0.0;
  double balance_restore = 0.0;
  double blend_in_beats = 0.25;
  std::string status = "placeholder";
  bool is_bridge = false;
  bool crash_only = false;
  OrderedMap<std::string> entry_animations;
  OrderedMap<double> entry_offsets;
  double impact_beats = -1.0;
  OrderedMap<std::vector<BeatWindow>> exit_ports;
  std::vector<std::string> experimental_entry_stances;
  std::string maturity;
  OrderedMap<std::vector<ExitDoor>> exit_doors;

  static MoveDefinition from_dict(const Json& record);
  static MoveDefinition bridge_from_dict(const Json& record);
  static MoveDefinition from_record(const MoveRecord& record);
  static MoveDefinition bridge_from_record(const BridgeRecord& record);

  bool is_selectable() const;
  bool is_scored() const;
  bool has_impact() const;
  // The move's id, then its tags: the names other moves' transition tags, ports and doors use.
  std::vector<std::string> target_tags() const;

  std::string animation_for(std::string_view from_stance, std::string_view from_move = "") const;
  double entry_offset_for(std::string_view from_stance, std::string_view from_move = "") const;

  // Exit windows toward a target (null: none), in beats from the start of a segment whose
  // animation began phase_offset beats into the cycle.
  std::vector<BeatWindow> windows_for(const MoveDefinition* target, double phase_offset = 0.0) const;

  std::optional<InputMatch> matches_input(std::string_view action, std::string_view modifier,
                                          std::string_view direction,
                                          std::string_view from_id = "") const;

  // One Portuguese line per problem, in a fixed order; empty when the move is sound.
  std::vector<std::string> validate(const std::vector<std::string>& known_stances) const;
};

// Shortest text of a number that reads back the same, with ".0" on whole values ("4.0", "3.5").
std::string format_beats(double value);

}  // namespace zel
