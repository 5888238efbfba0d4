#pragma once
// The opening video of the Android build, game/assets/android/opening.ogv: 3 s at 640 x 360,
// 30 frames a second. On ink, the word "ZELVORA" in the graffiti display face (rasterised on
// the CPU with stb_truetype at each frame's size) slides in from the left with a pink shadow
// trailing behind it, lands on the first of four beats at 90 bpm and pulses on each of them:
// the word swells and its shadow jumps out, and a pink bar under it grows by a quarter a beat.
// The sound is a short sting on the same beats: a rising noise sweep into a chord stab with a
// crash on the landing, kicks and claps on the next beats and a last chord on the fourth.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "synth.hpp"

namespace zel::make_video::opening {

constexpr const char* PATH = "game/assets/android/opening.ogv";
constexpr const char* FONT = "game/assets/ui/graffiti/lato-display.ttf";
constexpr const char* WORD = "ZELVORA";
constexpr int WIDTH = 640;
constexpr int HEIGHT = 360;
constexpr int FPS = 30;
constexpr int FRAMES = 90;
constexpr double BPM = 90.0;
constexpr int BEATS = 4;
constexpr int RATE = 48000;
constexpr int QUALITY = 28;          // Theora quality: flat colours need little
constexpr float SOUND_QUALITY = 0.1f;

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb INK = {0x11, 0x12, 0x18};
constexpr Rgb YELLOW = {0xff, 0xc4, 0x00};
constexpr Rgb PINK = {0xf0, 0x2b, 0x9a};

// Beat k (1..4) falls at k × 60 / BPM seconds; the word lands on the first.
double beat_s(int k);

// Where things are at time t, in the picture's pixels.
struct Layout {
  double size = 0.0;        // the font's pixels per em
  double left = 0.0;        // the word's pen start
  double baseline = 0.0;
  double width = 0.0;       // the word's advance width
  double shadow_dx = 0.0;   // the shadow's offset from the word
  double shadow_dy = 0.0;
  double bar_left = 0.0;    // the bar under the word
  double bar_width = 0.0;
  double bar_top = 0.0;
  double bar_height = 0.0;
};

class Art {
 public:
  // Reads the font under `root`; empty with *error set when it is missing or unreadable.
  static std::optional<Art> load(const std::filesystem::path& root, std::string* error);
  Layout layout(double t) const;
  // Frame `index` as RGB, WIDTH x HEIGHT x 3 bytes (resized to that).
  void draw(int index, std::vector<std::uint8_t>& rgb) const;

  struct Face;

 private:
  std::shared_ptr<const Face> _face;
};

// The sting, 3 s of stereo at RATE.
synth::Buffer sting();

// The file's bytes.
std::optional<std::vector<std::uint8_t>> make(const std::filesystem::path& root, std::string* error);

}  // namespace zel::make_video::opening
