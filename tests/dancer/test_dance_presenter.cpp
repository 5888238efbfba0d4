// The dance presenter on a recording dancer (a real anticipation layer with a small catalog) and
// a scripted engine: which events start, release and hand over preparations, when queued
// segments are due, the order of play and signal, and that the engine's own records go through.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/strf.hpp"
#include "dancer/anticipation_layer.hpp"
#include "dancer/dance_presenter.hpp"
#include "rules/combo_engine.hpp"
#include "rules/move_definition.hpp"
#include "rules/move_graph.hpp"

namespace zel {
namespace {

// Profiles for a toprock, a footwork entered from standing, a bridge and the accents.
Json small_catalog() {
  // The profiles share one content because the tests look at which key is chosen. Only six_step
  // and accent have a standing variant, so toprock and bridge.a resolve to their plain keys in any
  // stance.
  Json profile = {{"duration_beats", 1.0}};
  Json profiles = Json::object();
  for (const char* key : {"toprock", "six_step", "six_step@standing", "bridge.a", "accent", "accent@standing"})
    profiles[key] = profile;
  return {{"version", "t"}, {"attack_s", 0.1}, {"supersede_s", 0.12}, {"cancel_s", 0.18}, {"profiles", profiles}};
}

// A dancer that records every call, in one log shared with the presenter's listeners.
class RecordingDancer final : public SegmentDancer {
 public:
  // The log is borrowed and must outlive the dancer. The layer is configured here, and a catalog
  // it rejects fails the test at once.
  explicit RecordingDancer(std::vector<std::string>* log) : _log(log) {
    _layer = std::make_shared<AnticipationLayer>();
    EXPECT_TRUE(_layer->configure_from(small_catalog(), "test"));
  }
  const std::shared_ptr<AnticipationLayer>& anticipation() const override { return _layer; }
  // Writes the beat it was handed, not the record's own, and keeps the reference so that a test
  // can check which record arrived.
  void play_segment(const Ref<MoveStartEvent>& event, double now_beat) override {
    _log->push_back(strf("play %s@%.4f", event->move_id.c_str(), now_beat));
    played.push_back(event);
  }
  std::vector<Ref<MoveStartEvent>> played;

