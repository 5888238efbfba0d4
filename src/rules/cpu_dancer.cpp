/*
 * Plays the dancer's side of a run: one tick chooses a command and the beat to press it, and a
 * later tick submits it once that beat has come. Choices use up the scripted path first, then draw
 * by weight among the profile's moves that link from the engine's anchor move. Accepted presses
 * feed a history that limits repeats and favours variety. Reset should precede the first tick,
 * because only it applies the start delay.
 */
#include "rules/cpu_dancer.hpp"

#include <algorithm>
#include <cmath>

namespace zel {

const std::vector<std::pair<std::string_view, CpuCommand>> CpuDancer::COMMANDS = {
    {"toprock", {"toprock", "", "neutral"}}, {"footwork", {"footwork", "", "neutral"}},
    {"freeze", {"freeze", "", "neutral"}},   {"power", {"power", "", "neutral"}},
    {"backspin", {"power", "", "down"}},     {"cc", {"footwork", "mod_b", "neutral"}},
    {"rise", {"toprock", "", "down"}},
};

const CpuCommand* CpuDancer::command_for(std::string_view key) {
  for (const auto& [k, c] : COMMANDS) {
    if (k == key) return &c;
  }
  return nullptr;
}

CpuProfile CpuProfile::from_dict(const Json& data) {
  CpuProfile p;
  for (const auto& step : json::get_array(data, "path")) {
    if (step.is_array() && step.size() >= 2 && step[0].is_string() && step[1].is_string()) {
      p.path.emplace_back(step[0].get<std::string>(), step[1].get<std::string>());
    }
  }
  p.start_delay_beats = json::get_num(data, "start_delay_beats", p.start_delay_beats);
  p.timing_sigma_ms = json::get_num(data, "timing_sigma_ms", p.timing_sigma_ms);
  Json hold = json::get_array(data, "hold_beats");
  if (hold.size() >= 2 && json::is_number(hold[0]) && json::is_number(hold[1])) {
    p.hold_beats = {json::as_num(hold[0]), json::as_num(hold[1])};
  }
  for (const auto& m : json::get_array(data, "moves")) {
    if (m.is_string()) p.moves.push_back(m.get<std::string>());
  }
  p.demo_move = json::get_str(data, "demo_move", p.demo_move);
  p.demo_bias = json::get_num(data, "demo_bias", p.demo_bias);
  p.max_repeat = json::get_int(data, "max_repeat", p.max_repeat);
  p.variety = json::get_num(data, "variety", p.variety);
  p.power_reserve = json::get_num(data, "power_reserve", p.power_reserve);
  return p;
}

Json CpuProfile::to_dict() const {
  Json steps = Json::array();
  for (const auto& [key, move] : path) steps.push_back(Json::array({key, move}));
  return Json{{"path", steps},
              {"start_delay_beats", start_delay_beats},
              {"timing_sigma_ms", timing_sigma_ms},
              {"hold_beats", Json::array({hold_beats[0], hold_beats[1]})},
              {"moves", moves},
              {"demo_move", demo_move},
              {"demo_bias", demo_bias},
              {"max_repeat", max_repeat},
              {"variety", variety},
              {"power_reserve", power_reserve}};
}

// The path is copied from the member, because the parameter has been moved from by then. The
// engine is held by reference and must outlive the dancer.
CpuDancer::CpuDancer(ComboEngine& engine, CpuProfile profile, std::uint64_t seed)
    : engine(engine), profile(std::move(profile)), rng(seed), _path(this->profile.path) {}

// Leaves the random generator and the commands list as they are, so a second run continues the
// same random sequence.
void CpuDancer::reset(double beat) {
  _pending.reset();
  _press_beat = std::numeric_limits<double>::infinity();
  _history.clear();
  _next_decision = beat + profile.start_delay_beats;
  _path = profile.path;
}

Ref<CommandEvent> CpuDancer::tick(double beat) {
  if (_pending && beat >= _press_beat) {
    CpuCommand press = *_pending;
    _pending.reset();
    // The engine is given the planned beat, not the tick's, so the tick rate does not shift the
    // timing of the press.
    double at = _press_beat;
    _press_beat = std::numeric_limits<double>::infinity();
    Ref<CommandEvent> event = engine.submit_command(press.action, press.modifier, press.direction, at);
    if (event) {
      commands.push_back(event);
      if (event->accepted) _history.push_back(event->requested_move);
    }
    return event;
  }
  if (_pending || beat < _next_decision || beat < engine.locked_until) return nullptr;
  if (engine.pending_intent().has_value()) return nullptr;

  std::optional<CpuCommand> choice = _choose();
  if (!choice) {
    _next_decision = beat + 1.0;
    return nullptr;
  }
  // Aim at the first whole beat at least a quarter beat ahead, with a normal timing error.
  const double target = std::ceil(beat + 0.25);
  // Milliseconds become beats: a 40 ms error at 120 bpm is 0.04 * 120 / 60 = 0.08 beat.
  const double error = rng.randfn(0.0, profile.timing_sigma_ms / 1000.0) * engine.beat_map.bpm / 60.0;
  _pending = *choice;
  // An early error could put the press in the past, so it is held at the current beat.
  _press_beat = std::max(beat, target + error);
  _next_decision = _press_beat + rng.randf_range(profile.hold_beats[0], profile.hold_beats[1]);
  return nullptr;
}

std::optional<CpuCommand> CpuDancer::_choose() {
  const std::string anchor = engine.anchor_move_id();
  while (!_path.empty()) {
    auto [key, move] = _path.front();
    _path.erase(_path.begin());
    if (move == anchor) continue;
    if (const CpuCommand* c = command_for(key)) return *c;
    // A key the command table lacks is skipped like an anchor step.
  }
  return _weighted_choice(anchor);
}

std::optional<CpuCommand> CpuDancer::_weighted_choice(const std::string& anchor) {
  if (!engine.graph) return std::nullopt;
  const MoveGraph& graph = *engine.graph;
  const MoveDefinition* from = graph.get_move(anchor);
  std::vector<std::pair<const MoveDefinition*, double>> options;
  double total = 0.0;
  for (const auto& id : profile.moves) {
    const MoveDefinition* move = graph.get_move(id);
    if (!move || !move->is_selectable() || move->inputs.empty()) continue;
    if (!from || !graph.check_link(*from, *move).ok) continue;
    double weight = 1.0;
    if (id == profile.demo_move) weight += profile.demo_bias;
    if (id == anchor) weight *= 0.25;
    // A move is ruled out when the last max_repeat accepted moves are all that move: with 2, a
    // history ending in the same move twice bars a third. The size test keeps the iterator inside
    // the history.
    const auto repeat = profile.max_repeat;
    if (repeat <= 0) {
      weight = 0.0;
    } else if (static_cast<std::int64_t>(_history.size()) >= repeat &&
               std::all_of(_history.end() - repeat, _history.end(), [&](const auto& h) { return h == id; })) {
      weight = 0.0;
    }
    const auto recent_from = _history.size() > 3 ? _history.end() - 3 : _history.begin();
    // A move absent from the last three accepted ones gains: with variety 0.5 its weight is
    // multiplied by 1.5.
    if (std::find(recent_from, _history.end(), id) == _history.end()) weight *= 1.0 + profile.variety;
    // A cost of 10 with a reserve of 3 needs a balance of at least 30.
    if (move->balance_cost > 0.0 && engine.balance < move->balance_cost * profile.power_reserve) weight = 0.0;
    if (weight > 0.0) {
      options.emplace_back(move, weight);
      total += weight;
    }
  }
  if (options.empty()) return std::nullopt;
  double remainder = rng.randf() * total;
  // The last option stands if rounding leaves a remainder above zero after all weights are taken.
  // With weights 1 and 1.5, a draw of 0.6 starts at 1.5; 0.5 is left after the first, so the
  // second is chosen.
  const MoveDefinition* chosen = options.back().first;
  for (const auto& [move, weight] : options) {
    remainder -= weight;
    if (remainder <= 0.0) {
      chosen = move;
      break;
    }
  }
  const MoveInput& input = chosen->inputs.front();
  return CpuCommand{input.action, input.modifier, input.direction.empty() ? "neutral" : input.direction};
}

}  // namespace zel
