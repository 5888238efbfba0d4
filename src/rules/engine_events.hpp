#pragma once
// Records of what happens in a run: the combo engine appends each event to its
// log and to its outbox as the same shared object, so keys that a driver adds
// afterwards (input stamps, presentation stamps) show up everywhere the record
// is held, replays included.
//
// Each record holds its own keys as typed fields, read directly by the HUD and
// the objectives. Keys added by other modules are kept by the Record base in
// insertion order; `to_json` writes the own keys first, then the added ones, and
// `from_json` reads both back, so nothing is lost on the way through a replay
// file. A record of a type this build does not know is kept whole and written
// back as it came.
//
// The log (`EventLog`) keeps, beside the records, the few fields the score reads
// of each one that counts for it, in a compact array in log order, so the
// score's pass over a long run reads contiguous memory instead of following a
// pointer per event.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"
#include "core/record.hpp"
#include "rules/beat_map.hpp"

namespace zel {

// Tolerance of every beat comparison of the planners and the engine.
inline constexpr double EPSILON = 0.0001;

// One scheduled stretch of the dancer's timeline: what the engine queues and
// the dancer plays.
struct MoveSegment {
  std::string move_id;
  std::string animation;
  std::string kind;  // "bridge" or "move"
  double start_beat = 0.0;
  double end_beat = 0.0;
  double anim_offset_beats = 0.0;
  double blend_beats = 0.0;
  int cause_seq = 0;  // 0 for segments the engine makes by itself
  bool loop = false;  // written only when true
  std::optional<std::string> recovery;
  std::optional<std::string> cause_grade;
  std::optional<double> hold_beats;

  bool empty() const { return move_id.empty(); }
  Json to_json() const;
  bool operator==(const MoveSegment&) const = default;
};

// Where an intent-rules command leaves the move it is given in: the exit
// beat, the offset into the first new segment (-1 = none) and what was taken:
// the exit door itself, {window}, {window, loop_boundary} or {end}.
struct ExitPlan {
  double beat = 0.0;
  double enter = -1.0;
  Json door = Json::object();
};

enum class EventType : std::uint8_t {
  Command,
  MoveStart,
  Superseded,
  Crash,
  TrainingRhythm,
  Cancel,
  IntentCancelled,
  IntentExecuted,
  // A record whose type is none of the above (written by a newer build, say).
  Other,
};

// The `type` text of a record ("command", "move_start", ...); "" for Other.
const char* event_type_name(EventType type);
std::optional<EventType> event_type_from_name(std::string_view name);

// The move playing and the stance the dancer is in, as seen by a command.
struct StateSummary {
  std::string move;
  std::string stance;

  Json to_json() const;
  static StateSummary from_json(const Json& j);
  bool operator==(const StateSummary&) const = default;
};

// What an intent-rules command left through: the door's phase (-1 when the
// exit was not a door), the plan's enter offset, the door's quality ("" when
// none) and the door's bridge (only when the door names one).
struct DoorSummary {
  double phase = -1.0;
  double enter = -1.0;
  std::string quality;
  std::optional<std::string> bridge;

  Json to_json() const;
  static DoorSummary from_json(const Json& j);
  // The summary of what a plan took (a door carries a "phase"; a window or
  // the move's end does not).
  static DoorSummary of_plan(const ExitPlan& plan);
  bool operator==(const DoorSummary&) const = default;
};

class EngineEvent;
using EngineEventPtr = Ref<EngineEvent>;

// How one own key of a record is read from JSON: false when the value is of the wrong type
// (the field then keeps what it had). Nested records report their own wrong keys as
// "<key>.<inner key>" into `bad_keys`.
struct EventField {
  std::string_view key;
  bool (*read)(EngineEvent& event, Json& value, std::vector<std::string>& bad_keys);
};

class EngineEvent : public Record {
 public:
  EventType type() const { return _type; }
  // The `type` text written for this record.
  virtual std::string_view type_name() const { return event_type_name(_type); }

