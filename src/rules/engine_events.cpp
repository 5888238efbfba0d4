#include "rules/engine_events.hpp"

#include <algorithm>
#include <array>

namespace zel {

namespace {

constexpr std::array<std::pair<EventType, const char*>, 8> TYPE_NAMES{{
  {EventType::Command, "command"},
  {EventType::MoveStart, "move_start"},
  {EventType::Superseded, "superseded"},
  {EventType::Crash, "crash"},
  {EventType::TrainingRhythm, "training_rhythm"},
  {EventType::Cancel, "cancel"},
  {EventType::IntentCancelled, "intent_cancelled"},
  {EventType::IntentExecuted, "intent_executed"},
}};

// Typed readers of one key: a key that is missing or of another type leaves
// the field as it is (or the optional empty).
const Json* find_key(const Json& j, const char* key) {
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

void read(const Json& j, const char* key, double& out) {
  if (const Json* v = find_key(j, key); v && v->is_number()) out = json::as_num(*v, out);
}

void read(const Json& j, const char* key, int& out) {
  if (const Json* v = find_key(j, key); v && v->is_number()) out = static_cast<int>(json::get_int(j, key, out));
}

void read(const Json& j, const char* key, bool& out) {
  if (const Json* v = find_key(j, key); v && v->is_boolean()) out = v->get<bool>();
}

void read(const Json& j, const char* key, std::string& out) {
  if (const Json* v = find_key(j, key); v && v->is_string()) out = v->get<std::string>();
}

template <class T>
void read_opt(const Json& j, const char* key, std::optional<T>& out) {
  out.reset();
  const Json* v = find_key(j, key);
  if (!v) return;
  T value{};
  if constexpr (std::is_same_v<T, double>) {
    if (!v->is_number()) return;
  } else if constexpr (std::is_same_v<T, int>) {
    if (!v->is_number()) return;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v->is_boolean()) return;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v->is_string()) return;
  }
  read(j, key, value);
  out = std::move(value);
}

void read_strings(const Json& j, const char* key, std::optional<std::vector<std::string>>& out) {
  out.reset();
  const Json* v = find_key(j, key);
  if (!v || !v->is_array()) return;
  std::vector<std::string> items;
  items.reserve(v->size());
  for (const Json& item : *v) {
    if (item.is_string()) items.push_back(item.get<std::string>());
  }
  out = std::move(items);
}

Json timing_to_json(const TimingJudgement& t) {
  Json j = Json::object();
  j["grade"] = t.grade;
  j["delta_ms"] = t.delta_ms;
  return j;
}

TimingJudgement timing_from_json(const Json& j) {
  TimingJudgement t;
  if (!j.is_object()) return t;
  read(j, "grade", t.grade);
  read(j, "delta_ms", t.delta_ms);
  return t;
}

template <class T>
void put_opt(Json& j, const char* key, const std::optional<T>& value) {
  if (value) j[key] = *value;
}

}  // namespace

const char* event_type_name(EventType type) {
  for (const auto& [t, name] : TYPE_NAMES) {
    if (t == type) return name;
  }
  return "";
}

std::optional<EventType> event_type_from_name(std::string_view name) {
  for (const auto& [t, n] : TYPE_NAMES) {
    if (name == n) return t;
  }
  return std::nullopt;
}

Json StateSummary::to_json() const {
  Json j = Json::object();
  j["move"] = move;
  j["stance"] = stance;
  return j;
}

StateSummary StateSummary::from_json(const Json& j) {
  StateSummary s;
  if (!j.is_object()) return s;
  read(j, "move", s.move);
  read(j, "stance", s.stance);
  return s;
}

Json DoorSummary::to_json() const {
  Json j = Json::object();
  j["phase"] = phase;
  j["enter"] = enter;
  j["quality"] = quality;
  put_opt(j, "bridge", bridge);
  return j;
}

DoorSummary DoorSummary::from_json(const Json& j) {
  DoorSummary d;
  if (!j.is_object()) return d;
  read(j, "phase", d.phase);
  read(j, "enter", d.enter);
  read(j, "quality", d.quality);
  read_opt(j, "bridge", d.bridge);
  return d;
}

