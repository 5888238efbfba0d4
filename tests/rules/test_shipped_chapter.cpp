// The first chapter as shipped: its graph validates at the default tempo in every tempo mode,
// it follows the authoring rules that keep the bridge search and the clip lengths sound, and the
// command paths that the studio demos, the tutorial and the CPU dancer press on it reach their
// moves through the engine (the autoplay demos and the story's missions have tests of their own).
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "rules/combo_engine.hpp"
#include "rules/move_graph.hpp"
#include "support/shipped_chapter.hpp"
#include "support/studio_demos.hpp"

namespace zel {
namespace {

using A = ChapterEngineAdapter;
using Lines = std::vector<std::string>;

const ChapterAnimationCatalog& chapter() { return test::shipped_chapter(); }

std::shared_ptr<MoveGraph> chapter_graph(std::string_view tempo, double bpm = 90.0) {
  return MoveGraph::from_dict(A::graph_data(chapter(), bpm, tempo));
}

TEST(ShippedChapterGraph, ValidatesCleanInEveryTempoMode) {
  for (const char* tempo : {"beat", "natural", "fit"}) {
    SCOPED_TRACE(tempo);
    const auto graph = chapter_graph(tempo);
    EXPECT_EQ(graph->validate(), Lines{});
    EXPECT_EQ(graph->catalog_version, "story_" + chapter().revision);
    EXPECT_TRUE(graph->uses_intent());
    EXPECT_TRUE(graph->has_move("ready"));
    // Every chapter move but the start is selectable by a command of its own.
    EXPECT_EQ(graph->selectable_moves().size(), chapter().moves.size() - 1);
  }
  // The start move is "ready" in the graph but keeps its chapter id in bridge and clip names.
  const auto graph = chapter_graph("beat");
  const MoveDefinition* drop = graph->get_move("ch1.bridge.zel.idle.zel.six_step");
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(drop->entry_stances, Lines{"ch:ready"});
  EXPECT_EQ(drop->exit_stance, "ch:zel.six_step");
  EXPECT_EQ(graph->get_move("zel.windmill")->animation_for("ch:zel.six_step", "zel.six_step"),
            "ch1.entry.zel.windmill.from.zel.six_step");
  EXPECT_TRUE(graph->get_move("ch1.crash.zel.windmill.queda_costas")->crash_only);
}

// ---- authoring rules ------------------------------------------------------------------------

bool has_direct_exit(const Json& move, const std::string& target) {
  for (const Json& t : json::get_array(move, "transitions")) {
    if (json::get_str(t, "target_id") == target && json::get_array(t, "via").empty()) return true;
  }
  return false;
}

TEST(ShippedChapterRules, BridgeSearchFindsEachMovesOwnBridge) {
  const auto& cat = chapter();
  for (const auto& [id, m] : cat.moves.items()) {
    std::vector<std::string> linked;
    std::set<std::string> linked_targets;
    for (const Json& t : json::get_array(m, "transitions")) {
      const std::string target = json::get_str(t, "target_id");
      const std::string intent = json::get_str(t, "intent");
      // "complete" continues only to the start move or to a move a command also reaches.
      if (intent == "complete") {
        const Json* tm = cat.move(target);
        ASSERT_NE(tm, nullptr);
        EXPECT_TRUE(target == cat.start_id || json::get_object(*tm, "input").contains("action"))
            << id << " completes into " << target;
      }
      if (json::get_array(t, "via").empty()) continue;
      // Two linked exits to one target would name one bridge twice.
      EXPECT_TRUE(linked_targets.insert(target).second) << id << " -> " << target;
      linked.push_back(target);
    }
    // A bridge to A listed before the bridge to T would be taken for T when A leads to T directly.
    for (std::size_t i = 0; i < linked.size(); ++i) {
      for (std::size_t j = i + 1; j < linked.size(); ++j) {
        EXPECT_FALSE(has_direct_exit(cat.moves[linked[i]], linked[j]))
            << id << ": bridge to " << linked[i] << " listed before the bridge to " << linked[j];
      }
    }
  }
  // The graph agrees: every link and every return to the start takes the move's own bridge.
  const auto graph = chapter_graph("beat");
  for (const auto& [id, m] : cat.moves.items()) {
    const MoveDefinition* from = graph->get_move(A::engine_id(cat, id));
    ASSERT_NE(from, nullptr);
    for (const Json& t : json::get_array(m, "transitions")) {
      const std::string target = json::get_str(t, "target_id");
      const bool linked = !json::get_array(t, "via").empty();
      const Lines expected = linked ? Lines{A::bridge_id(id, target)} : Lines{};
      const MoveDefinition* to = graph->get_move(A::engine_id(cat, target));
      if (json::get_str(t, "intent") == "complete") {
        EXPECT_EQ(graph->find_bridge_path(from->exit_stance, to->entry_stances), expected) << id;
      } else {
        const LinkCheck link = graph->check_link(*from, *to);
        EXPECT_TRUE(link.ok) << id << " -> " << target << ": " << link.reason;
        EXPECT_EQ(link.bridges, expected) << id << " -> " << target;
      }
    }
  }
}

// Length of a built clip in beats: each part's "beats", else its natural length.
double spec_beats(const Json& spec, double bpm) {
  double total = 0.0;
  for (const Json& part : spec["parts"]) {
    total += part.contains("beats") ? part["beats"].get<double>() : part["to"].get<double>() * bpm / 60.0;
  }
  return total;
}

TEST(ShippedChapterRules, EveryFallbackHasOneLength) {
  const auto& cat = chapter();
  const Json man = A::manifest_data(cat, Json::object(), 90.0, A::options_from_args({}));
  const Json graph = A::graph_data(cat, 90.0, "beat");
  std::map<std::string, std::pair<std::string, double>> by_fallback;
  for (const auto& [clip_id, spec] : man["clips"].items()) {
    const std::string fallback = spec["fallback"];
    EXPECT_FALSE(fallback.empty()) << clip_id;
    const double length = spec_beats(spec, 90.0);
    auto [it, fresh] = by_fallback.emplace(fallback, std::make_pair(clip_id, length));
    if (!fresh) {
      EXPECT_NEAR(it->second.second, length, 1e-6) << clip_id << " and " << it->second.first << " fall back to " << fallback;
    }
  }
  // A move's clip lasts as long as the move in the graph made at the same tempo; a bridge's or a
  // fall's clip as long as the bridge.
  for (const Json& m : graph["moves"]) {
    EXPECT_NEAR(spec_beats(man["clips"][m["animation"].get<std::string>()], 90.0), m["duration_beats"].get<double>(), 1e-3)
        << m["id"];
  }
  for (const Json& b : graph["bridges"]) {
    EXPECT_NEAR(spec_beats(man["clips"][b["id"].get<std::string>()], 90.0), b["duration_beats"].get<double>(), 1e-3)
        << b["id"];
  }
}

TEST(ShippedChapterRules, ScaledLoopsOwnTheirClips) {
  const auto& cat = chapter();
  std::map<std::string, int> uses;
  for (const auto& [id, m] : cat.moves.items()) {
    uses[json::get_str(m, "clip_id")]++;
    const Json entry_clips = json::get_object(m, "entry_clips");
    for (const auto& item : entry_clips.items()) {
      for (const Json& c : item.value()) uses[c.get<std::string>()]++;
    }
  }
  for (const auto& [id, l] : cat.links.items()) {
    for (const Json& c : json::get_array(l, "clips")) uses[c.get<std::string>()]++;
  }
  for (const char* tempo : {"beat", "fit"}) {
    const Json scales = A::time_scales(cat, 90.0, tempo);
    for (const auto& [id, m] : cat.moves.items()) {
      if (scales[id].get<double>() == 1.0) continue;
      EXPECT_EQ(uses[json::get_str(m, "clip_id")], 1) << id << " is scaled in " << tempo << " mode";
    }
  }
}

TEST(ShippedChapterRules, FallbacksStayClearOfLegacyClipIds) {
  std::set<std::string> legacy;
  for (const char* file : {"shared/move_definitions/moves_v4.json", "shared/move_definitions/moves_v5.json",
                           "shared/move_definitions/moves_v6.json"}) {
    const auto path = paths::packaged(file);
    ASSERT_TRUE(path);
    const auto data = json::load_object(*path);
    ASSERT_TRUE(data) << file;
    for (const char* list : {"moves", "bridges"}) {
      for (const Json& m : json::get_array(*data, list)) {
        legacy.insert(json::get_str(m, "animation", json::get_str(m, "id")));
        const Json entry_animations = json::get_object(m, "entry_animations");
        for (const auto& item : entry_animations.items()) {
          legacy.insert(json::as_str(item.value()));
        }
      }
    }
  }
  for (const auto& [id, clip] : chapter().clips.items()) {
    EXPECT_EQ(legacy.count(json::get_str(clip, "fallback")), 0u) << id;
  }
}

// ---- commands through the engine ------------------------------------------------------------

using Command = test::DemoCommand;

// The commands the studio demos, the CPU dancer and the tutorial press.
const std::map<std::string, Command>& commands() { return test::demo_commands(); }

using Path = test::DemoPath;  // command key, move reached

ComboEngine make_engine(std::string_view tempo) {
  ComboEngine engine(chapter_graph(tempo), BeatMap::create(90.0));
  EXPECT_TRUE(engine.reset(0.0).ok);
  return engine;
}

Lines started_moves(const ComboEngine& engine) {
  Lines out;
  for (const auto& e : engine.event_log) {
    if (const auto* start = event_as<MoveStartEvent>(*e); start && !start->loop) out.push_back(start->move_id);
  }
  return out;
}

// Plays a path as the character studio's demo queue does: one step per frame at 90 bpm, only
// while no command is waiting, skipping a step whose move is already the anchor.
void play_demo(ComboEngine& engine, const Path& path) {
  std::deque<std::pair<std::string, std::string>> queue(path.begin(), path.end());
  double beat = 0.0;
  const double frame = 90.0 / 60.0 / 60.0;
  for (int f = 0; f < 60 * 40 && !queue.empty(); ++f) {
    beat += frame;
    if (!engine.pending_intent()) {
      const auto [key, move] = queue.front();
      queue.pop_front();
      if (engine.anchor_move_id() != move) {
        const Command& c = commands().at(key);
        const auto event = engine.submit_command(c.action, c.modifier, c.direction, beat);
        EXPECT_TRUE(event->accepted) << key << " from " << event->state_before.move << ": " << event->reason;
        EXPECT_EQ(event->requested_move, move) << key;
        if (!event->accepted) queue.clear();
      }
    }
    engine.advance(beat);
  }
  EXPECT_TRUE(queue.empty());
  engine.advance(beat + 12.0);
  // Every step's move started, in path order.
  const Lines started = started_moves(engine);
  std::size_t at = 0;
  for (const auto& [key, move] : path) {
    while (at < started.size() && started[at] != move) ++at;
    EXPECT_LT(at, started.size()) << move << " never started after " << key;
  }
}

TEST(ShippedChapterEngine, StudioDemosReachEveryMove) {

  // The studio builds its graph in the natural mode; the training session in the beat mode.
  for (const char* tempo : {"natural", "beat"}) {
    for (const auto& [label, path] : test::studio_demos()) {
      SCOPED_TRACE(std::string(tempo) + " " + label);
      ComboEngine engine = make_engine(tempo);
      play_demo(engine, path);
    }
  }
}

TEST(ShippedChapterEngine, WindmillHeldUntilBalanceRunsOutCrashesIntoTheGetUp) {
  ComboEngine engine = make_engine("beat");
  const Path path = {{"toprock", "zel.toprock"}, {"footwork", "zel.six_step"}, {"power", "zel.windmill"}};
  double beat = 0.0;
  for (const auto& [key, move] : path) {
    const Command& c = commands().at(key);
    const auto event = engine.submit_command(c.action, c.modifier, c.direction, beat + 0.1);
    ASSERT_TRUE(event->accepted) << key << ": " << event->reason;
    beat = *event->exit_beat;
    while (engine.current->move_id != move) engine.advance(beat += 0.25);
  }
  const double windmill_start = engine.current->start_beat;
  EXPECT_EQ(engine.balance, 70.0);
  engine.advance(windmill_start + 40.0);

  const CrashEvent* crash = nullptr;
  std::vector<const MoveStartEvent*> after;
  int windmill_cycles = 0;
  for (const auto& e : engine.event_log) {
    if (const auto* c = event_as<CrashEvent>(*e)) crash = c;
    const auto* start = event_as<MoveStartEvent>(*e);
    if (!start) continue;
    if (crash) {
      after.push_back(start);
    } else if (start->move_id == "zel.windmill") {
      ++windmill_cycles;
    }
  }
  ASSERT_NE(crash, nullptr);
  // Balance 100 pays 30 per cycle: 70, 40, 10; the third cycle cannot be paid again.
  EXPECT_EQ(windmill_cycles, 3);
  EXPECT_EQ(crash->move_id, "zel.windmill");
  EXPECT_EQ(crash->balance, 10.0);
  EXPECT_DOUBLE_EQ(crash->beat, windmill_start + 9.0);
  EXPECT_EQ(crash->recovery, std::optional<std::string>("queda_costas"));
  EXPECT_EQ(crash->recovery_target, std::optional<std::string>("zel.get_up"));

  // The rest of the cycle up to the fall's door, the fall, the get-up at its "rise" phase, then
  // back to "ready".
  ASSERT_GE(after.size(), 4u);
  EXPECT_EQ(after[0]->move_id, "zel.windmill");
  EXPECT_TRUE(after[0]->loop);
  EXPECT_EQ(after[1]->move_id, "ch1.crash.zel.windmill.queda_costas");
  EXPECT_DOUBLE_EQ(after[1]->beat, crash->beat + 1.5);
  EXPECT_EQ(after[2]->move_id, "zel.get_up");
  EXPECT_EQ(after[2]->recovery, std::optional<std::string>("queda_costas"));
  EXPECT_DOUBLE_EQ(after[2]->anim_offset_beats, 0.6);
  EXPECT_EQ(after[3]->move_id, "ready");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(after[static_cast<std::size_t>(i)]->scored) << i;
  EXPECT_DOUBLE_EQ(engine.locked_until, after[2]->beat);
  EXPECT_EQ(engine.score().crashes, 1);
}

}  // namespace
}  // namespace zel