  // The record as one object: "type", its own keys in their fixed order, then
  // the added keys (an added key never overrides an own key).
  Json to_json() const override;
  // A new record from an object written by `to_json` (or read from a replay):
  // own keys go to the typed fields, every other key to the added keys. An own
  // key of the wrong type leaves the field's default and is named in `problems`
  // (a real written as null, which is how a non-finite real is written, reads
  // back as not-a-number). An object whose "type" is not one of the eight is
  // kept whole as a record of type Other. Null when `j` is not an object.
  static EngineEventPtr from_json(const Json& j, std::vector<std::string>* problems = nullptr);
  // The same from an object's members in order (a later member of the same
  // name replaces an earlier one, as in a parsed object); the values are moved
  // from.
  template <class Members>
  static EngineEventPtr from_members(Members& members, std::vector<std::string>* problems = nullptr);
  // A deep copy: the copy shares nothing with this record.
  virtual EngineEventPtr clone() const = 0;

  // True when `key` is "type" or one of this record's own keys.
  bool is_own_key(std::string_view key) const;

 protected:
  explicit EngineEvent(EventType type) : _type(type) {}
  EngineEvent(const EngineEvent&) = default;
  EngineEvent& operator=(const EngineEvent&) = default;

  virtual void write_fields(Json& j) const = 0;
  // The own keys with their readers, sorted by key.
  virtual const std::vector<EventField>& fields() const = 0;

 private:
  static EngineEventPtr _make(std::string_view type);
  // Reads one member; false when it is an own key of the wrong type. `cursor` is the place in
  // the field table after the last key found: members written in key order (as replays are)
  // are found there at once.
  bool _read_member(const std::string& key, Json& value, std::vector<std::string>& bad_keys, std::size_t& cursor);

  EventType _type;
};

// One per submitted command.
class CommandEvent final : public EngineEvent {
 public:
  static constexpr EventType TYPE = EventType::Command;
  CommandEvent() : EngineEvent(TYPE) {}

  // Declared with the keys the score reads first (they share a cache line);
  // `to_json` writes the keys in their own order.
  int seq = 0;
  bool accepted = false;
  double flow = 0.0;
  TimingJudgement timing;
  double beat = 0.0;
  double time_s = 0.0;
  std::string action;
  std::string modifier;
  std::string direction;
  StateSummary state_before;
  std::string requested_move;
  std::string reason_code;
  std::string reason;
  std::optional<double> exit_beat;                  // accepted only
  std::optional<std::vector<std::string>> bridges;  // accepted only
  std::optional<bool> experimental;                 // only when the link is experimental
  std::optional<std::string> intent;                // intent rules only
  std::optional<double> wait_beats;                 // intent rules, accepted only
  std::optional<DoorSummary> door;                  // intent rules, accepted only
  StateSummary state_after;
  double balance = 0.0;
  double points = 0.0;
  double score_total = 0.0;

  EngineEventPtr clone() const override { return std::make_shared<CommandEvent>(*this); }

 protected:
  void write_fields(Json& j) const override;
  const std::vector<EventField>& fields() const override;
};

// One per segment start.
class MoveStartEvent final : public EngineEvent {
 public:
  static constexpr EventType TYPE = EventType::MoveStart;
  MoveStartEvent() : EngineEvent(TYPE) {}

  // The keys the score reads come first, as in CommandEvent. A start that says
  // nothing of the balance had it full.
  bool scored = false;
  bool loop = false;
  bool accent = false;
  double base_quality = 0.0;
  double balance = 100.0;
  std::string move_id;
  std::string family;
  std::string animation;
  std::string kind;
  double beat = 0.0;
  double anim_offset_beats = 0.0;
  double blend_beats = 0.0;
  int cause_seq = 0;
  double flow = 0.0;
  std::optional<std::string> recovery;
  std::optional<double> impact_beat;
  std::optional<bool> phrase_start;  // present with impact_beat

  EngineEventPtr clone() const override { return std::make_shared<MoveStartEvent>(*this); }

 protected:
  void write_fields(Json& j) const override;
  const std::vector<EventField>& fields() const override;
};

// A pending command displaced by a newer one (`by` its seq) or cancelled (`by` 0).
class SupersededEvent final : public EngineEvent {
 public:
  static constexpr EventType TYPE = EventType::Superseded;
  SupersededEvent() : EngineEvent(TYPE) {}

