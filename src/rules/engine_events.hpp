#pragma once
// Records of what happens in a run: the combo engine appends each event to its
// log and to its outbox as the same shared object, so keys that a driver adds
// afterwards (input stamps, presentation stamps) show up everywhere the record
// is held, replays included.
//
// Each record holds its own keys as typed fields, read directly by the score,
// the HUD and the objectives. Keys added by other modules are kept by the
// Record base in insertion order; `to_json` writes the own keys first, then the
// added ones, and `from_json` reads both back, so nothing is lost on the way
// through a replay file.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

enum class EventType {
  Command,
  MoveStart,
  Superseded,
  Crash,
  TrainingRhythm,
  Cancel,
  IntentCancelled,
  IntentExecuted,
};

// The `type` text of a record ("command", "move_start", ...).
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
using EventLog = std::vector<EngineEventPtr>;

class EngineEvent : public Record {
 public:
  EventType type() const { return _type; }

  // The record as one object: "type", its own keys in their fixed order, then
  // the added keys (an added key never overrides an own key).
  Json to_json() const override;
  // A new record from an object written by `to_json` (or read from a replay):
  // own keys go to the typed fields (a key of the wrong type leaves the
  // field's default), every other key to the added keys. Null when `j` is not
  // an object or its "type" is not one of the eight.
  static EngineEventPtr from_json(const Json& j);
  // A deep copy: the copy shares nothing with this record.
  virtual EngineEventPtr clone() const = 0;

  // True when `key` is "type" or one of this record's own keys.
  bool is_own_key(std::string_view key) const;

 protected:
  explicit EngineEvent(EventType type) : _type(type) {}
  EngineEvent(const EngineEvent&) = default;
  EngineEvent& operator=(const EngineEvent&) = default;

  virtual void write_fields(Json& j) const = 0;
  virtual void read_fields(const Json& j) = 0;
  virtual const std::vector<std::string_view>& own_keys() const = 0;

 private:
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
  void read_fields(const Json& j) override;
  const std::vector<std::string_view>& own_keys() const override;
};

// One per segment start.
class MoveStartEvent final : public EngineEvent {
 public:
  static constexpr EventType TYPE = EventType::MoveStart;
  MoveStartEvent() : EngineEvent(TYPE) {}

  // The keys the score reads come first, as in CommandEvent.
  bool scored = false;
  bool loop = false;
  bool accent = false;
  double base_quality = 0.0;
  double balance = 0.0;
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
  void read_fields(const Json& j) override;
  const std::vector<std::string_view>& own_keys() const override;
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
  void read_fields(const Json& j) override;
  const std::vector<std::string_view>& own_keys() const override;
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
  void read_fields(const Json& j) override;
  const std::vector<std::string_view>& own_keys() const override;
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
  void read_fields(const Json& j) override;
  const std::vector<std::string_view>& own_keys() const override;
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
  void read_fields(const Json& j) override;
  const std::vector<std::string_view>& own_keys() const override;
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
  void read_fields(const Json& j) override;
  const std::vector<std::string_view>& own_keys() const override;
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
  void read_fields(const Json& j) override;
  const std::vector<std::string_view>& own_keys() const override;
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

// Whole logs, for replays.
Json events_to_json(const EventLog& events);
// Entries that are not records of a known type are skipped.
EventLog events_from_json(const Json& array);
// A deep copy of every record.
EventLog clone_events(const EventLog& events);

}  // namespace zel
