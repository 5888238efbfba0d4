// The GL forward renderer: one lit pass per item with every light of the frame, a shadow map
// for the first shadowed directional light, a depth cube for the first shadowed point light,
// an HDR target with optional MSAA, glow, fog and tone mapping, and 2D layers.
#if defined(__EMSCRIPTEN__) || defined(__ANDROID__)
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <map>
#include <unordered_map>

#include "core/console.hpp"
#include "core/strf.hpp"
#include "engine/canvas/canvas_gl.hpp"
#include "engine/render/gl_program.hpp"
#include "engine/render/render_common.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/shaders.hpp"
#include "engine/render/skin.hpp"

namespace zel {

namespace {

struct Vertex {
  float pos[3];
  float nrm[3];
  float tan[4];
  float uv[2];
  float col[4];
  uint16_t bones[4];
  float w[4];
};

struct GpuSurface {
  GLuint vao = 0, vbo = 0, ibo = 0;
  GLsizei count = 0;
  bool indexed = false;
  size_t bytes = 0;
};

struct GpuMesh {
  uint64_t version = 0;
  std::vector<GpuSurface> surfaces;
  uint64_t last_used = 0;
};

struct GpuTexture {
  GLuint id = 0;
  uint64_t version = 0;
  size_t bytes = 0;
  std::weak_ptr<Texture> owner;
};

struct Program {
  GLuint id = 0;
  std::unordered_map<std::string, GLint> locs;
  uint64_t frame_set = 0;  // frame whose shared uniforms were last set
  GLint loc(const std::string& name) {
    auto it = locs.find(name);
    if (it != locs.end()) return it->second;
    GLint l = glGetUniformLocation(id, name.c_str());
    locs.emplace(name, l);
    return l;
  }
};

// The buffers one frame is drawn through: the window's output or a render target's.
struct Pipeline {
  int out_w = 0, out_h = 0;  // output size
  int w = 0, h = 0;          // 3D view size (render scale applied)
  int samples = 0;
  GLuint scene_fbo = 0, scene_color = 0, scene_depth = 0;
  GLuint msaa_fbo = 0, msaa_color = 0, msaa_depth = 0;
  GLuint glow_fbo[2] = {0, 0}, glow_tex[2] = {0, 0};
  int glow_w = 0, glow_h = 0;
  GLuint out_fbo = 0, out_tex = 0;  // render targets only (0 = window)
  bool is_target = false;
  TexturePtr texture;
  size_t bytes = 0;
};

struct Prepared {
  const DrawItem* item;
  Aabb world_box;
  GpuMesh* gpu;
  int palette_offset = -1;  // byte offset in the bone buffer
  bool in_view = false;
};

constexpr float OMNI_NEAR = 0.05f;
// Materials at least this rough (and not metallic) are lit without a specular highlight: at that
// roughness it spreads into less than a few per cent of the diffuse light.
constexpr float ROUGH_NO_SPECULAR = 0.85f;

glm::vec3 srgb_to_linear(const glm::vec3& c) { return glm::pow(glm::max(c, glm::vec3(0.0f)), glm::vec3(2.2f)); }

class GlBackend final : public RenderBackend {
 public:
  GlBackend(const RenderSettings& s, bool gles) : _settings(s), _gles(gles) {}
  ~GlBackend() override { release(); }

  bool init() {
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!r) return false;
    _renderer_name = r;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &_ubo_align);
    if (_ubo_align <= 0) _ubo_align = 256;
    glGenVertexArrays(1, &_empty_vao);
    glGenBuffers(1, &_bone_ubo);
    glGenBuffers(1, &_morph_vbo);
    uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &_white);
    glBindTexture(GL_TEXTURE_2D, _white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    make_shadow_maps();
    _window.out_w = _settings.width;
    _window.out_h = _settings.height;
    std::string why;
    if (!(_bright = make_program(shaders::FULLSCREEN_VS, shaders::BRIGHT_FS, "", &why)) ||
        !(_blur = make_program(shaders::FULLSCREEN_VS, shaders::BLUR_FS, "", &why)) ||
        !(_composite[0] = make_program(shaders::FULLSCREEN_VS, shaders::COMPOSITE_FS,
                                       "#define u_use_glow 0\n#define u_tonemap 0\n", &why)) ||
        !(_composite[1] = make_program(shaders::FULLSCREEN_VS, shaders::COMPOSITE_FS,
                                       "#define u_use_glow 1\n#define u_tonemap 0\n", &why)) ||
        !(_composite[2] = make_program(shaders::FULLSCREEN_VS, shaders::COMPOSITE_FS,
                                       "#define u_use_glow 0\n#define u_tonemap 1\n", &why)) ||
        !(_composite[3] = make_program(shaders::FULLSCREEN_VS, shaders::COMPOSITE_FS,
                                       "#define u_use_glow 1\n#define u_tonemap 1\n", &why)) ||
        !(_rect = make_program(shaders::RECT_VS, shaders::RECT_FS, "", &why))) {
      console::warn(strf("Renderer: shader inválido: %s", why.c_str()));
      return false;
    }
    if (!(_canvas = CanvasGl::create(_gles, &why))) {
      console::warn(strf("Renderer: shader 2D inválido: %s", why.c_str()));
      return false;
    }
    return true;
  }

  std::string name() const override { return _renderer_name; }
  RendererKind kind() const override { return build_renderer_kind(); }
  bool draws_pixels() const override { return true; }
  const RenderSettings& settings() const override { return _settings; }

  void set_settings(const RenderSettings& s) override {
    bool shadows_changed =
        s.shadow_map_size != _settings.shadow_map_size || s.omni_shadow_size != _settings.omni_shadow_size;
    _settings = s;
    _window.out_w = s.width;
    _window.out_h = s.height;
    if (shadows_changed) make_shadow_maps();
  }

  void resize(int width, int height) override {
    _settings.width = std::max(1, width);
    _settings.height = std::max(1, height);
    _window.out_w = _settings.width;
    _window.out_h = _settings.height;
  }

  void render(const FrameDescription& frame) override {
    _window.out_w = _settings.width;
    _window.out_h = _settings.height;
    begin_stats();
    draw_pipeline(frame, _window);
    end_stats();
    _stats_open = false;
    notify_frame_drawn(_stats.frames);
  }

  RenderTargetInfo create_target(int width, int height) override {
    int id = _next_target++;
    auto& p = _targets[id];
    p.is_target = true;
    p.out_w = std::max(1, width);
    p.out_h = std::max(1, height);
    p.texture = std::make_shared<Texture>();
    p.texture->render_target = id;
    p.texture->mipmaps = false;
    p.texture->image.width = p.out_w;
    p.texture->image.height = p.out_h;
    ensure_pipeline(p);
    return {id, p.out_w, p.out_h, p.texture};
  }

