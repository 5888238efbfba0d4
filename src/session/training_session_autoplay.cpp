// The command-line options, the autoplay demos played as synthetic key events, and the frame
// capture.
#include <cmath>
#include <utility>

#include "core/files.hpp"
#include "core/strf.hpp"
#include "engine/platform/host_info.hpp"
#include "engine/platform/input_event.hpp"
#include "engine/platform/input_router.hpp"
#include "engine/render/image.hpp"
#include "engine/render/renderer.hpp"
#include "engine/scene/tree.hpp"
#include "session/frame_drawn_hook.hpp"
#include "session/input_mapper.hpp"
#include "session/training_session.hpp"

namespace zel {

// Turns the parsed options into actions timed by the visual beat: key events injected into the
// tree's input, and drawn frames saved as PNG files. Capturing has two halves: _maybe_capture
// decides that a frame is due and queues its path and size, and the frame-drawn hook later calls
// _save_pending_captures to read the pixels and write them. A renderer has to be connected through
// set_capture_renderer first, because a capture that falls due without one is not queued.
void TrainingSession::_parse_args() {
  options = SessionOptions::parse(HostInfo::current().user_args);
  // A folder that cannot be made shows up as captures that are not saved, which are ignored.
  if (!options.capture_dir.empty()) (void)files::make_dirs(options.capture_dir);
  quit_at_beat = options.has_quit_beat() ? std::optional<double>(options.quit_at_beat) : std::nullopt;
}

// ---- Autoplay -----------------------------------------------------------------------------

void TrainingSession::_run_autoplay(double visual_beat) {
  // 1: what the last frame pressed is let go.
  for (int key : std::exchange(_autoplay_release, {})) _send_key(key, false);
  // 2, 3: at most one entry a frame, its keys pressed together in their order.
  const AutoplayScript& script = options.active_script();
  // Entries are taken in script order, so an early beat placed after a late one waits for it. With
  // entries at 4.0 and 4.1, a frame at 4.5 plays the first and the next frame the second.
  if (_autoplay_next >= script.size() || visual_beat < script[_autoplay_next].beat) return;
  const AutoplayEntry& entry = script[_autoplay_next++];
  for (int key : entry.keys) {
    _send_key(key, true);
    _autoplay_release.push_back(key);
  }
}

void TrainingSession::_send_key(int key, bool pressed) {
  if (!tree()) return;
  tree()->input().inject(DeviceEvent::key(static_cast<KeyId>(key), pressed, InputMapper::AUTOPLAY_DEVICE));
}

// ---- Frame capture ------------------------------------------------------------------------

void TrainingSession::_maybe_capture(double visual_beat) {
  if (options.capture_dir.empty()) return;
  const double step = options.capture_step;
  if (step > 0.0) {
    if (visual_beat < _next_step_capture_beat) return;
    // Moves to the first multiple of the step after this beat: step 0.5 at beat 3.2 gives (6 + 1)
    // * 0.5 = 3.5. A slow frame that passes several multiples gives one capture.
    _next_step_capture_beat = (std::floor(visual_beat / step) + 1.0) * step;
    ++_capture_count;
    _capture(visual_beat, STEP_CAPTURE_WIDTH, STEP_CAPTURE_HEIGHT);
    return;
  }
  const std::vector<double>& beats = options.capture_beats;
  // Without a step, the count is also the index of the next listed beat.
  if (_capture_count >= static_cast<int>(beats.size())) return;
  if (visual_beat < beats[static_cast<std::size_t>(_capture_count)]) return;
  ++_capture_count;
  _capture(visual_beat, 0, 0);
}

void TrainingSession::_capture(double beat, int width, int height) {
  if (!_capture_hook || !_capture_hook->renderer()) return;
  // Count 3 at beat 7.5 gives frame_003_beat_07.50.png.
  _pending_captures.push_back(
      {strf("%s/frame_%03d_beat_%05.2f.png", options.capture_dir.c_str(), _capture_count, beat), width, height});
}

void TrainingSession::set_capture_renderer(RenderBackend* renderer) {
  if (!_capture_hook) _capture_hook = std::make_shared<FrameDrawnHook>();
  _capture_hook->connect(renderer, [this] { _save_pending_captures(); });
}

void TrainingSession::_save_pending_captures() {
  if (_pending_captures.empty() || !_capture_hook || !_capture_hook->renderer()) return;
  const std::optional<Image> drawn = _capture_hook->renderer()->read_frame();
  // The queue is emptied even when the read failed, so a capture is not retried.
  for (const PendingCapture& capture : std::exchange(_pending_captures, {})) {
    if (!drawn || drawn->empty()) continue;
    const bool resize = capture.width > 0 && capture.height > 0 &&
                        (capture.width != drawn->width || capture.height != drawn->height);
    (void)images::save_png(resize ? drawn->resized_bilinear(capture.width, capture.height) : *drawn, capture.path);
  }
}

}  // namespace zel