  int seq = 0;
  int by = 0;
  double beat = 0.0;
  std::optional<std::string> cause;  // "cancel", only for a cancel

  EngineEventPtr clone() const override { return std::make_shared<SupersededEvent>(*this); }

 protected:
  void write_fields(Json& j) const override;
  const std::vector<EventField>& fields() const override;
};

class CrashEvent final : public EngineEvent {
 public:
  static constexpr EventType TYPE = EventType::Crash;
  CrashEvent() : EngineEvent(TYPE) {}

  double beat = 0.0;
  std::string move_id;
  double balance = 0.0;
  std::optional<std::string> recovery;
  std::optional<std::string> recovery_target;

  EngineEventPtr clone() const override { return std::make_shared<CrashEvent>(*this); }

 protected:
  void write_fields(Json& j) const override;
  const std::vector<EventField>& fields() const override;
};

class TrainingRhythmEvent final : public EngineEvent {
 public:
  static constexpr EventType TYPE = EventType::TrainingRhythm;
  TrainingRhythmEvent() : EngineEvent(TYPE) {}

  double beat = 0.0;
  double flow_gain = 0.0;
  double balance_gain = 0.0;

  EngineEventPtr clone() const override { return std::make_shared<TrainingRhythmEvent>(*this); }

 protected:
  void write_fields(Json& j) const override;
  const std::vector<EventField>& fields() const override;
};

class CancelEvent final : public EngineEvent {
 public:
  static constexpr EventType TYPE = EventType::Cancel;
  CancelEvent() : EngineEvent(TYPE) {}

  double beat = 0.0;
  double time_s = 0.0;
  int cancelled_seq = -1;

  EngineEventPtr clone() const override { return std::make_shared<CancelEvent>(*this); }

 protected:
  void write_fields(Json& j) const override;
  const std::vector<EventField>& fields() const override;
};

class IntentCancelledEvent final : public EngineEvent {
 public:
  static constexpr EventType TYPE = EventType::IntentCancelled;
  IntentCancelledEvent() : EngineEvent(TYPE) {}

  int seq = 0;
  double beat = 0.0;
  std::string reason;     // "replaced", "cancel" or "crash"
  std::optional<int> by;  // only for "replaced"
  std::string requested_move;

  EngineEventPtr clone() const override { return std::make_shared<IntentCancelledEvent>(*this); }

 protected:
  void write_fields(Json& j) const override;
  const std::vector<EventField>& fields() const override;
};

class IntentExecutedEvent final : public EngineEvent {
 public:
  static constexpr EventType TYPE = EventType::IntentExecuted;
  IntentExecutedEvent() : EngineEvent(TYPE) {}

  int seq = 0;
  double beat = 0.0;
  double requested_beat = 0.0;
  double wait_beats = 0.0;
  std::string requested_move;
  std::string first_segment;

  EngineEventPtr clone() const override { return std::make_shared<IntentExecutedEvent>(*this); }

 protected:
  void write_fields(Json& j) const override;
  const std::vector<EventField>& fields() const override;
};

// A record of a type this build does not know: every key it came with, "type"
// included, kept in order and written back unchanged.
class OtherEvent final : public EngineEvent {
 public:
  static constexpr EventType TYPE = EventType::Other;
  OtherEvent() : EngineEvent(TYPE) {}

  std::string_view type_name() const override;
  Json to_json() const override { return extras(); }
  EngineEventPtr clone() const override { return std::make_shared<OtherEvent>(*this); }

 protected:
  void write_fields(Json&) const override {}
  const std::vector<EventField>& fields() const override;
};

// The record as its concrete type, or null when it is of another type.
template <class T>
T* event_as(const EngineEventPtr& event) {
  return (event && event->type() == T::TYPE) ? static_cast<T*>(event.get()) : nullptr;
}
template <class T>
const T* event_as(const EngineEvent& event) {
  return event.type() == T::TYPE ? static_cast<const T*>(&event) : nullptr;
}

// What the score reads of one record that counts for it (an accepted command,
// a scored start that is no repeated cycle, a crash), kept beside the log in
// the log's order: what it counts as, its family and grade as codes, its
// sequence number (a command's; for a start the interned move id) and two reals
// (a command's flow and grade value; a start's base quality and balance).
// Filled when the record is appended, from its fields as they stand then; the
// engine appends records complete.
enum class ScoreFamily : std::uint8_t { Other, Toprock, Footwork, Power, Freeze };

struct ScoreFacts {
  enum class Kind : std::uint8_t { Ignored, Command, Start, Crash };

