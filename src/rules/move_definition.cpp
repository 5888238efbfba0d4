/*
 * Turns catalog JSON into moves and bridges, writes records back, and answers what the planner and
 * input matching ask of a move. Data passes from Json to a record, which still tells absent
 * optional values from given ones, and then to a MoveDefinition with those gaps filled; a bridge
 * takes the same path and then has some fields overwritten. Reading drops entries of the wrong
 * shape but does not judge ranges, so validate has to be called separately to learn of them.
 * Lookups by target, stance or previous move stop at the first matching key, which makes the order
 * of tags and keys tried significant.
 */
#include "rules/move_definition.hpp"

#include <algorithm>
#include <cmath>

#include "core/numbers.hpp"
#include "core/strf.hpp"

namespace zel {

namespace {

// Phase offsets up to this size count as zero, so windows_for returns port windows exactly as
// stored instead of shifting them by rounding noise.
constexpr double ZERO_OFFSET = 0.00001;

// A missing key, a value that is not an array and an empty array all give an empty list, so
// callers cannot tell them apart. Items that are not strings are skipped and the rest keep their
// order.
std::vector<std::string> str_list(const Json& obj, std::string_view key) {
  std::vector<std::string> out;
  const Json* v = json::find(obj, key);
  if (!v || !v->is_array()) return out;
  for (const auto& item : *v)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

// Starting from Json::array() makes an empty list come out as [] and not as null.
Json to_json_list(const std::vector<std::string>& items) {
  Json out = Json::array();
  for (const auto& s : items) out.push_back(s);
  return out;
}

// A window is a pair of numbers; anything else is malformed.
std::optional<BeatWindow> read_window(const Json& v) {
  if (!v.is_array() || v.size() != 2) return std::nullopt;
  if (!json::is_number(v[0]) || !json::is_number(v[1])) return std::nullopt;
  return BeatWindow{json::as_num(v[0]), json::as_num(v[1])};
}

// Malformed windows are left out: they can never be taken as exits.
std::vector<BeatWindow> window_list(const Json& v) {
  std::vector<BeatWindow> out;
  if (!v.is_array()) return out;
  for (const auto& item : v)
    if (auto w = read_window(item)) out.push_back(*w);
  return out;
}

Json windows_json(const std::vector<BeatWindow>& windows) {
  Json out = Json::array();
  for (const auto& w : windows) out.push_back(w.to_json());
  return out;
}

std::string window_text(const BeatWindow& w) {
  return "(" + format_beats(w.start) + ", " + format_beats(w.end) + ")";
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::string format_beats(double value) {
  // Infinities and NaN are settled first, so the whole-number test and the formatting below see
  // finite values only.
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
  // One fixed decimal would lose digits of a value such as 3.25, so it is kept for whole values: 4
  // becomes "4.0". From 1e16 up, %.1f would spell out a long run of digits, so those go to
  // shortest_text too.
  if (is_whole(value, 0.0) && std::fabs(value) < 1e16) return strf("%.1f", value);
  return shortest_text(value);
}

// ---------------------------------------------------------------- records

MoveInput MoveInput::from_json(const Json& j) {
  MoveInput in;
  in.action = json::get_str(j, "action");
  in.modifier = json::get_str(j, "modifier");
  in.direction = json::get_str(j, "direction");
  in.from = str_list(j, "from");
  return in;
}

Json MoveInput::to_json() const {
  Json j = Json::object();
  j["action"] = action;
  j["modifier"] = modifier;
  j["direction"] = direction;
  j["from"] = to_json_list(from);
  return j;
}

ExitDoor ExitDoor::from_json(const Json& j) {
  ExitDoor d;
  d.phase = json::get_num(j, "phase", 0.0);
  d.enter = json::get_num(j, "enter", -1.0);
  // Left unset when the key is absent, which lets to_json leave the key out again.
  if (const Json* b = json::find(j, "bridge")) d.bridge = json::as_str(*b);
  if (const Json* q = json::find(j, "quality")) d.quality = json::as_str(*q);
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& k = it.key();
      // The named keys must stay out of `extra`: to_json writes `extra` last, and a copy there
      // would replace the field's current value.
      if (k == "phase" || k == "enter" || k == "bridge" || k == "quality") continue;
      d.extra[k] = it.value();
    }
  }
  return d;
}

Json ExitDoor::to_json() const {
  Json j = Json::object();
  j["phase"] = phase;
  j["enter"] = enter;
  if (bridge) j["bridge"] = *bridge;
  if (quality) j["quality"] = *quality;
  for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = it.value();
  return j;
}

CrashRecovery CrashRecovery::from_json(const Json& j) {
  CrashRecovery r;
  r.id = json::get_str(j, "id");
  r.label = json::get_str(j, "label");
  r.door_phase = json::get_num(j, "door_phase", -1.0);
  r.bridges = str_list(j, "bridges");
  r.target = json::get_str(j, "target");
  return r;
}

Json CrashRecovery::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["label"] = label;
  j["door_phase"] = door_phase;
  j["bridges"] = to_json_list(bridges);
  j["target"] = target;
  return j;
}

Stance Stance::from_dict(const Json& j) {
  Stance s;
  s.id = json::get_str(j, "id");
  // The id has to be read before this line, since it is the fallback for the label.
  s.label = json::get_str(j, "label", s.id);
  return s;
}

Json Stance::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["label"] = label;
  return j;
}

