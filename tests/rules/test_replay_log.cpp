/*
 * Records short combo runs as ReplayLog objects and checks what they store, how they pass through
 * text and files, and whether they can be played again. Most tests follow parts of one path:
 * play() drives an engine, from_engine() copies its log, to_json() and from_json() carry it
 * through text, and resimulate() feeds the logged inputs to a new engine whose events and score
 * are compared with the first. Tests of limits and of an online round build their logs by hand.
 * Rhythm hits and assistance depend on a local training flag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "combo_fixture.hpp"
#include "core/console.hpp"
#include "core/files.hpp"
#include "rules/replay_log.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

using test::combo_catalog;
using test::make_engine;

// A short run touching every kind of event the engine feeds back: commands, a cancel, a crash.
void play(ComboEngine& e, bool rhythm = false) {
  // The command beats rise from 1.9 to 14.1, and the last advance moves the engine to 30, which
  // becomes the header's end_beat. Changing these inputs can move the counts, indexes and flow
  // values that the tests expect.
  e.reset();
  e.submit_command("toprock", "", "right", 1.9);
  e.submit_command("footwork", "", "neutral", 5.1);
  // The hit goes in between the commands at 5.1 and 9.2 and is off by default, because only local
  // training feeds such hits back on resimulation.
  if (rhythm) e.apply_training_rhythm(5.5, 6.0, 12.0);
  e.submit_command("power", "", "neutral", 9.2);
  e.cancel_intent(9.3);
  e.submit_command("power", "", "neutral", 9.4);
  e.submit_command("freeze", "", "neutral", 14.1);
  e.advance(30.0);
}

// The last two entries clash with keys that the header fills itself. They show that metadata adds
// keys but cannot replace the format or the start beat.
Json metadata() {
  return Json{{"mode", "training"},
              {"beatmap_audio", "game/resources/audio/practice_loop_95.ogg"},
              {"saved_at", "2026-12-31T01:02:03Z"},
              {"input_offset_ms", 12.5},
              {"audio_clock", true},
              {"format", "outro"},
              {"start_beat", 99.0}};
}

TEST(ReplayLog, HeaderFromTheEngine) {
  auto e = make_engine(combo_catalog(""));
  play(*e);
  ReplayLog r = ReplayLog::from_engine(*e, metadata());
  const Json& h = r.header;
  EXPECT_EQ(h["format"], "zelvora-replay");
  EXPECT_EQ(h["format_version"], 1);
  EXPECT_EQ(h["rules_version"], "0.1.0");
  EXPECT_EQ(h["catalog_version"], "fixture_v1");
  EXPECT_EQ(h["beatmap"], e->beat_map.to_dict());
  EXPECT_EQ(h["start_beat"], 0.0);  // metadata never replaces a header key
  EXPECT_EQ(h["end_beat"], 30.0);
  EXPECT_EQ(h["timing_windows_ms"], (Json{{"perfect", 60.0}, {"good", 140.0}, {"early_late", 220.0}}));
  EXPECT_EQ(h["mode"], "training");
  EXPECT_EQ(h["input_offset_ms"], 12.5);
  EXPECT_EQ(h["audio_clock"], true);
  // These keys are written only when they differ from a plain run, so a reader has to take their
  // absence as the ordinary rules, no experimental links and no assistance.
  EXPECT_FALSE(h.contains("engine_rules"));
  EXPECT_FALSE(h.contains("allow_experimental"));
  EXPECT_FALSE(h.contains("assisted_training"));
  EXPECT_EQ(r.final_score, e->score().to_json());
  EXPECT_EQ(r.events.size(), e->event_log.size());
  // Five submissions come from play(); the cancel at 9.3 is not among them.
  ASSERT_EQ(r.commands().size(), 5u);
  EXPECT_EQ(r.commands()[1]->action, "footwork");

  auto i = make_engine(combo_catalog("intent_v1"));
  i->graph->allow_experimental = true;
  i->assisted_training = true;
  play(*i);
  ReplayLog ri = ReplayLog::from_engine(*i);
  EXPECT_EQ(ri.header["engine_rules"], "intent_v1");
  EXPECT_EQ(ri.header["allow_experimental"], true);
  EXPECT_EQ(ri.header["assisted_training"], true);
  EXPECT_FALSE(ri.header.contains("mode"));
}

TEST(ReplayLog, LogIsADeepCopy) {
  auto e = make_engine(combo_catalog(""));
  play(*e);
  ReplayLog r = ReplayLog::from_engine(*e);
  const std::string before = r.to_json();
  ASSERT_GE(e->event_log.size(), 2u);
  // The live log is changed in two ways after the copy: a stamp on an existing event, then further
  // play. A copy that shared its event pointers would show the stamp.
  e->event_log[1]->set_extra("input_source", "teclado");
  e->submit_command("toprock", "", "neutral", 31.0);
  e->advance(40.0);
  EXPECT_NE(r.events[1].get(), e->event_log[1].get());
  EXPECT_EQ(r.to_json(), before);
}

TEST(ReplayLog, TextIsSortedStableAndReadsBackExactly) {
  auto e = make_engine(combo_catalog("intent_v1"));
  play(*e);
  // Stamps added by the driver travel with the records, awkward reals included.
  ASSERT_GE(e->event_log.size(), 2u);
  // The sum 0.1 + 0.2 is not the double nearest to 0.3, so the text needs all 17 digits,
  // 0.30000000000000004, to read back as the same value. Rounded output would break the exact
  // comparison below.
  e->event_log[1]->set_extra("presented_beat", 0.1 + 0.2);
  e->event_log[1]->set_extra("input_usec", 123456789012LL);
  ReplayLog r = ReplayLog::from_engine(*e, metadata());
  const std::string text = r.to_json();
  EXPECT_EQ(text, ReplayLog::from_engine(*e, metadata()).to_json());
  // A backward search from position 0 can match only at the start, so this tests a prefix. It
  // fixes both the two-space indent and "events" as the first key.
  EXPECT_EQ(text.rfind("{\n  \"events\": [", 0), 0u) << text.substr(0, 40);
  EXPECT_NE(text.find("\"presented_beat\": 0.30000000000000004"), std::string::npos);
  // Keys sorted inside every object: the header's and the events'.
  EXPECT_LT(text.find("\"audio_clock\""), text.find("\"beatmap\""));
  EXPECT_LT(text.find("\"beatmap\""), text.find("\"catalog_version\""));
  EXPECT_LT(text.find("\"anim_offset_beats\""), text.find("\"animation\""));

  auto back = ReplayLog::from_json(text);
  ASSERT_TRUE(back.has_value());
  // The text is sorted, so the loaded objects hold the same keys in sorted order.
  EXPECT_EQ(json::dump_sorted(back->header), json::dump_sorted(r.header));
  EXPECT_EQ(json::dump_sorted(back->final_score), json::dump_sorted(r.final_score));
  ASSERT_EQ(back->events.size(), r.events.size());
  EXPECT_EQ(json::dump_sorted(events_to_json(back->events)), json::dump_sorted(events_to_json(r.events)));
  EXPECT_EQ(json::get_num(back->events[1]->to_json(), "presented_beat"), 0.1 + 0.2);
  EXPECT_EQ(back->to_json(), text);
}

TEST(ReplayLog, SaveWritesTheTextAndReportsFailures) {
  test::TempDir dir;
  auto e = make_engine(combo_catalog(""));
  play(*e);
  ReplayLog r = ReplayLog::from_engine(*e, metadata());
  const auto path = dir / "replays/sub/training_2026-12-31T01-02-03_1234.json";
  // Neither "replays" nor "sub" has been made yet; save() creates the folders on the way.
  Status st = r.save(path.string());
  ASSERT_TRUE(st.ok) << st.error;
  auto text = files::read_text(path);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, r.to_json());
  auto loaded = ReplayLog::from_json(*text);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->to_json(), *text);

  // A folder that cannot be made (a file stands in its place) is an error, never a success.
  dir.write("blocker", "x");
  Status bad = r.save((dir / "blocker/replay.json").string());
  EXPECT_FALSE(bad.ok);
  EXPECT_FALSE(bad.error.empty());
}

TEST(ReplayLog, FromJsonRejectsOtherTexts) {
  const char* rejected[] = {
      "", "not json", "[1, 2]", R"({"header": {"format": "other"}, "events": []})", R"({"events": []})",
      R"({"header": [], "events": []})", R"("zelvora-replay")",
  };
  for (const char* text : rejected) EXPECT_FALSE(ReplayLog::from_json(text).has_value()) << text;

  // The format name in the header is enough. A format_version of 7 still loads and is kept, and
  // missing events or score become an empty list and an empty object.
  auto bare = ReplayLog::from_json(R"({"header": {"format": "zelvora-replay", "format_version": 7}})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(bare->events.empty());
  EXPECT_EQ(bare->final_score, Json::object());
  EXPECT_EQ(bare->header["format_version"], 7);
}

// The events are taken from the text as they stand: a record of a type this build does not know
// stays whole and is written back unchanged; an own key of the wrong type is named on the
// console, with the event, and keeps its default.
TEST(ReplayLog, FromJsonKeepsWhatItReadsAndNamesWhatItCannot) {
  auto e = make_engine(combo_catalog("intent_v1"));
  play(*e);
  Json doc = *json::parse(ReplayLog::from_engine(*e, metadata()).to_json());
  Json& events = doc["events"];
  ASSERT_GE(events.size(), 3u);
  const Json future = *json::parse(R"({"type": "pose_hint", "beat": 3.5, "limbs": {"l": [1, 2]}, "seq": "x"})");
  // Two insertions push the command at index 1 to index 3, the number that the warnings give,
  // because they count the entries of the text from 0.
  events.insert(events.begin() + 1, future);
  events.insert(events.begin() + 2, Json(7));
  Json& damaged = events[3];
  ASSERT_EQ(damaged["type"], "command");
  damaged["seq"] = "7";
  damaged["timing"]["grade"] = 1;
  const std::string text = json::dump_sorted(doc, 2);

  console::Capture capture;
  auto loaded = ReplayLog::from_json(text);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(capture.warnings(),
            (std::vector<std::string>{"ReplayLog: evento 2: não é um objeto",
                                      "ReplayLog: evento 3 (command): chave \"seq\" com tipo errado",
                                      "ReplayLog: evento 3 (command): chave \"timing.grade\" com tipo errado"}));
  // The bare 7 is the one entry dropped; the unknown record stays, as type Other. After that drop
  // the damaged command sits at index 2.
  ASSERT_EQ(loaded->events.size(), events.size() - 1);
  EXPECT_EQ(loaded->events[1]->type(), EventType::Other);
  EXPECT_EQ(loaded->events[1]->to_json(), json::sorted_copy(future));
  const auto* command = event_as<CommandEvent>(loaded->events[2]);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->seq, 0);
  // Read in one pass, the events are those the parsed document gives.
  Json without_entry = doc;
  without_entry["events"].erase(2);
  EXPECT_EQ(json::dump_sorted(events_to_json(loaded->events)),
            json::dump_sorted(events_to_json(events_from_json(without_entry["events"]))));
  EXPECT_EQ(json::dump_sorted(loaded->header), json::dump_sorted(doc["header"]));

  // Many damaged events: twenty lines, then how many more.
  Json flood = doc;
  // 25 new problems join the 3 from before, 28 in all. Twenty are printed, so the closing line
  // speaks of 8 more and the count of warnings is 21.
  for (int i = 0; i < 25; ++i) flood["events"].push_back(Json{{"type", "crash"}, {"beat", "x"}});
  capture.clear();
  ASSERT_TRUE(ReplayLog::from_json(json::dump(flood)).has_value());
  ASSERT_EQ(capture.warnings().size(), 21u);
  EXPECT_EQ(capture.warnings().back(), "ReplayLog: e mais 8 problema(s) nos eventos");
}

// Resimulating the commands and cancels of a run reproduces it.
TEST(ReplayLog, ResimulationReproducesTheRun) {
  for (const char* rules : {"", "intent_v1"}) {
    SCOPED_TRACE(rules);
    Json cat = combo_catalog(rules);
    auto e = make_engine(cat);
    play(*e);
    ReplayLog r = ReplayLog::from_engine(*e, metadata());
    auto back = ReplayLog::from_json(r.to_json());
    ASSERT_TRUE(back.has_value());
    auto again = back->resimulate(MoveGraph::from_dict(cat), BeatMap::create(95));
    // The fallback of -1.0 keeps a missing total from passing as a score of 0.
    EXPECT_EQ(again->score().total, json::get_num(r.final_score, "total", -1.0));
    EXPECT_EQ(json::dump_sorted(again->score().to_json()), json::dump_sorted(back->final_score));
    EXPECT_EQ(again->now_beat, 30.0);
    // Compared without sorting, so the order of keys counts as well as the values.
    EXPECT_EQ(json::dump(events_to_json(again->event_log)), json::dump(events_to_json(e->event_log)));
  }
}

// A replay is rebuilt only within bounds no real run reaches: its end at most 64 bars past its
// last command, every beat finite and within three hours of music. Each bound is tried on both
// sides; whatever a file says, the rebuild is quick or refused.
TEST(ReplayLog, ResimulationStaysWithinBounds) {
  const Json cat = combo_catalog("");
  const BeatMap map = BeatMap::create(95);                       // 4 beats a bar
  const double limit = ReplayLog::MAX_RUN_HOURS * 60.0 * 95.0;  // 17100 beats
  const double tail = ReplayLog::MAX_TAIL_BARS * 4.0;            // 256 beats
  struct Case {
    const char* name;
    double command_beat;
    double end_beat;
    const char* refusal;  // nullptr: it runs
  };
  // Ordering comparisons with NaN are false, so a check that only asks whether a beat is past a
  // limit would let it through; it needs a test of its own.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The longest legal run meets both bounds exactly, with its command at 17100 - 256 = 16844 and
  // its end at 17100, while an end at 357 is one beat too far from a command at 100. The far
  // command ends just one beat later, so the tail rule cannot be what refuses it.
  const Case cases[] = {
      {"far_end", 2.0, 1e15, "compassos depois do último comando"},
      {"far_command", 1e9, 1e9 + 1.0, "horas de música"},
      {"nan_command", nan, 8.0, "não é um número finito"},
      {"nan_end", 2.0, nan, "end_beat não é um número finito"},
      {"longest_legal_run", limit - tail, limit, nullptr},
      {"end_one_beat_past_the_tail", 100.0, 100.0 + tail + 1.0, "compassos depois do último comando"},
      {"end_at_the_tail", 100.0, 100.0 + tail, nullptr},
      {"command_past_the_hours", limit + 1.0, limit + 2.0, "horas de música"},
      {"end_past_the_hours", limit - 10.0, limit + 1.0, "horas de música"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplayLog replay;
    replay.header = Json{{"format", ReplayLog::FORMAT}, {"start_beat", 0.0}, {"end_beat", c.end_beat}};
    auto cmd = std::make_shared<CommandEvent>();
    cmd->action = "toprock";
    cmd->direction = "neutral";
    cmd->beat = c.command_beat;
    replay.events.push_back(cmd);
    // Through the text, as a file would bring it.
    auto loaded = ReplayLog::from_json(replay.to_json());
    ASSERT_TRUE(loaded.has_value());
    Status outcome;
    auto run = loaded->resimulate(MoveGraph::from_dict(cat), map, false, &outcome);
    // check_bounds() alone must give the same verdict as the rebuild, so a caller can ask it first
    // without building an engine.
    EXPECT_EQ(loaded->check_bounds(map).ok, outcome.ok);
    if (c.refusal) {
      // A refusal returns no engine, so the result must be tested before use; the status carries
      // the reason.
      EXPECT_EQ(run, nullptr);
      EXPECT_FALSE(outcome.ok);
      EXPECT_NE(outcome.error.find(c.refusal), std::string::npos) << outcome.error;
    } else {
      ASSERT_NE(run, nullptr) << outcome.error;
      EXPECT_TRUE(outcome.ok);
      EXPECT_EQ(run->now_beat, c.end_beat);
      EXPECT_EQ(run->score().accepted_commands, 1);
    }
  }

  // A start far from 0 is refused too; rhythm hits count only where they are fed.
  ReplayLog far;
  far.header = Json{{"start_beat", -1e12}, {"end_beat", 4.0}};
  EXPECT_EQ(far.resimulate(MoveGraph::from_dict(cat), map), nullptr);
  ReplayLog rhythm;
  rhythm.header = Json{{"mode", "training"}, {"end_beat", 8.0}};
  auto hit = std::make_shared<TrainingRhythmEvent>();
  hit->beat = 1e12;
  rhythm.events.push_back(hit);
  // The second argument stands for local training. Without it the hit at 1e12 is not fed and
  // cannot stretch the run; with it the log is refused.
  EXPECT_TRUE(rhythm.check_bounds(map, false).ok);
  EXPECT_FALSE(rhythm.check_bounds(map, true).ok);
}

TEST(ReplayLog, ResimulationStartsAtTheHeadersBeat) {
  auto e = make_engine(combo_catalog(""));
  // Starting away from 0 shows that the start beat is read from the header: an engine reset to 0
  // would fail the check on start_beat.
  e->reset(8.0);
  e->submit_command("toprock", "", "neutral", 10.0);
  e->advance(20.0);
  ReplayLog r = ReplayLog::from_engine(*e);
  auto again = r.resimulate(e->graph, e->beat_map);
  EXPECT_EQ(again->start_beat, 8.0);
  EXPECT_EQ(again->now_beat, 20.0);
  EXPECT_EQ(json::dump(events_to_json(again->event_log)), json::dump(events_to_json(e->event_log)));

  // A header with only the two beats, and events holding only commands: an online round.
  ReplayLog round;
  // There is no "format" key here. That name matters when text is read, not when a log in memory
  // is replayed.
  round.header = Json{{"start_beat", 4.0}, {"end_beat", 12.0}};
  auto cmd = std::make_shared<CommandEvent>();
  cmd->action = "toprock";
  cmd->direction = "neutral";
  cmd->beat = 6.0;
  round.events.push_back(cmd);
  auto played = round.resimulate(e->graph, e->beat_map);
  EXPECT_EQ(played->start_beat, 4.0);
  EXPECT_EQ(played->now_beat, 12.0);
  EXPECT_EQ(played->score().accepted_commands, 1);
  EXPECT_EQ(played->current->move_id, "top");
  EXPECT_FALSE(played->assisted_training);
}

// Rhythm hits and assistance take part only in local training; header mode "training" gates the
// hits.
TEST(ReplayLog, RhythmAndAssistanceOnlyInLocalTraining) {
  Json cat = combo_catalog("");
  auto e = make_engine(cat);
  play(*e, /*rhythm=*/true);
  ReplayLog r = ReplayLog::from_engine(*e, metadata());
  const double total = json::get_num(r.final_score, "total");
  auto local = r.resimulate(MoveGraph::from_dict(cat), BeatMap::create(95), /*local_training=*/true);
  EXPECT_EQ(local->score().total, total);
  EXPECT_EQ(test::events_of<TrainingRhythmEvent>(local->event_log).size(), 1u);
  auto remote = r.resimulate(MoveGraph::from_dict(cat), BeatMap::create(95), false);
  EXPECT_TRUE(test::events_of<TrainingRhythmEvent>(remote->event_log).empty());
  // Even with the local flag set, a header without its mode gets no hits. Working on a copy leaves
  // r as it was.
  ReplayLog no_mode = r;
  no_mode.header.erase("mode");
  auto unmarked = no_mode.resimulate(MoveGraph::from_dict(cat), BeatMap::create(95), true);
  EXPECT_TRUE(test::events_of<TrainingRhythmEvent>(unmarked->event_log).empty());

  auto a = make_engine(cat);
  a->assisted_training = true;
  play(*a);
  ReplayLog ra = ReplayLog::from_engine(*a, metadata());
  auto plain = ra.resimulate(MoveGraph::from_dict(cat), BeatMap::create(95), false);
  EXPECT_FALSE(plain->assisted_training);
  ASSERT_FALSE(test::events_of<CommandEvent>(a->event_log).empty());
  ASSERT_FALSE(test::events_of<CommandEvent>(plain->event_log).empty());
  // The same first command at beat 1.9 has a flow of 100 with assistance and 58 without, so a
  // rebuild that ignored or invented assistance would show it at once.
  EXPECT_EQ(test::events_of<CommandEvent>(a->event_log).front()->flow, 100.0);
  EXPECT_EQ(test::events_of<CommandEvent>(plain->event_log).front()->flow, 58.0);
  auto assisted = ra.resimulate(MoveGraph::from_dict(cat), BeatMap::create(95), true);
  EXPECT_TRUE(assisted->assisted_training);
  EXPECT_EQ(assisted->score().total, json::get_num(ra.final_score, "total"));
}

