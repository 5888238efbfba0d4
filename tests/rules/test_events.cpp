/*
 * Checks how engine events and move segments are written as JSON and how events are read back,
 * then how InputBuffer keeps commands. The makers at the top build events with their optional keys
 * set, and the EventShapes cases take each of them through to_json() and from_json(). Reading
 * sorts the keys: those the type owns fill typed fields, added ones go to the extras in order, and
 * a key of the wrong type is reported and leaves the default. InputBuffer is a first-in, first-out
 * queue with a capacity and a lifetime in beats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rules/engine_events.hpp"
#include "rules/input_buffer.hpp"

namespace zel {
namespace {

// Returns the keys in the order the object holds them, so the comparisons below check order as
// well as presence.
std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

// One record of each type with every optional key filled in.
EngineEventPtr full_command() {
  auto e = std::make_shared<CommandEvent>();
  e->seq = 3;
  e->beat = 12.25;
  e->time_s = 7.7368;
  e->action = "power";
  e->modifier = "mod_b";
  e->direction = "down";
  e->timing = TimingJudgement{"GOOD", -94.74};
  e->state_before = {"six_step", "ground_support"};
  e->requested_move = "windmill";
  e->accepted = true;
  e->reason_code = "OK";
  e->reason = "";
  e->exit_beat = 13.0;
  e->bridges = std::vector<std::string>{"door_spin", "ground_to_power"};
  e->experimental = true;
  e->intent = "pending";
  // Fits the beats above: the exit at 13.0 less the press at 12.25.
  e->wait_beats = 0.75;
  e->door = DoorSummary{2.0, 0.5, "clean", std::string("door_spin")};
  e->state_after = {"windmill", "power_floor"};
  e->flow = 58.0;
  e->balance = 70.0;
  e->points = 1.25;
  e->score_total = 33.4;
  return e;
}

EngineEventPtr full_move_start() {
  auto e = std::make_shared<MoveStartEvent>();
  e->move_id = "baby_freeze";
  e->animation = "baby_freeze_from_floor";
  e->family = "freeze";
  e->kind = "move";
  e->beat = 20.0;
  e->anim_offset_beats = 0.5;
  e->blend_beats = 0.25;
  e->cause_seq = 7;
  e->loop = false;
  e->scored = false;
  e->base_quality = 70.0;
  e->accent = true;
  e->balance = 40.0;
  e->flow = 66.0;
  e->recovery = "fall_side";
  e->impact_beat = 21.5;
  // An optional set to false is not the same as one left unset: the key is still written.
  e->phrase_start = false;
  return e;
}

EngineEventPtr full_superseded() {
  auto e = std::make_shared<SupersededEvent>();
  e->seq = 4;
  // Zero does not count as absent; the key list for this type expects "by" all the same.
  e->by = 0;
  e->beat = 9.5;
  e->cause = "cancel";
  return e;
}

EngineEventPtr full_crash() {
  auto e = std::make_shared<CrashEvent>();
  e->beat = 18.0;
  e->move_id = "windmill";
  e->balance = 10.0;
  e->recovery = "fall_side";
  e->recovery_target = "six_step";
  return e;
}

EngineEventPtr full_rhythm() {
  auto e = std::make_shared<TrainingRhythmEvent>();
  e->beat = 5.0;
  e->flow_gain = 8.0;
  e->balance_gain = 0.0;
  return e;
}

EngineEventPtr full_cancel() {
  auto e = std::make_shared<CancelEvent>();
  e->beat = 9.5;
  e->time_s = 6.0;
  e->cancelled_seq = 4;
  return e;
}

EngineEventPtr full_intent_cancelled() {
  auto e = std::make_shared<IntentCancelledEvent>();
  e->seq = 4;
  e->beat = 9.75;
  e->reason = "replaced";
  e->by = 5;
  e->requested_move = "flair";
  return e;
}

EngineEventPtr full_intent_executed() {
  auto e = std::make_shared<IntentExecutedEvent>();
  e->seq = 5;
  e->beat = 11.8;
  e->requested_beat = 12.0;
  // Negative because the command ran before the beat asked for: 11.8 - 12.0 = -0.2.
  e->wait_beats = -0.2;
  e->requested_move = "flair";
  e->first_segment = "ground_to_power";
  return e;
}

// One row per event type. The maker is a plain function pointer, so each test builds an event of
// its own and can change it without touching another.
struct ShapeCase {
  const char* type;
  EngineEventPtr (*make)();
  std::vector<std::string> keys;  // after "type", in order
};

class EventShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(EventShapes, WritesExactlyItsKeys) {
  const ShapeCase& c = GetParam();
  Json j = c.make()->to_json();
  std::vector<std::string> expected{"type"};
  expected.insert(expected.end(), c.keys.begin(), c.keys.end());
  EXPECT_EQ(keys_of(j), expected);
  EXPECT_EQ(j["type"], c.type);
}

TEST_P(EventShapes, RoundTripKeepsOwnAndAddedKeys) {
  const ShapeCase& c = GetParam();
  EngineEventPtr event = c.make();
  // None of these four keys belongs to the types listed below, so reading must put them in the
  // extras. They cover a text, a real, an integer too big for 32 bits and a nested value with a
  // null inside.
  event->set_extra("input_source", "teclado");
  event->set_extra("presented_beat", 12.5);
  event->set_extra("input_usec", 1234567890123LL);
  event->set_extra("nested", *json::parse(R"({"b": [1, 2.5, "x"], "a": null})"));

  Json written = event->to_json();
  EngineEventPtr back = EngineEvent::from_json(written);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->type(), event->type());
  EXPECT_EQ(back->to_json(), written);
  EXPECT_EQ(back->to_json().dump(), written.dump());  // order kept too
  // Only the added keys may turn up here, in the order they were set; a key the type owns would
  // mean that the reader stored it twice.
  EXPECT_EQ(keys_of(back->extras()),
       (std::vector<std::string>{"input_source", "presented_beat", "input_usec", "nested"}));
  EXPECT_EQ(back->extra("input_usec")->get<long long>(), 1234567890123LL);
}

// A new event type needs a maker and a row here, with its keys in writing order. The last argument
// names each case after its type; gtest accepts only letters, digits and underscores there, and no
// duplicates.
INSTANTIATE_TEST_SUITE_P(
  AllTypes, EventShapes,
  ::testing::Values(
    ShapeCase{"command", full_command,
         {"seq", "beat", "time_s", "action", "modifier", "direction", "timing",
         "state_before", "requested_move", "accepted", "reason_code", "reason",
         "exit_beat", "bridges", "experimental", "intent", "wait_beats", "door",
         "state_after", "flow", "balance", "points", "score_total"}},
    ShapeCase{"move_start", full_move_start,
         {"move_id", "animation", "family", "kind", "beat", "anim_offset_beats",
         "blend_beats", "cause_seq", "loop", "scored", "base_quality", "accent",
         "balance", "flow", "recovery", "impact_beat", "phrase_start"}},
    ShapeCase{"superseded", full_superseded, {"seq", "by", "beat", "cause"}},
    ShapeCase{"crash", full_crash,
         {"beat", "move_id", "balance", "recovery", "recovery_target"}},
    ShapeCase{"training_rhythm", full_rhythm, {"beat", "flow_gain", "balance_gain"}},
    ShapeCase{"cancel", full_cancel, {"beat", "time_s", "cancelled_seq"}},
    ShapeCase{"intent_cancelled", full_intent_cancelled,
         {"seq", "beat", "reason", "by", "requested_move"}},
    ShapeCase{"intent_executed", full_intent_executed,
         {"seq", "beat", "requested_beat", "wait_beats", "requested_move",
         "first_segment"}}),
  [](const auto& info) { return std::string(info.param.type); });

TEST(EngineEvents, CommandRoundTripKeepsTypedFields) {
  Json written = full_command()->to_json();
  EngineEventPtr back = EngineEvent::from_json(written);
  // event_as() gives a raw pointer into the event, or null when the type differs, so the shared
  // pointer must outlive it.
  const CommandEvent* c = event_as<CommandEvent>(back);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->seq, 3);
  EXPECT_EQ(c->timing.grade, "GOOD");
  EXPECT_DOUBLE_EQ(c->timing.delta_ms, -94.74);
  EXPECT_EQ(c->state_before, (StateSummary{"six_step", "ground_support"}));
  EXPECT_EQ(c->bridges, (std::vector<std::string>{"door_spin", "ground_to_power"}));
  ASSERT_TRUE(c->door.has_value());
  EXPECT_EQ(c->door->bridge, std::optional<std::string>("door_spin"));
  EXPECT_DOUBLE_EQ(*c->wait_beats, 0.75);
  EXPECT_EQ(event_as<MoveStartEvent>(back), nullptr);
}

TEST(EngineEvents, AbsentOptionalKeysStayAbsent) {
  // A refused legacy command: no exit, bridges, experimental or intent keys.
  auto refused = std::make_shared<CommandEvent>();
  refused->seq = 1;
  refused->reason_code = "WINDOW_CLOSED";
  refused->reason = "fora da janela de Six Step";
  Json j = refused->to_json();
  for (const char* key : {"exit_beat", "bridges", "experimental", "intent", "wait_beats", "door"}) {
    EXPECT_FALSE(j.contains(key)) << key;
  }
  EngineEventPtr back = EngineEvent::from_json(j);
  EXPECT_EQ(back->to_json(), j);
  EXPECT_TRUE(back->extras().empty());

  // A door without a bridge writes no bridge key.
  auto accepted = std::make_shared<CommandEvent>();
  // The -1.0 values and the empty quality are written like other values; only the missing bridge
  // drops its key.
  accepted->door = DoorSummary{-1.0, -1.0, "", std::nullopt};
  EXPECT_EQ(keys_of(accepted->to_json()["door"]),
       (std::vector<std::string>{"phase", "enter", "quality"}));

  auto plain_start = std::make_shared<MoveStartEvent>();
  Json s = plain_start->to_json();
  EXPECT_FALSE(s.contains("recovery"));
  EXPECT_FALSE(s.contains("impact_beat"));
  EXPECT_FALSE(s.contains("phrase_start"));
}

TEST(EngineEvents, TypedFieldWinsOverAddedKeyOfTheSameName) {
  auto e = std::make_shared<CancelEvent>();
  e->cancelled_seq = 2;
  // Both names belong to the event itself. The typed 2 and the real type win, so an added key
  // cannot turn a cancel into a command.
  e->set_extra("cancelled_seq", 99);
  e->set_extra("type", "command");
  Json j = e->to_json();
  EXPECT_EQ(j["cancelled_seq"], 2);
  EXPECT_EQ(j["type"], "cancel");
}

TEST(EngineEvents, RecordsOfOtherTypesAreKeptWhole) {
  // An array or a number gives null, while the objects below become events of type Other.
  EXPECT_EQ(EngineEvent::from_json(Json::array()), nullptr);
  EXPECT_EQ(EngineEvent::from_json(Json(5)), nullptr);

  // A type this build does not know, and an object without a text type: kept as they came,
  // keys and order, and written back unchanged.
  for (const char* text : {R"({"type": "explosion", "beat": 4.5, "z": {"a": [1]}, "seq": "7"})",
                           R"({"beat": 1.0})", R"({"seq": 2, "type": 3})"}) {
    SCOPED_TRACE(text);
    const Json j = *json::parse(text);
    std::vector<std::string> problems;
    EngineEventPtr e = EngineEvent::from_json(j, &problems);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type(), EventType::Other);
    EXPECT_EQ(e->to_json().dump(), j.dump());
    EXPECT_EQ(e->clone()->to_json().dump(), j.dump());
    // A text type that is merely unknown is no problem, even with a "seq" held as text; a missing
    // type or a number in its place is reported.
    EXPECT_EQ(problems.empty(), j.contains("type") && j.at("type").is_string());
  }
  EXPECT_EQ(EngineEvent::from_json(*json::parse(R"({"type": "explosion"})"))->type_name(), "explosion");

  const Json unknown = *json::parse(R"({"type": "nope", "x": 1})");
  // The bare 5 is the only entry dropped. The message counts positions in the source array from
  // zero, so it says 2, and the cancel moves from index 3 to index 2.
  Json log = Json::array({full_crash()->to_json(), unknown, 5, full_cancel()->to_json()});
  std::vector<std::string> problems;
  EventLog events = events_from_json(log, &problems);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]->type(), EventType::Crash);
  EXPECT_EQ(events[1]->type(), EventType::Other);
  EXPECT_EQ(events[2]->type(), EventType::Cancel);
  EXPECT_EQ(events_to_json(events), Json::array({log[0], unknown, log[3]}));
  EXPECT_EQ(problems, std::vector<std::string>{"evento 2: não é um objeto"});
}

TEST(EngineEvents, KeysOfTheWrongTypeAreNamedAndKeepTheirDefaults) {
  struct Case {
    const char* text;
    std::vector<std::string> problems;
  };
  // Problems come in the order of the keys in the text: "accepted" stands last in the second case,
  // although to_json() writes it before "bridges". A key inside an object is named by its path, as
  // in timing.grade, and a bad one does not stop its neighbours from being read.
  const Case cases[] = {
      {R"({"type": "crash", "beat": "soon", "move_id": 4, "recovery": false, "balance": 10})",
       {"chave \"beat\" com tipo errado", "chave \"move_id\" com tipo errado", "chave \"recovery\" com tipo errado"}},
      {R"({"type": "command", "seq": "7", "timing": {"grade": 5, "delta_ms": 3.5}, "bridges": ["a", 2],
           "state_after": [], "accepted": 1})",
       {"chave \"seq\" com tipo errado", "chave \"timing.grade\" com tipo errado", "chave \"bridges\" com tipo errado",
        "chave \"state_after\" com tipo errado", "chave \"accepted\" com tipo errado"}},
      // Whole reals read as integers; a fraction or a number beyond an integer does not.
      {R"({"type": "superseded", "seq": 4.0, "by": 2.5, "beat": 1})", {"chave \"by\" com tipo errado"}},
      {R"({"type": "cancel", "cancelled_seq": 1e12})", {"chave \"cancelled_seq\" com tipo errado"}},
      // Added keys may hold anything.
      {R"({"type": "move_start", "input_source": 5, "presented_beat": "x"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> problems;
    EngineEventPtr e = EngineEvent::from_json(*json::parse(c.text), &problems);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(problems, c.problems);
  }

  // The cases are reused by index from here on, so their order matters. Each event is held in a
  // named pointer because event_as() only points into it.
  const EngineEventPtr crash_event = EngineEvent::from_json(*json::parse(cases[0].text));
  const CrashEvent* crash = event_as<CrashEvent>(crash_event);
  ASSERT_NE(crash, nullptr);
  EXPECT_EQ(crash->beat, 0.0);
  EXPECT_EQ(crash->move_id, "");
  EXPECT_FALSE(crash->recovery.has_value());
  EXPECT_EQ(crash->balance, 10.0);
  const auto command = EngineEvent::from_json(*json::parse(cases[1].text));
  const CommandEvent* c = event_as<CommandEvent>(command);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->seq, 0);
  EXPECT_EQ(c->timing.grade, "");
  EXPECT_EQ(c->timing.delta_ms, 3.5);
  // One bad element rejects the whole list: of ["a", 2] not even "a" is kept.
  EXPECT_FALSE(c->bridges.has_value());
  EXPECT_FALSE(c->accepted);
  const EngineEventPtr superseded = EngineEvent::from_json(*json::parse(cases[2].text));
  ASSERT_NE(event_as<SupersededEvent>(superseded), nullptr);
  EXPECT_EQ(event_as<SupersededEvent>(superseded)->seq, 4);
}

// JSON has no non-finite numbers: they are written as null and read back as not-a-number.
TEST(EngineEvents, NonFiniteRealsRoundTripAsNull) {
  auto e = std::make_shared<CommandEvent>();
  e->beat = std::numeric_limits<double>::quiet_NaN();
  // The infinity does not survive as such: once written as null it cannot be told from
  // not-a-number.
  e->timing.delta_ms = std::numeric_limits<double>::infinity();
  const std::string text = json::dump(e->to_json());
  EXPECT_NE(text.find(R"("beat":null)"), std::string::npos) << text;
  std::vector<std::string> problems;
  const EngineEventPtr event = EngineEvent::from_json(*json::parse(text), &problems);
  const CommandEvent* back = event_as<CommandEvent>(event);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(std::isnan(back->beat));
  EXPECT_TRUE(std::isnan(back->timing.delta_ms));
  // A null in place of a real is not reported as a wrong type.
  EXPECT_TRUE(problems.empty());
  // Writing again gives the same text, since both values still come out as null.
  EXPECT_EQ(json::dump(back->to_json()), text);
}

// A start read from a record that says nothing of the balance had it full: objectives on the
// lowest balance and the score read 100, not 0.
TEST(EngineEvents, MoveStartWithoutBalanceHasItFull) {
  const EngineEventPtr event = EngineEvent::from_json(*json::parse(R"({"type": "move_start"})"));
  const auto* start = event_as<MoveStartEvent>(event);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->balance, 100.0);
  EXPECT_EQ(MoveStartEvent().balance, 100.0);
}

TEST(EngineEvents, CloneSharesNothing) {
  EventLog log{full_move_start(), full_command()};
  log[0]->set_extra("presented_beat", 20.0);
  EventLog copy = clone_events(log);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(events_to_json(copy), events_to_json(log));

  copy[0]->set_extra("presented_beat", 99.0);
  // The copy's list grows to three; the original staying at two shows that the vector itself was
  // copied, not shared.
  event_as<CommandEvent>(copy[1])->bridges->push_back("extra_bridge");
  EXPECT_EQ(*log[0]->extra("presented_beat"), 20.0);
  EXPECT_EQ(event_as<CommandEvent>(log[1])->bridges->size(), 2u);
}

// In a summary, -1.0 stands for a phase or entry the plan does not give, as with a window or an
// end exit. A missing quality becomes an empty text, and a missing bridge stays unset.
TEST(EngineEvents, DoorSummaryOfAPlan) {
  ExitPlan through_door{10.0, 0.5, Json{{"phase", 2.0}, {"enter", 0.5}, {"bridge", "spin_out"}, {"quality", "clean"}}};
  EXPECT_EQ(DoorSummary::of_plan(through_door), (DoorSummary{2.0, 0.5, "clean", std::string("spin_out")}));
  ExitPlan plain_door{10.0, -1.0, Json{{"phase", 1.0}, {"enter", -1.0}}};
  EXPECT_EQ(DoorSummary::of_plan(plain_door), (DoorSummary{1.0, -1.0, "", std::nullopt}));
  ExitPlan window{10.5, -1.0, Json{{"window", {2.0, 2.5}}}};
  EXPECT_EQ(DoorSummary::of_plan(window), (DoorSummary{-1.0, -1.0, "", std::nullopt}));
  ExitPlan end{12.0, -1.0, Json{{"end", true}}};
  EXPECT_EQ(DoorSummary::of_plan(end).phase, -1.0);
}

TEST(MoveSegmentRecord, WritesOptionalKeysOnlyWhenSet) {
  MoveSegment seg;
  seg.move_id = "six_step";
  seg.kind = "move";
  // Unlike a move start, which writes "loop" even when it is false, a segment leaves the key out
  // until it is true.
  EXPECT_EQ(keys_of(seg.to_json()),
       (std::vector<std::string>{"move_id", "animation", "kind", "start_beat", "end_beat",
                    "anim_offset_beats", "blend_beats", "cause_seq"}));
  seg.loop = true;
  seg.recovery = "fall_side";
  seg.cause_grade = "PERFECT";
  seg.hold_beats = 0.5;
  Json j = seg.to_json();
  EXPECT_EQ(j["loop"], true);
  EXPECT_EQ(j["recovery"], "fall_side");
  EXPECT_EQ(j["cause_grade"], "PERFECT");
  EXPECT_EQ(j["hold_beats"], 0.5);
}

// ---- InputBuffer --------------------------------------------------------------

PendingCommand pending(int seq, double beat) {
  PendingCommand c;
  c.seq = seq;
  c.beat = beat;
  c.exit_beat = beat + 1.0;
  return c;
}

TEST(InputBufferTest, DefaultsAndEmptyBuffer) {
  InputBuffer buffer;
  EXPECT_EQ(buffer.lifetime_beats(), 2.0);
  EXPECT_EQ(buffer.capacity(), 1);
  EXPECT_TRUE(buffer.is_empty());
  EXPECT_EQ(buffer.peek(), nullptr);
  EXPECT_FALSE(buffer.pop().has_value());
  EXPECT_TRUE(buffer.expire(100.0).empty());
}

TEST(InputBufferTest, PushOnAFullBufferReturnsTheOlderCommand) {
  InputBuffer buffer(2.0, 1);
  EXPECT_FALSE(buffer.push(pending(1, 4.0)).has_value());
  // A full buffer makes room by giving up its front command and hands it back to the caller.
  auto displaced = buffer.push(pending(2, 4.5));
  ASSERT_TRUE(displaced.has_value());
  EXPECT_EQ(displaced->seq, 1);
  EXPECT_EQ(buffer.size(), 1);
  ASSERT_NE(buffer.peek(), nullptr);
  EXPECT_EQ(buffer.peek()->seq, 2);

  InputBuffer roomy(2.0, 2);
  roomy.push(pending(1, 0.0));
  EXPECT_FALSE(roomy.push(pending(2, 0.5)).has_value());
  // The third push goes beyond the 2 places: command 1, at the front, is handed back, and 2 and 3
  // then leave in the order they came.
  EXPECT_EQ(roomy.push(pending(3, 1.0))->seq, 1);
  EXPECT_EQ(roomy.pop()->seq, 2);
  EXPECT_EQ(roomy.pop()->seq, 3);
  EXPECT_TRUE(roomy.is_empty());
}

TEST(InputBufferTest, ExpireTakesOldCommandsFromTheFrontOnly) {
  InputBuffer buffer(2.0, 3);
  buffer.push(pending(1, 1.0));
  buffer.push(pending(2, 3.0));
  buffer.push(pending(3, 1.5));  // old, but behind a fresh one
  // At 3.0 the first is exactly the lifetime old: it stays.
  EXPECT_TRUE(buffer.expire(3.0).empty());
  // A command goes only when it is more than 2 beats old. At 3.6 the first is 2.6 beats old and
  // goes; the second, 0.6 beats old, ends the search, so the third stays although it is 2.1 beats
  // old.
  auto expired = buffer.expire(3.6);
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].seq, 1);
  EXPECT_EQ(buffer.size(), 2);
  EXPECT_EQ(buffer.peek()->seq, 2);
  buffer.clear();
  EXPECT_TRUE(buffer.is_empty());
}

}  // namespace
}  // namespace zel
