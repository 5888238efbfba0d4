/*
 * Builds the window, renderer, scene tree and audio output in dependency order, then drives them
 * one frame at a time until the tree asks to quit, the window closes or a frame limit is reached.
 * Both the desktop loop and the browser's callback advance through the same step function, so they
 * share its order of work. The tree's clock ties the parts together: it is chosen at opening,
 * before input and audio are attached to it.
 */
#include "engine/platform/frame_loop.hpp"

#include <cstdlib>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#include "core/console.hpp"
#include "core/strf.hpp"
#include "engine/platform/host_info.hpp"
#include "engine/platform/input_router.hpp"
#include "engine/platform/page_callback.hpp"
#include "engine/render/scene_pass.hpp"
#include "engine/ui/ui_system.hpp"

namespace zel {

FrameLoopConfig FrameLoopConfig::from_args(const std::vector<std::string>& args, FrameLoopConfig base) {
  constexpr std::string_view FIXED = "--fixed-fps=";
  for (const auto& a : args) {
    if (a == "--renderer=null") base.window.backend = BackendChoice::Null;
    if (a.rfind(FIXED, 0) != 0) continue;
    const char* text = a.c_str() + FIXED.size();
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    // The whole text must be one number from 1 to 100000: an empty value, "60x" and "0" are all
    // refused, and the rate set before stays in force.
    if (end == text || *end != '\0' || n < 1 || n > 100000) {
      console::warn(strf("FrameLoop: --fixed-fps=%s ignorado: use um número inteiro de quadros por segundo", text));
      continue;
    }
    base.fixed_fps = int(n);
  }
  return base;
}

std::unique_ptr<FrameLoop> FrameLoop::open(const FrameLoopConfig& config, std::string* error) {
  auto window = Window::open(config.window, error);
  if (!window) return nullptr;
  HostInfo::process().display = window->has_display();
  auto loop = std::unique_ptr<FrameLoop>(new FrameLoop());
  loop->_config = config;
  loop->_window = std::move(window);
  loop->_renderer = std::make_unique<SceneRenderer>(loop->_window->renderer());
  loop->_tree = std::make_unique<SceneTree>();
  const bool fixed = config.fixed_fps > 0;
  // The virtual clock goes in before the input and audio lines below, since both take whatever
  // clock the tree has at that moment.
  if (fixed) loop->_tree->set_clock(&loop->_fixed);
  loop->_window->attach_input(&loop->_tree->input(), loop->_tree->clock(), fixed);
  AudioOutputOptions audio;
  audio.null_only = fixed;
  loop->_audio = open_audio_output(loop->_tree->clock(), audio);
  return loop;
}

FrameLoop::~FrameLoop() {
  // The window holds a pointer to the tree's input router, so it is detached before the tree goes.
  if (_window) _window->attach_input(nullptr, _tree->clock());
  _tree.reset();  // nodes go while the renderer and its context still exist
  _renderer.reset();
}

bool FrameLoop::step() {
  if (_over) return false;
  // What the page sends during the frame runs after it, between frames.
  PageCallback::Hold page_calls_wait;
  ++_frames;
  if (_config.fixed_fps > 0) {
    // round(k × 10⁶ / N) in integers, halves up, so no frame drifts.
    const std::int64_t n = _config.fixed_fps, k = std::int64_t(_frames);
    // Computed from the frame number, not by adding steps: at N = 60, frames 1, 2 and 3 read
    // 16667, 33333 and 50000 µs.
    _fixed.set_usec((2 * k * 1000000 + n) / (2 * n));
    _delta = 1.0 / double(n);
  } else {
    std::int64_t now = _tree->clock().usec();
    _delta = _frames == 1 ? 0.0 : double(now - _last_usec) / 1e6;
    _last_usec = now;
  }
  _audio->update();
  const bool open = _window->pump_events();
  // Runs after the pump, so events gathered this frame are dispatched before the tree's frame
  // reads them.
  _tree->input().begin_frame();
  _tree->process_frame(_delta);
  const RenderSettings& rs = _window->renderer().settings();
  _tree->ui().set_view_size({float(rs.width), float(rs.height)});
  _renderer->draw(*_tree->root(), [this](FrameDescription& f) { _tree->ui().draw(f); });
  _window->present();
  _tree->end_frame();
  // Checked last, so the quitting frame is still drawn and presented. A window that closes without
  // a quit request gives status 0.
  if (_tree->quit_requested() || !open) {
    _over = true;
    _exit_code = _tree->quit_requested() ? _tree->exit_code() : 0;
    return false;
  }
  return true;
}

#if defined(__EMSCRIPTEN__)
namespace {
struct PageLoop {
  FrameLoop* loop = nullptr;
  std::uint64_t stop_at = 0;  // 0: never
};
void page_frame(void* arg) {
  auto* run = static_cast<PageLoop*>(arg);
  if (!run->loop->step() || (run->stop_at > 0 && run->loop->frame_count() >= run->stop_at)) {
    emscripten_cancel_main_loop();
  }
}
}  // namespace
#endif

int FrameLoop::run(std::uint64_t max_frames) {
  std::uint64_t start = _frames;
#if defined(__EMSCRIPTEN__)
  // The browser's frame callback steps the loop from now on; this never returns (the stack is
  // left as it is, so the loop and everything the caller holds stay alive with the page).
  static PageLoop page;
  // Static, because the browser's callback keeps this address. The limit becomes an absolute frame
  // count: 5 more frames after 10 stop at 15.
  page = {this, max_frames > 0 ? start + max_frames : 0};
  emscripten_set_main_loop_arg(&page_frame, &page, 0, 1);
#endif
  while (step()) {
    if (max_frames > 0 && _frames - start >= max_frames) break;
  }
  return _exit_code;
}

}  // namespace zel
