// The character studio's demo combos pressed the way its demo queue presses them (one step a
// frame while no command is pending, a step whose move already is the anchor skipped), through
// the combo engine, the presenter and the dancer with the chapter's clip library and its floor
// contacts (the technical body and the richest mentor), at 90 bpm and 60 frames a second, at both
// chapter tempos: every step is accepted, the path's last
// move is reached, and from each played segment's beat on the dancer plays the clip chosen for
// it at its expected position (or holds the last pose of a clip that ran out), with no hard
// re-synchronisation.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/numbers.hpp"
#include "dancer/dance_presenter.hpp"
#include "dancer/dancer_animator.hpp"
#include "dancer_fixture.hpp"
#include "driven_frame.hpp"
#include "engine/anim/skeleton.hpp"
#include "rules/combo_engine.hpp"
#include "stills.hpp"
#include "support/studio_demos.hpp"

namespace zel::test {
namespace {

constexpr double BPM = 90.0;
constexpr double FRAME = 1.0 / 60.0;

struct DemoRun {
  const char* name;
  bool mentor;
  const char* tempo;
};

class DancerDemos : public ::testing::TestWithParam<DemoRun> {};

TEST_P(DancerDemos, EveryPathPlaysOnTheBeat) {
  const std::string tempo = GetParam().tempo;
  std::vector<std::string> args = {chapter_option(), "--tempo=" + tempo};
  if (GetParam().mentor) args.insert(args.end(), {"--avatar=meshy", "--rig=anatomico_v3_maos"});
  DancerRun run(options(args));
  DancerAnimator& dancer = run.enter();
  ASSERT_EQ(dancer.avatar, GetParam().mentor ? "meshy" : "technical");
  dancer.set_contact_adaptation(DancerAnimator::chapter_contact_config(DancerAnimator::WEB_CHAPTER));
  ASSERT_TRUE(dancer.is_contact_adaptation_enabled());
  auto graph = MoveGraph::from_dict(ChapterEngineAdapter::graph_data(shipped_chapter(), BPM, tempo));
  ASSERT_TRUE(graph);
  dancer.setup(graph, BPM);
  EXPECT_TRUE(dancer.missing_animations.empty()) << ::testing::PrintToString(dancer.missing_animations);
  auto engine = std::make_shared<ComboEngine>(graph, BeatMap::create(BPM));
  DancePresenter presenter(std::shared_ptr<const ComboEngine>(engine), &dancer);

  // The technical body at the natural tempo draws each demo's moves at their entry beats.
  constexpr int W = 240, H = 240;
  std::unique_ptr<Window> win;
  if (!GetParam().mentor && tempo == "natural") {
    std::string why;
    win = stills::open_window(W, H, &why);
    ASSERT_TRUE(win) << why;
  }
  bool entered = false;
  ScopedConnection on_entry = presenter.segment_played.connect([&](const Ref<MoveStartEvent>&, double) { entered = true; });

  for (const StudioDemo& demo : studio_demos()) {
    SCOPED_TRACE(demo.label);
    ASSERT_TRUE(engine->reset(0.0).ok);
    presenter.reset();
    dancer.reset_pose(true);
    std::deque<std::pair<std::string, std::string>> queue(demo.path.begin(), demo.path.end());
    double beat = 0.0;
    double done_at = -1.0;
    int checked = 0;
    std::vector<Image> entries;
    for (int frame = 0; frame < 60 * 60 && (done_at < 0.0 || beat < done_at + 6.0); ++frame) {
      if (!queue.empty() && !engine->pending_intent()) {
        const auto [key, move] = queue.front();
        queue.pop_front();
        if (engine->anchor_move_id() != move) {
          const DemoCommand& c = demo_commands().at(key);
          const auto event = engine->submit_command(c.action, c.modifier, c.direction, beat);
          ASSERT_TRUE(event->accepted) << key << " at " << beat << ": " << event->reason;
        }
      }
      drive_frame(*engine, presenter, dancer, beat, FRAME);
      if (expect_on_beat(dancer, beat)) ++checked;
      if (done_at < 0.0 && queue.empty() && engine->current && engine->current->move_id == demo.path.back().second)
        done_at = beat;
      run.tree.process_frame(FRAME);
      if (win && entered) {
        const Skeleton& skeleton = *dancer.skeleton();
        const glm::vec3 hips = skeleton.global_transform().xform(skeleton.bone_global_pose(skeleton.find_bone("hips")).origin);
        const glm::vec3 focus{hips.x, 0.7f, hips.z};
        auto img = stills::draw(*win, dancer, focus, 0.6f);
        auto bare = stills::draw_stage(*win, focus, 0.6f);
        ASSERT_TRUE(img && bare);
        EXPECT_GT(stills::differing_pixels(*img, *bare), W * H / 50) << dancer.now_playing().move_id << " at " << beat;
        entries.push_back(std::move(*img));
      }
      entered = false;
      beat += FRAME * BPM / 60.0;
    }
    if (win) {
      std::vector<const Image*> frames;
      for (const Image& i : entries) frames.push_back(&i);
      EXPECT_TRUE(stills::save(stills::strip(frames), std::string("demo_") + demo.label));
    }
    EXPECT_GE(done_at, 0.0) << "the path's last move was not reached";
    EXPECT_GT(checked, 0);
  }
  EXPECT_EQ(dancer.stats.seeks, 0) << dancer.stats.to_json().dump();
}

INSTANTIATE_TEST_SUITE_P(Bodies, DancerDemos,
                         ::testing::Values(DemoRun{"technical_natural", false, "natural"},
                                           DemoRun{"technical_beat", false, "beat"},
                                           DemoRun{"mentor_natural", true, "natural"},
                                           DemoRun{"mentor_beat", true, "beat"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zel::test
