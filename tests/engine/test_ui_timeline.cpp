// Timelines: values sampled at given times for each curve, a hold then a fade with a delay,
// parallel tracks, stop and restart, owners and targets freed while they run, and the tree's
// pause with one timeline marked to run through it.
#include <gtest/gtest.h>

#include "engine/ui/text_label.hpp"
#include "engine/ui/timeline.hpp"
#include "ui_scene.hpp"

namespace zel {
namespace {

using test::UiScene;

struct CurveCase {
  Curve curve;
  const char* name;
  float at[5];  // at t = 0, 0.25, 0.5, 0.75, 1
};

class CurveSamples : public ::testing::TestWithParam<CurveCase> {};

// Opacity from 0 to 1 over 1 s, sampled by frames of 0.25 s.
TEST_P(CurveSamples, OpacityAtGivenTimes) {
  const CurveCase& c = GetParam();
  UiScene s;
  auto* w = s.add<TextLabel>("x");
  w->set_opacity(0.0f);
  auto t = Timeline::create(*w);
  t->animate(*w, WidgetProperty::Opacity, 1.0f, 1.0, c.curve);
  EXPECT_FLOAT_EQ(w->opacity(), c.at[0]);
  for (int i = 1; i < 5; ++i) {
    s.frame(0.25);
    EXPECT_NEAR(w->opacity(), c.at[i], 1e-4) << "t = " << 0.25 * i;
  }
  EXPECT_FALSE(t->is_running());
}

INSTANTIATE_TEST_SUITE_P(Curves, CurveSamples,
                         ::testing::Values(CurveCase{Curve::Linear, "Linear", {0, 0.25f, 0.5f, 0.75f, 1}},
                                           CurveCase{Curve::QuadIn, "QuadIn", {0, 0.0625f, 0.25f, 0.5625f, 1}},
                                           CurveCase{Curve::QuadOut, "QuadOut", {0, 0.4375f, 0.75f, 0.9375f, 1}},
                                           // The usual back-out: past the end value, then back to it.
                                           CurveCase{Curve::BackOut, "BackOut", {0, 0.8174f, 1.0877f, 1.0641f, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Timeline, BackOutOvershootIsAdjustable) {
  EXPECT_FLOAT_EQ(curve_value(Curve::BackOut, 0.5f, 0.0f), 0.875f);  // no overshoot: a cubic ease-out
  EXPECT_GT(curve_value(Curve::BackOut, 0.7f, 3.0f), curve_value(Curve::BackOut, 0.7f));
}

// A status line: shown, held 2.6 s, then faded over 0.5 s, with `done` once at the end.
TEST(Timeline, HoldThenFadeAndADelayedStep) {
  UiScene s;
  auto* status = s.add<TextLabel>("Efeitos: leves");
  auto t = Timeline::create(*status);
  t->wait(2.6);
  t->animate(*status, WidgetProperty::Opacity, 0.0f, 0.5);
  int done = 0;
  t->done.connect([&] { ++done; });
  EXPECT_DOUBLE_EQ(t->duration(), 3.1);
  struct Sample {
    double frame;
    float opacity;
  } samples[] = {{1.0, 1.0f}, {1.0, 1.0f}, {0.6, 1.0f}, {0.25, 0.5f}, {0.25, 0.0f}};
  for (const auto& sm : samples) {
    s.frame(sm.frame);
    EXPECT_NEAR(status->opacity(), sm.opacity, 1e-4) << t->elapsed();
  }
  EXPECT_EQ(done, 1);
  s.frame(1.0);
  EXPECT_EQ(done, 1);

  // A delay holds a step back inside its group.
  status->set_position({7, 7});
  auto d = Timeline::create(*status);
  d->animate(*status, WidgetProperty::Position, glm::vec2(100, 0), 0.5).from(glm::vec2(0, 0)).delay(0.5);
  s.frame(0.25);
  EXPECT_EQ(status->position(), glm::vec2(7, 7));  // not started: not even at its start value
  s.frame(0.5);
  EXPECT_NEAR(status->position().x, 50.0f, 1e-3);
}

// A pop: the scale jumps and returns while the opacity fades in together, longer; the next
// step starts when the longer one ends.
TEST(Timeline, ParallelTracksEndWithTheLongest) {
  UiScene s;
  auto* title = s.add<TextLabel>("PERFEITO");
  auto t = Timeline::create(*title);
  t->animate(*title, WidgetProperty::Scale, glm::vec2(1.0f), 0.2).from(glm::vec2(1.3f, 1.3f));
  t->animate(*title, WidgetProperty::Opacity, 1.0f, 0.4).from(0.0f).together();
  t->animate(*title, WidgetProperty::Modulate, Color(1, 0, 0, 1), 0.2);
  EXPECT_DOUBLE_EQ(t->duration(), 0.6);
  s.frame(0.1);
  EXPECT_NEAR(title->scale().x, 1.15f, 1e-4);
  EXPECT_NEAR(title->opacity(), 0.25f, 1e-4);
  s.frame(0.2);
  EXPECT_EQ(title->scale(), glm::vec2(1.0f));  // its end value exactly
  EXPECT_NEAR(title->opacity(), 0.75f, 1e-4);
  EXPECT_EQ(title->modulate().g, 1.0f);  // the colour waits for the group
  s.frame(0.2);
  EXPECT_NEAR(title->modulate().g, 0.5f, 1e-4);  // from (1, 1, 1, 1) at 0.4 s halfway to red
  s.frame(0.2);
  EXPECT_EQ(title->modulate(), Color(1, 0, 0, 1));
}

TEST(Timeline, StopFreezesAndPlayStartsAgainFromTheFirstStep) {
  UiScene s;
  float value = 0.0f;
  auto* owner = s.add<TextLabel>();
  auto t = Timeline::create(*owner);
  t->animate([&] { return value; }, [&](float v) { value = v; }, 10.0f, 1.0);
  s.frame(0.5);
  EXPECT_NEAR(value, 5.0f, 1e-4);
  t->stop();
  s.frame(0.5);
  EXPECT_NEAR(value, 5.0f, 1e-4);
  EXPECT_FALSE(t->is_running());
  // Again from the start: the current value (5) is the new start.
  t->play();
  s.frame(0.5);
  EXPECT_NEAR(value, 7.5f, 1e-4);
  s.frame(0.5);
  EXPECT_EQ(value, 10.0f);
  // A restart of a step with a given start jumps back to it.
  auto pulse = Timeline::create(*owner);
  pulse->animate([&] { return value; }, [&](float v) { value = v; }, 2.0f, 1.0).from(0.0f);
  s.frame(0.5);
  pulse->play();
  s.frame(0.25);
  EXPECT_NEAR(value, 0.5f, 1e-4);
}

TEST(Timeline, FreedOwnerStopsItsTimelineAndFreedTargetsAreLeftAlone) {
  UiScene s;
  auto* owner = s.add<TextLabel>();
  auto* target = s.add<TextLabel>();
  int calls = 0, done = 0;
  auto t = Timeline::create(*owner);
  t->animate([] { return 0.0f; }, [&](float) { ++calls; }, 1.0f, 10.0);
  t->done.connect([&] { ++done; });
  auto other = Timeline::create(*owner);
  other->animate(*target, WidgetProperty::Position, glm::vec2(50, 0), 10.0);
  s.frame(0.25);
  const int before = calls;
  target->queue_free();
  s.frame(0.25);  // the target goes at this frame's end
  s.frame(0.25);  // its step now touches nothing
  owner->queue_free();
  s.frame(0.25);
  const int at_free = calls;
  s.frame(0.25);
  s.frame(0.25);
  EXPECT_GT(before, 0);
  EXPECT_EQ(calls, at_free);
  EXPECT_FALSE(t->is_running());
  EXPECT_EQ(done, 0);
  EXPECT_EQ(s.ui().running_timelines(), 0u);
  t->play();  // an ownerless timeline stays stopped
  EXPECT_FALSE(t->is_running());
}

TEST(Timeline, PausedTreeFreezesAllButOneMarkedToRun) {
  UiScene s;
  auto* game = s.add<TextLabel>();
  auto* hud = s.add<TextLabel>();
  hud->set_pause_rule(PauseRule::Always);
  float a = 0, b = 0, c = 0;
  auto ta = Timeline::create(*game);
  ta->animate([&] { return a; }, [&](float v) { a = v; }, 1.0f, 1.0);
  auto tb = Timeline::create(*game);
  tb->animate([&] { return b; }, [&](float v) { b = v; }, 1.0f, 1.0);
  tb->set_pause_rule(PauseRule::Always);  // marked to run while paused
  auto tc = Timeline::create(*hud);       // follows its owner, which runs always
  tc->animate([&] { return c; }, [&](float v) { c = v; }, 1.0f, 1.0);
  s.frame(0.25);
  s.tree.set_paused(true);
  s.frame(0.25);
  s.frame(0.25);
  EXPECT_NEAR(a, 0.25f, 1e-4);
  EXPECT_NEAR(b, 0.75f, 1e-4);
  EXPECT_NEAR(c, 0.75f, 1e-4);
  s.tree.set_paused(false);
  s.frame(0.25);
  EXPECT_NEAR(a, 0.5f, 1e-4);
}

TEST(Timeline, StartsWhenItsOwnerEntersATreeAndCallsRunInOrder) {
  UiScene s;
  auto label = std::make_unique<TextLabel>("fora");
  std::vector<int> order;
  auto t = Timeline::create(*label);
  t->call([&] { order.push_back(1); });
  t->wait(0.1);
  t->call([&] { order.push_back(2); });
  s.frame(0.2);
  EXPECT_TRUE(order.empty());  // not in a tree: not running yet
  s.layer->add_child(std::move(label));
  s.frame(0.05);
  EXPECT_EQ(order, std::vector<int>{1});
  s.frame(0.06);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace zel