MoveRecord MoveRecord::from_json(const Json& j) {
  MoveRecord r;
  r.id = json::get_str(j, "id");
  // An absent or non-string name leaves the optional unset, and from_record then uses the id. An
  // empty string counts as given and stays empty.
  if (const Json* v = json::find(j, "display_name"); v && v->is_string()) r.display_name = v->get<std::string>();
  r.family = json::get_str(j, "family");
  if (const Json* v = json::find(j, "animation"); v && v->is_string()) r.animation = v->get<std::string>();
  // An empty object counts as no input. Read as one, it would become the first input with an empty
  // action, and is_selectable would then refuse the move whatever `inputs` holds.
  if (const Json* v = json::find(j, "input"); v && v->is_object() && !v->empty())
    r.input = MoveInput::from_json(*v);
  for (const auto& item : json::get_array(j, "inputs"))
    if (item.is_object()) r.inputs.push_back(MoveInput::from_json(item));
  r.entry_stances = str_list(j, "entry_stances");
  r.exit_stance = json::get_str(j, "exit_stance");
  r.duration_beats = json::get_num(j, "duration_beats", 1.0);
  r.loopable = json::get_bool(j, "loopable", false);
  r.difficulty = static_cast<int>(json::get_int(j, "difficulty", 0));
  // A malformed entry window leaves the default of [0, 0], so entry_offset_for falls back to 0.
  if (const Json* v = json::find(j, "entry_window_beats"))
    if (auto w = read_window(*v)) r.entry_window_beats = *w;
  if (const Json* v = json::find(j, "cancel_windows_beats")) r.cancel_windows_beats = window_list(*v);
  r.transition_tags = str_list(j, "transition_tags");
  r.tags = str_list(j, "tags");
  for (const auto& item : json::get_array(j, "timing_markers_beats"))
    if (json::is_number(item)) r.timing_markers_beats.push_back(json::as_num(item));
  r.base_quality = json::get_num(j, "base_quality", 0.0);
  r.balance_cost = json::get_num(j, "balance_cost", 0.0);
  r.balance_restore = json::get_num(j, "balance_restore", 0.0);
  r.blend_in_beats = json::get_num(j, "blend_in_beats", 0.25);
  r.status = json::get_str(j, "status", "placeholder");
  // Held in a local so that both iterators of the loop belong to one object; the same goes for the
  // ports, offsets and doors below.
  Json anims = json::get_object(j, "entry_animations");
  for (auto it = anims.begin(); it != anims.end(); ++it)
    if (it.value().is_string()) r.entry_animations.set(it.key(), it.value().get<std::string>());
  r.impact_beats = json::get_num(j, "impact_beats", -1.0);
  Json ports = json::get_object(j, "exit_ports");
  // The key is stored even when no window in its list is well formed. windows_for then finds an
  // empty port and offers no windows, where a missing key would have led to the cancel windows.
  for (auto it = ports.begin(); it != ports.end(); ++it) r.exit_ports.set(it.key(), window_list(it.value()));
  r.experimental_entry_stances = str_list(j, "experimental_entry_stances");
  Json offsets = json::get_object(j, "entry_offsets");
  for (auto it = offsets.begin(); it != offsets.end(); ++it)
    if (json::is_number(it.value())) r.entry_offsets.set(it.key(), json::as_num(it.value()));
  r.maturity = json::get_str(j, "maturity");
  Json doors = json::get_object(j, "exit_doors");
  for (auto it = doors.begin(); it != doors.end(); ++it) {
    std::vector<ExitDoor> list;
    if (it.value().is_array())
      for (const auto& d : it.value())
        if (d.is_object()) list.push_back(ExitDoor::from_json(d));
    // A value that is not an array still stores its key, with an empty list. Unlike an empty port,
    // an empty door list is passed over by door_points, which goes on to the target's next tag.
    r.exit_doors.set(it.key(), std::move(list));
  }
  return r;
}