  Kind kind = Kind::Ignored;
  bool accent = false;  // start
  ScoreFamily family = ScoreFamily::Other;
  std::int32_t seq = 0;          // command: seq; start: move id
  std::int32_t family_text = 0;  // start of an Other family: the family's interned text
  double a = 0.0;                // command: flow; start: base quality
  double b = 0.0;                // command: grade value; start: balance
};

ScoreFamily score_family(std::string_view family);

// The engine's event log: the shared records in order, with their score facts
// beside them. Reads like a vector of records; changes go through push_back,
// insert and clear so the facts follow.
class EventLog {
 public:
  using value_type = EngineEventPtr;
  using const_iterator = std::vector<EngineEventPtr>::const_iterator;
  using iterator = const_iterator;

  EventLog() = default;
  EventLog(std::initializer_list<EngineEventPtr> events);
  template <class It>
  EventLog(It first, It last) {
    for (; first != last; ++first) push_back(*first);
  }

  const_iterator begin() const { return _events.begin(); }
  const_iterator end() const { return _events.end(); }
  std::size_t size() const { return _events.size(); }
  bool empty() const { return _events.empty(); }
  const EngineEventPtr& operator[](std::size_t i) const { return _events[i]; }
  const EngineEventPtr& front() const { return _events.front(); }
  const EngineEventPtr& back() const { return _events.back(); }

  void push_back(EngineEventPtr event);
  const_iterator insert(const_iterator at, EngineEventPtr event);
  const_iterator insert(const_iterator at, std::initializer_list<EngineEventPtr> events);
  void clear();
  void reserve(std::size_t n);
  void swap(EventLog& other) noexcept;

  // The facts of the records that count for the score, in log order.
  const std::vector<ScoreFacts>& facts() const { return _facts; }
  // Superseded sequence numbers in log order, and the range of the sequence
  // numbers of the accepted commands (max below min when there are none).
  const std::vector<std::int32_t>& superseded_seqs() const { return _superseded; }
  std::int32_t min_command_seq() const { return _min_seq; }
  std::int32_t max_command_seq() const { return _max_seq; }

 private:
  ScoreFacts _facts_of(const EngineEvent* event);
  std::int32_t _intern(const std::string& text);
  void _rebuild();

  std::vector<EngineEventPtr> _events;
  std::vector<ScoreFacts> _facts;
  std::vector<std::int32_t> _superseded;
  std::int32_t _min_seq = 0;
  std::int32_t _max_seq = -1;
  std::vector<std::string> _names;
  std::unordered_map<std::string, std::int32_t> _name_index;
};

// Whole logs, for replays.
Json events_to_json(const EventLog& events);
// Entries that are not objects are skipped; what each entry's record had to
// say is added to `problems` as "evento <index> (<type>): ...".
EventLog events_from_json(const Json& array, std::vector<std::string>* problems = nullptr);
// A deep copy of every record.
EventLog clone_events(const EventLog& events);

template <class Members>
EngineEventPtr EngineEvent::from_members(Members& members, std::vector<std::string>* problems) {
  std::string type;
  bool typed = false;
  for (auto&& [key, value] : members) {
    if (key == "type") {
      typed = value.is_string();
      type = typed ? value.template get_ref<const std::string&>() : std::string();
    }
  }
  EngineEventPtr event = _make(type);
  std::vector<std::string> bad_keys;
  std::size_t cursor = 0;
  for (auto&& [key, value] : members) event->_read_member(key, value, bad_keys, cursor);
  if (problems) {
    if (!typed) problems->push_back("sem \"type\" de texto");
    for (const std::string& key : bad_keys) problems->push_back("chave \"" + key + "\" com tipo errado");
  }
  return event;
}

}  // namespace zel
