/*
 * Holds the build's renderer kind, the PNG export of a read-back frame, and a backend that plans
 * frames and counts their work without GL. Its render and render_to_target both go through begin,
 * which clears the per-frame counters once, and count, which plans the frame and adds up the
 * draws. render then closes the statistics frame, so targets must be drawn before the render that
 * is to include them. Records of meshes, textures and programs live across frames, and stats sums
 * them into memory figures.
 */
#include "engine/render/renderer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>

#include "engine/canvas/canvas_gl.hpp"
#include "engine/render/frame_plan.hpp"
#include "engine/render/render_common.hpp"

namespace zel {

RendererKind build_renderer_kind() {
#if defined(__EMSCRIPTEN__) || defined(__ANDROID__)
  return RendererKind::Compatibility;
#else
  return RendererKind::Full;
#endif
}

Status save_frame_png(RenderBackend& backend, const std::string& path, int w, int h) {
  auto img = backend.read_frame();
  if (!img) return Status::failure("nenhum quadro para salvar");
  // Without a resize the image is moved out of the optional, so its pixels are not copied.
  Image out = (w > 0 && h > 0) ? img->resized_bilinear(w, h) : std::move(*img);
  return images::save_png(out, path);
}

namespace {

// Plans every frame as the GL backend does and counts what it would draw, upload and link;
// draws nothing.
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
    // Closing the frame here makes the next begin clear the counters. Target draws made since the
    // previous render have kept it open and stay counted in this one.
    _open = false;
    float scale = std::clamp(_settings.render_scale, 0.05f, 4.0f);
    // The same rounding as ensure_pipeline in the GL backend, so both plan with the same view size
    // and aspect: 1280 at a scale of 0.33 gives 422.
    int w = std::max(1, int(std::lround(float(_settings.width) * scale)));
    int h = std::max(1, int(std::lround(float(_settings.height) * scale)));
    _window_bytes = render::pipeline_gpu_bytes(w, h, msaa_samples(), true, false, _settings.width, _settings.height);
    count(frame, float(w) / float(h));
    _background = frame.environment.background_color;
    ++_stats.frames;
    auto now = std::chrono::steady_clock::now();
    _times.push_back(now);
    while (_times.size() > 1 && now - _times.front() > std::chrono::seconds(1)) _times.pop_front();
    if (_times.size() > 1) {
      double span = std::chrono::duration<double>(_times.back() - _times.front()).count();
      // Between n timestamps lie n - 1 frame intervals, so 61 of them spread over one second read
      // as 60 fps.
      _stats.fps = span > 0 ? double(_times.size() - 1) / span : 0.0;
    }
    if (_stats.frames % 60 == 0) collect_garbage();
    notify_frame_drawn(_stats.frames);
  }

  RenderTargetInfo create_target(int w, int h) override {
    RenderTargetInfo info{_next++, std::max(1, w), std::max(1, h), std::make_shared<Texture>()};
    // An id of 0 or more marks the texture as a target's output. note_texture skips it, because
    // its bytes are already in the target's own figure.
    info.texture->render_target = info.id;
    info.texture->image = Image::make(info.width, info.height, 4, 0);
    float scale = std::clamp(_settings.render_scale, 0.05f, 4.0f);
    Target t;
    t.width = std::max(1, int(std::lround(float(info.width) * scale)));
    t.height = std::max(1, int(std::lround(float(info.height) * scale)));
    t.bytes = render::pipeline_gpu_bytes(t.width, t.height, msaa_samples(), true, true, info.width, info.height);
    _targets[info.id] = t;
    return info;
  }
  void render_to_target(int target, const FrameDescription& frame) override {
    auto it = _targets.find(target);
    if (it == _targets.end()) return;
    begin();  // sub-viewport draws count in the frame that shows them
    count(frame, float(it->second.width) / float(it->second.height));  // the target's own aspect, as GL culls
  }
  void free_target(int target) override { _targets.erase(target); }