Json MoveRecord::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  // Unset optionals are left out and not written as null, so reading the result back leaves them
  // unset again.
  if (display_name) j["display_name"] = *display_name;
  j["family"] = family;
  if (animation) j["animation"] = *animation;
  // The single input and the list are written under their own keys, as they were read. Merging
  // happens only in from_record, so a round trip does not duplicate the single input.
  if (input) j["input"] = input->to_json();
  Json in = Json::array();
  for (const auto& i : inputs) in.push_back(i.to_json());
  j["inputs"] = in;
  j["entry_stances"] = to_json_list(entry_stances);
  j["exit_stance"] = exit_stance;
  j["duration_beats"] = duration_beats;
  j["loopable"] = loopable;
  j["difficulty"] = difficulty;
  j["entry_window_beats"] = entry_window_beats.to_json();
  j["cancel_windows_beats"] = windows_json(cancel_windows_beats);
  j["transition_tags"] = to_json_list(transition_tags);
  j["tags"] = to_json_list(tags);
  Json marks = Json::array();
  for (double m : timing_markers_beats) marks.push_back(m);
  j["timing_markers_beats"] = marks;
  j["base_quality"] = base_quality;
  j["balance_cost"] = balance_cost;
  j["balance_restore"] = balance_restore;
  j["blend_in_beats"] = blend_in_beats;
  j["status"] = status;
  Json anims = Json::object();
  for (const auto& [k, v] : entry_animations) anims[k] = v;
  j["entry_animations"] = anims;
  j["impact_beats"] = impact_beats;
  Json ports = Json::object();
  for (const auto& [k, v] : exit_ports) ports[k] = windows_json(v);
  j["exit_ports"] = ports;
  j["experimental_entry_stances"] = to_json_list(experimental_entry_stances);
  Json offsets = Json::object();
  for (const auto& [k, v] : entry_offsets) offsets[k] = v;
  j["entry_offsets"] = offsets;
  j["maturity"] = maturity;
  Json doors = Json::object();
  for (const auto& [k, list] : exit_doors) {
    Json arr = Json::array();
    for (const auto& d : list) arr.push_back(d.to_json());
    doors[k] = arr;
  }
  j["exit_doors"] = doors;
  return j;
}

BridgeRecord BridgeRecord::from_json(const Json& j) {
  BridgeRecord r;
  // Assigning through the base reference fills just the inherited part; the bridge's own keys are
  // read afterwards from the same object.
  static_cast<MoveRecord&>(r) = MoveRecord::from_json(j);
  r.from = json::get_str(j, "from");
  r.to = json::get_str(j, "to");
  r.crash_only = json::get_bool(j, "crash_only", false);
  return r;
}

