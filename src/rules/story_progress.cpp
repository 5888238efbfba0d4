/*
 * Turns mission results into lasting progress and answers which missions and moves that progress
 * opens, taking the story itself from a catalog passed in on each call. complete_mission is the
 * main way in: it updates the mission's entry, hands out the reward moves and passes a battle on
 * to record_battle. Lookups scan plain vectors, so lists keep the order in which things happened.
 * to_dict and from_dict carry the state to and from storage, the latter checking it against a
 * catalog when given one. merge joins two progresses by keeping the better or earlier value rather
 * than adding up.
 */
#include "rules/story_progress.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace zel {

namespace {

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Scans the list on each call, which suits short move lists; Appender is for lists that may be
// long.
void append_unique(std::vector<std::string>& list, const std::string& value) {
  if (!contains(list, value)) list.push_back(value);
}

// Appends texts to a list once each, in order, keeping a set of what the list holds, so that a
// long list (a save blown up by hand) costs one lookup an entry, not one scan.
class Appender {
 public:
  // The list is held by reference and the set is filled from it once, so the list must outlive
  // this object and be changed through it alone while it is in use.
  explicit Appender(std::vector<std::string>& list) : _list(list), _held(list.begin(), list.end()) {}
  void add(std::string value) {
    // The set takes a copy first and the list then takes the text itself, so `value` must not be
    // moved before the insert.
    if (_held.insert(value).second) _list.push_back(std::move(value));
  }

 private:
  std::vector<std::string>& _list;
  std::unordered_set<std::string> _held;
};

// Stored ids and names as text; a value of another kind becomes its JSON text.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : json::dump(v); }

// A stored objective flag. Our own records hold booleans; anything else read from storage
// counts as done only when it is a non-zero number.
bool flag_of(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  return json::is_number(v) && json::as_num(v) != 0.0;
}

// A flag once true stays true: a later attempt that misses the objective cannot take it back. An
// id not held yet is added at the end, even when false.
void or_objective(std::vector<std::pair<std::string, bool>>& objectives, const std::string& id, bool value) {
  for (auto& [key, done] : objectives) {
    if (key == id) {
      done = done || value;
      return;
    }
  }
  objectives.emplace_back(id, value);
}

// An unknown first time (0, as a record without the key loads) never replaces a known one.
std::int64_t earliest(std::int64_t a, std::int64_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return std::min(a, b);
}

// Identity of a battle when merging: mission and time together, such as "m1|500". A row without
// "at" counts as time 0.
std::string battle_key(const Json& row) {
  return json::get_str(row, "mission") + "|" + std::to_string(json::get_int(row, "at", 0));
}

}  // namespace

Json CompletionEntry::to_dict() const {
  Json obj = Json::object();
  for (const auto& [id, done] : objectives) obj[id] = done;
  return Json{{"first_completed_at", first_completed_at},
              {"completions", completions},
              {"best_score", best_score},
              {"objectives", std::move(obj)}};
}

// The pointer goes into the `completed` vector, so it holds only until an entry is added there.
const CompletionEntry* StoryProgress::completion(std::string_view mission_id) const {
  for (const auto& [id, entry] : completed) {
    if (id == mission_id) return &entry;
  }
  return nullptr;
}

CompletionEntry* StoryProgress::_completion(std::string_view mission_id) {
  return const_cast<CompletionEntry*>(std::as_const(*this).completion(mission_id));
}

// An unknown mission is not available; one without prerequisites is available at once. A completed
// mission stays available, so it can be replayed.
bool StoryProgress::is_available(const StoryCatalog& catalog, std::string_view mission_id) const {
  const Json& mission = catalog.mission(mission_id);
  if (mission.empty()) return false;
  for (const Json& pre : json::get_array(mission, "prerequisites")) {
    if (!is_completed(text_of(pre))) return false;
  }
  return true;
}

// Picks the first mission in file order that is open and not yet completed. When none qualifies
// the answer is the last mission, and "" when the story has no missions.
std::string StoryProgress::current_mission(const StoryCatalog& catalog) const {
  const Json& missions = catalog.missions();
  for (const Json& m : missions) {
    const std::string id = json::get_str(m, "id");
    // The id must really be present, since a mission without one cannot be looked up or recorded.
    if (json::find(m, "id") && is_available(catalog, id) && !is_completed(id)) return id;
  }
  return missions.empty() ? std::string() : json::get_str(missions.back(), "id");
}

