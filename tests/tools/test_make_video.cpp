// The shipped opening video: the generator makes it again byte for byte; it decodes as the game
// decodes it to 90 frames of 640 x 360 with 3 s of sound; and a still of the video widget
// stretched over 1280 x 720 at 1.5 s, drawn offscreen and saved as PNG in the build folder,
// shows the logo's yellow and pink where the generator painted them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "engine/audio/audio_output.hpp"
#include "engine/pixel_checks.hpp"
#include "engine/ui/video_view.hpp"
#include "engine/ui_scene.hpp"
#include "engine/video/theora_file.hpp"
#include "opening.hpp"

namespace zel {
namespace {

namespace opening = make_video::opening;

std::filesystem::path root() { return paths::project_root(); }

TEST(OpeningVideo, TheGeneratorRewritesTheShippedFile) {
  std::string error;
  auto made = opening::make(root(), &error);
  ASSERT_TRUE(made) << error;
  auto shipped = files::read_bytes(root() / opening::PATH);
  ASSERT_TRUE(shipped) << opening::PATH << " is missing: run make_video";
  EXPECT_EQ(made->size(), shipped->size());
  EXPECT_TRUE(*made == *shipped) << opening::PATH << " differs from what make_video writes: run make_video";
}

TEST(OpeningVideo, DecodesToNinetyFramesOfSixFortyByThreeSixtyWithThreeSecondsOfSound) {
  auto file = TheoraFile::open(opening::PATH);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->width(), 640);
  EXPECT_EQ(file->height(), 360);
  EXPECT_DOUBLE_EQ(file->fps(), 30.0);
  EXPECT_EQ(file->frame_count(), 90);
  int frames = 0;
  while (file->next_frame()) ++frames;
  EXPECT_EQ(frames, 90);
  EXPECT_FALSE(file->broken());
  ASSERT_TRUE(file->sound());
  EXPECT_EQ(file->sound()->channels(), 2);
  EXPECT_EQ(file->sound()->frame_count(), 3 * 48000);
  // All of it decodes, and the sting is there: loud on the landing, silent at the cut.
  ManualClock clock;
  NullAudioDevice device(clock, 48000);
  std::vector<float> out;
  device.set_capture(&out);
  ASSERT_NE(device.mixer().play(file->sound()), 0u);
  clock.advance_seconds(3.5);
  device.update();
  ASSERT_EQ(out.size(), 2u * 168000);
  auto peak = [&out](double from_s, double to_s) {
    float p = 0.0f;
    for (auto i = static_cast<std::size_t>(from_s * 48000) * 2; i < static_cast<std::size_t>(to_s * 48000) * 2; ++i)
      p = std::max(p, std::abs(out[i]));
    return p;
  };
  EXPECT_GT(peak(opening::beat_s(1), opening::beat_s(1) + 0.1), 0.4f);
  EXPECT_LT(peak(0.0, 3.0), 1.0f);
  EXPECT_LT(peak(2.995, 3.0), 0.02f);
  EXPECT_EQ(peak(3.0, 3.5), 0.0f);
}

TEST(OpeningVideo, StillAtOneAndAHalfSecondsShowsTheLogoWhereTheGeneratorPutIt) {
  std::string why;
  auto win = test::pixel_window(1280, 720, &why);
  ASSERT_TRUE(win) << why;
  test::UiScene scene({1280, 720});
  auto* view = scene.add<VideoView>();
  view->set_anchor_preset(AnchorPreset::FullRect);
  view->set_path(opening::PATH);
  ManualClock clock;
  NullAudioDevice device(clock, 48000);
  view->set_mixer(&device.mixer());
  ASSERT_TRUE(view->play());
  for (int k = 1; k <= 45; ++k) {
    clock.set_usec(std::llround(k * 1e6 / 30));
    device.update();
    scene.frame(1.0 / 30);
  }
  EXPECT_DOUBLE_EQ(view->position_s(), 1.5);
  ASSERT_EQ(view->frame_index(), 45);
  FrameDescription f;
  f.environment.background_color = glm::vec3(0.0f);
  scene.ui().draw(f);
  auto still = test::draw_and_read(*win, f);
  ASSERT_TRUE(still);
  const std::string png = (test::build_folder() / "opening_still.png").string();
  ASSERT_TRUE(images::save_png(*still, png).ok) << png;

  // The generator's own frame 45: wherever a 5 x 5 patch of it is all yellow or all pink, the
  // still (twice as large) shows that colour.
  std::string error;
  auto art = opening::Art::load(root(), &error);
  ASSERT_TRUE(art) << error;
  std::vector<std::uint8_t> frame;
  art->draw(45, frame);
  auto is = [&frame](int x, int y, opening::Rgb c) {
    const std::uint8_t* p = &frame[(static_cast<std::size_t>(y) * opening::WIDTH + x) * 3];
    return p[0] == c.r && p[1] == c.g && p[2] == c.b;
  };
  auto solid = [&](int x, int y, opening::Rgb c) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (!is(x + dx, y + dy, c)) return false;
    return true;
  };
  struct Tally {
    int samples = 0, matches = 0;
  };
  Tally yellow, pink, ink;
  for (int y = 2; y < opening::HEIGHT - 2; y += 2) {
    for (int x = 2; x < opening::WIDTH - 2; x += 2) {
      for (auto [colour, tally] : {std::pair{opening::YELLOW, &yellow}, std::pair{opening::PINK, &pink},
                                   std::pair{opening::INK, &ink}}) {
        if (!solid(x, y, colour)) continue;
        ++tally->samples;
        const Color want(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1.0f);
        tally->matches += test::near(test::px(*still, 2 * x + 1, 2 * y + 1), want, 24);
      }
    }
  }
  EXPECT_GT(yellow.samples, 1500);
  EXPECT_GT(pink.samples, 300);
  EXPECT_GE(yellow.matches, yellow.samples * 97 / 100) << yellow.matches << " of " << yellow.samples;
  EXPECT_GE(pink.matches, pink.samples * 97 / 100) << pink.matches << " of " << pink.samples;
  EXPECT_GE(ink.matches, ink.samples * 99 / 100) << ink.matches << " of " << ink.samples;
}

}  // namespace
}  // namespace zel
