#pragma once
// The game's window and GL context through SDL2: a desktop window when a display exists,
// offscreen frames (SDL's offscreen driver on Mesa) when none does, or no GL at all with the
// null renderer. With an input router attached, its event pump also feeds the router (input
// events and window notices, platform/sdl_input.hpp).
#include <cstdint>
#include <memory>
#include <string>

#include "core/clock.hpp"
#include "core/status.hpp"
#include "engine/render/renderer.hpp"

namespace zel {

class InputRouter;
class SdlInput;

enum class BackendChoice {
  Auto,  // GL; offscreen when there is no display
  Gl,    // GL, fail when no context can be made
  Null,  // no window, no GL
};

struct WindowConfig {
  std::string title = "Zelvora";
  int width = 1280;
  int height = 720;
  float render_scale = 1.0f;
  int msaa = 0;
  int fps_cap = 0;  // frames per second, 0 = none
  bool vsync = true;
  bool resizable = true;
#if defined(__EMSCRIPTEN__) || defined(__ANDROID__)
  bool gles = true;  // WebGL2 and Android give OpenGL ES 3.0
#else
  bool gles = false;  // ask for an OpenGL ES 3.0 context instead of GL 3.3 core
#endif
  BackendChoice backend = BackendChoice::Auto;
};

class Window {
 public:
  // Opens the window and its renderer; nullptr with *error set on failure.
  static std::unique_ptr<Window> open(const WindowConfig& config, std::string* error = nullptr);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  RenderBackend& renderer() { return *_renderer; }
  const RenderBackend& renderer() const { return *_renderer; }
  // True when frames reach a screen; false offscreen and with the null backend.
  bool has_display() const { return _has_display; }
  // SDL's video driver ("x11", "wayland", "offscreen"), or "none" with the null backend.
  const std::string& video_driver() const { return _driver; }
  int width() const { return _width; }
  int height() const { return _height; }
  // The SDL_Window behind it (null with the null backend), for platform queries.
  void* native_window() const { return _window; }

  // Handles pending window events (resize, close); false once the window was asked to close.
  // With an input router attached, every event goes to the router instead and a close request
  // becomes a notice there (the scene tree decides whether it quits): then this stays true.
  bool pump_events();
  // Routes the window's events to `router` from now on (null detaches). `virtual_time` stamps
  // events with the poll's time on `clock` (fixed-step runs). Nothing happens without SDL (the
  // null backend): such a window has no input of its own.
  void attach_input(InputRouter* router, const Clock& clock, bool virtual_time = false);
  void request_close() { _open = false; }
  // Shows the drawn frame and waits out the frame-rate cap. Read frames back before this.
  void present();
  void set_fps_cap(int fps) { _config.fps_cap = fps; }
  int fps_cap() const { return _config.fps_cap; }
  void set_render_scale(float s);
  void set_msaa(int samples);
  void resize(int w, int h);

 private:
  Window() = default;
  WindowConfig _config;
  void* _window = nullptr;   // SDL_Window*
  void* _context = nullptr;  // SDL_GLContext
  std::unique_ptr<RenderBackend> _renderer;
  std::unique_ptr<SdlInput> _input;
  bool _has_display = false;
  bool _open = true;
  bool _sdl_started = false;
  std::string _driver = "none";
  int _width = 0, _height = 0;
  uint64_t _last_present = 0;  // performance counter
};

}  // namespace zel