std::vector<std::string> StoryProgress::available_moves(const StoryCatalog& catalog,
                                                        std::string_view mission_id) const {
  std::vector<std::string> out;
  for (const std::string& move : catalog.base_moves()) append_unique(out, move);
  for (const std::string& move : learned) append_unique(out, move);
  // Without a mission the answer ends here, with just the starting and learned moves.
  if (mission_id.empty()) return out;
  const Json& mission = catalog.mission(mission_id);
  for (const Json& move : json::get_array(mission, "temporary_moves")) append_unique(out, text_of(move));
  for (const Json& phase : json::get_array(mission, "phases")) {
    if (json::get_str(phase, "type") != "tutorial") continue;
    for (const Json& step : json::get_array(phase, "steps")) {
      const Json* wait = json::find(step, "wait");
      // A tutorial step that waits for a move could not be passed if the player lacked it, so that
      // move is lent for the mission without being learned.
      if (wait && wait->is_object() && json::get_str(*wait, "type") == "move") {
        append_unique(out, json::get_str(*wait, "move"));
      }
    }
  }
  return out;
}

// Reward moves not learned yet, in mission order; a move rewarded by several missions is listed
// once, at the first.
std::vector<std::string> StoryProgress::upcoming_moves(const StoryCatalog& catalog) const {
  std::vector<std::string> out;
  for (const Json& m : catalog.missions()) {
    for (const std::string& move : StoryCatalog::rewards_moves(m)) {
      if (!contains(learned, move)) append_unique(out, move);
    }
  }
  return out;
}

CompletionOutcome StoryProgress::complete_mission(const StoryCatalog& catalog, std::string_view mission_id,
                                                  const Json& result, std::int64_t now) {
  CompletionOutcome outcome;
  const Json& mission = catalog.mission(mission_id);
  // Checked before anything is written, so a failed call leaves the progress untouched.
  if (mission.empty()) {
    outcome.error = "missão desconhecida";
    return outcome;
  }
  CompletionEntry* entry = _completion(mission_id);
  outcome.first_time = entry == nullptr;
  if (!entry) {
    CompletionEntry fresh;
    fresh.first_completed_at = now;
    // Starts at 0, not at the type's default of 1, because the shared increment below also counts
    // this first completion.
    fresh.completions = 0;
    completed.emplace_back(std::string(mission_id), std::move(fresh));
    // Taken after the insertion, which may move the vector's elements and leave earlier pointers
    // dangling.
    entry = &completed.back().second;
  }
  entry->completions += 1;
  // A result without a score counts as 0.0 and so cannot lower the best one.
  entry->best_score = std::max(entry->best_score, json::get_num(result, "score", 0.0));
  const Json* objectives = json::find(result, "objectives");
  if (objectives && objectives->is_object()) {
    for (const auto& [id, value] : objectives->items()) or_objective(entry->objectives, id, flag_of(value));
  }

  for (const std::string& move : StoryCatalog::rewards_moves(mission)) {
    // On a replay the rewards are normally held already, so `new_moves` reports only what this
    // call really added.
    if (contains(learned, move)) continue;
    learned.push_back(move);
    outcome.new_moves.push_back(move);
  }
  const Json* battle = json::find(result, "battle");
  if (battle && battle->is_object()) record_battle(mission_id, *battle, now);
  updated_at = now;
  return outcome;
}

// Copies the battle and then sets "mission" and "at", replacing values it may carry under those
// keys. Something other than an object still gives a row, with just these two fields.
void StoryProgress::record_battle(std::string_view mission_id, const Json& battle, std::int64_t now) {
  Json row = battle.is_object() ? battle : Json::object();
  row["mission"] = std::string(mission_id);
  row["at"] = now;
  battles.push_back(std::move(row));
  _trim_battles();
  updated_at = now;
}

void StoryProgress::mark_seen(std::string_view cutscene_id, std::int64_t now) {
  // Seeing a cutscene again changes nothing, not even `updated_at`.
  if (contains(seen_cutscenes, cutscene_id)) return;
  seen_cutscenes.emplace_back(cutscene_id);
  updated_at = now;
}

// Joins another progress into this one, which keeps its own `chapter`. Missions known only to the
// other side are copied whole, after our own; shared ones are combined field by field.
void StoryProgress::merge(const StoryProgress& other) {
  for (const auto& [id, theirs] : other.completed) {
    CompletionEntry* mine = _completion(id);
    if (!mine) {
      completed.emplace_back(id, theirs);
      continue;
    }
    mine->first_completed_at = earliest(mine->first_completed_at, theirs.first_completed_at);
    // The larger count, not the sum, since both sides may have grown from the same save: 3 and 5
    // give 5, and merging the same record again leaves it at 5.
    mine->completions = std::max(mine->completions, theirs.completions);
    mine->best_score = std::max(mine->best_score, theirs.best_score);
    for (const auto& [objective, done] : theirs.objectives) or_objective(mine->objectives, objective, done);
  }
  Appender learn(learned);
  for (const std::string& move : other.learned) learn.add(move);
  Appender see(seen_cutscenes);
  for (const std::string& scene : other.seen_cutscenes) see.add(scene);

  std::vector<std::string> keys;
  keys.reserve(battles.size());
  for (const Json& row : battles) keys.push_back(battle_key(row));
  for (const Json& row : other.battles) {
    if (!contains(keys, battle_key(row))) battles.push_back(row);
  }
  // Sorting has to come before the trim, which drops rows from the front and relies on the oldest
  // being there. A stable sort keeps our rows ahead of the other side's at equal times.
  std::stable_sort(battles.begin(), battles.end(), [](const Json& a, const Json& b) {
    return json::get_num(a, "at", 0.0) < json::get_num(b, "at", 0.0);
  });
  _trim_battles();

  updated_at = std::max(updated_at, other.updated_at);
  // One tainted side taints the result, so the warning against saving is not lost in a merge.
  read_against_empty_catalog = read_against_empty_catalog || other.read_against_empty_catalog;
}

