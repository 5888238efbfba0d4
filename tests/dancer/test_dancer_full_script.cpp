// The gameplay harness's full script on moves_v4 at 95 bpm, pressed through the combo engine,
// the presenter and the technical dancer built from the legacy animation manifest, stepped by
// hand one frame at a time as the harness steps it: every command is accepted, the dancer plays
// each segment's clip on the beat with no hard re-synchronisation, and the windmill's leg hold
// reaches full weight while "windmill" sustains and is off in the first frame after it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/numbers.hpp"
#include "dancer/dance_presenter.hpp"
#include "dancer/dancer_animator.hpp"
#include "dancer/windmill_leg_hold.hpp"
#include "dancer_fixture.hpp"
#include "driven_frame.hpp"
#include "rules/combo_engine.hpp"

namespace zel::test {
namespace {

constexpr double BPM = 95.0;
constexpr double FRAME = 1.0 / 60.0;

struct Press {
  double beat;
  const char* action;
  const char* modifier;
  const char* direction;
};

// The harness's full script (a copy kept as a fixture here).
const std::vector<Press> FULL = {
    {1.9, "toprock", "", "right"},   {9.9, "footwork", "", "neutral"}, {14.0, "footwork", "", "right"},
    {20.0, "power", "mod_a", "neutral"}, {23.0, "footwork", "", "right"}, {28.0, "freeze", "", "neutral"},
    {31.5, "footwork", "", "neutral"}, {35.0, "power", "", "neutral"}, {41.0, "power", "", "neutral"},
    {44.0, "power", "", "down"},     {48.0, "footwork", "", "right"},  {56.0, "toprock", "", "down"},
};

TEST(DancerFullScript, PlaysOnTheBeatAndHoldsTheWindmillsLegs) {
  DancerRun run;
  DancerAnimator& dancer =
      run.enter([](DancerAnimator& d) { d.library_manifest = "game/data/animation_manifest_v1.json"; });
  ASSERT_TRUE(dancer.leg_hold());
  auto graph = MoveGraph::load_from_file("shared/move_definitions/moves_v4.json");
  ASSERT_TRUE(graph);
  dancer.setup(graph, BPM);
  EXPECT_TRUE(dancer.missing_animations.empty()) << ::testing::PrintToString(dancer.missing_animations);
  dancer.set_manual_stepping(true);
  auto engine = std::make_shared<ComboEngine>(graph, BeatMap::create(BPM));
  ASSERT_TRUE(engine->reset(0.0).ok);
  DancePresenter presenter(std::shared_ptr<const ComboEngine>(engine), &dancer);

  std::size_t next = 0;
  double beat = 0.0;
  double held_max = 0.0;
  bool was_sustaining = false;
  int releases = 0;
  for (int frame = 0; beat < 64.0; ++frame) {
    if (next < FULL.size() && beat >= FULL[next].beat) {
      const Press& p = FULL[next++];
      EXPECT_TRUE(engine->submit_command(p.action, p.modifier, p.direction, beat)->accepted) << p.action << "@" << p.beat;
    }
    drive_frame(*engine, presenter, dancer, beat, FRAME);
    expect_on_beat(dancer, beat);
    dancer.step(FRAME);
    const WindmillLegHoldModifier& hold = *dancer.leg_hold();
    if (hold.sustaining) held_max = std::max(held_max, hold.weight);
    if (was_sustaining && !hold.sustaining) {
      EXPECT_EQ(hold.weight, 0.0) << "the first frame after the windmill, beat " << beat;
      ++releases;
    }
    was_sustaining = hold.sustaining;
    beat += FRAME * BPM / 60.0;
  }
  EXPECT_EQ(next, FULL.size());
  EXPECT_EQ(held_max, 1.0);
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(dancer.stats.seeks, 0) << dancer.stats.to_json().dump();
}

}  // namespace
}  // namespace zel::test
