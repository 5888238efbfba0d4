/*
 * Tallies engine events and rhythm taps against a list of story objectives. The constructor turns
 * each JSON objective into a compact entry, and the event handlers then only update counters and
 * running totals. Nothing is judged until `summary` compares those totals with the targets;
 * `all_done` and `results` are both derived from its rows, so a rule changed there reaches all
 * three.
 */
#include "rules/objective_tracker.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numbers.hpp"

namespace zel {

namespace {

// Balance shown while no move start has been recorded yet.
constexpr double NO_BALANCE = 100.0;

}  // namespace

Json ObjectiveRow::to_json() const {
  return Json{{"id", id},       {"label", label}, {"target", target},
              {"value", value}, {"done", done},   {"failed", failed}};
}

// Anything but an array counts as an empty list. The lowest balance starts at infinity so that the
// first recorded start replaces it and no finite target fails before then.
ObjectiveTracker::ObjectiveTracker(const Json& list)
    : objectives(list.is_array() ? list : Json::array()),
      _lowest_balance(std::numeric_limits<double>::infinity()) {
  static const std::pair<const char*, Kind> KINDS[] = {
      {"rhythm_hits", Kind::rhythm_hits}, {"move", Kind::move},
      {"on_beat", Kind::on_beat},         {"battle_complete", Kind::battle_complete},
      {"max_crashes", Kind::max_crashes}, {"min_flow", Kind::min_flow},
      {"min_balance", Kind::min_balance}, {"moves_used", Kind::moves_used}};
  std::vector<std::string> ids;
  for (const Json& objective : objectives) {
    Entry entry;
    const std::string type = json::get_str(objective, "type");
    // An unknown type keeps `Kind::other`, whose row is never done, so `all_done` stays false for
    // a list that contains one.
    for (const auto& [name, kind] : KINDS) {
      if (type == name) entry.kind = kind;
    }
    const std::string id = json::get_str(objective, "id");
    auto it = std::find(ids.begin(), ids.end(), id);
    // For a new id `it` is the end, which gives the index of the slot about to be added: ids a, b,
    // a get counters 0, 1, 0. Taken before `push_back`, which may invalidate `it`.
    entry.counter = static_cast<std::size_t>(it - ids.begin());
    if (it == ids.end()) ids.push_back(id);
    entry.move = json::get_str(objective, "move");
    entry.target = json::get_num(objective, "target", 1.0);
    _entries.push_back(std::move(entry));
  }
  _counters.assign(ids.size(), 0);
}

void ObjectiveTracker::_count(Kind kind) {
  for (const Entry& e : _entries) {
    if (e.kind == kind) ++_counters[e.counter];
  }
}

void ObjectiveTracker::on_engine_event(const EngineEvent& event) {
  if (const auto* start = event_as<MoveStartEvent>(event)) {
    // Crash recoveries and further cycles of a looping move are not new moves.
    if (start->recovery || start->loop) return;
    // Sampled only at the starts that pass the check above, so a balance seen at a recovery or a
    // further loop cycle does not count.
    _lowest_balance = std::min(_lowest_balance, start->balance);
    if (start->cause_seq > 0) {
      for (const Entry& e : _entries) {
        if (e.kind == Kind::move && e.move == start->move_id) ++_counters[e.counter];
      }
    }
    // Each move id is stored once, since "moves_used" reports the size of this list.
    if (start->scored &&
        std::find(_scored_moves.begin(), _scored_moves.end(), start->move_id) == _scored_moves.end()) {
      _scored_moves.push_back(start->move_id);
    }
  } else if (const auto* command = event_as<CommandEvent>(event)) {
    if (!command->accepted) return;
    // Every accepted command enters the flow average, whatever its timing grade.
    _flow_sum += command->flow;
    ++_flow_count;
    const std::string& grade = command->timing.grade;
    if (grade == TimingJudge::PERFECT || grade == TimingJudge::GOOD) _count(Kind::on_beat);
  } else if (event.type() == EventType::Crash) {
    ++_crashes;
  }
}

void ObjectiveTracker::on_rhythm(const Json& feedback) {
  if (json::get_bool(feedback, "counted", false)) _count(Kind::rhythm_hits);
}

std::vector<ObjectiveRow> ObjectiveTracker::summary(bool final) const {
  std::vector<ObjectiveRow> rows;
  rows.reserve(_entries.size());
  for (std::size_t i = 0; i < _entries.size(); ++i) {
    // Entry and JSON objective are matched by position, so the public `objectives` must not be
    // reordered or shortened after construction.
    const Entry& e = _entries[i];
    ObjectiveRow row;
    row.id = json::get_str(objectives[i], "id");
    row.label = json::get_str(objectives[i], "label");
    row.target = e.target;
    switch (e.kind) {
      case Kind::rhythm_hits:
      case Kind::move:
      case Kind::on_beat:
        row.value = static_cast<double>(_counters[e.counter]);
        row.done = row.value >= row.target;
        break;
      case Kind::moves_used:
        row.value = static_cast<double>(_scored_moves.size());
        row.done = row.value >= row.target;
        break;
      case Kind::max_crashes:
        row.value = static_cast<double>(_crashes);
        // The target is cut to a whole number: with 2.7, two crashes pass and the third fails.
        row.failed = static_cast<double>(_crashes) > std::trunc(row.target);
        row.done = final && !row.failed;
        break;
      case Kind::min_flow:
        // Judged on the snapped average, so 59.96 counts as 60.0 and meets a target of 60.
        // `failed` is not set, because later commands can still raise the average.
        row.value = _flow_count > 0 ? snap(_flow_sum / static_cast<double>(_flow_count), 0.1) : 0.0;
        row.done = final && row.value >= row.target;
        break;
      case Kind::min_balance:
        // Shown snapped, judged on the exact lowest balance.
        row.value = std::isinf(_lowest_balance) ? NO_BALANCE : snap(_lowest_balance, 0.1);
        // With a target of 50, a lowest balance of 49.96 is shown as 50.0 and still fails.
        row.failed = _lowest_balance < row.target;
        row.done = final && !row.failed;
        break;
      case Kind::battle_complete:
        row.value = _battle_finished ? 1.0 : 0.0;
        row.done = _battle_finished;
        break;
      case Kind::other:
        break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

bool ObjectiveTracker::all_done(bool final) const {
  // An empty list counts as all done.
  for (const ObjectiveRow& row : summary(final)) {
    if (!row.done) return false;
  }
  return true;
}

Json ObjectiveTracker::results(bool final) const {
  Json out = Json::object();
  // When objectives share an id, the last row decides the result.
  for (const ObjectiveRow& row : summary(final)) out[row.id] = row.done;
  return out;
}

}  // namespace zel
