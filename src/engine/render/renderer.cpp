#include "engine/render/renderer.hpp"

#include <chrono>
#include <deque>
#include <map>

#include "engine/canvas/canvas_gl.hpp"
#include "engine/render/render_common.hpp"

namespace zel {

RendererKind build_renderer_kind() {
#if defined(__EMSCRIPTEN__) || defined(__ANDROID__)
  return RendererKind::Compatibility;
#else
  return RendererKind::Full;
#endif
}

namespace render {

Aabb world_bounds(const DrawItem& item) {
  if (!item.custom_aabb.empty()) return item.custom_aabb;
  if (!item.mesh) return Aabb{};
  Aabb local = item.mesh->bounds();
  if (item.palette && !item.palette->empty() && item.mesh->custom_aabb.empty()) {
    Aabb out;
    for (const auto& m : *item.palette) out = out.merged(local.transformed(item.transform * m));
    return out;
  }
  return local.transformed(item.transform);
}

}  // namespace render

Status save_frame_png(RenderBackend& backend, const std::string& path, int w, int h) {
  auto img = backend.read_frame();
  if (!img) return Status::failure("nenhum quadro para salvar");
  Image out = (w > 0 && h > 0) ? img->resized_bilinear(w, h) : std::move(*img);
  return images::save_png(out, path);
}

namespace {

// Counts what the GL backend would draw, with the same culling, and draws nothing.
class NullBackend final : public RenderBackend {
 public:
  explicit NullBackend(const RenderSettings& s) : _settings(s) {}
  std::string name() const override { return "null"; }
  RendererKind kind() const override { return build_renderer_kind(); }
  bool draws_pixels() const override { return false; }
  void resize(int w, int h) override {
    _settings.width = std::max(1, w);
    _settings.height = std::max(1, h);
  }
  void set_settings(const RenderSettings& s) override { _settings = s; }
  const RenderSettings& settings() const override { return _settings; }

  void render(const FrameDescription& frame) override {
    begin();
    _open = false;
    count(frame, float(_settings.width) / float(std::max(1, _settings.height)));
    _background = frame.environment.background_color;
    ++_stats.frames;
    auto now = std::chrono::steady_clock::now();
    _times.push_back(now);
    while (_times.size() > 1 && now - _times.front() > std::chrono::seconds(1)) _times.pop_front();
    if (_times.size() > 1) {
      double span = std::chrono::duration<double>(_times.back() - _times.front()).count();
      _stats.fps = span > 0 ? double(_times.size() - 1) / span : 0.0;
    }
    notify_frame_drawn(_stats.frames);
  }

  RenderTargetInfo create_target(int w, int h) override {
    RenderTargetInfo info{_next++, std::max(1, w), std::max(1, h), std::make_shared<Texture>()};
    info.texture->render_target = info.id;
    info.texture->image = Image::make(info.width, info.height, 4, 0);
    _targets[info.id] = float(info.width) / float(info.height);  // the target's own aspect, as GL culls
    return info;
  }
  void render_to_target(int target, const FrameDescription& frame) override {
    auto it = _targets.find(target);
    if (it == _targets.end()) return;
    begin();  // sub-viewport draws count in the frame that shows them
    count(frame, it->second);
  }
  void free_target(int target) override { _targets.erase(target); }

  std::optional<Image> read_frame() override {
    if (_stats.frames == 0) return std::nullopt;
    Image img = Image::make(_settings.width, _settings.height, 4, 255);
    for (size_t i = 0; i < img.pixels.size(); i += 4)
      for (int c = 0; c < 3; ++c)
        img.pixels[i + size_t(c)] = uint8_t(std::clamp(_background[c], 0.0f, 1.0f) * 255.0f + 0.5f);
    return img;
  }
  RenderStats stats() const override {
    RenderStats s = _stats;
    s.renderer_name = "null";
    return s;
  }

 private:
  void begin() {
    if (_open) return;
    _open = true;
    _stats.draw_calls = 0;
    _stats.primitives = 0;
    _stats.objects_drawn = 0;
    _stats.objects_culled = 0;
  }
  void count(const FrameDescription& frame, float aspect) {
    for (const auto& c : frame.canvas_layers)
      if (c.list && (c.layer >= 0 || frame.environment.background == BackgroundMode::Layers))
        count_canvas_draws(*c.list, _stats.draw_calls, _stats.primitives);
    Frustum fr = Frustum::from_matrix(frame.camera.projection(aspect) * frame.camera.view());
    for (const auto& item : frame.items) {
      if (!item.visible || !item.mesh || !(item.layers & frame.cull_mask)) continue;
      if (!fr.intersects(render::world_bounds(item))) {
        ++_stats.objects_culled;
        continue;
      }
      ++_stats.objects_drawn;
      for (const auto& s : item.mesh->surfaces) {
        if (s.positions.empty()) continue;
        ++_stats.draw_calls;
        _stats.primitives += s.triangle_count();
      }
    }
  }

  RenderSettings _settings;
  RenderStats _stats;
  glm::vec3 _background{0.0f};
  std::deque<std::chrono::steady_clock::time_point> _times;
  int _next = 0;
  std::map<int, float> _targets;  // live targets and their aspect ratios
  bool _open = false;
};

}  // namespace

std::unique_ptr<RenderBackend> make_null_backend(const RenderSettings& s) { return std::make_unique<NullBackend>(s); }

}  // namespace zel
