#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace zel {

// The story chapter: starting moves and missions, each a path of phases with
// objectives and rewards. Read once from the packaged story file; every lookup
// answers empty when the file could not be used.
class StoryCatalog {
 public:
  static constexpr std::string_view SCHEMA = "zel.story";
  static constexpr int VERSION = 1;
  static constexpr std::string_view PATH = "game/data/story/chapter_01.json";
  static constexpr std::string_view CUTSCENE_DIR = "game/data/story/cutscenes";
  static constexpr std::array<std::string_view, 8> OBJECTIVE_TYPES = {
      "rhythm_hits", "move",     "on_beat",     "battle_complete",
      "max_crashes", "min_flow", "min_balance", "moves_used"};
  static constexpr std::array<std::string_view, 5> PHASE_TYPES = {"cutscene", "tutorial", "demonstration",
                                                                  "practice", "battle"};

  // The parsed story file; an empty object until an open succeeded.
  Json data = Json::object();
  // "" until an open fails; a later successful open keeps it.
  std::string error;

  // A catalog opened on the packaged story file.
  static StoryCatalog load_default();
  // Reads and checks a story file. On failure sets `error`, leaves `data`
  // as it was and returns false.
  bool open(const std::string& path);

  // Whether an open ever succeeded (the sticky `error` cannot tell).
  bool has_data() const { return !data.empty(); }

  const Json& chapter() const;
  std::vector<std::string> base_moves() const;
  const Json& missions() const;
  // The first mission with that id, or an empty object.
  const Json& mission(std::string_view id) const;
  std::string first_mission() const;
  static std::vector<std::string> rewards_moves(const Json& mission);

  // Every inconsistency of the file, in pass order. An empty
  // `cutscene_dir` means the packaged cutscene folder.
  std::vector<std::string> validate(const std::vector<std::string>& chapter_moves = {},
                                    const std::string& cutscene_dir = "") const;

  static bool is_objective_type(std::string_view type);
  static bool is_phase_type(std::string_view type);
};

}  // namespace zel
