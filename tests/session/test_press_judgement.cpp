// From a key press to its judgement, on a synthetic sound card: a 48 kHz device that mixes 512
// frames a call with ±1 ms of callback jitter and plays `delay` later than it reports. Presses
// come through the input router stamped with the time the player pressed, at known offsets from
// the beat the player hears, and are handled at the next 60 fps frame. After calibrating on 8
// presses on the beat, every press is judged within a few milliseconds of its true offset:
// what calibration cannot remove is the jitter and the 5 ms step of the suggestion.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/rng.hpp"
#include "engine/audio/mixer.hpp"
#include "engine/platform/input_router.hpp"
#include "engine/scene/tree.hpp"
#include "session/beat_conductor.hpp"
#include "session/input_calibration.hpp"
#include "session/input_mapper.hpp"
#include "session_sounds.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

constexpr int RATE = 48000;
constexpr int BLOCK = 512;

// Callback k is due at k × 512 / 48000 s on the device's own pace (when its block starts to be
// heard, before the unreported delay); the callback itself runs, and stamps its mix, up to 1 ms
// off that.
class JitteryDevice {
 public:
  JitteryDevice(ManualClock& clock, std::uint64_t seed) : mixer(clock, RATE), _clock(clock), _rng(seed) {
    Mixer::set_main(&mixer);
    mixer.set_output_latency(double(BLOCK) / RATE);
    _next_stamp = _stamp(0);
  }
  static std::int64_t due_usec(std::int64_t k) { return (k * BLOCK * 1000000 + RATE / 2) / RATE; }
  // Every callback that has run by now, then the main thread's refresh.
  void update() {
    while (_next_stamp <= _clock.usec()) {
      mixer.mix(_out.data(), BLOCK, _next_stamp);
      if (_first_voice_block < 0 && mixer.live_voices() > 0) _first_voice_block = _block;
      _next_stamp = _stamp(++_block);
    }
    mixer.refresh();
  }
  // The block in which the music started.
  std::int64_t first_voice_block() const { return _first_voice_block; }

  Mixer mixer;

 private:
  std::int64_t _stamp(std::int64_t k) { return due_usec(k) + _rng.randi_range(-1000, 1000); }

  ManualClock& _clock;
  Rng _rng;
  std::vector<float> _out = std::vector<float>(2 * BLOCK);
  std::int64_t _block = 0;
  std::int64_t _next_stamp = 0;
  std::int64_t _first_voice_block = -1;
};

struct DelayCase {
  int delay_ms;
  double suggested_ms;
  double tolerance_ms;
};

void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.delay_ms << " ms"; }

class PressJudgement : public ::testing::TestWithParam<DelayCase> {};

TEST_P(PressJudgement, CalibratedPressesAreJudgedAtTheirTrueOffset) {
  const DelayCase c = GetParam();
  test::TempDir dir;
  ManualClock clock(0);
  JitteryDevice device(clock, 33);
  SceneTree tree;
  tree.set_clock(&clock);
  auto* conductor = tree.root()->make_child<BeatConductor>();
  auto* mapper = tree.root()->make_child<InputMapper>();
  BeatMap map = BeatMap::create(90.0);
  map.audio_path = test::write_tone_wav(dir / "loop.wav", RATE, 4.0).string();
  conductor->setup(map);
  InputCalibration calibration;
  const TimingJudge judge;
  std::vector<double> judged;
  mapper->command_issued.connect([&](const std::string&, const std::string&, const std::string&) {
    const double t = calibration.compensate(conductor->song_time_at(mapper->last_command_usec()));
    judged.push_back(judge.judge_beat(map, map.time_to_beat(t)).delta_ms);
  });

  int frame = 0;
  auto frame_usec = [](int k) { return (2 * std::int64_t(k) * 1000000 + 60) / 120; };
  auto step = [&] {
    ++frame;
    clock.set_usec(frame_usec(frame));
    device.update();
    tree.input().begin_frame();
    tree.process_frame(1.0 / 60.0);
  };
  step();
  conductor->start();
  while (device.first_voice_block() < 0) step();
  // Song time 0 is heard when the music's first block plays, `delay` after the device says.
  const std::int64_t heard_origin = JitteryDevice::due_usec(device.first_voice_block()) + c.delay_ms * 1000;

  // A press of J at song time beat + offset as heard, handled by the first frame after it.
  auto press = [&](double beat, double offset_ms) {
    const std::int64_t at = heard_origin + std::llround((map.beat_to_time(beat) + offset_ms / 1000.0) * 1e6);
    while (frame_usec(frame + 1) < at) step();
    tree.input().inject(DeviceEvent::key(KeyId::J, true, 0, at));
    tree.input().inject(DeviceEvent::key(KeyId::J, false, 0, at + 1));
    step();
  };

  for (int i = 0; i < 8; ++i) press(4.0 + i, 0.0);
  ASSERT_EQ(judged.size(), 8u);
  calibration.set_offset(InputCalibration::suggest(judged, calibration.offset_ms()));
  EXPECT_EQ(calibration.offset_ms(), c.suggested_ms);

  judged.clear();
  std::vector<double> offsets;
  for (int i = 0; i < 32; ++i) {
    offsets.push_back(-100.0 + 200.0 * i / 31.0);
    press(14.0 + i, offsets.back());
  }
  ASSERT_EQ(judged.size(), 32u);
  double worst = 0.0;
  for (int i = 0; i < 32; ++i) {
    EXPECT_NEAR(judged[i], offsets[i], c.tolerance_ms) << "press " << i;
    worst = std::max(worst, std::fabs(judged[i] - offsets[i]));
  }
  RecordProperty("worst_error_ms", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(Delays, PressJudgement,
                         ::testing::Values(DelayCase{40, 40.0, 2.0},
                                           // suggest() rounds to 35: the 2 ms left over shows.
                                           DelayCase{37, 35.0, 3.0}),
                         [](const auto& info) { return "Delay" + std::to_string(info.param.delay_ms) + "ms"; });

}  // namespace
}  // namespace zel