Json MoveSegment::to_json() const {
  Json j = Json::object();
  j["move_id"] = move_id;
  j["animation"] = animation;
  j["kind"] = kind;
  j["start_beat"] = start_beat;
  j["end_beat"] = end_beat;
  j["anim_offset_beats"] = anim_offset_beats;
  j["blend_beats"] = blend_beats;
  j["cause_seq"] = cause_seq;
  if (loop) j["loop"] = true;
  put_opt(j, "recovery", recovery);
  put_opt(j, "cause_grade", cause_grade);
  put_opt(j, "hold_beats", hold_beats);
  return j;
}

DoorSummary DoorSummary::of_plan(const ExitPlan& plan) {
  DoorSummary d;
  d.enter = plan.enter;
  const Json* phase = find_key(plan.door, "phase");
  if (phase && phase->is_number()) {
    d.phase = json::as_num(*phase);
    read(plan.door, "quality", d.quality);
    read_opt(plan.door, "bridge", d.bridge);
    if (d.bridge && d.bridge->empty()) d.bridge.reset();
  }
  return d;
}

// ---- EngineEvent ------------------------------------------------------------

Json EngineEvent::to_json() const {
  Json j = Json::object();
  j["type"] = event_type_name(_type);
  write_fields(j);
  write_extras(j);
  return j;
}

bool EngineEvent::is_own_key(std::string_view key) const {
  if (key == "type") return true;
  const auto& keys = own_keys();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

EngineEventPtr EngineEvent::from_json(const Json& j) {
  if (!j.is_object()) return nullptr;
  const Json* type_value = find_key(j, "type");
  if (!type_value || !type_value->is_string()) return nullptr;
  auto type = event_type_from_name(type_value->get_ref<const std::string&>());
  if (!type) return nullptr;

  EngineEventPtr event;
  switch (*type) {
    case EventType::Command: event = std::make_shared<CommandEvent>(); break;
    case EventType::MoveStart: event = std::make_shared<MoveStartEvent>(); break;
    case EventType::Superseded: event = std::make_shared<SupersededEvent>(); break;
    case EventType::Crash: event = std::make_shared<CrashEvent>(); break;
    case EventType::TrainingRhythm: event = std::make_shared<TrainingRhythmEvent>(); break;
    case EventType::Cancel: event = std::make_shared<CancelEvent>(); break;
    case EventType::IntentCancelled: event = std::make_shared<IntentCancelledEvent>(); break;
    case EventType::IntentExecuted: event = std::make_shared<IntentExecutedEvent>(); break;
  }
  event->read_fields(j);
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!event->is_own_key(it.key())) event->set_extra(it.key(), it.value());
  }
  return event;
}

// ---- CommandEvent -----------------------------------------------------------

const std::vector<std::string_view>& CommandEvent::own_keys() const {
  static const std::vector<std::string_view> keys{
    "seq",         "beat",         "time_s",      "action",    "modifier",
    "direction",   "timing",       "state_before", "requested_move", "accepted",
    "reason_code", "reason",       "exit_beat",   "bridges",   "experimental",
    "intent",      "wait_beats",   "door",        "state_after", "flow",
    "balance",     "points",       "score_total"};
  return keys;
}

void CommandEvent::write_fields(Json& j) const {
  j["seq"] = seq;
  j["beat"] = beat;
  j["time_s"] = time_s;
  j["action"] = action;
  j["modifier"] = modifier;
  j["direction"] = direction;
  j["timing"] = timing_to_json(timing);
  j["state_before"] = state_before.to_json();
  j["requested_move"] = requested_move;
  j["accepted"] = accepted;
  j["reason_code"] = reason_code;
  j["reason"] = reason;
  put_opt(j, "exit_beat", exit_beat);
  if (bridges) j["bridges"] = *bridges;
  put_opt(j, "experimental", experimental);
  put_opt(j, "intent", intent);
  put_opt(j, "wait_beats", wait_beats);
  if (door) j["door"] = door->to_json();
  j["state_after"] = state_after.to_json();
  j["flow"] = flow;
  j["balance"] = balance;
  j["points"] = points;
  j["score_total"] = score_total;
}

