// The video widget's clock and picture: the frame shown at time t is floor(t × fps), never one
// ahead; with a sound track the time is the sound's position on the mixer (the picture follows
// the frames mixed, not the frame times), without one the sum of the frame times; a paused tree
// or a paused view holds picture and sound; `ended` comes once; the fit modes place the picture.
#include <gtest/gtest.h>

#include <cmath>

#include "core/console.hpp"
#include "core/files.hpp"
#include "engine/audio/audio_output.hpp"
#include "engine/audio/sound_player.hpp"
#include "engine/ui/video_view.hpp"
#include "support/test_support.hpp"
#include "ui_scene.hpp"
#include "video_fixture.hpp"

namespace zel {
namespace {

class VideoViewTest : public ::testing::Test {
 protected:
  void open(const test::TestVideo& v = {}) {
    const auto path = dir / "teste.ogv";
    auto bytes = test::test_video_bytes(v);
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(files::write_atomic(path, std::string(bytes.begin(), bytes.end())).ok);
    view = tree.root()->make_child<VideoView>();
    view->set_mixer(&device.mixer());
    view->set_path(path.string());
    view->ended.connect([this] { ++ended; });
  }
  // One frame of the loop: time passes, the device mixes, the tree runs with `delta`.
  void step(double seconds, double delta) {
    clock.advance_usec(std::llround(seconds * 1e6));
    device.update();
    tree.process_frame(delta);
  }
  void step(double seconds) { step(seconds, seconds); }
  int picture_index() const {
    const TexturePtr& t = view->texture();
    return t ? test::read_index(t->image.pixels.data(), t->width(), t->height()) : -1;
  }
  double mixed_s() const { return static_cast<double>(device.mixer().frames_mixed()) / 48000.0; }