  std::optional<Image> read_frame() override {
    // Nothing has been drawn before the first render, and save_frame_png turns this empty result
    // into its failure status.
    if (_stats.frames == 0) return std::nullopt;
    Image img = Image::make(_settings.width, _settings.height, 4, 255);
    // Writes red, green and blue and leaves alpha at 255. A channel of 0.5 becomes 0.5 * 255 + 0.5
    // = 128.
    for (size_t i = 0; i < img.pixels.size(); i += 4)
      for (int c = 0; c < 3; ++c)
        img.pixels[i + size_t(c)] = uint8_t(std::clamp(_background[c], 0.0f, 1.0f) * 255.0f + 0.5f);
    return img;
  }
  RenderStats stats() const override {
    RenderStats s = _stats;
    s.renderer_name = "null";
    s.programs_linked = _programs.size();
    uint64_t buffers = 0, textures = 0, targets = _window_bytes;
    // A mesh counts in both sums: its vertices and indices as buffers, its blend-shape deltas as
    // textures.
    for (const auto& [id, m] : _meshes) {
      buffers += m.buffer_bytes;
      textures += m.texture_bytes;
    }
    for (const auto& [k, t] : _textures) textures += t.bytes;
    for (const auto& [id, t] : _targets) targets += t.bytes;
    s.buffer_memory = buffers;
    s.texture_memory = textures;
    s.video_memory = buffers + textures + targets +
                     render::shadow_gpu_bytes(std::max(64, _settings.shadow_map_size), std::max(32, _settings.omni_shadow_size));
    return s;
  }

 private:
  struct MeshRecord {
    uint64_t version = 0;
    std::vector<bool> drawable;  // per surface: what the GL backend could upload
    uint64_t buffer_bytes = 0, texture_bytes = 0;
    uint64_t last_used = 0;
  };
  // The weak pointer keeps a record from holding its texture alive and lets collect_garbage see
  // when the texture has gone.
  struct TextureRecord {
    std::weak_ptr<Texture> owner;
    uint64_t bytes = 0;
  };
  struct Target {
    int width = 1, height = 1;
    uint64_t bytes = 0;
  };

  int msaa_samples() const { return _settings.msaa >= 2 ? std::min(_settings.msaa, 8) : 0; }

  void begin() {
    // Target draws and the final render share one statistics frame, so the first of them clears
    // the counters and the later ones add to them.
    if (_open) return;
    _open = true;
    _stats.draw_calls = 0;
    _stats.primitives = 0;
    _stats.instances = 0;
    _stats.objects_drawn = 0;
    _stats.objects_culled = 0;
  }

  const MeshRecord& mesh_record(const Mesh& mesh) {
    MeshRecord& r = _meshes[mesh.id()];
    r.last_used = _frame;
    // The surface count is compared too, so that drawable has an entry for every surface the mesh
    // has now.
    if (r.version == mesh.version() && r.drawable.size() == mesh.surfaces.size()) return r;
    r = MeshRecord{};
    r.version = mesh.version();
    // The reset above also cleared last_used, and a zero there would make the record look long
    // unused to collect_garbage.
    r.last_used = _frame;
    for (const auto& s : mesh.surfaces) {
      bool ok = !s.positions.empty() && s.valid();
      r.drawable.push_back(ok);
      if (!ok) continue;
      uint64_t all = render::surface_gpu_bytes(s), buffers = s.positions.size() * render::GPU_VERTEX_BYTES + s.indices.size() * 4;
      r.buffer_bytes += buffers;
      // What surface_gpu_bytes counts beyond vertices and indices is the blend-shape texture.
      r.texture_bytes += all - buffers;
    }
    return r;
  }

  void note_texture(const TexturePtr& t, bool srgb) {
    if (!t || t->render_target >= 0 || t->image.empty()) return;
    TextureRecord& r = _textures[{t.get(), srgb}];
    // The map is keyed by address, and a new texture may be allocated where a destroyed one was.
    // Comparing the owner catches that and measures the new one.
    if (r.owner.lock() != t) r = TextureRecord{t, render::texture_gpu_bytes(*t)};
  }