void CommandEvent::read_fields(const Json& j) {
  read(j, "seq", seq);
  read(j, "beat", beat);
  read(j, "time_s", time_s);
  read(j, "action", action);
  read(j, "modifier", modifier);
  read(j, "direction", direction);
  if (const Json* v = find_key(j, "timing")) timing = timing_from_json(*v);
  if (const Json* v = find_key(j, "state_before")) state_before = StateSummary::from_json(*v);
  read(j, "requested_move", requested_move);
  read(j, "accepted", accepted);
  read(j, "reason_code", reason_code);
  read(j, "reason", reason);
  read_opt(j, "exit_beat", exit_beat);
  read_strings(j, "bridges", bridges);
  read_opt(j, "experimental", experimental);
  read_opt(j, "intent", intent);
  read_opt(j, "wait_beats", wait_beats);
  door.reset();
  if (const Json* v = find_key(j, "door"); v && v->is_object()) door = DoorSummary::from_json(*v);
  if (const Json* v = find_key(j, "state_after")) state_after = StateSummary::from_json(*v);
  read(j, "flow", flow);
  read(j, "balance", balance);
  read(j, "points", points);
  read(j, "score_total", score_total);
}

// ---- MoveStartEvent ---------------------------------------------------------

const std::vector<std::string_view>& MoveStartEvent::own_keys() const {
  static const std::vector<std::string_view> keys{
    "move_id", "animation",    "family",  "kind",    "beat",     "anim_offset_beats",
    "blend_beats", "cause_seq", "loop",   "scored",  "base_quality", "accent",
    "balance", "flow",         "recovery", "impact_beat", "phrase_start"};
  return keys;
}

void MoveStartEvent::write_fields(Json& j) const {
  j["move_id"] = move_id;
  j["animation"] = animation;
  j["family"] = family;
  j["kind"] = kind;
  j["beat"] = beat;
  j["anim_offset_beats"] = anim_offset_beats;
  j["blend_beats"] = blend_beats;
  j["cause_seq"] = cause_seq;
  j["loop"] = loop;
  j["scored"] = scored;
  j["base_quality"] = base_quality;
  j["accent"] = accent;
  j["balance"] = balance;
  j["flow"] = flow;
  put_opt(j, "recovery", recovery);
  put_opt(j, "impact_beat", impact_beat);
  put_opt(j, "phrase_start", phrase_start);
}

void MoveStartEvent::read_fields(const Json& j) {
  read(j, "move_id", move_id);
  read(j, "animation", animation);
  read(j, "family", family);
  read(j, "kind", kind);
  read(j, "beat", beat);
  read(j, "anim_offset_beats", anim_offset_beats);
  read(j, "blend_beats", blend_beats);
  read(j, "cause_seq", cause_seq);
  read(j, "loop", loop);
  read(j, "scored", scored);
  read(j, "base_quality", base_quality);
  read(j, "accent", accent);
  read(j, "balance", balance);
  read(j, "flow", flow);
  read_opt(j, "recovery", recovery);
  read_opt(j, "impact_beat", impact_beat);
  read_opt(j, "phrase_start", phrase_start);
}

// ---- SupersededEvent --------------------------------------------------------

const std::vector<std::string_view>& SupersededEvent::own_keys() const {
  static const std::vector<std::string_view> keys{"seq", "by", "beat", "cause"};
  return keys;
}

void SupersededEvent::write_fields(Json& j) const {
  j["seq"] = seq;
  j["by"] = by;
  j["beat"] = beat;
  put_opt(j, "cause", cause);
}

void SupersededEvent::read_fields(const Json& j) {
  read(j, "seq", seq);
  read(j, "by", by);
  read(j, "beat", beat);
  read_opt(j, "cause", cause);
}

// ---- CrashEvent -------------------------------------------------------------

const std::vector<std::string_view>& CrashEvent::own_keys() const {
  static const std::vector<std::string_view> keys{"beat", "move_id", "balance", "recovery",
                          "recovery_target"};
  return keys;
}