Json BridgeRecord::to_json() const {
  // The qualified call picks the base version. An unqualified to_json() here would call this
  // method again without end.
  Json j = MoveRecord::to_json();
  j["from"] = from;
  j["to"] = to;
  j["crash_only"] = crash_only;
  return j;
}

Json MoveCatalog::to_json() const {
  Json j = Json::object();
  j["catalog_version"] = catalog_version;
  j["input_buffer_beats"] = input_buffer_beats;
  j["engine_rules"] = engine_rules;
  // The two intent settings are separate fields in memory but share one nested object in the
  // catalog.
  j["intent"] = Json{{"horizon_cycles", intent_horizon_cycles}, {"grid_beats", intent_grid_beats}};
  j["anticipation_profiles"] = anticipation_profiles;
  Json rec = Json::object();
  for (const auto& [move_id, list] : crash_recoveries) {
    Json arr = Json::array();
    for (const auto& r : list) arr.push_back(r.to_json());
    rec[move_id] = arr;
  }
  j["crash_recoveries"] = rec;
  Json st = Json::array();
  for (const auto& s : stances) st.push_back(s.to_json());
  j["stances"] = st;
  Json mv = Json::array();
  for (const auto& m : moves) mv.push_back(m.to_json());
  j["moves"] = mv;
  Json br = Json::array();
  for (const auto& b : bridges) br.push_back(b.to_json());
  j["bridges"] = br;
  return j;
}

Json InputMatch::to_json() const {
  return Json{{"exact_modifier", exact_modifier},
              {"specific_direction", specific_direction},
              {"scoped", scoped},
              {"rank", rank}};
}

// ---------------------------------------------------------------- definition

MoveDefinition MoveDefinition::from_dict(const Json& record) {
  return from_record(MoveRecord::from_json(record));
}

MoveDefinition MoveDefinition::bridge_from_dict(const Json& record) {
  return bridge_from_record(BridgeRecord::from_json(record));
}

MoveDefinition MoveDefinition::from_record(const MoveRecord& r) {
  MoveDefinition m;
  m.id = r.id;
  m.display_name = r.display_name.value_or(r.id);
  m.family = r.family;
  m.animation = r.animation.value_or(r.id);
  // The single input goes ahead of the list. That order counts twice: the first input fills the
  // input_* fields, and matches_input keeps the earlier of two inputs with equal rank.
  if (r.input) m.inputs.push_back(*r.input);
  m.inputs.insert(m.inputs.end(), r.inputs.begin(), r.inputs.end());
  // These fields mirror the first input alone. is_selectable reads the action from here, while
  // matches_input searches the whole list.
  if (!m.inputs.empty()) {
    m.input_action = m.inputs.front().action;
    m.input_modifier = m.inputs.front().modifier;
    m.input_direction = m.inputs.front().direction;
  }
  m.entry_stances = r.entry_stances;
  m.exit_stance = r.exit_stance;
  m.duration_beats = r.duration_beats;
  m.loopable = r.loopable;
  m.difficulty = r.difficulty;
  m.entry_window_beats = r.entry_window_beats;
  m.cancel_windows_beats = r.cancel_windows_beats;
  m.transition_tags = r.transition_tags;
  m.tags = r.tags;
  m.timing_markers_beats = r.timing_markers_beats;
  m.base_quality = r.base_quality;
  m.balance_cost = r.balance_cost;
  m.balance_restore = r.balance_restore;
  m.blend_in_beats = r.blend_in_beats;
  m.status = r.status;
  m.entry_animations = r.entry_animations;
  m.entry_offsets = r.entry_offsets;
  m.impact_beats = r.impact_beats;
  m.exit_ports = r.exit_ports;
  m.experimental_entry_stances = r.experimental_entry_stances;
  m.maturity = r.maturity;
  m.exit_doors = r.exit_doors;
  return m;
}