  void render_to_target(int target, const FrameDescription& frame) override {
    auto it = _targets.find(target);
    if (it == _targets.end()) return;
    begin_stats();  // sub-viewport draws count in the frame that shows them
    draw_pipeline(frame, it->second);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  void free_target(int target) override {
    auto it = _targets.find(target);
    if (it == _targets.end()) return;
    free_pipeline(it->second);
    _targets.erase(it);
  }

  std::optional<Image> read_frame() override {
    int w = _window.out_w, h = _window.out_h;
    if (w <= 0 || h <= 0) return std::nullopt;
    Image img = Image::make(w, h, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, img.pixels.data());
    // GL rows run bottom-up.
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int y = 0; y < h / 2; ++y) {
      uint8_t* a = img.at(0, y);
      uint8_t* b = img.at(0, h - 1 - y);
      std::memcpy(row.data(), a, row.size());
      std::memcpy(a, b, row.size());
      std::memcpy(b, row.data(), row.size());
    }
    return img;
  }

  void finish() override { glFinish(); }

  RenderStats stats() const override {
    RenderStats s = _stats;
    s.renderer_name = _renderer_name;
    s.texture_memory = _texture_bytes + (_canvas ? _canvas->texture_bytes() : 0);
    s.buffer_memory = _buffer_bytes;
    s.video_memory = s.texture_memory + _buffer_bytes + _target_bytes + _shadow_bytes;
    return s;
  }

 private:
  // ---- resources --------------------------------------------------------------

  std::shared_ptr<Program> make_program(const char* vs, const char* fs, const std::string& defines, std::string* why) {
    GLuint p = build_gl_program(_gles, defines, vs, fs, why);
    if (!p) return nullptr;
    auto prog = std::make_shared<Program>();
    prog->id = p;
    GLuint block = glGetUniformBlockIndex(p, "Bones");
    if (block != GL_INVALID_INDEX) glUniformBlockBinding(p, block, 0);
    return prog;
  }

  // Material features compiled into its program.
  static std::string material_defines(const Material& m) {
    int kind = int(m.kind);
    if (m.kind == MaterialKind::Shader && !m.shader) kind = int(MaterialKind::Unshaded);
    return strf(
        "#define u_kind %d\n#define u_has_albedo_tex %d\n#define u_has_mr_tex %d\n#define u_has_normal_tex %d\n"
        "#define u_has_emission_tex %d\n#define u_vertex_color %d\n#define u_alpha_mode %d\n#define u_triplanar %d\n"
        "#define u_double_sided %d\n#define u_specular %d\n",
        kind, m.albedo_texture ? 1 : 0, m.metallic_roughness_texture ? 1 : 0, m.normal_texture ? 1 : 0,
        m.emission_texture ? 1 : 0, m.vertex_color_use ? 1 : 0, int(m.alpha_mode), m.triplanar ? 1 : 0,
        m.double_sided ? 1 : 0,
        m.roughness < ROUGH_NO_SPECULAR || m.metallic > 0.0f || m.metallic_roughness_texture ? 1 : 0);
  }

  // The frame's light kinds and shadows, fog on or off, compiled into every lit program.
  void make_light_defines(const FrameDescription& frame) {
    int n = std::min(int(frame.lights.size()), shaders::MAX_LIGHTS);
    std::string kinds, shadows, curved;
    for (int i = 0; i < std::max(n, 1); ++i) {
      const Light* l = i < n ? &frame.lights[size_t(i)] : nullptr;
      int kind = !l ? 0 : l->kind == LightKind::Directional ? 0 : l->kind == LightKind::Point ? 1 : 2;
      int shadow = !l ? 0 : i == _sun_index ? 1 : i == _omni_index ? 2 : 0;
      kinds += strf("%s%d", i ? "," : "", kind);
      shadows += strf("%s%d", i ? "," : "", shadow);
      bool curve = l && (l->attenuation != 1.0f || (l->kind == LightKind::Spot && l->spot_attenuation != 1.0f));
      curved += strf("%s%d", i ? "," : "", curve ? 1 : 0);
    }
    _light_defines = strf(
        "#define u_light_count %d\n#define u_fog_on %d\nconst int LIGHT_KIND[%d] = int[](%s);\n"
        "const int LIGHT_SHADOW[%d] = int[](%s);\nconst int LIGHT_CURVED[%d] = int[](%s);\n",
        n, frame.environment.fog && frame.environment.fog_density > 0.0f ? 1 : 0, std::max(n, 1), kinds.c_str(),
        std::max(n, 1), shadows.c_str(), std::max(n, 1), curved.c_str());
  }

  // Program for a material (nullptr when it cannot be built); a broken custom shader draws
  // like an unshaded material.
  Program* cached_program(const Material& m, bool skinned, bool depth) {
    const ShaderSource* custom = (!depth && m.kind == MaterialKind::Shader && m.shader) ? m.shader.get() : nullptr;
    std::string defines = skinned ? "#define SKINNED 1\n" : "";
    if (!depth) defines += material_defines(m) + _light_defines;
    std::string key = (depth ? "depth\n" : "") + defines;
    // Keyed by the code, not the source's address: a freed source's address can come back
    // holding other code.
    if (custom) key += strf("custom %d\n", custom->lit ? 1 : 0) + custom->fragment;
    auto alias = _aliases.find(key);
    if (alias != _aliases.end()) return alias->second;
    auto it = _programs.find(key);
    if (it != _programs.end()) return it->second.get();
    std::string fs = depth ? shaders::DEPTH_FS : shaders::MESH_FS;
    if (custom) {
      defines += "#define CUSTOM 1\n";
      if (custom->lit) defines += "#define CUSTOM_LIT 1\n";
      size_t at = fs.find("CUSTOM_CODE");
      if (at != std::string::npos) fs.replace(at, 11, custom->fragment);
    }
    std::string why;
    auto prog = make_program(shaders::MESH_VS, fs.c_str(), defines, &why);
    if (!prog && custom) {
      console::warn(strf("Renderer: shader inválido %s: %s", custom->name.c_str(), why.c_str()));
      Material plain = m;
      plain.kind = MaterialKind::Unshaded;
      plain.shader = nullptr;
      Program* fallback = cached_program(plain, skinned, false);
      _programs[key] = nullptr;
      _aliases[key] = fallback;
      return fallback;
    }
    if (!prog) console::warn(strf("Renderer: shader inválido: %s", why.c_str()));
    _programs[key] = prog;
    return prog.get();
  }

  GpuMesh* gpu_mesh(const Mesh& mesh) {
    auto& g = _meshes[mesh.id()];
    g.last_used = _frame_index;
    if (g.version == mesh.version() && g.surfaces.size() == mesh.surfaces.size()) return &g;
    free_mesh(g);
    g.version = mesh.version();
    for (const auto& s : mesh.surfaces) g.surfaces.push_back(upload_surface(s));
    return &g;
  }