  void count_draws(const std::vector<render::PlannedDraw>& draws) {
    for (const auto& d : draws) {
      // The first key seen of a family brings in the whole family, as the GL backend links it, so
      // programs_linked agrees.
      if (!_programs.count(d.program))
        for (auto& k : render::program_family(d.program)) _programs.insert(std::move(k));
      const MeshRecord& r = mesh_record(*d.mesh);
      // A surface GL could not upload counts no draw, but its program has been counted above.
      if (d.surface >= r.drawable.size() || !r.drawable[d.surface]) continue;
      ++_stats.draw_calls;
      _stats.instances += d.items.size();
      _stats.primitives += d.triangles() * d.items.size();
    }
  }

  void count(const FrameDescription& frame, float aspect) {
    // Advances for target views as well as window frames, so the 120 in collect_garbage counts
    // planned views.
    ++_frame;
    render::FramePlan plan = render::plan_frame(frame, aspect, _settings);
    _drops.note(plan);
    _stats.objects_drawn += plan.objects_drawn;
    _stats.objects_culled += plan.objects_culled;
    if (plan.sun_view) count_draws(plan.sun_view->draws);
    for (const auto& v : plan.omni_views) count_draws(v.draws);
    count_draws(plan.prepass);
    count_draws(plan.opaque);
    count_draws(plan.blended);
    // Shadow and depth draws bind no material textures, so the two lit lists are enough to find
    // the textures in use.
    for (const auto* list : {&plan.opaque, &plan.blended})
      for (const auto& d : *list) {
        const Material& m = *d.material;
        note_texture(m.albedo_texture, true);
        note_texture(m.metallic_roughness_texture, false);
        note_texture(m.normal_texture, false);
        note_texture(m.emission_texture, true);
        if (m.kind == MaterialKind::Shader)
          for (const auto& [name, value] : m.uniforms)
            if (auto* t = std::get_if<TexturePtr>(&value)) note_texture(*t, true);
      }
    // A full-screen pass is one draw of one triangle.
    _stats.draw_calls += uint64_t(plan.fullscreen_passes);
    _stats.primitives += uint64_t(plan.fullscreen_passes);
    bool back_layers = frame.environment.background == BackgroundMode::Layers;
    for (const auto& r : frame.layers)
      if (r.texture && (r.layer >= 0 || back_layers)) {
        ++_stats.draw_calls;
        _stats.primitives += 2;
        // A picture behind the view is read as sRGB and one in front is not, which makes them
        // separate records for the same texture.
        note_texture(r.texture, r.layer < 0);
      }
    for (const auto& c : frame.canvas_layers)
      if (c.list && (c.layer >= 0 || back_layers)) count_canvas_draws(*c.list, _stats.draw_calls, _stats.primitives);
  }

  void collect_garbage() {
    for (auto it = _textures.begin(); it != _textures.end();)
      it = it->second.owner.expired() ? _textures.erase(it) : std::next(it);
    // The erased record costs nothing but a recount when the mesh is drawn again.
    for (auto it = _meshes.begin(); it != _meshes.end();)
      it = _frame - it->second.last_used > 120 ? _meshes.erase(it) : std::next(it);
  }

  RenderSettings _settings;
  RenderStats _stats;
  glm::vec3 _background{0.0f};
  std::deque<std::chrono::steady_clock::time_point> _times;
  int _next = 0;
  std::map<int, Target> _targets;
  std::set<std::string> _programs;
  std::unordered_map<uint64_t, MeshRecord> _meshes;
  std::map<std::pair<const void*, bool>, TextureRecord> _textures;
  uint64_t _window_bytes = 0;
  uint64_t _frame = 0;
  render::DropReport _drops;
  bool _open = false;
};

}  // namespace

std::unique_ptr<RenderBackend> make_null_backend(const RenderSettings& s) { return std::make_unique<NullBackend>(s); }

}  // namespace zel
