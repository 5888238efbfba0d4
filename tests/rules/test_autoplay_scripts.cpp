// The shipped autoplay demos played through the engine as the training scene plays them: each
// entry's keys pressed on the first frame at or past its beat (60 frames a second), judged at
// that frame's beat. Every step must start the move it asks for, not merely be accepted; the
// few steps a demo means to undo (a cancel, a press during the fall it demonstrates) are named.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/strf.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "rules/combo_engine.hpp"
#include "rules/move_graph.hpp"
#include "support/shipped_chapter.hpp"

namespace zel {
namespace {

struct Entry {
  double beat;
  const char* keys;  // physical keys pressed together, in order
};

// What happens to a step that does not start its move.
enum class Outcome { Starts, CancelledByTheScript, RefusedWhileRecovering, Cancel };

struct Script {
  const char* name;
  const char* catalog;  // a legacy catalog file, or "" for the chapter
  double bpm;
  std::vector<Entry> entries;
  std::map<std::size_t, Outcome> exceptions;  // entry index -> outcome
};

const std::vector<Script>& scripts() {
  static const std::vector<Script> all = {
      {"default", "moves_v4", 95,
       {{2.0, "J"}, {4.0, "L"}, {6.0, "K"}, {9.0, "E+K"}, {11.0, "L"}, {16.0, "I"}, {21.0, "J"}}, {}},
      {"anticipated", "moves_v4", 95,
       {{1.4, "J"}, {4.0, "L"}, {5.3, "K"}, {8.4, "E+K"}, {10.5, "L"}, {15.4, "I"}, {21.3, "J"}}, {}},
      {"library", "moves_v4", 95,
       {{1.9, "D+J"}, {9.9, "K"}, {12.9, "D+I"}, {15.9, "L"}, {22.0, "S+L"}, {25.0, "D+K"}, {33.0, "S+J"}}, {}},
      {"capturados", "moves_v5", 95,
       {{1.9, "J"}, {5.9, "K"}, {11.0, "I"}, {15.9, "L"}, {19.0, "L"}, {20.0, "S+L"}, {23.0, "K"}, {25.0, "J"}}, {}},
      {"responsivo", "moves_v6", 95,
       {{1.9, "K"}, {5.3, "J"}, {9.9, "K"}, {13.6, "L"}, {14.4, "U"}, {15.2, "I"}, {21.0, "L"}, {24.0, "L"},
        {26.0, "S+L"}, {28.5, "K"}, {34.7, "S+J"}},
       // The windmill asked at 13.6 is taken back by the cancel that follows.
       {{3, Outcome::CancelledByTheScript}, {4, Outcome::Cancel}}},
      {"capitulo1", "moves_v4", 95,
       {{1.9, "J"}, {6.0, "K"}, {10.0, "E+K"}, {12.5, "I"}, {19.0, "L"}, {25.0, "S+L"}, {28.0, "S+J"}}, {}},
      {"crash", "moves_v4", 95,
       {{1.9, "J"}, {6.0, "K"}, {9.0, "L"}, {23.0, "I"}},
       // The demo holds the windmill until it crashes; the freeze pressed during the fall is refused.
       {{3, Outcome::RefusedWhileRecovering}}},
      {"completo", "moves_v4", 95,
       {{1.9, "D+J"}, {9.9, "K"}, {14.0, "D+K"}, {20.0, "Q+L"}, {23.0, "D+K"}, {28.0, "I"}, {31.5, "K"},
        {35.0, "L"}, {41.0, "L"}, {44.0, "S+L"}, {48.0, "D+K"}, {56.0, "S+J"}},
       {}},
  };
  return all;
}

struct Press {
  std::string action;
  std::string modifier;
  std::string direction = "neutral";
};

Press press_of(const std::string& keys) {
  Press p;
  for (char k : keys) {
    switch (k) {
      case 'J': p.action = "toprock"; break;
      case 'K': p.action = "footwork"; break;
      case 'L': p.action = "power"; break;
      case 'I': p.action = "freeze"; break;
      case 'U': p.action = "cancel"; break;
      case 'Q': p.modifier = "mod_a"; break;
      case 'E': p.modifier = "mod_b"; break;
      case 'D': p.direction = "right"; break;
      case 'S': p.direction = "down"; break;
      default: break;
    }
  }
  return p;
}

struct StepResult {
  int seq = 0;  // 0 for a cancel
  bool accepted = false;
  std::string code;
  std::string requested;
  bool started = false;
  bool cancelled = false;
};

// Plays a script; one result per entry.
std::vector<StepResult> play(const Script& script, std::shared_ptr<MoveGraph> graph, std::string* log) {
  ComboEngine engine(std::move(graph), BeatMap::create(script.bpm));
  EXPECT_TRUE(engine.reset(0.0).ok);
  std::vector<StepResult> results;
  std::map<int, std::size_t> step_of_seq;
  const double frame = 1.0 / 60.0 * script.bpm / 60.0;
  const double end = script.entries.back().beat + 12.0;
  std::size_t next = 0;
  for (int n = 1; n * frame < end; ++n) {
    const double beat = n * frame;
    if (next < script.entries.size() && beat >= script.entries[next].beat) {
      const Press p = press_of(script.entries[next].keys);
      StepResult r;
      if (p.action == "cancel") {
        const auto ev = engine.cancel_intent(beat);
        r.accepted = ev != nullptr;
        if (ev && step_of_seq.count(ev->cancelled_seq)) results[step_of_seq[ev->cancelled_seq]].cancelled = true;
      } else {
        const auto ev = engine.submit_command(p.action, p.modifier, p.direction, beat);
        r.seq = ev->seq;
        r.accepted = ev->accepted;
        r.code = ev->reason_code;
        r.requested = ev->requested_move;
        step_of_seq[ev->seq] = results.size();
      }
      *log += strf("%.3f %s -> %s %s\n", beat, script.entries[next].keys, r.requested.c_str(), r.code.c_str());
      results.push_back(r);
      ++next;
    }
    engine.advance(beat);
    for (const EngineEventPtr& e : engine.drain_events()) {
      const auto* start = event_as<MoveStartEvent>(e);
      if (!start || start->loop) continue;
      *log += strf("  %.3f start %s (%d)\n", start->beat, start->move_id.c_str(), start->cause_seq);
      auto it = step_of_seq.find(start->cause_seq);
      if (it != step_of_seq.end() && results[it->second].requested == start->move_id) results[it->second].started = true;
    }
  }
  EXPECT_EQ(next, script.entries.size()) << "every entry is played";
  return results;
}

void expect_steps(const Script& script, std::shared_ptr<MoveGraph> graph) {
  std::string log;
  const std::vector<StepResult> results = play(script, std::move(graph), &log);
  ASSERT_EQ(results.size(), script.entries.size()) << log;
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(strf("entry %zu at %.1f: %s", i, script.entries[i].beat, script.entries[i].keys));
    const StepResult& r = results[i];
    const auto it = script.exceptions.find(i);
    switch (it == script.exceptions.end() ? Outcome::Starts : it->second) {
      case Outcome::Starts:
        EXPECT_TRUE(r.accepted) << r.code << "\n" << log;
        EXPECT_TRUE(r.started) << r.requested << " never started\n" << log;
        break;
      case Outcome::CancelledByTheScript:
        EXPECT_TRUE(r.accepted) << log;
        EXPECT_TRUE(r.cancelled) << log;
        EXPECT_FALSE(r.started) << log;
        break;
      case Outcome::RefusedWhileRecovering:
        EXPECT_EQ(r.code, "RECOVERING") << log;
        break;
      case Outcome::Cancel:
        EXPECT_TRUE(r.accepted) << "a cancel under the intent rules gives its event\n" << log;
        break;
    }
  }
}

TEST(AutoplayScripts, EveryStepOnItsDemoCatalogStartsItsMove) {
  for (const Script& script : scripts()) {
    SCOPED_TRACE(script.name);
    auto graph = MoveGraph::load_from_file(std::string("shared/move_definitions/") + script.catalog + ".json");
    ASSERT_NE(graph, nullptr);
    expect_steps(script, graph);
  }
}

// The chapter's own demo, played on the chapter at its tempo in every tempo mode: the CC asked
// from the six-step has to start before the freeze pressed next could replace it.
TEST(AutoplayScripts, ChapterDemoStartsEveryMoveOnTheChapter) {
  Script chapter_demo = scripts()[5];
  ASSERT_STREQ(chapter_demo.name, "capitulo1");
  chapter_demo.bpm = 90;
  for (const char* tempo : {"beat", "natural", "fit"}) {
    SCOPED_TRACE(tempo);
    expect_steps(chapter_demo,
                 MoveGraph::from_dict(ChapterEngineAdapter::graph_data(test::shipped_chapter(), 90.0, tempo)));
  }
}

}  // namespace
}  // namespace zel