  test::TempDir dir;
  ManualClock clock;
  NullAudioDevice device{clock, 48000};
  SceneTree tree;
  VideoView* view = nullptr;
  int ended = 0;
};

struct ClockCase {
  const char* name;
  double step_s;
  double latency_s;
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class VideoClock : public VideoViewTest, public ::testing::WithParamInterface<ClockCase> {};

// While the sound plays the frame times handed to the tree are 0: only the sound's clock can
// move the picture. Once it is over, the frame times carry the clock to the picture's end.
TEST_P(VideoClock, PictureFollowsTheSoundMixedAndShowsFloorOfTimeTimesTen) {
  const ClockCase& c = GetParam();
  device.set_output_latency(c.latency_s);
  open();
  ASSERT_TRUE(view->play());
  EXPECT_TRUE(view->playing());
  EXPECT_DOUBLE_EQ(view->length_s(), 2.0);
  const auto* sound = view->find_first<SoundPlayer>();
  ASSERT_TRUE(sound);
  std::int64_t last = -1;
  int shown = 0;
  for (int i = 0; i < 400 && ended == 0; ++i) {
    const bool heard = mixed_s() + c.step_s < 2.0 - 1e-9;
    step(c.step_s, heard ? 0.0 : c.step_s);
    if (heard) {
      // The voice's position advances with the frames mixed, and the view reads it as the music
      // clock does: position + seconds since the mix - latency (never below 0).
      const Mixer& m = device.mixer();
      EXPECT_NEAR(sound->position_s(), mixed_s(), 1e-9) << "step " << i;
      EXPECT_NEAR(view->position_s(), std::max(0.0, sound->position_s() + m.seconds_since_mix() - c.latency_s), 1e-9)
          << "step " << i;
    }
    const std::int64_t frame = view->frame_index();
    ASSERT_GE(frame, 0);
    EXPECT_EQ(frame, std::min<std::int64_t>(19, static_cast<std::int64_t>(std::floor(view->position_s() * 10 + 1e-6))))
        << "at " << view->position_s();
    EXPECT_EQ(picture_index(), frame) << "at " << view->position_s();
    EXPECT_GE(frame, last);
    shown += frame != last;
    last = frame;
  }
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(last, 19);
  // Steps longer than a frame skip frames: they are decoded, not shown.
  if (c.step_s > 0.1) {
    EXPECT_LT(shown, 20);
  }
  EXPECT_GE(view->position_s(), 2.0 - 1e-6);
  EXPECT_LE(view->position_s(), 2.0 + c.step_s);
}

INSTANTIATE_TEST_SUITE_P(Steps, VideoClock,
                         ::testing::Values(ClockCase{"sixtieth", 1.0 / 60, 0.0}, ClockCase{"thirtieth", 1.0 / 30, 0.0},
                                           ClockCase{"uneven", 0.073, 0.0}, ClockCase{"quarter", 0.25, 0.0},
                                           ClockCase{"latency", 1.0 / 60, 0.05}),
                         [](const ::testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

TEST_F(VideoViewTest, WithoutASoundTrackTheFrameTimesAreTheClock) {
  test::TestVideo v;
  v.sound = false;
  open(v);
  ASSERT_TRUE(view->play());
  EXPECT_DOUBLE_EQ(view->position_s(), 0.0);
  step(0.0, 0.5);  // the first frame after play counts from 0
  EXPECT_EQ(view->frame_index(), 0);
  EXPECT_DOUBLE_EQ(view->position_s(), 0.0);
  double t = 0.0;
  for (int i = 0; i < 9; ++i) {
    step(0.0, 0.07);  // no time passes on the mixer's clock
    t += 0.07;
    EXPECT_NEAR(view->position_s(), t, 1e-9);
    EXPECT_EQ(view->frame_index(), static_cast<std::int64_t>(std::floor(t * 10 + 1e-6)));
    EXPECT_EQ(picture_index(), view->frame_index());
  }
  for (int i = 0; i < 30 && ended == 0; ++i) step(0.0, 0.1);
  EXPECT_EQ(ended, 1);
  EXPECT_GE(view->position_s(), 2.0 - 1e-6);
  EXPECT_LT(view->position_s(), 2.1);
}

struct HoldCase {
  const char* name;
  bool tree_pause;
};
void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class VideoHold : public VideoViewTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(VideoHold, APauseFreezesPictureAndSoundAndBothGoOnFromThere) {
  open();
  ASSERT_TRUE(view->play());
  for (int i = 0; i < 45; ++i) step(1.0 / 60);
  const std::int64_t frame = view->frame_index();
  const double at = view->position_s();
  EXPECT_EQ(frame, 7);
  auto* sound = view->find_first<SoundPlayer>();
  ASSERT_TRUE(sound);
  const std::uint64_t version = view->texture()->version;
  if (GetParam().tree_pause) {
    tree.set_paused(true);
  } else {
    view->set_paused(true);
  }
  for (int i = 0; i < 60; ++i) step(1.0 / 60);
  EXPECT_EQ(view->frame_index(), frame);
  EXPECT_EQ(view->texture()->version, version);
  EXPECT_DOUBLE_EQ(view->position_s(), at);
  // The voice fades out over one mix block after the pause, and holds there.
  EXPECT_NEAR(sound->position_s(), at, NullAudioDevice::BLOCK_FRAMES / 48000.0 + 1e-6);
  EXPECT_TRUE(view->playing());
  if (GetParam().tree_pause) {
    tree.set_paused(false);
  } else {
    view->set_paused(false);
  }
  for (int i = 0; i < 12; ++i) step(1.0 / 60);
  EXPECT_NEAR(view->position_s(), at + 0.2, 0.02);  // from where it stood, not from the clock
  EXPECT_EQ(view->frame_index(), static_cast<std::int64_t>(std::floor(view->position_s() * 10 + 1e-6)));
  for (int i = 0; i < 200 && ended == 0; ++i) step(1.0 / 60);
  EXPECT_EQ(ended, 1);
}

INSTANTIATE_TEST_SUITE_P(Pauses, VideoHold, ::testing::Values(HoldCase{"tree", true}, HoldCase{"view", false}),
                         [](const ::testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

TEST_F(VideoViewTest, EndedComesOnceAndTheLastFrameStays) {
  open();
  ASSERT_TRUE(view->play());
  for (int i = 0; i < 200; ++i) step(1.0 / 30);
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(view->playing());
  EXPECT_EQ(view->frame_index(), 19);
  EXPECT_EQ(picture_index(), 19);
  EXPECT_EQ(device.mixer().live_voices(), 0);
  // Played again: from the start, and one more `ended`.
  ASSERT_TRUE(view->play());
  EXPECT_DOUBLE_EQ(view->position_s(), 0.0);
  step(1.0 / 30);
  EXPECT_EQ(view->frame_index(), 0);
  for (int i = 0; i < 200; ++i) step(1.0 / 30);
  EXPECT_EQ(ended, 2);
}

TEST_F(VideoViewTest, AnEndedHandlerMayFreeTheView) {
  open();
  view->ended.connect([this] { tree.root()->remove_child(view); });  // the owner lets go at once
  ASSERT_TRUE(view->play());
  for (int i = 0; i < 100; ++i) step(1.0 / 30);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(tree.root()->find_child("VideoView"), nullptr);
  EXPECT_EQ(device.mixer().live_voices(), 0);
}

TEST_F(VideoViewTest, StopSilencesAndClearsWithoutEnded) {
  open();
  view->set_gain_db(-6.0);
  ASSERT_TRUE(view->play());
  for (int i = 0; i < 10; ++i) step(1.0 / 30);
  EXPECT_GT(view->position_s(), 0.2);
  EXPECT_EQ(device.mixer().live_voices(), 1);
  EXPECT_DOUBLE_EQ(view->find_first<SoundPlayer>()->gain_db(), -6.0);
  view->stop();
  for (int i = 0; i < 10; ++i) step(1.0 / 30);
  EXPECT_FALSE(view->playing());
  EXPECT_DOUBLE_EQ(view->position_s(), 0.0);
  EXPECT_FALSE(view->texture());
  EXPECT_EQ(device.mixer().live_voices(), 0);
  EXPECT_EQ(ended, 0);
}

TEST(VideoViewFit, StretchFillsTheRectangleAndKeepAspectCentresThePicture) {
  test::TempDir dir;
  const auto path = dir / "teste.ogv";
  test::TestVideo v;
  v.sound = false;
  auto bytes = test::test_video_bytes(v);
  ASSERT_TRUE(files::write_atomic(path, std::string(bytes.begin(), bytes.end())).ok);
  test::UiScene scene({1000, 600});
  auto* view = scene.add<VideoView>();
  view->set_anchor_preset(AnchorPreset::FullRect);
  view->set_path(path.string());
  // The texture rectangles of one drawing (kept with the drawing their pointers point into).
  RecordingCanvas drawn;
  auto textures = [&] {
    drawn = scene.draw();
    return drawn.ops_of(CanvasOp::Kind::Texture);
  };
  scene.frame();
  EXPECT_TRUE(textures().empty());  // nothing before play
  ASSERT_TRUE(view->play());
  scene.frame();
  auto ops = textures();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0]->texture, view->texture());
  EXPECT_EQ(ops[0]->rect, Rect2({0, 0}, {1000, 600}));
  view->set_fit(VideoFit::KeepAspect);
  ops = textures();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0]->rect, Rect2({100, 0}, {800, 600}));  // 4:3 inside 1000 x 600
  view->set_size({1000, 1000});
  scene.frame();
  ops = textures();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0]->rect, Rect2({0, 125}, {1000, 750}));
}

}  // namespace
}  // namespace zel
