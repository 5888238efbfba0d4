#pragma once
// A run of the combo engine as data: the header says under which rules, catalog, beat map and
// timing windows it was played, then come the run's whole event log and its final score. A
// replay is written as sorted, byte-stable JSON and can rebuild its run through a fresh engine.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/status.hpp"
#include "rules/beat_map.hpp"
#include "rules/combo_engine.hpp"
#include "rules/engine_events.hpp"
#include "rules/move_graph.hpp"

namespace zel {

class ReplayLog {
 public:
  static constexpr const char* FORMAT = "zelvora-replay";
  static constexpr int FORMAT_VERSION = 1;
  // Bounds of a run worth rebuilding, far beyond any real run: its end at most this many bars
  // after its last command (or its start), and no beat further from 0 than this many hours of
  // music at the beat map's tempo. A replay outside them is refused, not run.
  static constexpr double MAX_TAIL_BARS = 64.0;
  static constexpr double MAX_RUN_HOURS = 3.0;

  Json header = Json::object();
  EventLog events;
  // The score of the run when the replay was made; an empty object when a file had none.
  Json final_score = Json::object();

  // The header from the engine, the metadata merged in without replacing any header key, a
  // deep copy of the log (later events of the engine stay out) and the engine's score.
  static ReplayLog from_engine(const ComboEngine& engine, const Json& metadata = Json::object());

  Json to_dict() const;
  // Two-space indent, the keys of every object sorted, reals that read back exactly.
  std::string to_json() const;
  // Empty when the text is not JSON, not an object, or its header is not of this format. A
  // header without events gives an empty log.
  static std::optional<ReplayLog> from_json(std::string_view text);

  std::vector<Ref<CommandEvent>> commands() const;
  // Replaces the file whole (temporary file, then rename), creating its folders; a failed
  // write is an error and leaves any old file as it was.
  Status save(const std::string& path) const;
  // Whether the run can be rebuilt within the bounds above: every beat fed (the start, the end,
  // each command's, cancel's and, in local training, rhythm hit's) finite, within
  // MAX_RUN_HOURS of music of 0, and the end within MAX_TAIL_BARS of the last command.
  Status check_bounds(const BeatMap& beat_map, bool local_training = false) const;
  // A new engine over the graph and beat map, with the default judge, fed the recorded
  // commands, cancels and (in local training) rhythm hits, then advanced to the end beat. Null
  // when `check_bounds` refuses the replay; `outcome` (when given) says why.
  std::unique_ptr<ComboEngine> resimulate(std::shared_ptr<MoveGraph> graph, const BeatMap& beat_map,
                                          bool local_training = false, Status* outcome = nullptr) const;
};

}  // namespace zel
