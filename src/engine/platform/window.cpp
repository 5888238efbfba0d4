#include "engine/platform/window.hpp"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

#include "core/console.hpp"
#include "core/strf.hpp"
#include "engine/platform/sdl_input.hpp"

namespace zel {

namespace {

bool display_present() {
  const char* forced = std::getenv("SDL_VIDEODRIVER");
  if (forced && *forced) return std::strcmp(forced, "offscreen") != 0 && std::strcmp(forced, "dummy") != 0;
#if defined(__linux__) && !defined(__ANDROID__)
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
#else
  return true;
#endif
}

}  // namespace

std::unique_ptr<Window> Window::open(const WindowConfig& config, std::string* error) {
  auto win = std::unique_ptr<Window>(new Window());
  win->_config = config;
  win->_width = std::max(1, config.width);
  win->_height = std::max(1, config.height);
  RenderSettings rs;
  rs.width = win->_width;
  rs.height = win->_height;
  rs.render_scale = config.render_scale;
  rs.msaa = config.msaa;

  if (config.backend == BackendChoice::Null) {
    win->_renderer = make_null_backend(rs);
    win->_has_display = false;
    return win;
  }

  // With no display, SDL's offscreen driver gives a GL context on Mesa without any X server.
  if (!display_present()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = strf("SDL: %s", SDL_GetError());
    return nullptr;
  }
  win->_sdl_started = true;
  const char* drv = SDL_GetCurrentVideoDriver();
  win->_driver = drv ? drv : "unknown";
  win->_has_display = win->_driver != "offscreen" && win->_driver != "dummy";

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                      config.gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, config.gles ? 0 : 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);  // the 3D view draws into its own target
  Uint32 flags = SDL_WINDOW_OPENGL | (config.resizable ? SDL_WINDOW_RESIZABLE : 0);
  if (!win->_has_display) flags |= SDL_WINDOW_HIDDEN;
  SDL_Window* w = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, win->_width,
                                   win->_height, flags);
  if (!w) {
    if (error) *error = strf("SDL: %s", SDL_GetError());
    return nullptr;
  }
  win->_window = w;
  SDL_GLContext ctx = SDL_GL_CreateContext(w);
  if (!ctx) {
    if (error) *error = strf("SDL: %s", SDL_GetError());
    return nullptr;
  }
  win->_context = ctx;
  SDL_GL_MakeCurrent(w, ctx);
#if !defined(__EMSCRIPTEN__)  // in a page the browser's frame callback paces the frames
  SDL_GL_SetSwapInterval(config.vsync && win->_has_display ? 1 : 0);
#endif
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(w, &dw, &dh);
  if (dw > 0 && dh > 0) {
    win->_width = dw;
    win->_height = dh;
    rs.width = dw;
    rs.height = dh;
  }
  win->_renderer = make_gl_backend(rs, config.gles);
  if (!win->_renderer) {
    if (error) *error = "GL: contexto sem suporte ao renderizador";
    return nullptr;
  }
  return win;
}

Window::~Window() {
  _input.reset();
  _renderer.reset();  // frees GL objects while the context is current
  if (_context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(_context));
  if (_window) SDL_DestroyWindow(static_cast<SDL_Window*>(_window));
  if (_sdl_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::attach_input(InputRouter* router, const Clock& clock, bool virtual_time) {
  _input.reset();
  if (!router || !_window) return;
  _input = std::make_unique<SdlInput>(*router, clock, virtual_time);
  _input->set_window(_window);
  _input->set_view_size(_width, _height);
  _input->on_view_resized([this](int w, int h) {
    _width = w;
    _height = h;
    _renderer->resize(w, h);
  });
}

bool Window::pump_events() {
  if (!_window) return _open;
  if (_input) {
    _input->pump();
    return _open;
  }
  SDL_Event e;
  // Only window events are taken here; input events stay queued for the input layer.
  SDL_PumpEvents();
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT) > 0) _open = false;
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) > 0) {
    if (e.window.event == SDL_WINDOWEVENT_CLOSE) _open = false;
    if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
      int dw = 0, dh = 0;
      SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(_window), &dw, &dh);
      if (dw > 0 && dh > 0) {
        _width = dw;
        _height = dh;
        _renderer->resize(dw, dh);
      }
    }
  }
  return _open;
}

void Window::present() {
  if (_window) SDL_GL_SwapWindow(static_cast<SDL_Window*>(_window));
#if defined(__EMSCRIPTEN__)
  // A page must never wait inside a frame: the browser's frame callback paces the frames.
  const bool cap = false;
#else
  const bool cap = _config.fps_cap > 0;
#endif
  if (cap) {
    uint64_t freq = SDL_GetPerformanceFrequency();
    uint64_t budget = freq / uint64_t(_config.fps_cap);
    uint64_t now = SDL_GetPerformanceCounter();
    // Sleep (whole milliseconds, rounded up) until this frame's slot; the slots follow each
    // other by the budget, so a wake-up a little late is not carried into the next frame.
    if (_next_present && now < _next_present) {
      uint64_t wait_ms = ((_next_present - now) * 1000 + freq - 1) / freq;
      SDL_Delay(Uint32(wait_ms));
      now = SDL_GetPerformanceCounter();
    }
    // After a frame that took longer than its slot, the slots start again from now.
    _next_present = (_next_present && now < _next_present + budget) ? _next_present + budget : now + budget;
  }
}

void Window::set_render_scale(float s) {
  RenderSettings rs = _renderer->settings();
  rs.render_scale = s;
  _renderer->set_settings(rs);
}

void Window::set_msaa(int samples) {
  RenderSettings rs = _renderer->settings();
  rs.msaa = samples;
  _renderer->set_settings(rs);
}

void Window::resize(int w, int h) {
  _width = std::max(1, w);
  _height = std::max(1, h);
  if (_window) SDL_SetWindowSize(static_cast<SDL_Window*>(_window), _width, _height);
  _renderer->resize(_width, _height);
}

}  // namespace zel