MoveDefinition MoveDefinition::bridge_from_record(const BridgeRecord& r) {
  // This has to come first, because the lines below overwrite the family, stances and loop flag it
  // copies. It sees the record as a plain MoveRecord, so `from`, `to` and `crash_only` are carried
  // over here.
  MoveDefinition m = from_record(r);
  m.family = FAMILY_TRANSITION;
  m.is_bridge = true;
  m.entry_stances = {r.from};
  m.exit_stance = r.to;
  m.loopable = false;
  m.crash_only = r.crash_only;
  return m;
}

bool MoveDefinition::is_selectable() const {
  return !is_bridge && family != FAMILY_IDLE && !input_action.empty();
}

bool MoveDefinition::is_scored() const {
  for (const char* f : SCORED_FAMILIES)
    if (family == f) return true;
  return false;
}

// An impact on beat 0 counts; the default of -1 means the move has none.
bool MoveDefinition::has_impact() const { return impact_beats >= 0.0; }

std::vector<std::string> MoveDefinition::target_tags() const {
  std::vector<std::string> out;
  out.reserve(tags.size() + 1);
  // With the id in front, a port or door list keyed by this very move wins over one keyed by a tag
  // it shares with others.
  out.push_back(id);
  out.insert(out.end(), tags.begin(), tags.end());
  return out;
}

std::string MoveDefinition::animation_for(std::string_view from_stance, std::string_view from_move) const {
  // The move being left is more specific than its stance, so it is tried first; the move's own
  // animation is the last resort. An empty from_move is not looked up at all.
  if (!from_move.empty())
    if (const std::string* a = entry_animations.find(from_move)) return *a;
  if (const std::string* a = entry_animations.find(from_stance)) return *a;
  return animation;
}

double MoveDefinition::entry_offset_for(std::string_view from_stance, std::string_view from_move) const {
  // Same order as in animation_for. The pointer is tested and not the number, so a stored offset
  // of 0 is a hit and does not fall through to the stance or the entry window.
  if (!from_move.empty())
    if (const double* o = entry_offsets.find(from_move)) return *o;
  if (const double* o = entry_offsets.find(from_stance)) return *o;
  return entry_window_beats.start;
}

std::vector<BeatWindow> MoveDefinition::windows_for(const MoveDefinition* target, double phase_offset) const {
  const std::vector<BeatWindow>* port = nullptr;
  if (target && !exit_ports.empty()) {
    for (const auto& tag : target->target_tags()) {
      // The first tag that has a port ends the search, even when its list is empty; windows of
      // several tags are not merged.
      if ((port = exit_ports.find(tag))) break;
    }
  }
  // Cancel windows are the move's own default exits and stay measured from the segment start.
  if (!port) return cancel_windows_beats;
  if (std::fabs(phase_offset) <= ZERO_OFFSET) return *port;

  std::vector<BeatWindow> out;
  for (const auto& w : *port) {
    // Ports are measured from the start of the cycle, while the result is measured from a segment
    // that began phase_offset into it.
    double start = w.start - phase_offset;
    // In a looping 4-beat move entered at 3, window [1, 2] shifts to -2 and wraps to 2, so it
    // comes out as [2, 3] in the segment.
    if (loopable) start = fposmod(start, duration_beats);
    // Without a loop, a window that opened before the entry point is dropped whole, even if its
    // end is still ahead: [1, 2] entered at 1.5 is gone.
    if (start < 0.0) continue;
    // The length is kept, so a wrapped window may end past the cycle: with duration 4 and offset
    // 3, [2.5, 3.5] becomes [3.5, 4.5].
    out.push_back({start, start + (w.end - w.start)});
  }
  // Wrapping can change the order: with duration 4 and offset 2, starts 1 and 3 become 3 and 1.
  // Windows with equal starts keep their stored order.
  std::stable_sort(out.begin(), out.end(), [](const BeatWindow& a, const BeatWindow& b) { return a.start < b.start; });
  return out;
}

