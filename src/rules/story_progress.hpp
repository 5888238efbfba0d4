#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "rules/story_catalog.hpp"

namespace zel {

// One completed mission.
struct CompletionEntry {
  std::int64_t first_completed_at = 0;
  std::int64_t completions = 1;
  double best_score = 0.0;
  // Objective id -> whether it was ever done in a completion, in the order first seen.
  std::vector<std::pair<std::string, bool>> objectives;

  Json to_dict() const;
  bool operator==(const CompletionEntry&) const = default;
};

struct CompletionOutcome {
  bool first_time = false;
  std::vector<std::string> new_moves;
  // "" on success; "missão desconhecida" when the catalog lacks the mission.
  std::string error;
};

// The player's progress through the story chapter. Time is always passed in by the caller.
class StoryProgress {
 public:
  static constexpr std::string_view SCHEMA = "zel.story_progress";
  static constexpr int VERSION = 1;
  static constexpr std::size_t MAX_BATTLES = 20;
  static constexpr std::string_view DEFAULT_CHAPTER = "story.chapter_1";

  std::string chapter{DEFAULT_CHAPTER};
  // Mission id -> its completion, in the order first completed (or stored).
  std::vector<std::pair<std::string, CompletionEntry>> completed;
  std::vector<std::string> learned;
  std::vector<std::string> seen_cutscenes;
  // Battle rows (the battle outcome with "mission" and "at"), oldest first.
  std::vector<Json> battles;
  std::int64_t updated_at = 0;

  // Set when this progress was read against a catalog that holds no story file (its open
  // failed): pruned against nothing, it lost every completion and learned move, so it must
  // never be written over the player's save. Not part of the record; kept by `merge`.
  bool read_against_empty_catalog = false;

  const CompletionEntry* completion(std::string_view mission_id) const;
  bool is_completed(std::string_view mission_id) const { return completion(mission_id) != nullptr; }
  bool is_available(const StoryCatalog& catalog, std::string_view mission_id) const;
  std::string current_mission(const StoryCatalog& catalog) const;
  // Starting moves, learned moves, then the mission's temporary moves and the moves its
  // tutorial steps wait for; no repeats.
  std::vector<std::string> available_moves(const StoryCatalog& catalog,
                                           std::string_view mission_id = "") const;
  std::vector<std::string> upcoming_moves(const StoryCatalog& catalog) const;

  // Records a completion; `result` is a mission result ({score, objectives, battle?}).
  CompletionOutcome complete_mission(const StoryCatalog& catalog, std::string_view mission_id,
                                     const Json& result, std::int64_t now);
  void record_battle(std::string_view mission_id, const Json& battle, std::int64_t now);
  void mark_seen(std::string_view cutscene_id, std::int64_t now);
  void merge(const StoryProgress& other);

  Json to_dict() const;
  // Reads a stored record, repairing it field by field; anything unusable gives an empty
  // progress. With a catalog, completions of unknown missions are dropped and the learned
  // list becomes the reward moves of the kept completions.
  static StoryProgress from_dict(const Json& value, const StoryCatalog* catalog = nullptr);

  bool operator==(const StoryProgress&) const = default;

 private:
  CompletionEntry* _completion(std::string_view mission_id);
  void _trim_battles();
};

}  // namespace zel
