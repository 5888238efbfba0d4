// Frame captures at the beats of a list or every so many beats, saved once the frame is drawn
// under their numbered names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "autoplay_fixture.hpp"
#include "core/files.hpp"
#include "core/strf.hpp"
#include "engine/render/image.hpp"

namespace zel::test {
namespace {

struct CaptureRig : OptionsRig {
  explicit CaptureRig(std::vector<std::string> args) {
    args.push_back("--capture-dir=" + folder.string());
    start(std::move(args));
  }
  // The capture step of one frame at each beat, each frame drawn.
  void frames_at(const std::vector<double>& beats) {
    for (double b : beats) {
      options_session()._maybe_capture(b);
      draw();
    }
  }
  std::vector<std::string> saved() const { return files::list_dir(folder); }
  std::optional<Image> image(const std::string& name) const { return images::load((folder / name).string()); }

  TempDir out = TempDir::in_memory();
  std::filesystem::path folder = out / "runs/capturas";  // made with its parents
};

std::vector<double> beats_from(double from, double to, double step) {
  std::vector<double> beats;
  for (int i = 0; from + i * step < to; ++i) beats.push_back(from + i * step);
  return beats;
}

// A list given explicitly beats the script's own, whichever comes first.
class ExplicitList : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ExplicitList, CapturesAtItsBeatsOnly) {
  CaptureRig rig(GetParam());
  EXPECT_TRUE(files::is_dir(rig.folder));  // at once, before any capture
  rig.frames_at(beats_from(0.0, 40.0, 0.25));
  EXPECT_EQ(rig.saved(), (std::vector<std::string>{"frame_001_beat_02.00.png", "frame_002_beat_04.00.png"}));
  const auto img = rig.image("frame_001_beat_02.00.png");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, OptionsRig::DRAWN_WIDTH);  // the drawn size
  EXPECT_EQ(img->height, OptionsRig::DRAWN_HEIGHT);
}

INSTANTIATE_TEST_SUITE_P(Capture, ExplicitList,
                         testing::Values(std::vector<std::string>{"--autoplay=capturados", "--capture-beats=2,4"},
                                         std::vector<std::string>{"--capture-beats=2,4", "--autoplay=capturados"}));

// Every half beat from beat 0 on at 800×450, counted on without gaps; a long frame takes one
// capture and the next one comes at the next multiple of the step.
TEST(Capture, StepCapturesTwiceABeat) {
  CaptureRig rig({"--capture-step=0.5"});
  rig.frames_at({0.0, 0.2, 0.5, 0.74, 1.6, 1.7, 1.99, 2.0});
  EXPECT_EQ(rig.saved(), (std::vector<std::string>{"frame_001_beat_00.00.png", "frame_002_beat_00.50.png",
                                                   "frame_003_beat_01.60.png", "frame_004_beat_02.00.png"}));
  const auto img = rig.image("frame_003_beat_01.60.png");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 800);
  EXPECT_EQ(img->height, 450);
}

// Through the session's own frames: about two captures a beat, numbered 1, 2, 3...
TEST(Capture, StepCapturesInTheFrame) {
  CaptureRig rig({"--capture-step=0.5"});
  rig.step_to(1.9, 1.0 / 30.0);
  const std::vector<std::string> saved = rig.saved();
  ASSERT_EQ(saved.size(), 4u);
  for (std::size_t i = 0; i < saved.size(); ++i) EXPECT_EQ(saved[i].substr(0, 10), strf("frame_%03d_", int(i) + 1));
}

// The default list's 9th beat is 12.3; an entry a long frame passed over is taken on the next
// frame, with the beat the capture was asked at.
TEST(Capture, NamesCarryTheCounterAndTheBeatAsked) {
  CaptureRig rig({});
  rig.frames_at({0.5, 3.5, 3.6, 3.7, 4.3, 6.5, 8.0, 9.6, 10.4, 11.6, 12.0, 12.3});
  EXPECT_EQ(rig.saved(), (std::vector<std::string>{"frame_001_beat_03.50.png", "frame_002_beat_03.60.png",
                                                   "frame_003_beat_04.30.png", "frame_004_beat_06.50.png",
                                                   "frame_005_beat_08.00.png", "frame_006_beat_09.60.png",
                                                   "frame_007_beat_10.40.png", "frame_008_beat_11.60.png",
                                                   "frame_009_beat_12.30.png"}));
}

// The capture is of the frame drawn after the step that asked for it.
TEST(Capture, WaitsForTheFrameToBeDrawn) {
  CaptureRig rig({"--capture-beats=1"});
  rig.options_session()._maybe_capture(1.0);
  EXPECT_TRUE(rig.saved().empty());
  rig.draw();
  EXPECT_EQ(rig.saved(), (std::vector<std::string>{"frame_001_beat_01.00.png"}));
}

// A folder that cannot be made: nothing is saved or said, and the run goes on.
TEST(Capture, FailuresAreIgnored) {
  TempDir out = TempDir::in_memory();
  const auto blocker = out.write("ocupado", "not a folder");
  OptionsRig rig;
  rig.start({"--capture-dir=" + (blocker / "capturas").string(), "--capture-beats=0.5,1,1.5"});
  rig.step_to(2.0);
  EXPECT_FALSE(files::exists(blocker / "capturas"));
  EXPECT_TRUE(rig.said.warnings().empty()) << testing::PrintToString(rig.said.warnings());
  EXPECT_FALSE(rig.session->quitting);
}

// Without a capture folder nothing is taken, whatever the list or step.
TEST(Capture, NoneWithoutAFolder) {
  OptionsRig rig;
  rig.start({"--capture-step=0.5"});
  rig.options_session()._maybe_capture(1.0);
  rig.draw();
  EXPECT_TRUE(rig.session->_pending_captures.empty());
  EXPECT_EQ(rig.session->_capture_count, 0);
}

}  // namespace
}  // namespace zel::test