void CrashEvent::write_fields(Json& j) const {
  j["beat"] = beat;
  j["move_id"] = move_id;
  j["balance"] = balance;
  put_opt(j, "recovery", recovery);
  put_opt(j, "recovery_target", recovery_target);
}

void CrashEvent::read_fields(const Json& j) {
  read(j, "beat", beat);
  read(j, "move_id", move_id);
  read(j, "balance", balance);
  read_opt(j, "recovery", recovery);
  read_opt(j, "recovery_target", recovery_target);
}

// ---- TrainingRhythmEvent ----------------------------------------------------

const std::vector<std::string_view>& TrainingRhythmEvent::own_keys() const {
  static const std::vector<std::string_view> keys{"beat", "flow_gain", "balance_gain"};
  return keys;
}

void TrainingRhythmEvent::write_fields(Json& j) const {
  j["beat"] = beat;
  j["flow_gain"] = flow_gain;
  j["balance_gain"] = balance_gain;
}

void TrainingRhythmEvent::read_fields(const Json& j) {
  read(j, "beat", beat);
  read(j, "flow_gain", flow_gain);
  read(j, "balance_gain", balance_gain);
}

// ---- CancelEvent ------------------------------------------------------------

const std::vector<std::string_view>& CancelEvent::own_keys() const {
  static const std::vector<std::string_view> keys{"beat", "time_s", "cancelled_seq"};
  return keys;
}

void CancelEvent::write_fields(Json& j) const {
  j["beat"] = beat;
  j["time_s"] = time_s;
  j["cancelled_seq"] = cancelled_seq;
}

void CancelEvent::read_fields(const Json& j) {
  read(j, "beat", beat);
  read(j, "time_s", time_s);
  read(j, "cancelled_seq", cancelled_seq);
}

// ---- IntentCancelledEvent ---------------------------------------------------

const std::vector<std::string_view>& IntentCancelledEvent::own_keys() const {
  static const std::vector<std::string_view> keys{"seq", "beat", "reason", "by",
                          "requested_move"};
  return keys;
}

void IntentCancelledEvent::write_fields(Json& j) const {
  j["seq"] = seq;
  j["beat"] = beat;
  j["reason"] = reason;
  put_opt(j, "by", by);
  j["requested_move"] = requested_move;
}

void IntentCancelledEvent::read_fields(const Json& j) {
  read(j, "seq", seq);
  read(j, "beat", beat);
  read(j, "reason", reason);
  read_opt(j, "by", by);
  read(j, "requested_move", requested_move);
}

// ---- IntentExecutedEvent ----------------------------------------------------

const std::vector<std::string_view>& IntentExecutedEvent::own_keys() const {
  static const std::vector<std::string_view> keys{"seq",        "beat",           "requested_beat",
                          "wait_beats", "requested_move", "first_segment"};
  return keys;
}

void IntentExecutedEvent::write_fields(Json& j) const {
  j["seq"] = seq;
  j["beat"] = beat;
  j["requested_beat"] = requested_beat;
  j["wait_beats"] = wait_beats;
  j["requested_move"] = requested_move;
  j["first_segment"] = first_segment;
}

void IntentExecutedEvent::read_fields(const Json& j) {
  read(j, "seq", seq);
  read(j, "beat", beat);
  read(j, "requested_beat", requested_beat);
  read(j, "wait_beats", wait_beats);
  read(j, "requested_move", requested_move);
  read(j, "first_segment", first_segment);
}

// ---- whole logs -------------------------------------------------------------

Json events_to_json(const EventLog& events) {
  Json array = Json::array();
  for (const auto& event : events) {
    if (event) array.push_back(event->to_json());
  }
  return array;
}

EventLog events_from_json(const Json& array) {
  EventLog events;
  if (!array.is_array()) return events;
  events.reserve(array.size());
  for (const Json& item : array) {
    if (auto event = EngineEvent::from_json(item)) events.push_back(std::move(event));
  }
  return events;
}

EventLog clone_events(const EventLog& events) {
  EventLog copy;
  copy.reserve(events.size());
  for (const auto& event : events) {
    if (event) copy.push_back(event->clone());
  }
  return copy;
}

}  // namespace zel