std::optional<InputMatch> MoveDefinition::matches_input(std::string_view action, std::string_view modifier,
                                                        std::string_view direction,
                                                        std::string_view from_id) const {
  std::optional<InputMatch> best;
  for (const auto& in : inputs) {
    if (in.action != action) continue;
    bool scoped = !in.from.empty();
    if (scoped && !contains(in.from, from_id)) continue;
    // A command without a modifier is an exact match for an input without one, so that pair earns
    // the 2 points as well.
    bool exact = in.modifier == modifier;
    if (!exact && !in.modifier.empty()) continue;
    bool specific = !in.direction.empty();
    if (specific && in.direction != direction) continue;
    // The weights make each criterion outrank the lesser ones together: a scoped input with
    // nothing else scores 4, an unscoped one with exact modifier and specific direction 3.
    int rank = (scoped ? 4 : 0) + (exact ? 2 : 0) + (specific ? 1 : 0);
    // The strict comparison leaves the earlier input in place on equal rank.
    if (!best || rank > best->rank) best = InputMatch{exact, specific, scoped, rank};
  }
  return best;
}

bool MoveDefinition::playable_duration(double beats) {
  // NaN fails the first comparison and positive infinity the second.
  return beats >= MIN_DURATION_BEATS && std::isfinite(beats);
}

std::vector<std::string> MoveDefinition::validate(const std::vector<std::string>& known_stances) const {
  std::vector<std::string> out;
  // Points into `id` for the strf calls below, so it holds as long as `id` is not changed.
  const char* name = id.c_str();
  auto bad_window = [this](const BeatWindow& w) {
    // Both bounds are inclusive: a window may open at 0, close at the move's last beat, or be a
    // single point.
    return w.start > w.end || w.start < 0.0 || w.end > duration_beats;
  };
  if (id.empty()) out.push_back("movimento sem id");
  // Written as a negation so that NaN lands here too. The order of the branches gives one message
  // per bad duration: 0 is reported here and not again as too short.
  if (!(duration_beats > 0.0)) {
    out.push_back(strf("%s: duration_beats deve ser > 0", name));
  } else if (duration_beats < MIN_DURATION_BEATS) {
    out.push_back(strf("%s: duration_beats abaixo de 1/64 de tempo", name));
  } else if (!std::isfinite(duration_beats)) {
    out.push_back(strf("%s: duration_beats deve ser finito", name));
  }
  if (entry_stances.empty()) out.push_back(strf("%s: sem entry_stances", name));
  for (const auto& s : entry_stances)
    if (!contains(known_stances, s)) out.push_back(strf("%s: postura de entrada desconhecida '%s'", name, s.c_str()));
  if (!contains(known_stances, exit_stance))
    out.push_back(strf("%s: postura de saída desconhecida '%s'", name, exit_stance.c_str()));
  for (const auto& w : cancel_windows_beats)
    if (bad_window(w)) out.push_back(strf("%s: janela de cancelamento inválida %s", name, window_text(w).c_str()));
  for (const auto& [tag, windows] : exit_ports)
    for (const auto& w : windows)
      if (bad_window(w))
        out.push_back(strf("%s: porta de saída inválida para %s: %s", name, tag.c_str(), window_text(w).c_str()));
  for (const auto& [tag, doors] : exit_doors)
    for (const auto& d : doors)
      if (d.phase < 0.0 || d.phase > duration_beats)
        out.push_back(strf("%s: porta fora do ciclo para %s: %s", name, tag.c_str(), format_beats(d.phase).c_str()));
  for (const auto& s : experimental_entry_stances)
    if (!contains(known_stances, s))
      out.push_back(strf("%s: postura experimental desconhecida '%s'", name, s.c_str()));
  if (!is_bridge && cancel_windows_beats.empty()) out.push_back(strf("%s: sem janelas de cancelamento", name));
  if (has_impact()) {
    if (impact_beats > duration_beats) out.push_back(strf("%s: impacto depois do fim do movimento", name));
    // Only the first listed window is compared, which speaks for the others when the list runs in
    // ascending order. A window opening right on the impact passes.
    if (!cancel_windows_beats.empty() && cancel_windows_beats.front().start < impact_beats)
      out.push_back(strf("%s: janela de saída antes do impacto", name));
  }
  return out;
}

}  // namespace zel
