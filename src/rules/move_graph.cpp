/*
 * Builds a move catalog from JSON and answers questions about it. `load_from_file` reads and
 * parses, then hands over to `from_dict`, which fills the settings, recoveries and stances and
 * passes moves, then bridges, through `_add`. That step keeps two structures in step: `moves` for
 * lookup by id and `move_order` for catalog order, on which the lookups, the bridge search and the
 * checks rely. `check_link` tests two moves and calls `find_bridge_path` when their stances do not
 * meet directly. Building lets an inconsistent catalog through without a word, so the problems
 * come out only when `validate` is called.
 */
#include "rules/move_graph.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <filesystem>
#include <set>
#include <utility>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"

namespace zel {

namespace {

// In beats. Waits that differ by no more than this count as equal, so rounding in the modulo
// cannot decide between two recovery entries.
constexpr double RECOVERY_TIE = 0.0001;

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool shares_any(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (const auto& s : a)
    if (contains(b, s)) return true;
  return false;
}

std::string join(const std::vector<std::string>& items, const char* sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

LinkCheck success(std::vector<std::string> bridges, bool experimental = false) {
  LinkCheck c;
  c.ok = true;
  c.code = LinkCheck::OK;
  c.bridges = std::move(bridges);
  c.experimental = experimental;
  return c;
}

// `ok` stays false and `bridges` stays empty through the defaults of `LinkCheck`, so only the code
// and the reason are filled in.
LinkCheck failure(const char* code, std::string reason) {
  LinkCheck c;
  c.code = code;
  c.reason = std::move(reason);
  return c;
}

// Text form of a command, used to compare inputs in `validate`. Action "a", modifier "b",
// direction "up" and from-ids x and y give "a+b@up<x,y"; an empty direction or from list leaves
// out its part together with its separator.
std::string command_key(const MoveInput& in) {
  std::string key = in.action + "+" + in.modifier;
  if (!in.direction.empty()) key += "@" + in.direction;
  if (!in.from.empty()) key += "<" + join(in.from, ",");
  return key;
}

}  // namespace

Json LinkCheck::to_json() const {
  Json j = Json::object();
  j["ok"] = ok;
  j["code"] = code;
  j["reason"] = reason;
  Json b = Json::array();
  for (const auto& id : bridges) b.push_back(id);
  j["bridges"] = b;
  if (experimental) j["experimental"] = true;
  return j;
}

// ---------------------------------------------------------------- building

std::shared_ptr<MoveGraph> MoveGraph::load_from_file(const std::string& path) {
  std::optional<std::filesystem::path> resolved;
  std::filesystem::path given(path);
  if (given.is_absolute())
    resolved = given;
  else
    resolved = paths::packaged(path);
  std::optional<std::string> text;
  if (resolved) text = files::read_text(*resolved);
  // A path that did not resolve, a failed read and an empty file all end here, so an empty file is
  // reported as unreadable and not as invalid JSON.
  if (!text || text->empty()) {
    console::warn(strf("MoveGraph: não foi possível ler %s", path.c_str()));
    return nullptr;
  }
  auto data = json::parse(*text);
  if (!data || !data->is_object()) {
    console::warn(strf("MoveGraph: JSON inválido em %s", path.c_str()));
    return nullptr;
  }
  return from_dict(*data);
}

// Goes through the JSON form so that both overloads share one builder and one set of defaults.
std::shared_ptr<MoveGraph> MoveGraph::from_dict(const MoveCatalog& catalog) { return from_dict(catalog.to_json()); }

std::shared_ptr<MoveGraph> MoveGraph::from_dict(const Json& catalog) {
  auto g = std::make_shared<MoveGraph>();
  // The fallbacks here repeat the member initialisers in the class; change both together, or a
  // default graph and one built from an empty catalog will differ.
  g->catalog_version = json::get_str(catalog, "catalog_version", "unknown");
  g->input_buffer_beats = json::get_num(catalog, "input_buffer_beats", 2.0);
  g->engine_rules = json::get_str(catalog, "engine_rules", "");
  Json intent = json::get_object(catalog, "intent");
  g->intent_horizon_cycles = json::get_num(intent, "horizon_cycles", 2.0);
  g->intent_grid_beats = json::get_num(intent, "grid_beats", 1.0);
  g->anticipation_profiles = json::get_str(catalog, "anticipation_profiles", "");

  Json recoveries = json::get_object(catalog, "crash_recoveries");
  for (auto it = recoveries.begin(); it != recoveries.end(); ++it) {
    // A key whose value is not an array still gets an entry, with an empty list, which
    // `crash_recovery_for` treats like a move without recoveries.
    std::vector<CrashRecovery> list;
    if (it.value().is_array())
      for (const auto& entry : it.value())
        if (entry.is_object()) list.push_back(CrashRecovery::from_json(entry));
    g->crash_recoveries.set(it.key(), std::move(list));
  }

  for (const auto& s : json::get_array(catalog, "stances")) {
    if (!s.is_object()) continue;
    Stance stance = Stance::from_dict(s);
    g->stances.set(stance.id, stance);
  }
  // Moves go in before bridges, which fixes the order of `move_order`. A bridge that repeats the
  // id of a move replaces its definition but stays at the move's place.
  for (const auto& record : json::get_array(catalog, "moves")) g->_add(MoveDefinition::from_dict(record));
  for (const auto& record : json::get_array(catalog, "bridges")) g->_add(MoveDefinition::bridge_from_dict(record));
  return g;
}

// A repeated id keeps its first place in catalog order and takes the later definition; the
// repeat is reported by `validate`.
void MoveGraph::_add(MoveDefinition move) {
  // Copied before `move` is given away, since the id is still needed as table key, in the order
  // list or in the list of repeats.
  std::string id = move.id;
  auto it = moves.find(id);
  if (it != moves.end()) {
    // One entry per repeat: an id met three times is listed twice here and gives two lines in
    // `validate`.
    _duplicate_ids.push_back(id);
    it->second = std::move(move);
    return;
  }
  moves.emplace(id, std::move(move));
  move_order.push_back(std::move(id));
}

// ---------------------------------------------------------------- lookups

const MoveDefinition* MoveGraph::get_move(std::string_view id) const {
  auto it = moves.find(id);
  // The pointer leads into the table itself. Growth of an unordered_map does not relocate its
  // elements, so it holds until the entry is erased or the graph is destroyed; callers must not
  // keep it longer than the graph.
  return it == moves.end() ? nullptr : &it->second;
}

bool MoveGraph::has_move(std::string_view id) const { return get_move(id) != nullptr; }

std::vector<const MoveDefinition*> MoveGraph::selectable_moves() const {
  std::vector<const MoveDefinition*> out;
  // Walks `move_order` because the hash table has no useful order of its own; the groups and the
  // duplicate command check inherit catalog order from here.
  for (const auto& id : move_order) {
    const MoveDefinition* m = get_move(id);
    if (m && m->is_selectable()) out.push_back(m);
  }
  return out;
}

std::vector<std::string> MoveGraph::stance_ids() const {
  std::vector<std::string> out;
  for (const auto& [id, stance] : stances) out.push_back(id);
  return out;
}

std::vector<std::vector<const MoveDefinition*>> MoveGraph::candidate_groups(std::string_view action,
                                                                            std::string_view modifier,
                                                                            std::string_view direction,
                                                                            std::string_view from_id) const {
  // One bucket per match rank. The rank is used directly as index, so `matches_input` has to keep
  // it between 0 and 7; a new rank needs a larger array and a higher start in the loop below.
  std::array<std::vector<const MoveDefinition*>, 8> buckets;
  for (const MoveDefinition* m : selectable_moves()) {
    if (auto match = m->matches_input(action, modifier, direction, from_id)) buckets[match->rank].push_back(m);
  }
  std::vector<std::vector<const MoveDefinition*>> groups;
  // With A, B and C matching at ranks 3, 7 and 3, the result is {B}, {A, C}. The counter must be
  // signed, or `rank >= 0` would always hold and the loop would not end.
  for (int rank = 7; rank >= 0; --rank)
    if (!buckets[rank].empty()) groups.push_back(std::move(buckets[rank]));
  return groups;
}

std::vector<const MoveDefinition*> MoveGraph::moves_for_input(std::string_view action, std::string_view modifier,
                                                              std::string_view direction,
                                                              std::string_view from_id) const {
  std::vector<const MoveDefinition*> out;
  // Flattens the groups, so the best ranked moves come first and catalog order decides within a
  // rank.
  for (auto& group : candidate_groups(action, modifier, direction, from_id))
    out.insert(out.end(), group.begin(), group.end());
  return out;
}

// ---------------------------------------------------------------- links

LinkCheck MoveGraph::check_link(const MoveDefinition& from, const MoveDefinition& to) const {
  if (!to.is_selectable())
    return failure(LinkCheck::NOT_SELECTABLE, strf("%s não pode ser escolhido diretamente", to.display_name.c_str()));

  bool linked = false;
  // One shared tag is enough: if the target carries "floor", the source must list "to_floor".
  // Without such a tag the link fails even when the stances fit.
  for (const auto& tag : to.target_tags()) {
    if (contains(from.transition_tags, "to_" + tag)) {
      linked = true;
      break;
    }
  }
  if (!linked)
    return failure(LinkCheck::INVALID_TRANSITION,
                   strf("%s não conecta em %s", from.display_name.c_str(), to.display_name.c_str()));

  // Must come before the bridge search, which tests only the stances where bridges end. For a
  // source already in a fitting stance it would return a needless loop of bridges, or an empty
  // chain that reads as no path.
  if (contains(to.entry_stances, from.exit_stance)) return success({});
  if (auto chain = find_bridge_path(from.exit_stance, to.entry_stances); !chain.empty()) return success(chain);

  // Tried only after the regular entry stances have failed, so a link that works without them is
  // not marked experimental.
  if (allow_experimental && !to.experimental_entry_stances.empty()) {
    if (contains(to.experimental_entry_stances, from.exit_stance)) return success({}, true);
    if (auto chain = find_bridge_path(from.exit_stance, to.experimental_entry_stances); !chain.empty())
      return success(chain, true);
  }
  // The code depends on the target having experimental stances, not on the switch: it is returned
  // with the switch off, and also with it on when those stances cannot be reached.
  if (!to.experimental_entry_stances.empty())
    return failure(LinkCheck::NEEDS_BRIDGE,
                   strf("%s ainda não tem ponte de %s", to.display_name.c_str(), from.exit_stance.c_str()));
  return failure(LinkCheck::NO_STANCE_PATH,
                 strf("sem ponte de %s para %s", from.exit_stance.c_str(), to.display_name.c_str()));
}

std::vector<std::string> MoveGraph::find_bridge_path(std::string_view from_stance,
                                                     const std::vector<std::string>& target_stances) const {
  // Collected in catalog order, which decides between chains of equal length.
  std::vector<const MoveDefinition*> bridges;
  for (const auto& id : move_order) {
    const MoveDefinition* m = get_move(id);
    if (m && m->is_bridge && !m->crash_only) bridges.push_back(m);
  }
  std::set<std::string, std::less<>> visited{std::string(from_stance)};
  std::deque<std::pair<std::string, std::vector<std::string>>> frontier;
  frontier.emplace_back(std::string(from_stance), std::vector<std::string>{});
  while (!frontier.empty()) {
    // Moves the pair out into locals first, because `pop_front` destroys the element it came from.
    auto [stance, chain] = std::move(frontier.front());
    frontier.pop_front();
    // A chain at the limit is not extended. With bridges A to B, B to C and C to D, C can be
    // reached from A by two bridges, but D cannot.
    if (static_cast<int>(chain.size()) >= MAX_BRIDGES) continue;
    for (const MoveDefinition* b : bridges) {
      // Only the first entry stance of a bridge counts as its starting point.
      if (b->entry_stances.empty() || b->entry_stances.front() != stance) continue;
      std::vector<std::string> extended = chain;
      extended.push_back(b->id);
      // The search goes breadth first, so the first chain to hit a target is a shortest one.
      if (contains(target_stances, b->exit_stance)) return extended;
      // A stance seen before was reached by a chain no longer than this one, so the new chain is
      // dropped; this also keeps bridges that form a circle from being followed again.
      if (visited.insert(b->exit_stance).second) frontier.emplace_back(b->exit_stance, std::move(extended));
    }
  }
  return {};
}

std::optional<CrashRecovery> MoveGraph::crash_recovery_for(std::string_view move_id, double phase) const {
  const std::vector<CrashRecovery>* entries = crash_recoveries.find(move_id);
  if (!entries || entries->empty()) return std::nullopt;
  const MoveDefinition* move = get_move(move_id);
  std::optional<CrashRecovery> best;
  double best_wait = 0.0;
  for (const auto& entry : *entries) {
    // Zero means the recovery applies at once, which is the case for a negative `door_phase`.
    // Otherwise the wait wraps around the cycle: with 8 beats and phase 6, a door at 2 is 4 beats
    // away and a door at 7 is 1 beat away, so the latter wins.
    double wait = 0.0;
    // A move without a positive length has no cycle to wait through.
    if (entry.door_phase >= 0.0 && move && move->duration_beats > 0.0)
      wait = fposmod(entry.door_phase - phase, move->duration_beats);
    // A later entry must be shorter by more than the tie margin. After a wait of 1.0, one of
    // 0.99995 does not replace it, so catalog order settles near ties.
    if (!best || wait < best_wait - RECOVERY_TIE) {
      best = entry;
      best_wait = wait;
    }
  }
  return best;
}

// ---------------------------------------------------------------- validation

std::vector<std::string> MoveGraph::validate() const {
  std::vector<std::string> out;
  const std::vector<std::string> known = stance_ids();

  // 1. Each move's own checks.
  for (const auto& id : move_order) {
    // The pointer needs no null check: `_add` puts an id into `move_order` only together with its
    // entry in `moves`.
    auto lines = get_move(id)->validate(known);
    out.insert(out.end(), lines.begin(), lines.end());
  }

  // 2. Bridges named by exit doors.
  for (const auto& id : move_order) {
    const MoveDefinition& m = *get_move(id);
    for (const auto& [tag, doors] : m.exit_doors) {
      for (const auto& door : doors) {
        if (!door.bridge || door.bridge->empty()) continue;
        const MoveDefinition* b = get_move(*door.bridge);
        if (!b || !b->is_bridge) {
          out.push_back(strf("%s: porta para %s usa a ponte inexistente %s", id.c_str(), tag.c_str(), door.bridge->c_str()));
        } else if (b->entry_stances.front() != m.exit_stance || b->exit_stance != m.exit_stance) {
          // The bridge of a door has to lead back to the stance it leaves, the move's exit stance,
          // so the next move finds the same stance with or without it.
          out.push_back(strf("%s: ponte da porta %s precisa ir de %s para %s", id.c_str(), b->id.c_str(),
                             m.exit_stance.c_str(), m.exit_stance.c_str()));
        }
      }
    }
  }

  // 3. Crash recoveries.
  for (const auto& [move_id, entries] : crash_recoveries) {
    const MoveDefinition* m = get_move(move_id);
    if (!m) {
      out.push_back(strf("recuperação de crash de movimento inexistente: %s", move_id.c_str()));
      continue;
    }
    for (const auto& entry : entries) {
      std::string where = strf("recuperação %s de %s", entry.id.c_str(), move_id.c_str());
      const MoveDefinition* target = get_move(entry.target);
      if (!target || target->is_bridge) {
        out.push_back(strf("%s: destino inválido %s", where.c_str(), entry.target.c_str()));
        continue;
      }
      // A door exactly at the move's length passes; the modulo in `crash_recovery_for` makes it
      // the same as phase 0.
      if (entry.door_phase > m->duration_beats) out.push_back(strf("%s: porta fora do ciclo", where.c_str()));
      // Follows the body through the fall: from exit stance A, bridges A to B and B to C leave it
      // in C, which the target must accept. Emptied when a bridge does not exist, since the end
      // stance is then unknown and the last check has to be skipped.
      std::optional<std::string> stance = m->exit_stance;
      for (const auto& bid : entry.bridges) {
        const MoveDefinition* b = get_move(bid);
        if (!b || !b->is_bridge) {
          out.push_back(strf("%s: ponte inexistente %s", where.c_str(), bid.c_str()));
          stance.reset();
          break;
        }
        if (b->entry_stances.front() != *stance)
          out.push_back(strf("%s: ponte %s parte de %s, o corpo está em %s", where.c_str(), bid.c_str(),
                             b->entry_stances.front().c_str(), stance->c_str()));
        // Continues from this bridge's exit even after a mismatch, so one gap in the chain does
        // not produce a line for each bridge behind it.
        stance = b->exit_stance;
      }
      if (stance && !contains(target->entry_stances, *stance))
        out.push_back(strf("%s: a queda termina em %s, %s não entra dali", where.c_str(), stance->c_str(),
                           entry.target.c_str()));
    }
  }

  // 4. Commands that two moves sharing an entry stance would both answer.
  std::vector<std::pair<std::string, const MoveDefinition*>> seen;
  for (const MoveDefinition* m : selectable_moves()) {
    for (const auto& in : m->inputs) {
      std::string key = command_key(in);
      for (const auto& [k, holder] : seen) {
        // The same command is allowed in moves without a common entry stance. The list also holds
        // the move's own earlier inputs, so a command given twice in one move is reported with its
        // id on both sides.
        if (k == key && shares_any(holder->entry_stances, m->entry_stances)) {
          out.push_back(strf("comando duplicado %s em %s e %s", key.c_str(), holder->id.c_str(), m->id.c_str()));
          break;
        }
      }
      seen.emplace_back(key, m);
    }
  }

  // The engine starts every run in the start move and looks moves up by id: both must hold.
  if (!has_move(START_MOVE)) out.push_back(strf("catálogo sem o movimento inicial \"%s\"", START_MOVE));
  for (const auto& id : _duplicate_ids) out.push_back(strf("ID duplicado: %s", id.c_str()));
  return out;
}

}  // namespace zel
