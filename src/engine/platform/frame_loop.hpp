#pragma once
// The game's frame loop: one window, one scene tree, one step per frame.
//
// step() runs one frame: the window's event pump (input events and notices into the tree's
// input router), the dispatch of every queued event, the tree's frame, drawing the tree (its UI
// layers laid out at the renderer's output size and drawn over or behind the 3D view),
// presenting within the window's frame-rate cap (the rate reached is RenderStats::fps), and
// the frame's end (a scene switch asked during the frame). After the frame in which the tree
// was asked to quit (SceneTree::quit, a close request...) step() returns false and the loop is
// over; exit_code() is the status asked for. Calls from the host page that arrive during a step
// (page_callback.hpp) run when it ends. The desktop loops on step() (run()); the web
// build calls step() from the browser's frame callback.
//
// Time: the tree's clock. In real time that is the system clock and each frame's delta is the
// time since the previous step (0 for the first). Under a fixed step (`--fixed-fps=N`) it is a
// virtual clock that reads round(k × 10⁶ / N) µs during frame k (0 before the first step), and
// every delta is exactly 1/N s, however long the frame really took; input events are stamped
// with the poll's virtual time.
//
// Sound: the loop owns the audio output (engine/audio/audio_output.hpp), on the tree's clock:
// the SDL device in real time (or the null device when SDL has no real one), always the null
// device under a fixed step, so the music's position follows the virtual clock exactly. Each
// step updates it first, before the events and the tree's frame, so every reading of the frame
// comes from one mix.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "engine/audio/audio_output.hpp"
#include "engine/platform/window.hpp"
#include "engine/scene/tree.hpp"

namespace zel {

class SceneRenderer;

struct FrameLoopConfig {
  WindowConfig window;
  int fixed_fps = 0;  // 0: real time

  // Reads our own switches from the command line: "--fixed-fps=N" (N ≥ 1; anything else is
  // refused with a warning line) and "--renderer=null" (no window, no GL).
  // The rest of the configuration comes from `base`.
  static FrameLoopConfig from_args(const std::vector<std::string>& args, FrameLoopConfig base);
  static FrameLoopConfig from_args(const std::vector<std::string>& args) { return from_args(args, FrameLoopConfig()); }
};

class FrameLoop {
 public:
  // Opens the window and its renderer; null with *error set when that fails.
  static std::unique_ptr<FrameLoop> open(const FrameLoopConfig& config, std::string* error = nullptr);
  ~FrameLoop();
  FrameLoop(const FrameLoop&) = delete;
  FrameLoop& operator=(const FrameLoop&) = delete;

  // One frame; false once the loop is over (that frame included nothing more).
  bool step();
  // Steps until the loop is over, or for at most `max_frames` frames (0: no limit); the exit
  // status asked for (0 when the frame limit ended it). In a page it hands the loop to the
  // browser's frame callback instead and never returns.
  int run(std::uint64_t max_frames = 0);

  SceneTree& tree() { return *_tree; }
  Window& window() { return *_window; }
  AudioOutput& audio() { return *_audio; }
  const Clock& clock() const { return _tree->clock(); }
  // The virtual clock of a fixed-step run, null in real time.
  ManualClock* fixed_clock() { return _config.fixed_fps > 0 ? &_fixed : nullptr; }
  int fixed_fps() const { return _config.fixed_fps; }

  std::uint64_t frame_count() const { return _frames; }
  double last_delta() const { return _delta; }
  bool running() const { return !_over; }
  int exit_code() const { return _exit_code; }

 private:
  FrameLoop() = default;

  FrameLoopConfig _config;
  ManualClock _fixed;
  std::unique_ptr<Window> _window;
  std::unique_ptr<SceneRenderer> _renderer;
  std::unique_ptr<AudioOutput> _audio;  // outlives the tree, whose players use its mixer
  std::unique_ptr<SceneTree> _tree;
  std::uint64_t _frames = 0;
  std::int64_t _last_usec = 0;
  double _delta = 0.0;
  bool _over = false;
  int _exit_code = 0;
};

}  // namespace zel
