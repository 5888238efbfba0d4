#pragma once
// A move catalog in memory with the relations between its moves: which moves answer a command,
// whether one move may follow another and through which bridges, which crash recovery applies,
// and whether the catalog is consistent. Built once per catalog, then only read (except for the
// `allow_experimental` switch).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"
#include "rules/move_definition.hpp"

namespace zel {

// Whether one move may follow another.
struct LinkCheck {
  static constexpr const char* OK = "OK";
  static constexpr const char* NOT_SELECTABLE = "NOT_SELECTABLE";
  static constexpr const char* INVALID_TRANSITION = "INVALID_TRANSITION";
  static constexpr const char* NEEDS_BRIDGE = "NEEDS_BRIDGE";
  static constexpr const char* NO_STANCE_PATH = "NO_STANCE_PATH";

  bool ok = false;
  std::string code;
  std::string reason;                // Portuguese, "" when ok
  std::vector<std::string> bridges;  // bridge ids to play in between, empty on failure
  bool experimental = false;         // the link uses an experimental entry stance

  // {ok, code, reason, bridges} plus "experimental": true only when set.
  Json to_json() const;
};

// Lets the move table be searched by string_view without building a string.
struct MoveIdHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
};

class MoveGraph {
 public:
  static constexpr int MAX_BRIDGES = 2;
  static constexpr const char* START_MOVE = "ready";
  static constexpr const char* INTENT_RULES = "intent_v1";

  std::string catalog_version = "unknown";
  double input_buffer_beats = 2.0;
  std::string engine_rules;
  double intent_horizon_cycles = 2.0;
  double intent_grid_beats = 1.0;
  std::string anticipation_profiles;

  OrderedMap<Stance> stances;                               // stance id -> stance
  std::unordered_map<std::string, MoveDefinition, MoveIdHash, std::equal_to<>> moves;  // moves and bridges
  std::vector<std::string> move_order;                      // moves first, then bridges
  OrderedMap<std::vector<CrashRecovery>> crash_recoveries;  // move id -> entries
  bool allow_experimental = false;  // run-time switch, not part of the catalog

  // Null, with one warning line, when the file cannot be read or is not a JSON object. A
  // relative path is a packaged path under the project root.
  static std::shared_ptr<MoveGraph> load_from_file(const std::string& path);
  // Builds in catalog order and checks nothing; see `validate`.
  static std::shared_ptr<MoveGraph> from_dict(const Json& catalog);
  static std::shared_ptr<MoveGraph> from_dict(const MoveCatalog& catalog);

  const MoveDefinition* get_move(std::string_view id) const;
  bool has_move(std::string_view id) const;
  std::vector<const MoveDefinition*> selectable_moves() const;
  std::vector<std::string> stance_ids() const;

  // Moves answering a command, grouped by match rank from 7 down to 0, each group in catalog
  // order; empty when no move answers.
  std::vector<std::vector<const MoveDefinition*>> candidate_groups(std::string_view action, std::string_view modifier,
                                                                   std::string_view direction = "",
                                                                   std::string_view from_id = "") const;
  std::vector<const MoveDefinition*> moves_for_input(std::string_view action, std::string_view modifier,
                                                     std::string_view direction = "",
                                                     std::string_view from_id = "") const;

  LinkCheck check_link(const MoveDefinition& from, const MoveDefinition& to) const;
  // Shortest chain of bridges (at most MAX_BRIDGES) from a stance into any target stance;
  // crash-only bridges never take part. Empty when there is none.
  std::vector<std::string> find_bridge_path(std::string_view from_stance,
                                            const std::vector<std::string>& target_stances) const;
  // The recovery entry with the shortest wait from the phase to its door; empty without entries.
  std::optional<CrashRecovery> crash_recovery_for(std::string_view move_id, double phase) const;

  bool uses_intent() const { return engine_rules == INTENT_RULES; }

  // Portuguese lines, one per problem; empty for a consistent catalog.
  std::vector<std::string> validate() const;

 private:
  std::vector<std::string> _duplicate_ids;  // ids met again while building, in order
  void _add(MoveDefinition move);
};

}  // namespace zel