 private:
  std::vector<std::string>* _log;
  std::shared_ptr<AnticipationLayer> _layer;
};

// Stands in for the combo engine with the two lookups the presenter is given here: the current
// anchor and a move's definition.
class ScriptedEngine final : public PresentedEngine {
 public:
  std::string anchor;
  // The transparent comparator lets get_move search by string_view without building a string.
  std::map<std::string, MoveDefinition, std::less<>> moves;
  std::string anchor_move_id() const override { return anchor; }
  // The pointer refers into the map, so it holds only while the engine and that entry live.
  const MoveDefinition* get_move(std::string_view id) const override {
    auto it = moves.find(id);
    return it == moves.end() ? nullptr : &it->second;
  }
};

// The anchor is the one move this engine knows, and get_move returns null for other ids. Its exit
// stance is what the presenter can combine with a move id to form a profile key.
std::shared_ptr<ScriptedEngine> engine_at(const std::string& anchor, const std::string& exit_stance) {
  auto engine = std::make_shared<ScriptedEngine>();
  engine->anchor = anchor;
  MoveDefinition move;
  move.id = anchor;
  move.exit_stance = exit_stance;
  engine->moves[anchor] = move;
  return engine;
}

// The bridges have three states that the cases tell apart: no value, an empty list and a filled
// list. An exit beat is set just for accepted commands.
Ref<CommandEvent> command(int seq, bool accepted, std::string requested, std::optional<std::vector<std::string>> bridges) {
  auto c = std::make_shared<CommandEvent>();
  c->seq = seq;
  c->accepted = accepted;
  c->requested_move = std::move(requested);
  c->bridges = std::move(bridges);
  if (accepted) c->exit_beat = 8.0;
  return c;
}

// The cause is the seq of the command that led to this segment. The default 0 matches no command
// used in these tests.
Ref<MoveStartEvent> start(std::string move, double beat, int cause = 0) {
  auto s = std::make_shared<MoveStartEvent>();
  s->move_id = std::move(move);
  s->beat = beat;
  s->cause_seq = cause;
  return s;
}

// Writes one "event seq key beat reason;" group per decision, so a whole history compares as one
// string. An empty key leaves two spaces, as in "skip 2  6.50 ;", and an empty reason leaves a
// space before the semicolon.
std::string trail_of(const AnticipationLayer& layer) {
  std::string out;
  for (const AnticipationTrailEntry& e : layer.history)
    out += strf("%s %lld %s %.2f %s;", e.event.c_str(), static_cast<long long>(e.seq), e.key.c_str(), e.beat,
                e.reason.c_str());
  return out;
}

// --- handle_event -----------------------------------------------------------------------------

struct EventCase {
  const char* name;
  const char* anchor;
  // The anchor's exit stance, which picks between keys such as six_step@standing and six_step.
  const char* anchor_stance;
  std::vector<EngineEventPtr> events;  // handled at visual beat 6.5, after a prep of seq 1 began
  const char* trail;                   // the layer's decisions after the prep of seq 1
};

class PresenterEvents : public ::testing::TestWithParam<EventCase> {};

// Each case starts with the preparation of seq 1 begun at beat 6.0. Clearing the history removes
// its begin entry but not the preparation, so a superseded or crash event still has something to
// release. None of these events may queue or play a segment.
TEST_P(PresenterEvents, DecidesThePreparations) {
  const EventCase& c = GetParam();
  std::vector<std::string> log;
  RecordingDancer dancer(&log);
  DancePresenter presenter(std::shared_ptr<const PresentedEngine>(engine_at(c.anchor, c.anchor_stance)), &dancer);
  presenter.handle_event(command(1, true, "toprock", std::nullopt), 6.0);
  dancer.anticipation()->history.clear();
  for (const EngineEventPtr& e : c.events) presenter.handle_event(e, 6.5);
  EXPECT_EQ(trail_of(*dancer.anticipation()), c.trail);
  EXPECT_TRUE(presenter.visual_queue.empty());
  EXPECT_TRUE(log.empty());
}

// The beat of 1.0 differs from the visual beat of 6.5 at which the event is handled, so the
// expected release at 6.50 shows that the visual beat is the one used.
Ref<SupersededEvent> superseded(int seq) {
  auto e = std::make_shared<SupersededEvent>();
  e->seq = seq;
  e->beat = 1.0;
  return e;
}
Ref<CrashEvent> crash(double beat) {
  auto e = std::make_shared<CrashEvent>();
  e->beat = beat;
  return e;
}

// How the key is found: a first bridge wins, a bridgeless request for the anchor itself becomes
// accent, and otherwise the requested move is taken. The stance is then tried as a suffix. From a
// standing anchor six_step gives six_step@standing; from floor no six_step@floor profile exists,
// so six_step is used. windmill has no profile in either form and is logged as a skip with an
// empty key.
INSTANTIATE_TEST_SUITE_P(
    Table, PresenterEvents,
    ::testing::Values(
        EventCase{"refused", "ready", "standing", {command(2, false, "six_step", std::nullopt)}, ""},
        // Keyed on the anchor's exit stance when the profiles hold it, else on the move alone.
        EventCase{"stance_key", "ready", "standing", {command(2, true, "six_step", std::nullopt)},
                  "begin 2 six_step@standing 6.50 ;"},
        EventCase{"no_bridges_key", "ready", "floor", {command(2, true, "six_step", std::vector<std::string>{})},
                  "begin 2 six_step 6.50 ;"},
        EventCase{"first_bridge", "ready", "floor", {command(2, true, "six_step", std::vector<std::string>{"bridge.a"})},
                  "begin 2 bridge.a 6.50 ;"},
        EventCase{"repeat", "six_step", "standing", {command(2, true, "six_step", std::nullopt)},
                  "begin 2 accent@standing 6.50 ;"},
        // Requesting the anchor through a bridge is no repeat.
        EventCase{"bridged_anchor", "toprock", "standing",
                  {command(2, true, "toprock", std::vector<std::string>{"bridge.a"})}, "begin 2 bridge.a 6.50 ;"},
        EventCase{"unknown_profile", "ready", "floor", {command(2, true, "windmill", std::nullopt)}, "skip 2  6.50 ;"},
        EventCase{"superseded", "ready", "standing", {superseded(1)}, "release 1 toprock 6.50 superseded;"},
        EventCase{"superseded_unknown", "ready", "standing", {superseded(9)}, ""},
        // A crash releases from its own beat, not the visual beat.
        EventCase{"crash_own_beat", "ready", "standing", {crash(6.2)}, "release 1 toprock 6.20 crash;"},
        EventCase{"ignored_types",
                  "ready",
                  "standing",
                  {std::make_shared<TrainingRhythmEvent>(), std::make_shared<CancelEvent>(),
                   std::make_shared<IntentCancelledEvent>(), std::make_shared<IntentExecutedEvent>(),
                   std::make_shared<OtherEvent>(), nullptr},
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- flush -------------------------------------------------------------------------------------

struct FlushCase {
  const char* name;
  std::vector<double> beats;  // queued in this order, moves "m0", "m1", ...
  double visual_beat;
  // Each name is followed by a space, the last one too, to match how the test joins them.
  const char* played;  // the moves played, in order
};

class PresenterFlush : public ::testing::TestWithParam<FlushCase> {};

// The beats are queued as listed, without sorting, so a case can put a later beat in front of an
// earlier one.
TEST_P(PresenterFlush, PlaysWhatIsDueInQueueOrder) {
  const FlushCase& c = GetParam();
  std::vector<std::string> log;
  RecordingDancer dancer(&log);
  DancePresenter presenter(std::shared_ptr<const PresentedEngine>(engine_at("ready", "standing")), &dancer);
  std::vector<Ref<MoveStartEvent>> queued;
  for (std::size_t i = 0; i < c.beats.size(); ++i) {
    queued.push_back(start(strf("m%zu", i), c.beats[i]));
    // Handling a start event just queues it; play and signal wait for the flush.
    presenter.handle_event(queued.back(), 0.0);
  }
  // The listener writes to the same log as the dancer, which is what makes the order of play and
  // signal visible.
  auto conn = presenter.segment_played.connect([&](const Ref<MoveStartEvent>& e, double beat) {
    log.push_back(strf("emit %s@%.4f", e->move_id.c_str(), beat));
  });
  const std::vector<Ref<MoveStartEvent>> played = presenter.flush(c.visual_beat);

  std::string expected_log;
  std::string got;
  for (const auto& e : played) got += e->move_id + " ";
  EXPECT_EQ(got, c.played);
  // Each record is played, then announced, before the next one is played.
  std::vector<std::string> expected;
  for (const auto& e : played) {
    // Both entries carry the visual beat of the flush: a segment queued for 4.0 and flushed at 5.5
    // is logged at 5.5.
    expected.push_back(strf("play %s@%.4f", e->move_id.c_str(), c.visual_beat));
    expected.push_back(strf("emit %s@%.4f", e->move_id.c_str(), c.visual_beat));
  }
  EXPECT_EQ(log, expected);
  // The very records handed in, and the rest still queued in order.
  for (std::size_t i = 0; i < played.size(); ++i) EXPECT_EQ(played[i], queued[i]);
  // A size mismatch has to stop the test here, since the loop below indexes the queued records by
  // position.
  ASSERT_EQ(presenter.visual_queue.size(), queued.size() - played.size());
  for (std::size_t i = 0; i < presenter.visual_queue.size(); ++i)
    EXPECT_EQ(presenter.visual_queue[i], queued[played.size() + i]);
}

// A segment may play 0.0001 beats early but not 0.0002. Only the front of the queue is tested for
// being due: with beats 1, 2, 5, 3 at visual beat 3.0, m0 and m1 play, then m2 at 5 stops the
// flush and m3 waits although its beat has come.
INSTANTIATE_TEST_SUITE_P(Table, PresenterFlush,
                         ::testing::Values(FlushCase{"within_tolerance", {10.0}, 10.0 - 0.0001, "m0 "},
                                           FlushCase{"beyond_tolerance", {10.0}, 10.0 - 0.0002, ""},
                                           FlushCase{"both_due_after_a_long_frame", {4.0, 5.0}, 5.5, "m0 m1 "},
                                           FlushCase{"first_not_due_blocks", {12.0, 11.0}, 11.5, ""},
                                           FlushCase{"stops_at_first_not_due", {1.0, 2.0, 5.0, 3.0}, 3.0, "m0 m1 "},
                                           FlushCase{"empty", {}, 100.0, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The handover goes by the causing seq and not by the move name: the bridge.a segment caused by
// command 3 releases that command's toprock preparation. Both segments are due at 2.75, so one
// flush plays them in turn and six_step is the last clip the dancer receives.
TEST(DancePresenter, HandsTheCausingPreparationOverAndTheLastClipStays) {
  std::vector<std::string> log;
  RecordingDancer dancer(&log);
  DancePresenter presenter(std::shared_ptr<const PresentedEngine>(engine_at("ready", "floor")), &dancer);
  presenter.handle_event(command(3, true, "toprock", std::nullopt), 1.0);
  presenter.handle_event(command(4, true, "six_step", std::nullopt), 1.0);
  presenter.handle_event(start("bridge.a", 2.0, 3), 1.0);
  presenter.handle_event(start("six_step", 2.5, 4), 1.0);
  // Drops the two begin entries, leaving the handoffs as the whole trail.
  dancer.anticipation()->history.clear();
  presenter.flush(2.75);
  EXPECT_EQ(trail_of(*dancer.anticipation()), "release 3 toprock 2.75 handoff;release 4 six_step 2.75 handoff;");
  ASSERT_EQ(dancer.played.size(), 2u);
  EXPECT_EQ(dancer.played.back()->move_id, "six_step");
}

// The flush at beat 50 lies far past the segment's beat of 2.0, so an empty result means the queue
// was dropped and not that the segment is still waiting.
TEST(DancePresenter, ResetDropsQueuedSegmentsAndEveryPreparation) {
  std::vector<std::string> log;
  RecordingDancer dancer(&log);
  DancePresenter presenter(std::shared_ptr<const PresentedEngine>(engine_at("ready", "floor")), &dancer);
  int emitted = 0;
  auto conn = presenter.segment_played.connect([&](const Ref<MoveStartEvent>&, double) { ++emitted; });
  presenter.handle_event(command(3, true, "toprock", std::nullopt), 1.0);
  presenter.handle_event(start("toprock", 2.0, 3), 1.0);
  presenter.reset();
  EXPECT_TRUE(presenter.flush(50.0).empty());
  EXPECT_EQ(emitted, 0);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(dancer.anticipation()->preps.empty());
}

// The queue belongs to the presenter, so a segment queued under the first dancer is played by the
// second. Command 5 comes after the swap and is judged by the new engine, whose anchor is toprock:
// the request is a repeat and begins accent@standing.
TEST(DancePresenter, TheOwnerReplacesTheDancerAndTheEngine) {
  std::vector<std::string> first_log;
  std::vector<std::string> second_log;
  RecordingDancer first(&first_log);
  RecordingDancer second(&second_log);
  DancePresenter presenter(std::shared_ptr<const PresentedEngine>(engine_at("ready", "floor")), &first);
  // The segment is queued before the command that shares its seq 5 arrives. The preparation is
  // looked up when the segment is flushed, so the handoff still happens.
  presenter.handle_event(start("toprock", 2.0, 5), 1.0);
  presenter.dancer = &second;
  presenter.engine = engine_at("toprock", "standing");
  presenter.handle_event(command(5, true, "toprock", std::nullopt), 1.5);
  presenter.flush(2.0);
  // Updating after the handoff must add nothing to the trail checked below.
  presenter.update(2.0, 1.0 / 60.0);
  EXPECT_TRUE(first_log.empty());
  EXPECT_EQ(second_log, std::vector<std::string>{"play toprock@2.0000"});
  EXPECT_EQ(trail_of(*second.anticipation()), "begin 5 accent@standing 1.50 ;release 5 accent@standing 2.00 handoff;");
  EXPECT_TRUE(first.anticipation()->history.empty());
  // A presenter without a dancer only keeps its queue.
  presenter.dancer = nullptr;
  presenter.handle_event(start("toprock", 3.0), 3.0);
  presenter.handle_event(command(6, true, "toprock", std::nullopt), 3.0);
  // Without a dancer the due record still leaves the queue and is returned by the flush.
  EXPECT_EQ(presenter.flush(3.0).size(), 1u);
}

// The combo engine's records go through the presenter as themselves: what a listener adds to a
// played record is in the engine's event log.
TEST(DancePresenter, ListenersWriteIntoTheEnginesOwnRecords) {
  auto graph = MoveGraph::load_from_file("shared/move_definitions/moves_v4.json");
  ASSERT_TRUE(graph);
  auto engine = std::make_shared<ComboEngine>(graph, BeatMap::create(95.0));
  ASSERT_TRUE(engine->reset(0.0).ok);
  std::vector<std::string> log;
  RecordingDancer dancer(&log);
  DancePresenter presenter(std::shared_ptr<const ComboEngine>(engine), &dancer);
  // The listener gets a reference to the record itself, so the extra value lands on the object
  // that the engine's event log also holds.
  auto conn = presenter.segment_played.connect(
      [](const Ref<MoveStartEvent>& e, double beat) { e->set_extra("presented_beat", beat); });
  double beat = 0.0;
  // The order within a frame matters: the engine advances, its new events are handled, and the
  // flush then plays what is due at the same beat. At 95 beats per minute and 60 frames per
  // second, a frame adds 95 / 60 / 60, about 0.0264 beats.
  auto frame = [&] {
    engine->advance(beat);
    for (const EngineEventPtr& e : engine->drain_events()) presenter.handle_event(e, beat);
    presenter.flush(beat);
    beat += 95.0 / 60.0 / 60.0;
  };
  // One frame runs at beat 0 before the command, so the engine has been advanced and drained once
  // when footwork is submitted.
  frame();
  ASSERT_TRUE(engine->submit_command("footwork", "", "", beat)->accepted);
  while (beat < 12.0) frame();

  int stamped = 0;
  for (const EngineEventPtr& e : engine->event_log) {
    const auto* s = event_as<MoveStartEvent>(*e);
    if (!s) continue;
    // A start event in the log without the stamp means that the presenter was handed a copy or did
    // not play the segment by beat 12.
    ASSERT_TRUE(s->has_extra("presented_beat")) << s->move_id << "@" << s->beat;
    // A flush may play a segment up to EPSILON early, so the same tolerance applies to the stamped
    // beat.
    EXPECT_GE(s->extra("presented_beat")->get<double>(), s->beat - DancePresenter::EPSILON);
    ++stamped;
  }
  // Guards against an empty pass: with no start events in the log, the loop above would check
  // nothing.
  EXPECT_GE(stamped, 2);
  EXPECT_EQ(dancer.played.back()->move_id, "six_step");
}

}  // namespace
}  // namespace zel
