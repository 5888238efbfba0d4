/*
 * Carries engine events and their nested records to and from JSON, and keeps the log that derives
 * score facts from them. Reading picks an event class by its type name, then sends each member
 * through that class's sorted field table; unknown keys are kept as extras, and wrongly typed ones
 * are named in a list of problems while the event survives. Writing goes through each class's
 * write_fields, which must agree with its table. The log updates its facts, sequence range and
 * interned names on every push, so a change in the middle rebuilds them all.
 */
#include "rules/engine_events.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

#include "core/strf.hpp"

namespace zel {

namespace {

// One table serves both directions of the name lookup. Other has no row, so event_type_name gives
// an empty text for it. The size is written out and must grow together with the rows: a size
// without its row would leave a null name for event_type_from_name to compare with.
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

// Readers of one own key. Each gives false when the value is of the wrong type and then
// leaves the field as it is (an optional field empty). A real written as null (the form a
// non-finite real takes in JSON) reads as not-a-number.
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// Integer JSON is accepted too, so a beat written as 4 reads as 4.0.
bool read_value(const Json& v, double& out) {
  if (v.is_number()) {
    out = json::as_num(v, out);
    return true;
  }
  if (v.is_null()) {
    out = NOT_A_NUMBER;
    return true;
  }
  return false;
}

bool read_value(const Json& v, int& out) {
  if (v.is_number_integer()) {
    const std::int64_t n = v.get<std::int64_t>();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(n);
    return true;
  }
  if (v.is_number_unsigned()) {
    const std::uint64_t n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    out = static_cast<int>(n);
    return true;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Whole reals such as 4.0 are accepted and 4.5 is refused. The equality is negated because
    // not-a-number equals nothing, itself included, and so is refused here; an infinity passes it
    // but fails the range tests. All of this must precede the cast, which is undefined for a value
    // that does not fit.
    if (!(d == std::trunc(d)) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max()) {
      return false;
    }
    out = static_cast<int>(d);
    return true;
  }
  return false;
}

// Numbers are refused, so 0 and 1 do not stand for false and true.
bool read_value(const Json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

bool read_value(const Json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get_ref<const std::string&>();
  return true;
}

// A value that is not an array leaves the list untouched, but an array always replaces it. Items
// that are not text are left out and make the result false: ["a", 3, "b"] gives a and b, and
// false. Inside an optional, that false drops the whole list.
bool read_value(const Json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return false;
  out.clear();
  out.reserve(v.size());
  bool all_text = true;
  for (const Json& item : v) {
    if (item.is_string()) {
      out.push_back(item.get_ref<const std::string&>());
    } else {
      all_text = false;
    }
  }
  return all_text;
}

// Nested records: every inner key of the wrong type is named in `bad`.
template <class T>
bool read_value(const Json& v, T& out, std::vector<std::string>& bad);

// Chosen for types that have a two-argument reader, so read_inner and read_field can call one
// three-argument form for plain values and records alike. A plain value has no inner keys, hence
// the unnamed list. Keep the two-argument readers declared above, where the constraint can find
// them.
template <class T>
bool read_value(const Json& v, T& out, std::vector<std::string>&)
  requires requires(const Json& j, T& t) { read_value(j, t); }
{
  return read_value(v, out);
}

// Reads into a fresh value, so a failure empties the field instead of keeping what it held. A null
// for an optional real still fills it, with not-a-number; only an absent key leaves it without a
// value.
template <class T>
bool read_value(const Json& v, std::optional<T>& out, std::vector<std::string>& bad) {
  T value{};
  if (!read_value(v, value, bad)) {
    out.reset();
    return false;
  }
  out = std::move(value);
  return true;
}

// An absent key is no problem and leaves the field at its present value; only a key with the wrong
// type is reported.
template <class T>
void read_inner(const Json& obj, const char* key, T& out, std::vector<std::string>& bad) {
  auto it = obj.find(key);
  if (it != obj.end() && !read_value(*it, out, bad)) bad.emplace_back(key);
}

// The record is reset first, so keys that are absent end at their defaults and not at older
// values. Wrong inner types are only listed in `bad`: the result is false solely when the value is
// no object at all.
template <>
bool read_value(const Json& v, TimingJudgement& out, std::vector<std::string>& bad) {
  if (!v.is_object()) return false;
  out = TimingJudgement{};
  read_inner(v, "grade", out.grade, bad);
  read_inner(v, "delta_ms", out.delta_ms, bad);
  return true;
}

template <>
bool read_value(const Json& v, StateSummary& out, std::vector<std::string>& bad) {
  if (!v.is_object()) return false;
  out = StateSummary{};
  read_inner(v, "move", out.move, bad);
  read_inner(v, "stance", out.stance, bad);
  return true;
}

template <>
bool read_value(const Json& v, DoorSummary& out, std::vector<std::string>& bad) {
  if (!v.is_object()) return false;
  out = DoorSummary{};
  read_inner(v, "phase", out.phase, bad);
  read_inner(v, "enter", out.enter, bad);
  read_inner(v, "quality", out.quality, bad);
  read_inner(v, "bridge", out.bridge, bad);
  return true;
}

// Recovers the class from a pointer-to-member type, so a table row names its field once and need
// not repeat the class.
template <class>
struct member_of;
template <class C, class T>
struct member_of<T C::*> {
  using owner = C;
};

// The reader of the field `M` (a pointer to a member of a record type). A text is moved out of
// the value, which the caller gives up.
template <auto M>
bool read_field(EngineEvent& event, Json& value, std::vector<std::string>& bad) {
  using Owner = typename member_of<decltype(M)>::owner;
  // The cast is unchecked. It holds because _read_member takes its readers from the event's own
  // fields(), and each table lists members of its own class only.
  auto& field = static_cast<Owner&>(event).*M;
  using Field = std::remove_reference_t<decltype(field)>;
  if constexpr (std::is_same_v<Field, std::string> || std::is_same_v<Field, std::optional<std::string>>) {
    if (!value.is_string()) {
      // An optional text is emptied on a wrong type, as other optionals are, while a required text
      // keeps its value.
      if constexpr (!std::is_same_v<Field, std::string>) field.reset();
      return false;
    }
    field = std::move(value.get_ref<std::string&>());
    return true;
  } else {
    return read_value(value, field, bad);
  }
}

// Each member gets its own instance of read_field, so a row is just a key and a plain function
// pointer.
template <auto M>
constexpr EventField field(std::string_view key) {
  return EventField{key, &read_field<M>};
}

// A field table sorted by key, for the lookup of each member read.
std::vector<EventField> by_key(std::vector<EventField> table) {
  // find_field searches by halves and needs this order. It affects reading only; the order of
  // writing is set by write_fields.
  std::sort(table.begin(), table.end(), [](const EventField& a, const EventField& b) { return a.key < b.key; });
  return table;
}

// The search stops at the first key not less than the one asked for, so equality must still be
// tested. In the table beat, by, cause, seq, asking for "card" lands on cause and gives null. The
// result points into the table, which _read_member relies on to work out the row's index.
const EventField* find_field(const std::vector<EventField>& table, std::string_view key) {
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const EventField& f, std::string_view k) { return f.key < k; });
  return it != table.end() && it->key == key ? &*it : nullptr;
}

Json timing_to_json(const TimingJudgement& t) {
  Json j = Json::object();
  j["grade"] = t.grade;
  j["delta_ms"] = t.delta_ms;
  return j;
}

// An empty optional writes no key at all, which the readers turn back into an empty optional.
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

// The match is exact. An unlisted name gives no value, which _make treats as Other.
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

// The list of wrong keys is dropped: faulty fields keep their defaults, and a value that is not an
// object gives a default record.
StateSummary StateSummary::from_json(const Json& j) {
  StateSummary s;
  std::vector<std::string> bad;
  read_value(j, s, bad);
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
  std::vector<std::string> bad;
  read_value(j, d, bad);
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
  // Without a numeric phase, only the enter value is taken from the plan; quality and bridge are
  // not even looked at.
  const Json* phase = json::find(plan.door, "phase");
  if (phase && phase->is_number()) {
    d.phase = json::as_num(*phase);
    std::vector<std::string> bad;
    read_inner(plan.door, "quality", d.quality, bad);
    read_inner(plan.door, "bridge", d.bridge, bad);
    // An empty bridge text counts as no bridge, so to_json leaves the key out.
    if (d.bridge && d.bridge->empty()) d.bridge.reset();
  }
  return d;
}

// ---- EngineEvent ------------------------------------------------------------

Json EngineEvent::to_json() const {
  Json j = Json::object();
  j["type"] = type_name();
  write_fields(j);
  write_extras(j);
  return j;
}

// An Other event owns no key, not even "type", because _read_member stores everything it is given
// as an extra.
bool EngineEvent::is_own_key(std::string_view key) const {
  if (_type == EventType::Other) return false;
  return key == "type" || find_field(fields(), key) != nullptr;
}

// A new event type needs a row in TYPE_NAMES as well as a case here: without the row its name
// resolves to Other and an OtherEvent is built.
EngineEventPtr EngineEvent::_make(std::string_view type) {
  switch (event_type_from_name(type).value_or(EventType::Other)) {
    case EventType::Command: return std::make_shared<CommandEvent>();
    case EventType::MoveStart: return std::make_shared<MoveStartEvent>();
    case EventType::Superseded: return std::make_shared<SupersededEvent>();
    case EventType::Crash: return std::make_shared<CrashEvent>();
    case EventType::TrainingRhythm: return std::make_shared<TrainingRhythmEvent>();
    case EventType::Cancel: return std::make_shared<CancelEvent>();
    case EventType::IntentCancelled: return std::make_shared<IntentCancelledEvent>();
    case EventType::IntentExecuted: return std::make_shared<IntentExecutedEvent>();
    case EventType::Other: break;
  }
  return std::make_shared<OtherEvent>();
}

// Gives the value to the field the key names, or keeps it as an extra. The cursor is a guess at
// the next row: when members arrive in key order each is found without a search. After beat in the
// table beat, by, cause, seq it stands at 1, so by matches at once; if seq comes instead,
// find_field is used and the cursor moves to 4, past the end, which the size test covers.
bool EngineEvent::_read_member(const std::string& key, Json& value, std::vector<std::string>& bad_keys,
                               std::size_t& cursor) {
  if (_type == EventType::Other) {
    set_extra(key, std::move(value));
    return true;
  }
  // The type has already chosen the class, so there is nothing to store.
  if (key == "type") return true;
  const std::vector<EventField>& table = fields();
  const EventField* f = cursor < table.size() && table[cursor].key == key ? &table[cursor] : find_field(table, key);
  if (f) {
    cursor = static_cast<std::size_t>(f - table.data()) + 1;
    const std::size_t inner = bad_keys.size();
    const bool ok = f->read(*this, value, bad_keys);
    // Only entries added by this read get the prefix: a wrong grade inside timing becomes
    // "timing.grade". Such an inner problem does not by itself make the member fail; a member that
    // is wrong as a whole is listed under its plain key.
    for (std::size_t i = inner; i < bad_keys.size(); ++i) bad_keys[i] = key + "." + bad_keys[i];
    if (!ok) bad_keys.push_back(key);
    return ok;
  }
  // Unknown keys are not problems; keeping them lets the event carry data that its class has no
  // field for.
  set_extra(key, std::move(value));
  return true;
}

EngineEventPtr EngineEvent::from_json(const Json& j, std::vector<std::string>* problems) {
  if (!j.is_object()) return nullptr;
  // The readers move texts out of the values, so they work on a copy and the caller's JSON stays
  // whole.
  Json copy = j;
  auto members = copy.items();
  return from_members(members, problems);
}

// The name is the one the event was read with, or empty when it was absent or not text. The view
// points into the stored extra and must not outlive it.
std::string_view OtherEvent::type_name() const {
  const Json* type = extra("type");
  return type && type->is_string() ? std::string_view(type->get_ref<const std::string&>()) : std::string_view();
}

const std::vector<EventField>& OtherEvent::fields() const {
  static const std::vector<EventField> none;
  return none;
}

// ---- CommandEvent -----------------------------------------------------------

const std::vector<EventField>& CommandEvent::fields() const {
  // Built and sorted once, on first use, and shared by all events of the class. A field needs both
  // a row here and a line in write_fields: without the row its key would be read as an extra, and
  // without the line its value would be lost on writing. The same holds for the tables below.
  static const std::vector<EventField> table = by_key({
      field<&CommandEvent::seq>("seq"),
      field<&CommandEvent::beat>("beat"),
      field<&CommandEvent::time_s>("time_s"),
      field<&CommandEvent::action>("action"),
      field<&CommandEvent::modifier>("modifier"),
      field<&CommandEvent::direction>("direction"),
      field<&CommandEvent::timing>("timing"),
      field<&CommandEvent::state_before>("state_before"),
      field<&CommandEvent::requested_move>("requested_move"),
      field<&CommandEvent::accepted>("accepted"),
      field<&CommandEvent::reason_code>("reason_code"),
      field<&CommandEvent::reason>("reason"),
      field<&CommandEvent::exit_beat>("exit_beat"),
      field<&CommandEvent::bridges>("bridges"),
      field<&CommandEvent::experimental>("experimental"),
      field<&CommandEvent::intent>("intent"),
      field<&CommandEvent::wait_beats>("wait_beats"),
      field<&CommandEvent::door>("door"),
      field<&CommandEvent::state_after>("state_after"),
      field<&CommandEvent::flow>("flow"),
      field<&CommandEvent::balance>("balance"),
      field<&CommandEvent::points>("points"),
      field<&CommandEvent::score_total>("score_total"),
  });
  return table;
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
  // Present but empty is written as [], which stays distinct from a command that carries no list.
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


// ---- MoveStartEvent ---------------------------------------------------------

const std::vector<EventField>& MoveStartEvent::fields() const {
  static const std::vector<EventField> table = by_key({
      field<&MoveStartEvent::move_id>("move_id"),
      field<&MoveStartEvent::animation>("animation"),
      field<&MoveStartEvent::family>("family"),
      field<&MoveStartEvent::kind>("kind"),
      field<&MoveStartEvent::beat>("beat"),
      field<&MoveStartEvent::anim_offset_beats>("anim_offset_beats"),
      field<&MoveStartEvent::blend_beats>("blend_beats"),
      field<&MoveStartEvent::cause_seq>("cause_seq"),
      field<&MoveStartEvent::loop>("loop"),
      field<&MoveStartEvent::scored>("scored"),
      field<&MoveStartEvent::base_quality>("base_quality"),
      field<&MoveStartEvent::accent>("accent"),
      field<&MoveStartEvent::balance>("balance"),
      field<&MoveStartEvent::flow>("flow"),
      field<&MoveStartEvent::recovery>("recovery"),
      field<&MoveStartEvent::impact_beat>("impact_beat"),
      field<&MoveStartEvent::phrase_start>("phrase_start"),
  });
  return table;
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
  // These three may be absent; the keys above them are always written.
  put_opt(j, "recovery", recovery);
  put_opt(j, "impact_beat", impact_beat);
  put_opt(j, "phrase_start", phrase_start);
}


// ---- SupersededEvent --------------------------------------------------------

const std::vector<EventField>& SupersededEvent::fields() const {
  static const std::vector<EventField> table = by_key({
      field<&SupersededEvent::seq>("seq"),
      field<&SupersededEvent::by>("by"),
      field<&SupersededEvent::beat>("beat"),
      field<&SupersededEvent::cause>("cause"),
  });
  return table;
}

void SupersededEvent::write_fields(Json& j) const {
  j["seq"] = seq;
  j["by"] = by;
  j["beat"] = beat;
  put_opt(j, "cause", cause);
}


// ---- CrashEvent -------------------------------------------------------------

const std::vector<EventField>& CrashEvent::fields() const {
  static const std::vector<EventField> table = by_key({
      field<&CrashEvent::beat>("beat"),
      field<&CrashEvent::move_id>("move_id"),
      field<&CrashEvent::balance>("balance"),
      field<&CrashEvent::recovery>("recovery"),
      field<&CrashEvent::recovery_target>("recovery_target"),
  });
  return table;
}

void CrashEvent::write_fields(Json& j) const {
  j["beat"] = beat;
  j["move_id"] = move_id;
  j["balance"] = balance;
  put_opt(j, "recovery", recovery);
  put_opt(j, "recovery_target", recovery_target);
}


// ---- TrainingRhythmEvent ----------------------------------------------------

const std::vector<EventField>& TrainingRhythmEvent::fields() const {
  static const std::vector<EventField> table = by_key({
      field<&TrainingRhythmEvent::beat>("beat"),
      field<&TrainingRhythmEvent::flow_gain>("flow_gain"),
      field<&TrainingRhythmEvent::balance_gain>("balance_gain"),
  });
  return table;
}

void TrainingRhythmEvent::write_fields(Json& j) const {
  j["beat"] = beat;
  j["flow_gain"] = flow_gain;
  j["balance_gain"] = balance_gain;
}


// ---- CancelEvent ------------------------------------------------------------

const std::vector<EventField>& CancelEvent::fields() const {
  static const std::vector<EventField> table = by_key({
      field<&CancelEvent::beat>("beat"),
      field<&CancelEvent::time_s>("time_s"),
      field<&CancelEvent::cancelled_seq>("cancelled_seq"),
  });
  return table;
}

void CancelEvent::write_fields(Json& j) const {
  j["beat"] = beat;
  j["time_s"] = time_s;
  j["cancelled_seq"] = cancelled_seq;
}


// ---- IntentCancelledEvent ---------------------------------------------------

const std::vector<EventField>& IntentCancelledEvent::fields() const {
  static const std::vector<EventField> table = by_key({
      field<&IntentCancelledEvent::seq>("seq"),
      field<&IntentCancelledEvent::beat>("beat"),
      field<&IntentCancelledEvent::reason>("reason"),
      field<&IntentCancelledEvent::by>("by"),
      field<&IntentCancelledEvent::requested_move>("requested_move"),
  });
  return table;
}

void IntentCancelledEvent::write_fields(Json& j) const {
  j["seq"] = seq;
  j["beat"] = beat;
  j["reason"] = reason;
  // Only this key may be absent from the record.
  put_opt(j, "by", by);
  j["requested_move"] = requested_move;
}


// ---- IntentExecutedEvent ----------------------------------------------------

const std::vector<EventField>& IntentExecutedEvent::fields() const {
  // The rows may be listed in any order; once sorted they run beat, first_segment, requested_beat,
  // requested_move, seq, wait_beats.
  static const std::vector<EventField> table = by_key({
      field<&IntentExecutedEvent::seq>("seq"),
      field<&IntentExecutedEvent::beat>("beat"),
      field<&IntentExecutedEvent::requested_beat>("requested_beat"),
      field<&IntentExecutedEvent::wait_beats>("wait_beats"),
      field<&IntentExecutedEvent::requested_move>("requested_move"),
      field<&IntentExecutedEvent::first_segment>("first_segment"),
  });
  return table;
}

void IntentExecutedEvent::write_fields(Json& j) const {
  j["seq"] = seq;
  j["beat"] = beat;
  j["requested_beat"] = requested_beat;
  j["wait_beats"] = wait_beats;
  j["requested_move"] = requested_move;
  j["first_segment"] = first_segment;
}


// ---- whole logs -------------------------------------------------------------

Json events_to_json(const EventLog& events) {
  Json array = Json::array();
  for (const auto& event : events) {
    // Null entries are skipped, so positions in the array can differ from positions in the log.
    if (event) array.push_back(event->to_json());
  }
  return array;
}

EventLog events_from_json(const Json& array, std::vector<std::string>* problems) {
  EventLog events;
  if (!array.is_array()) return events;
  events.reserve(array.size());
  std::vector<std::string> said;
  for (std::size_t i = 0; i < array.size(); ++i) {
    // One list is reused for all events; without the clear, an event would repeat the lines of
    // those before it.
    said.clear();
    EngineEventPtr event = EngineEvent::from_json(array[i], problems ? &said : nullptr);
    if (problems) {
      if (!event) {
        // The number is the position in the input array, so it stays right after earlier items
        // have been dropped.
        problems->push_back(strf("evento %zu: não é um objeto", i));
      } else {
        const std::string type(event->type_name());
        for (const std::string& line : said) problems->push_back(strf("evento %zu (%s): %s", i, type.c_str(), line.c_str()));
      }
    }
    if (event) events.push_back(std::move(event));
  }
  return events;
}

EventLog clone_events(const EventLog& events) {
  EventLog copy;
  copy.reserve(events.size());
  for (const auto& event : events) {
    // The new log derives its own facts from the clones; null entries are not carried over.
    if (event) copy.push_back(event->clone());
  }
  return copy;
}

// ---- EventLog -----------------------------------------------------------------

ScoreFamily score_family(std::string_view family) {
  if (family == "toprock") return ScoreFamily::Toprock;
  if (family == "footwork") return ScoreFamily::Footwork;
  if (family == "power") return ScoreFamily::Power;
  if (family == "freeze") return ScoreFamily::Freeze;
  return ScoreFamily::Other;
}

EventLog::EventLog(std::initializer_list<EngineEventPtr> events) {
  reserve(events.size());
  for (const EngineEventPtr& e : events) push_back(e);
}

// Gives each distinct text a number, its position in _names: the first text gets 0, a second one
// 1, and the first again 0. The numbers mean something only beside this log's _names and until the
// next clear.
std::int32_t EventLog::_intern(const std::string& text) {
  auto [it, fresh] = _name_index.try_emplace(text, static_cast<std::int32_t>(_names.size()));
  if (fresh) _names.push_back(text);
  return it->second;
}

// Reduces an event to what scoring needs. The fields are shared between kinds: for a command, seq
// is its sequence number and a and b are flow and grade value; for a start, seq is the interned
// move id and a and b are base quality and balance. Refused commands, loops and unscored starts
// yield the default facts. The values are a snapshot, so an event's scored fields must be final
// before it is pushed.
ScoreFacts EventLog::_facts_of(const EngineEvent* event) {
  ScoreFacts f;
  if (!event) return f;
  if (const auto* c = event_as<CommandEvent>(*event)) {
    if (!c->accepted) return f;
    f.kind = ScoreFacts::Kind::Command;
    f.seq = c->seq;
    f.a = c->flow;
    f.b = TimingJudge::grade_value(c->timing.grade);
  } else if (const auto* m = event_as<MoveStartEvent>(*event)) {
    if (!m->scored || m->loop) return f;
    f.kind = ScoreFacts::Kind::Start;
    f.accent = m->accent;
    f.family = score_family(m->family);
    f.seq = _intern(m->move_id);
    // Only families outside the four known ones need their text kept; the enum identifies the
    // others.
    if (f.family == ScoreFamily::Other) f.family_text = _intern(m->family);
    f.a = m->base_quality;
    f.b = m->balance;
  } else if (event->type() == EventType::Crash) {
    f.kind = ScoreFacts::Kind::Crash;
  }
  return f;
}

void EventLog::push_back(EngineEventPtr event) {
  // Must come before the event is moved into the log at the end.
  const ScoreFacts f = _facts_of(event.get());
  if (const auto* x = event ? event_as<SupersededEvent>(*event) : nullptr) _superseded.push_back(x->seq);
  if (f.kind == ScoreFacts::Kind::Command) {
    // A maximum below the minimum marks an empty range, as clear leaves it with 0 and -1. The
    // first accepted command sets both ends: sequences 7, 5, 9 give 7 to 7, then 5 to 7, then 5 to
    // 9.
    if (_max_seq < _min_seq) {
      _min_seq = _max_seq = f.seq;
    } else {
      _min_seq = std::min(_min_seq, f.seq);
      _max_seq = std::max(_max_seq, f.seq);
    }
  }
  if (f.kind != ScoreFacts::Kind::Ignored) _facts.push_back(f);
  _events.push_back(std::move(event));
}

EventLog::const_iterator EventLog::insert(const_iterator at, EngineEventPtr event) {
  return insert(at, {std::move(event)});
}

EventLog::const_iterator EventLog::insert(const_iterator at, std::initializer_list<EngineEventPtr> events) {
  // The position is kept as an index because both the insertion and the rebuild invalidate
  // iterators.
  const auto index = at - _events.begin();
  _events.insert(_events.begin() + index, events.begin(), events.end());
  // Facts follow the order of the events, so an insertion derives them all again; its cost grows
  // with the whole log, unlike push_back.
  _rebuild();
  return _events.begin() + index;
}

void EventLog::_rebuild() {
  std::vector<EngineEventPtr> events;
  // The events are taken out first, since clear would otherwise destroy them. Null entries are
  // pushed back too, so the indices used by insert stay valid.
  events.swap(_events);
  clear();
  reserve(events.size());
  for (EngineEventPtr& e : events) push_back(std::move(e));
}

void EventLog::clear() {
  _events.clear();
  _facts.clear();
  _superseded.clear();
  _min_seq = 0;
  _max_seq = -1;
  _names.clear();
  _name_index.clear();
}

void EventLog::reserve(std::size_t n) {
  _events.reserve(n);
  // An event yields at most one fact, so the same capacity is enough.
  _facts.reserve(n);
}

// Everything moves together: facts hold numbers into their own log's _names and would point at the
// wrong texts beside another's.
void EventLog::swap(EventLog& other) noexcept {
  _events.swap(other._events);
  _facts.swap(other._facts);
  _superseded.swap(other._superseded);
  std::swap(_min_seq, other._min_seq);
  std::swap(_max_seq, other._max_seq);
  _names.swap(other._names);
  _name_index.swap(other._name_index);
}

}  // namespace zel