// The graph given decides experimental links, not the header.
TEST(ReplayLog, ExperimentalLinksFollowTheGraphGiven) {
  Json cat = combo_catalog("");
  cat["stances"].push_back(Json{{"id", "air"}});
  // Hover enters from "air" by its regular list and from "standing" only by its experimental one.
  // The run begins standing, so the command at beat 2 is accepted only while the graph allows
  // experimental links.
  cat["moves"].push_back(Json::parse(R"({"id": "hover", "display_name": "Hover", "family": "freeze",
      "input": {"action": "freeze", "modifier": "mod_b"}, "tags": ["freeze"], "entry_stances": ["air"], "exit_stance": "standing",
      "experimental_entry_stances": ["standing"], "duration_beats": 2.0, "cancel_windows_beats": [[1.0, 2.0]]})"));
  auto e = make_engine(cat);
  // Set on this engine's graph and not in the catalogue, so the graph built again from the
  // catalogue below has it off.
  e->graph->allow_experimental = true;
  e->reset();
  auto cmd = e->submit_command("freeze", "mod_b", "neutral", 2.0);
  ASSERT_TRUE(cmd->accepted) << cmd->reason;
  EXPECT_EQ(cmd->experimental, true);
  e->advance(6.0);
  ReplayLog r = ReplayLog::from_engine(*e);
  EXPECT_EQ(r.header["allow_experimental"], true);
  auto off = r.resimulate(MoveGraph::from_dict(cat), BeatMap::create(95));
  ASSERT_FALSE(test::events_of<CommandEvent>(off->event_log).empty());
  const auto* refused = test::events_of<CommandEvent>(off->event_log).front();
  EXPECT_FALSE(refused->accepted);
  EXPECT_EQ(refused->reason_code, "NEEDS_BRIDGE");
}

}  // namespace
}  // namespace zel