  GpuSurface upload_surface(const Surface& s) {
    GpuSurface gs;
    size_t n = s.positions.size();
    if (n == 0 || !s.valid()) return gs;
    std::vector<Vertex> v(n);
    for (size_t i = 0; i < n; ++i) {
      Vertex& o = v[i];
      std::memcpy(o.pos, &s.positions[i], 12);
      glm::vec3 nr = s.normals.empty() ? glm::vec3(0, 1, 0) : s.normals[i];
      std::memcpy(o.nrm, &nr, 12);
      glm::vec4 t = s.tangents.empty() ? glm::vec4(1, 0, 0, 1) : s.tangents[i];
      std::memcpy(o.tan, &t, 16);
      glm::vec2 uv = s.uvs.empty() ? glm::vec2(0) : s.uvs[i];
      std::memcpy(o.uv, &uv, 8);
      glm::vec4 c = s.colors.empty() ? glm::vec4(1) : s.colors[i];
      std::memcpy(o.col, &c, 16);
      if (s.skinned()) {
        std::memcpy(o.w, &s.bone_weights[i], 16);
        bool dropped = false;
        for (int k = 0; k < 4; ++k) {
          o.bones[k] = s.bone_indices[i][size_t(k)];
          if (o.bones[k] >= MAX_PALETTE_BONES) {  // beyond what one draw holds: that influence is dropped
            dropped = dropped || o.w[k] != 0.0f;
            o.bones[k] = 0;
            o.w[k] = 0.0f;
          }
        }
        // The influences left share the whole weight, so the vertex does not shrink toward the origin.
        float sum = o.w[0] + o.w[1] + o.w[2] + o.w[3];
        if (dropped && sum > 0.0f)
          for (float& w : o.w) w /= sum;
      } else {
        std::memset(o.bones, 0, sizeof o.bones);
        std::memset(o.w, 0, sizeof o.w);
      }
    }
    glGenVertexArrays(1, &gs.vao);
    glBindVertexArray(gs.vao);
    glGenBuffers(1, &gs.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, gs.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n * sizeof(Vertex)), v.data(), GL_STATIC_DRAW);
    gs.bytes = n * sizeof(Vertex);
    bind_vertex_attribs(gs.vbo);
    if (!s.indices.empty()) {
      glGenBuffers(1, &gs.ibo);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gs.ibo);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(s.indices.size() * 4), s.indices.data(), GL_STATIC_DRAW);
      gs.bytes += s.indices.size() * 4;
      gs.indexed = true;
      gs.count = GLsizei(s.indices.size());
    } else {
      gs.count = GLsizei(n);
    }
    glBindVertexArray(0);
    _buffer_bytes += gs.bytes;
    return gs;
  }

  static void bind_vertex_attribs(GLuint vbo) {
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const GLsizei st = sizeof(Vertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(offsetof(Vertex, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(offsetof(Vertex, nrm)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(offsetof(Vertex, tan)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(offsetof(Vertex, uv)));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(offsetof(Vertex, col)));
    glEnableVertexAttribArray(5);
    glVertexAttribPointer(5, 4, GL_UNSIGNED_SHORT, GL_FALSE, st, reinterpret_cast<void*>(offsetof(Vertex, bones)));
    glEnableVertexAttribArray(6);
    glVertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(offsetof(Vertex, w)));
  }

  void free_mesh(GpuMesh& g) {
    for (auto& s : g.surfaces) {
      if (s.vao) glDeleteVertexArrays(1, &s.vao);
      if (s.vbo) glDeleteBuffers(1, &s.vbo);
      if (s.ibo) glDeleteBuffers(1, &s.ibo);
      _buffer_bytes -= std::min(_buffer_bytes, uint64_t(s.bytes));
    }
    g.surfaces.clear();
  }

  GLuint gpu_texture(const TexturePtr& t, bool srgb) {
    if (!t) return _white;
    if (t->render_target >= 0) {
      auto it = _targets.find(t->render_target);
      return it != _targets.end() ? it->second.out_tex : _white;
    }
    if (t->image.empty()) return _white;
    auto key = std::make_pair(static_cast<const void*>(t.get()), srgb);
    auto& g = _textures[key];
    if (g.id && g.version == t->version && !g.owner.expired()) return g.id;
    if (!g.id) glGenTextures(1, &g.id);
    _texture_bytes -= std::min(_texture_bytes, uint64_t(g.bytes));
    g.version = t->version;
    g.owner = t;
    glBindTexture(GL_TEXTURE_2D, g.id);
    Image rgba = t->image.to_rgba();
    std::vector<Image> levels = t->mipmaps ? rgba.mip_chain() : std::vector<Image>{rgba};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g.bytes = 0;
    for (size_t l = 0; l < levels.size(); ++l) {
      glTexImage2D(GL_TEXTURE_2D, GLint(l), srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, levels[l].width, levels[l].height, 0,
                   GL_RGBA, GL_UNSIGNED_BYTE, levels[l].pixels.data());
      g.bytes += levels[l].pixels.size();
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels.size() - 1));
    GLint minf = t->filter ? (t->mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR) : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minf);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t->filter ? GL_LINEAR : GL_NEAREST);
    GLint wrap = t->repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    _texture_bytes += g.bytes;
    return g.id;
  }

  // Drops GPU copies of meshes and textures nobody has used for a while.
  void collect_garbage() {
    for (auto it = _textures.begin(); it != _textures.end();) {
      if (it->second.owner.expired()) {
        glDeleteTextures(1, &it->second.id);
        _texture_bytes -= std::min(_texture_bytes, uint64_t(it->second.bytes));
        it = _textures.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = _meshes.begin(); it != _meshes.end();) {
      if (_frame_index - it->second.last_used > 120) {
        free_mesh(it->second);
        it = _meshes.erase(it);
      } else {
        ++it;
      }
    }
  }

  void make_shadow_maps() {
    if (_sun_map) glDeleteTextures(1, &_sun_map);
    if (_omni_map) glDeleteTextures(1, &_omni_map);
    if (!_shadow_fbo) glGenFramebuffers(1, &_shadow_fbo);
    _sun_size = std::max(64, _settings.shadow_map_size);
    glGenTextures(1, &_sun_map);
    glBindTexture(GL_TEXTURE_2D, _sun_map);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, _sun_size, _sun_size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                 nullptr);
    set_shadow_params(GL_TEXTURE_2D);
    _omni_size = std::max(32, _settings.omni_shadow_size);
    glGenTextures(1, &_omni_map);
    glBindTexture(GL_TEXTURE_CUBE_MAP, _omni_map);
    for (int f = 0; f < 6; ++f)
      glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), 0, GL_DEPTH_COMPONENT24, _omni_size, _omni_size, 0,
                   GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    set_shadow_params(GL_TEXTURE_CUBE_MAP);
    _shadow_bytes = uint64_t(_sun_size) * _sun_size * 4 + uint64_t(_omni_size) * _omni_size * 4 * 6;
  }

  static void set_shadow_params(GLenum target) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  }

  GLuint color_texture(int w, int h, GLenum internal, GLenum format, GLenum type) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), w, h, 0, format, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
  }

  void ensure_pipeline(Pipeline& p) {
    float scale = std::clamp(_settings.render_scale, 0.05f, 4.0f);
    int w = std::max(1, int(std::lround(p.out_w * scale))), h = std::max(1, int(std::lround(p.out_h * scale)));
    int samples = _settings.msaa >= 2 ? std::min(_settings.msaa, 8) : 0;
    if (p.scene_fbo && p.w == w && p.h == h && p.samples == samples) return;
    free_pipeline_buffers(p);
    p.w = w;
    p.h = h;
    p.samples = samples;
    // HDR colour when the context can render to half floats, else 8-bit.
    GLenum internal = GL_RGBA16F, type = GL_HALF_FLOAT;
    for (int attempt = 0; attempt < 2; ++attempt) {
      glGenFramebuffers(1, &p.scene_fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, p.scene_fbo);
      p.scene_color = color_texture(w, h, internal, GL_RGBA, type);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.scene_color, 0);
      glGenRenderbuffers(1, &p.scene_depth);
      glBindRenderbuffer(GL_RENDERBUFFER, p.scene_depth);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, p.scene_depth);
      if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) break;
      free_pipeline_buffers(p);
      p.w = w;
      p.h = h;
      p.samples = samples;
      internal = GL_RGBA8;
      type = GL_UNSIGNED_BYTE;
    }
    _hdr_internal = internal;
    size_t px = size_t(w) * size_t(h);
    p.bytes = px * (internal == GL_RGBA16F ? 8 : 4) + px * 4;
    if (samples) {
      glGenFramebuffers(1, &p.msaa_fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, p.msaa_fbo);
      glGenRenderbuffers(1, &p.msaa_color);
      glBindRenderbuffer(GL_RENDERBUFFER, p.msaa_color);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internal, w, h);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, p.msaa_color);
      glGenRenderbuffers(1, &p.msaa_depth);
      glBindRenderbuffer(GL_RENDERBUFFER, p.msaa_depth);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, w, h);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, p.msaa_depth);
      if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        console::warn("Renderer: MSAA indisponível; desenhando sem");
        glDeleteFramebuffers(1, &p.msaa_fbo);
        glDeleteRenderbuffers(1, &p.msaa_color);
        glDeleteRenderbuffers(1, &p.msaa_depth);
        p.msaa_fbo = p.msaa_color = p.msaa_depth = 0;
      } else {
        p.bytes += px * size_t(samples) * ((internal == GL_RGBA16F ? 8 : 4) + 4);
      }
    }
    p.glow_w = std::max(1, w / 4);
    p.glow_h = std::max(1, h / 4);
    for (int i = 0; i < 2; ++i) {
      glGenFramebuffers(1, &p.glow_fbo[i]);
      glBindFramebuffer(GL_FRAMEBUFFER, p.glow_fbo[i]);
      p.glow_tex[i] = color_texture(p.glow_w, p.glow_h, internal, GL_RGBA, type);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.glow_tex[i], 0);
    }
    p.bytes += size_t(p.glow_w) * size_t(p.glow_h) * 16;
    if (p.is_target) {
      glGenFramebuffers(1, &p.out_fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, p.out_fbo);
      p.out_tex = color_texture(p.out_w, p.out_h, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.out_tex, 0);
      p.bytes += size_t(p.out_w) * size_t(p.out_h) * 4;
    }
    _target_bytes += p.bytes;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  void free_pipeline_buffers(Pipeline& p) {
    GLuint fbos[] = {p.scene_fbo, p.msaa_fbo, p.glow_fbo[0], p.glow_fbo[1], p.out_fbo};
    for (GLuint f : fbos)
      if (f) glDeleteFramebuffers(1, &f);
    GLuint texs[] = {p.scene_color, p.glow_tex[0], p.glow_tex[1], p.out_tex};
    for (GLuint t : texs)
      if (t) glDeleteTextures(1, &t);
    GLuint rbs[] = {p.scene_depth, p.msaa_color, p.msaa_depth};
    for (GLuint r : rbs)
      if (r) glDeleteRenderbuffers(1, &r);
    _target_bytes -= std::min(_target_bytes, uint64_t(p.bytes));
    int ow = p.out_w, oh = p.out_h;
    bool target = p.is_target;
    TexturePtr tex = p.texture;
    p = Pipeline{};
    p.out_w = ow;
    p.out_h = oh;
    p.is_target = target;
    p.texture = tex;
  }

  void free_pipeline(Pipeline& p) { free_pipeline_buffers(p); }

  void release() {
    _canvas.reset();
    for (auto& [id, m] : _meshes) free_mesh(m);
    _meshes.clear();
    for (auto& [k, t] : _textures)
      if (t.id) glDeleteTextures(1, &t.id);
    _textures.clear();
    for (auto& [k, p] : _programs)
      if (p) glDeleteProgram(p->id);
    _programs.clear();
    for (auto* p : {_bright.get(), _blur.get(), _composite[0].get(), _composite[1].get(), _composite[2].get(),
                    _composite[3].get(), _rect.get()})
      if (p) glDeleteProgram(p->id);
    for (auto& [id, p] : _targets) free_pipeline(p);
    free_pipeline(_window);
    if (_sun_map) glDeleteTextures(1, &_sun_map);
    if (_omni_map) glDeleteTextures(1, &_omni_map);
    if (_white) glDeleteTextures(1, &_white);
    if (_shadow_fbo) glDeleteFramebuffers(1, &_shadow_fbo);
    if (_empty_vao) glDeleteVertexArrays(1, &_empty_vao);
    if (_bone_ubo) glDeleteBuffers(1, &_bone_ubo);
    if (_morph_vbo) glDeleteBuffers(1, &_morph_vbo);
  }

  // ---- statistics ---------------------------------------------------------------

  void begin_stats() {
    if (_stats_open) return;
    _stats_open = true;
    _stats.draw_calls = 0;
    _stats.primitives = 0;
    _stats.objects_drawn = 0;
    _stats.objects_culled = 0;
  }
  void end_stats() {
    ++_stats.frames;
    auto now = std::chrono::steady_clock::now();
    _frame_times.push_back(now);
    while (_frame_times.size() > 1 && now - _frame_times.front() > std::chrono::seconds(1)) _frame_times.pop_front();
    if (_frame_times.size() > 1) {
      double span = std::chrono::duration<double>(_frame_times.back() - _frame_times.front()).count();
      _stats.fps = span > 0 ? double(_frame_times.size() - 1) / span : 0.0;
    }
    if (_stats.frames % 60 == 0) collect_garbage();
  }

  // ---- drawing ------------------------------------------------------------------

  const Material& material_for(const DrawItem& item, size_t s) const {
    if (item.material_override) return *item.material_override;
    if (s < item.surface_overrides.size() && item.surface_overrides[s]) return *item.surface_overrides[s];
    const auto& m = item.mesh->surfaces[s].material;
    return m ? *m : _default_material;
  }

  void prepare(const FrameDescription& frame, const glm::mat4& view_proj) {
    _prepared.clear();
    _bone_data.clear();
    std::unordered_map<const void*, int> palette_offsets;
    Frustum fr = Frustum::from_matrix(view_proj);
    const size_t block_bytes = size_t(shaders::BONE_ROWS) * 16;
    for (const auto& item : frame.items) {
      if (!item.visible || !item.mesh || !(item.layers & frame.cull_mask)) continue;
      Prepared p{&item, render::world_bounds(item), nullptr, -1};
      p.in_view = fr.intersects(p.world_box);
      if (!p.in_view && !item.cast_shadow) {
        ++_stats.objects_culled;
        continue;
      }
      p.gpu = gpu_mesh(*item.mesh);
      if (item.palette && !item.palette->empty()) {
        auto [it, fresh] = palette_offsets.emplace(item.palette.get(), 0);
        if (fresh) {
          size_t align = size_t(_ubo_align);
          size_t off = (_bone_data.size() + align - 1) / align * align;
          _bone_data.resize(off + block_bytes, 0);
          size_t bones = std::min(item.palette->size(), size_t(MAX_PALETTE_BONES));
          float* dst = reinterpret_cast<float*>(_bone_data.data() + off);
          for (size_t b = 0; b < bones; ++b) {
            const glm::mat4& m = (*item.palette)[b];
            for (int r = 0; r < 3; ++r)
              for (int c = 0; c < 4; ++c) dst[b * 12 + size_t(r) * 4 + size_t(c)] = m[c][r];
          }
          // Bone indices past the palette meet identity rows, as unresolved binds do: those
          // vertices stay where the mesh has them instead of collapsing to the origin.
          for (size_t b = bones; b < size_t(MAX_PALETTE_BONES); ++b)
            for (int r = 0; r < 3; ++r) dst[b * 12 + size_t(r) * 5] = 1.0f;
          it->second = int(off);
        }
        p.palette_offset = it->second;
      }
      if (p.in_view)
        ++_stats.objects_drawn;
      else
        ++_stats.objects_culled;
      _prepared.push_back(p);
    }
    if (!_bone_data.empty()) {
      glBindBuffer(GL_UNIFORM_BUFFER, _bone_ubo);
      if (_bone_data.size() > _bone_capacity) {
        _bone_capacity = _bone_data.size() * 2;
        glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(_bone_capacity), nullptr, GL_STREAM_DRAW);
      }
      glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(_bone_data.size()), _bone_data.data());
    }
  }

  bool morphed(const DrawItem& item, const Surface& s) const {
    if (s.blend_shapes.empty()) return false;
    for (size_t i = 0; i < item.blend_weights.size() && i < s.blend_shapes.size(); ++i)
      if (item.blend_weights[i] != 0.0f) return true;
    return false;
  }

  void draw_surface(const Prepared& p, size_t si, bool skinned) {
    const GpuSurface& gs = p.gpu->surfaces[si];
    if (!gs.vao || gs.count == 0) return;
    const Surface& s = p.item->mesh->surfaces[si];
    glBindVertexArray(gs.vao);
    if (skinned)
      glBindBufferRange(GL_UNIFORM_BUFFER, 0, _bone_ubo, p.palette_offset, GLsizeiptr(shaders::BONE_ROWS) * 16);
    bool morph = morphed(*p.item, s);
    if (morph) {
      std::vector<float> data(s.positions.size() * 6);
      for (size_t v = 0; v < s.positions.size(); ++v) {
        glm::vec3 pos = s.positions[v];
        glm::vec3 nrm = s.normals.empty() ? glm::vec3(0, 1, 0) : s.normals[v];
        for (size_t b = 0; b < s.blend_shapes.size() && b < p.item->blend_weights.size(); ++b) {
          float w = p.item->blend_weights[b];
          if (w == 0.0f) continue;
          pos += s.blend_shapes[b].position_deltas[v] * w;
          if (!s.blend_shapes[b].normal_deltas.empty()) nrm += s.blend_shapes[b].normal_deltas[v] * w;
        }
        std::memcpy(&data[v * 6], &pos, 12);
        std::memcpy(&data[v * 6 + 3], &nrm, 12);
      }
      glBindBuffer(GL_ARRAY_BUFFER, _morph_vbo);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * 4), data.data(), GL_STREAM_DRAW);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
      glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
    }
    if (gs.indexed)
      glDrawElements(GL_TRIANGLES, gs.count, GL_UNSIGNED_INT, nullptr);
    else
      glDrawArrays(GL_TRIANGLES, 0, gs.count);
    ++_stats.draw_calls;
    _stats.primitives += uint64_t(gs.count / 3);
    if (morph) {
      glBindBuffer(GL_ARRAY_BUFFER, gs.vbo);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, pos)));
      glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, nrm)));
    }
  }

  static void set_item_uniforms(Program& pr, const DrawItem& item) {
    glUniformMatrix4fv(pr.loc("u_model"), 1, GL_FALSE, glm::value_ptr(item.transform));
    glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(item.transform)));
    glUniformMatrix3fv(pr.loc("u_normal_matrix"), 1, GL_FALSE, glm::value_ptr(nm));
  }

  // Depth-only passes into the bound shadow target.
  void draw_shadow_casters(const glm::mat4& view_proj, const Frustum& fr) {
    for (const auto& p : _prepared) {
      if (!p.item->cast_shadow || !fr.intersects(p.world_box)) continue;
      bool skinned = p.palette_offset >= 0;
      for (size_t si = 0; si < p.item->mesh->surfaces.size() && si < p.gpu->surfaces.size(); ++si) {
        const Material& m = material_for(*p.item, si);
        if (m.blended() || m.kind == MaterialKind::Unshaded) continue;
        Program* pr = cached_program(m, skinned, true);
        if (!pr) continue;
        glUseProgram(pr->id);
        glUniformMatrix4fv(pr->loc("u_view_proj"), 1, GL_FALSE, glm::value_ptr(view_proj));
        set_item_uniforms(*pr, *p.item);
        draw_surface(p, si, skinned);
      }
    }
  }

  // The first shadowed directional light gets the shadow map, the first shadowed point light the cube.
  void pick_shadow_lights(const FrameDescription& frame) {
    _sun_index = -1;
    _omni_index = -1;
    for (size_t i = 0; i < frame.lights.size() && int(i) < shaders::MAX_LIGHTS; ++i) {
      const Light& l = frame.lights[i];
      if (!l.shadow) continue;
      if (l.kind == LightKind::Directional && _sun_index < 0) _sun_index = int(i);
      if (l.kind == LightKind::Point && _omni_index < 0) _omni_index = int(i);
    }
    make_light_defines(frame);
  }

  void shadow_passes(const FrameDescription& frame) {
    glBindFramebuffer(GL_FRAMEBUFFER, _shadow_fbo);
    glDrawBuffers(0, nullptr);
    glReadBuffer(GL_NONE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    if (_sun_index >= 0) {
      const Light& l = frame.lights[size_t(_sun_index)];
      float radius = std::max(1.0f, l.shadow_max_distance * 0.5f);
      glm::vec3 center = frame.camera.position() + frame.camera.forward() * radius;
      glm::vec3 dir = l.direction();
      glm::vec3 up = std::fabs(dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
      glm::mat4 view = glm::lookAt(center - dir * radius * 2.0f, center, up);
      glm::mat4 proj = glm::ortho(-radius, radius, -radius, radius, 0.0f, radius * 4.0f);
      _sun_matrix = proj * view;
      _sun_texel = 1.0f / float(_sun_size);
      _sun_bias = l.shadow_bias / (radius * 4.0f) * 2.0f;
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, _sun_map, 0);
      glViewport(0, 0, _sun_size, _sun_size);
      glClear(GL_DEPTH_BUFFER_BIT);
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(1.5f, 2.0f);
      draw_shadow_casters(_sun_matrix, Frustum::from_matrix(_sun_matrix));
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
    if (_omni_index >= 0) {
      const Light& l = frame.lights[size_t(_omni_index)];
      glm::vec3 pos = l.position();
      float range = std::max(0.01f, l.range);
      _omni_bias = l.shadow_bias;
      static const glm::vec3 dirs[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
      static const glm::vec3 ups[6] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};
      glm::mat4 proj = glm::perspective(glm::radians(90.0f), 1.0f, OMNI_NEAR, range);
      glViewport(0, 0, _omni_size, _omni_size);
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(1.5f, 2.0f);
      for (int f = 0; f < 6; ++f) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f),
                               _omni_map, 0);
        glClear(GL_DEPTH_BUFFER_BIT);
        glm::mat4 vp = proj * glm::lookAt(pos, pos + dirs[f], ups[f]);
        Frustum fr = Frustum::from_matrix(vp);
        draw_shadow_casters(vp, fr);
      }
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
  }

  void set_frame_uniforms(Program& pr, const FrameDescription& frame, const glm::mat4& view_proj,
                          const Pipeline& pipe) {
    if (pr.frame_set == _draw_serial) return;
    pr.frame_set = _draw_serial;
    glUniformMatrix4fv(pr.loc("u_view_proj"), 1, GL_FALSE, glm::value_ptr(view_proj));
    glm::vec3 cam = glm::vec3(glm::inverse(frame.camera.view())[3]);
    glUniform3fv(pr.loc("u_camera_pos"), 1, glm::value_ptr(cam));
    const Environment& env = frame.environment;
    glm::vec3 ambient = srgb_to_linear(env.ambient_color) * env.ambient_energy;
    glUniform3fv(pr.loc("u_ambient"), 1, glm::value_ptr(ambient));
    glm::vec4 fog(srgb_to_linear(env.fog_color), env.fog ? env.fog_density : 0.0f);
    glUniform4fv(pr.loc("u_fog"), 1, glm::value_ptr(fog));
    glUniform1f(pr.loc("u_time"), frame.time);
    glUniform2f(pr.loc("u_viewport"), float(pipe.w), float(pipe.h));
    int n = std::min(int(frame.lights.size()), shaders::MAX_LIGHTS);
    glm::vec4 pos_range[shaders::MAX_LIGHTS], dir_kind[shaders::MAX_LIGHTS], color[shaders::MAX_LIGHTS],
        spot[shaders::MAX_LIGHTS];
    for (int i = 0; i < n; ++i) {
      const Light& l = frame.lights[size_t(i)];
      pos_range[i] = glm::vec4(l.position(), l.range);
      float kind = l.kind == LightKind::Directional ? 0.0f : l.kind == LightKind::Point ? 1.0f : 2.0f;
      dir_kind[i] = glm::vec4(l.direction(), kind);
      color[i] = glm::vec4(srgb_to_linear(l.color) * l.energy, l.attenuation);
      float shadow = i == _sun_index ? 1.0f : i == _omni_index ? 2.0f : 0.0f;
      spot[i] = glm::vec4(std::cos(glm::radians(l.spot_angle)), l.spot_attenuation, shadow, l.shadow_opacity);
    }
    if (n > 0) {
      glUniform4fv(pr.loc("u_light_pos_range"), n, glm::value_ptr(pos_range[0]));
      glUniform4fv(pr.loc("u_light_dir_kind"), n, glm::value_ptr(dir_kind[0]));
      glUniform4fv(pr.loc("u_light_color"), n, glm::value_ptr(color[0]));
      glUniform4fv(pr.loc("u_light_spot"), n, glm::value_ptr(spot[0]));
    }
    glUniformMatrix4fv(pr.loc("u_sun_matrix"), 1, GL_FALSE, glm::value_ptr(_sun_matrix));
    glUniform1f(pr.loc("u_sun_bias"), _sun_bias);
    glUniform1f(pr.loc("u_sun_texel"), _sun_texel);
    glUniform1f(pr.loc("u_omni_bias"), _omni_bias);
    glUniform1f(pr.loc("u_omni_near"), OMNI_NEAR);
    glUniform1i(pr.loc("u_albedo_tex"), 0);
    glUniform1i(pr.loc("u_mr_tex"), 1);
    glUniform1i(pr.loc("u_normal_tex"), 2);
    glUniform1i(pr.loc("u_emission_tex"), 3);
    glUniform1i(pr.loc("u_sun_shadow"), 4);
    glUniform1i(pr.loc("u_omni_shadow"), 5);
  }

  void bind_tex(int unit, GLuint id, GLenum target = GL_TEXTURE_2D) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(target, id);
  }

  void set_material(Program& pr, const Material& m) {
    glm::vec4 albedo(srgb_to_linear(glm::vec3(m.albedo)), m.albedo.a);
    glUniform4fv(pr.loc("u_albedo"), 1, glm::value_ptr(albedo));
    glUniform1f(pr.loc("u_metallic"), m.metallic);
    glUniform1f(pr.loc("u_roughness"), m.roughness);
    glUniform1f(pr.loc("u_normal_scale"), m.normal_scale);
    glm::vec3 em = srgb_to_linear(m.emission) * m.emission_energy;
    glUniform3fv(pr.loc("u_emission"), 1, glm::value_ptr(em));
    glUniform1f(pr.loc("u_alpha_cutoff"), m.alpha_cutoff);
    glUniform3fv(pr.loc("u_uv_scale"), 1, glm::value_ptr(m.uv_scale));
    glUniform1f(pr.loc("u_triplanar_sharpness"), m.triplanar_sharpness);
    bind_tex(0, gpu_texture(m.albedo_texture, true));
    bind_tex(1, gpu_texture(m.metallic_roughness_texture, false));
    bind_tex(2, gpu_texture(m.normal_texture, false));
    bind_tex(3, gpu_texture(m.emission_texture, true));
    if (m.kind == MaterialKind::Shader) {
      int unit = 6;
      for (const auto& [name, value] : m.uniforms) {
        GLint l = pr.loc(name);
        if (l < 0) continue;
        std::visit(
            [&](const auto& v) {
              using T = std::decay_t<decltype(v)>;
              if constexpr (std::is_same_v<T, float>)
                glUniform1f(l, v);
              else if constexpr (std::is_same_v<T, int>)
                glUniform1i(l, v);
              else if constexpr (std::is_same_v<T, bool>)
                glUniform1i(l, v ? 1 : 0);
              else if constexpr (std::is_same_v<T, glm::vec2>)
                glUniform2fv(l, 1, glm::value_ptr(v));
              else if constexpr (std::is_same_v<T, glm::vec3>)
                glUniform3fv(l, 1, glm::value_ptr(v));
              else if constexpr (std::is_same_v<T, glm::vec4>)
                glUniform4fv(l, 1, glm::value_ptr(v));
              else if constexpr (std::is_same_v<T, glm::mat4>)
                glUniformMatrix4fv(l, 1, GL_FALSE, glm::value_ptr(v));
              else if constexpr (std::is_same_v<T, TexturePtr>) {
                bind_tex(unit, gpu_texture(v, true));
                glUniform1i(l, unit);
                ++unit;
              }
            },
            value);
      }
    }
  }

  struct DrawEntry {
    const Prepared* p;
    size_t surface;
    const Material* m;
    Program* prog;
    float depth;
  };

  // Pictures and canvas draw lists of the layers behind (back) or in front of the view, by layer
  // number; at one number the pictures come first.
  void draw_layers(const FrameDescription& frame, bool back, const Pipeline& pipe, int w, int h) {
    struct Entry {
      int layer;
      const LayerRect* rect;
      const DrawList* list;
    };
    std::vector<Entry> entries;
    for (const auto& r : frame.layers)
      if ((r.layer < 0) == back && r.texture) entries.push_back({r.layer, &r, nullptr});
    for (const auto& c : frame.canvas_layers)
      if ((c.layer < 0) == back && c.list) entries.push_back({c.layer, nullptr, c.list.get()});
    if (entries.empty()) return;
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.layer < b.layer; });
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    // Layer rectangles are in output pixels; the 3D view may be drawn at another scale.
    float sx = float(w) / float(std::max(1, pipe.out_w)), sy = float(h) / float(std::max(1, pipe.out_h));
    auto lookup = [this](const TexturePtr& t, bool srgb) -> unsigned { return gpu_texture(t, srgb); };
    for (const Entry& e : entries) {
      if (e.list) {
        // Behind the view the list enters the linear HDR buffer; in front it is display colour.
        _canvas->draw(*e.list, {pipe.out_w, pipe.out_h, w, h, back}, lookup, _stats.draw_calls, _stats.primitives);
        continue;
      }
      const LayerRect* r = e.rect;
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glUseProgram(_rect->id);
      glUniform1i(_rect->loc("u_tex"), 0);
      glBindVertexArray(_empty_vao);
      float x = r->position.x * sx, y = r->position.y * sy, rw = r->size.x * sx, rh = r->size.y * sy;
      glUniform4f(_rect->loc("u_rect"), x / float(w) * 2.0f - 1.0f, 1.0f - (y + rh) / float(h) * 2.0f,
                  rw / float(w) * 2.0f, rh / float(h) * 2.0f);
      glUniform4fv(_rect->loc("u_region"), 1, glm::value_ptr(r->region));
      glm::vec4 mod = r->modulate;
      // Behind the view the picture enters the linear HDR buffer; in front it is already display colour.
      glUniform4fv(_rect->loc("u_modulate"), 1, glm::value_ptr(mod));
      glUniform1i(_rect->loc("u_to_linear"), 0);
      bind_tex(0, gpu_texture(r->texture, back));
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      ++_stats.draw_calls;
      _stats.primitives += 2;
    }
    glDisable(GL_BLEND);
    glBindVertexArray(_empty_vao);
  }

  void draw_pipeline(const FrameDescription& frame, Pipeline& pipe) {
    ++_frame_index;
    ++_draw_serial;
    ensure_pipeline(pipe);
    float aspect = float(pipe.w) / float(std::max(1, pipe.h));
    glm::mat4 view = frame.camera.view();
    glm::mat4 view_proj = frame.camera.projection(aspect) * view;
    pick_shadow_lights(frame);
    prepare(frame, view_proj);
    shadow_passes(frame);

    // Main pass.
    GLuint fbo = pipe.msaa_fbo ? pipe.msaa_fbo : pipe.scene_fbo;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GLenum att = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &att);
    glViewport(0, 0, pipe.w, pipe.h);
    glm::vec3 bg = srgb_to_linear(frame.environment.background_color);
    glClearColor(bg.r, bg.g, bg.b, 1.0f);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (frame.environment.background == BackgroundMode::Layers) draw_layers(frame, true, pipe, pipe.w, pipe.h);

    bind_tex(4, _sun_map);
    bind_tex(5, _omni_map, GL_TEXTURE_CUBE_MAP);
    glm::vec3 cam = frame.camera.position();
    std::vector<DrawEntry> opaque, blended;
    for (const auto& p : _prepared) {
      if (!p.in_view) continue;
      bool skinned = p.palette_offset >= 0;
      for (size_t si = 0; si < p.item->mesh->surfaces.size() && si < p.gpu->surfaces.size(); ++si) {
        const Material& m = material_for(*p.item, si);
        Program* pr = cached_program(m, skinned, false);
        if (!pr) continue;
        float d = glm::length(p.world_box.center() - cam);
        (m.blended() ? blended : opaque).push_back({&p, si, &m, pr, d});
      }
    }
    std::sort(opaque.begin(), opaque.end(), [](const DrawEntry& a, const DrawEntry& b) {
      if (a.prog != b.prog) return a.prog < b.prog;
      return a.depth < b.depth;
    });
    std::stable_sort(blended.begin(), blended.end(), [](const DrawEntry& a, const DrawEntry& b) {
      if (a.m->render_priority != b.m->render_priority) return a.m->render_priority < b.m->render_priority;
      return a.depth > b.depth;
    });
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    auto draw_list = [&](std::vector<DrawEntry>& list, bool blend) {
      for (auto& e : list) {
        glUseProgram(e.prog->id);
        set_frame_uniforms(*e.prog, frame, view_proj, pipe);
        set_material(*e.prog, *e.m);
        set_item_uniforms(*e.prog, *e.p->item);
        if (e.m->double_sided || blend)
          glDisable(GL_CULL_FACE);
        else
          glEnable(GL_CULL_FACE);
        if (e.m->double_sided) glDisable(GL_CULL_FACE);
        if (e.m->no_depth_test)
          glDisable(GL_DEPTH_TEST);
        else
          glEnable(GL_DEPTH_TEST);
        draw_surface(*e.p, e.surface, e.p->palette_offset >= 0);
      }
    };
    // Depth first, so each visible pixel is lit once.
    if (_settings.depth_prepass) {
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      for (auto& e : opaque) {
        if (e.m->alpha_mode == AlphaMode::Mask) continue;
        bool skinned = e.p->palette_offset >= 0;
        Program* dp = cached_program(*e.m, skinned, true);
        if (!dp) continue;
        glUseProgram(dp->id);
        glUniformMatrix4fv(dp->loc("u_view_proj"), 1, GL_FALSE, glm::value_ptr(view_proj));
        set_item_uniforms(*dp, *e.p->item);
        if (e.m->double_sided)
          glDisable(GL_CULL_FACE);
        else
          glEnable(GL_CULL_FACE);
        draw_surface(*e.p, e.surface, skinned);
      }
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glDepthMask(GL_FALSE);
    }
    draw_list(opaque, false);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    draw_list(blended, true);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);

    if (pipe.msaa_fbo) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, pipe.msaa_fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pipe.scene_fbo);
      glBlitFramebuffer(0, 0, pipe.w, pipe.h, 0, 0, pipe.w, pipe.h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }

    // Glow: bright pass at a quarter of the size, two blur rounds.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(_empty_vao);
    const Environment& env = frame.environment;
    bool glow = env.glow && env.glow_intensity > 0.0f;
    if (glow) {
      glViewport(0, 0, pipe.glow_w, pipe.glow_h);
      glBindFramebuffer(GL_FRAMEBUFFER, pipe.glow_fbo[0]);
      glUseProgram(_bright->id);
      glUniform1i(_bright->loc("u_src"), 0);
      glUniform1f(_bright->loc("u_threshold"), env.glow_threshold);
      glUniform2f(_bright->loc("u_texel"), 1.0f / float(pipe.w), 1.0f / float(pipe.h));
      bind_tex(0, pipe.scene_color);
      fullscreen();
      glUseProgram(_blur->id);
      glUniform1i(_blur->loc("u_src"), 0);
      for (int round = 0; round < 2; ++round) {
        float spread = float(round + 1);
        glBindFramebuffer(GL_FRAMEBUFFER, pipe.glow_fbo[1]);
        glUniform2f(_blur->loc("u_step"), spread / float(pipe.glow_w), 0.0f);
        bind_tex(0, pipe.glow_tex[0]);
        fullscreen();
        glBindFramebuffer(GL_FRAMEBUFFER, pipe.glow_fbo[0]);
        glUniform2f(_blur->loc("u_step"), 0.0f, spread / float(pipe.glow_h));
        bind_tex(0, pipe.glow_tex[1]);
        fullscreen();
      }
    }

    // Composite into the output.
    glBindFramebuffer(GL_FRAMEBUFFER, pipe.is_target ? pipe.out_fbo : 0);
    if (!pipe.is_target) {
      GLenum back = GL_BACK;
      glDrawBuffers(1, &back);
    }
    glViewport(0, 0, pipe.out_w, pipe.out_h);
    Program& comp = *_composite[(glow ? 1 : 0) + (env.tonemap == ToneMap::Filmic ? 2 : 0)];
    glUseProgram(comp.id);
    glUniform1i(comp.loc("u_scene"), 0);
    glUniform1i(comp.loc("u_glow"), 1);
    glUniform1f(comp.loc("u_glow_intensity"), env.glow_intensity * env.glow_strength);
    glUniform1f(comp.loc("u_exposure"), env.exposure);
    glUniform1f(comp.loc("u_white"), env.white);
    bind_tex(0, pipe.scene_color);
    bind_tex(1, pipe.glow_tex[0]);
    fullscreen();
    draw_layers(frame, false, pipe, pipe.out_w, pipe.out_h);
    glBindVertexArray(0);
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);
  }

  void fullscreen() {
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++_stats.draw_calls;
    ++_stats.primitives;
  }

  RenderSettings _settings;
  bool _gles;
  std::string _renderer_name;
  GLint _ubo_align = 256;
  GLuint _empty_vao = 0, _bone_ubo = 0, _morph_vbo = 0, _white = 0;
  size_t _bone_capacity = 0;
  std::vector<uint8_t> _bone_data;
  GLuint _shadow_fbo = 0, _sun_map = 0, _omni_map = 0;
  int _sun_size = 0, _omni_size = 0;
  int _sun_index = -1, _omni_index = -1;
  glm::mat4 _sun_matrix{1.0f};
  float _sun_bias = 0.0f, _sun_texel = 0.0f, _omni_bias = 0.0f;
  GLenum _hdr_internal = GL_RGBA16F;
  std::shared_ptr<Program> _bright, _blur, _rect;
  std::unique_ptr<CanvasGl> _canvas;  // the 2D batcher's draw of canvas layers
  std::shared_ptr<Program> _composite[4];  // glow off/on x linear/filmic
  std::map<std::string, std::shared_ptr<Program>> _programs;
  std::map<std::string, Program*> _aliases;
  std::string _light_defines;
  std::unordered_map<uint64_t, GpuMesh> _meshes;
  std::map<std::pair<const void*, bool>, GpuTexture> _textures;
  std::map<int, Pipeline> _targets;
  int _next_target = 0;
  Pipeline _window;
  std::vector<Prepared> _prepared;
  Material _default_material;
  RenderStats _stats;
  bool _stats_open = false;
  std::deque<std::chrono::steady_clock::time_point> _frame_times;
  uint64_t _frame_index = 0, _draw_serial = 0;
  uint64_t _texture_bytes = 0, _buffer_bytes = 0, _target_bytes = 0, _shadow_bytes = 0;
};

}  // namespace

std::unique_ptr<RenderBackend> make_gl_backend(const RenderSettings& s, bool gles) {
  auto b = std::make_unique<GlBackend>(s, gles);
  if (!b->init()) {
    console::warn("Renderer: contexto GL indisponível");
    return nullptr;
  }
  return b;
}

}  // namespace zel