void StoryProgress::_trim_battles() {
  if (battles.size() <= MAX_BATTLES) return;
  // Drops the oldest rows: with 23 held, the first 3 go and 20 stay. The size check above keeps
  // the subtraction from reaching before the start of the vector.
  battles.erase(battles.begin(), battles.end() - static_cast<std::ptrdiff_t>(MAX_BATTLES));
}

Json StoryProgress::to_dict() const {
  Json done = Json::object();
  for (const auto& [id, entry] : completed) done[id] = entry.to_dict();
  Json rows = Json::array();
  for (const Json& row : battles) rows.push_back(row);
  return Json{{"schema", SCHEMA},           {"version", VERSION},
              {"chapter", chapter},         {"completed", std::move(done)},
              {"learned", learned},         {"seen_cutscenes", seen_cutscenes},
              {"battles", std::move(rows)}, {"updated_at", updated_at}};
}

StoryProgress StoryProgress::from_dict(const Json& value, const StoryCatalog* catalog) {
  StoryProgress progress;
  // Set before the early return below, so that even an unusable record carries the mark.
  progress.read_against_empty_catalog = catalog && !catalog->has_data();
  if (!value.is_object() || json::get_str(value, "schema") != SCHEMA ||
      json::get_int(value, "version", 0) != VERSION) {
    return progress;
  }

  if (const Json* chapter = json::find(value, "chapter")) progress.chapter = text_of(*chapter);

  std::vector<std::string> allowed;
  const Json* stored = json::find(value, "completed");
  if (stored && stored->is_object()) {
    for (const auto& [id, raw] : stored->items()) {
      const Json* mission = nullptr;
      if (catalog) {
        mission = &catalog->mission(id);
        // A dropped mission also adds nothing to `allowed`, so moves that only it rewarded are
        // dropped from the learned list too.
        if (mission->empty()) continue;
      }
      const Json& e = raw.is_object() ? raw : Json::object();
      CompletionEntry entry;
      entry.first_completed_at = json::get_int(e, "first_completed_at", 0);
      // An entry that exists stands for at least one completion, so a stored 0 or -3 becomes 1.
      entry.completions = std::max<std::int64_t>(1, json::get_int(e, "completions", 1));
      entry.best_score = json::get_num(e, "best_score", 0.0);
      const Json* objectives = json::find(e, "objectives");
      if (objectives && objectives->is_object()) {
        for (const auto& [oid, flag] : objectives->items()) entry.objectives.emplace_back(oid, flag_of(flag));
      }
      progress.completed.emplace_back(id, std::move(entry));
      if (mission) {
        for (const std::string& move : StoryCatalog::rewards_moves(*mission)) allowed.push_back(move);
      }
    }
  }

  const std::unordered_set<std::string> allowed_set(allowed.begin(), allowed.end());
  Appender learn(progress.learned);
  if (const Json* stored_learned = json::find(value, "learned"); stored_learned && stored_learned->is_array()) {
    for (const Json& move : *stored_learned) {
      std::string m = text_of(move);
      // With a catalog, a stored move survives only as a reward of a kept completion. Stored [a,
      // x, b] with rewards [b, c, a] gives [a, b] here.
      if (!catalog || allowed_set.count(m)) learn.add(std::move(m));
    }
  }
  if (const Json* seen = json::find(value, "seen_cutscenes"); seen && seen->is_array()) {
    Appender see(progress.seen_cutscenes);
    for (const Json& scene : *seen) see.add(text_of(scene));
  }
  if (catalog) {
    // Adds rewards the stored list lacked, after the moves it had: the example above ends as [a,
    // b, c]. This also gives players moves that the catalog now rewards for missions they
    // completed earlier.
    for (const std::string& move : allowed) learn.add(move);
  }

  if (const Json* battles = json::find(value, "battles"); battles && battles->is_array()) {
    // Keeps the last rows, the newest in a list stored oldest first: 25 stored rows skip 5. The
    // comparison comes first because the sizes are unsigned and would wrap below zero.
    const std::size_t skip = battles->size() > MAX_BATTLES ? battles->size() - MAX_BATTLES : 0;
    for (std::size_t i = skip; i < battles->size(); ++i) progress.battles.push_back((*battles)[i]);
  }

  progress.updated_at = json::get_int(value, "updated_at", 0);
  return progress;
}

}  // namespace zel
