// The GL forward renderer: carries out a frame plan (frame_plan.hpp). Every mesh draw is
// instanced (per-instance transforms in a stream buffer, skinning palettes in a float texture,
// blend shapes in a float texture per surface, all applied in the vertex shader); the lights,
// shadows and fog are uniforms, so a program is linked once per kind of material. A shadow map
// for the first shadowed directional light, a depth cube for the first shadowed point light, an
// HDR target with optional MSAA, glow at an eighth of the size, tone mapping in the composite,
// and 2D layers.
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
#include <glm/gtc/type_ptr.hpp>
#include <map>
#include <unordered_map>

#include "core/console.hpp"
#include "core/strf.hpp"
#include "engine/canvas/canvas_gl.hpp"
#include "engine/render/frame_plan.hpp"
#include "engine/render/gl_program.hpp"
#include "engine/render/render_common.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/shaders.hpp"
#include "engine/render/skin.hpp"

namespace zel {

namespace {

using render::FramePlan;
using render::PlannedDraw;

// Interleaved vertex as it lies in the buffer: 12 + 12 + 16 + 8 + 16 + 8 + 16 = 88 bytes with no
// padding. bind_vertex_attribs addresses the fields by offset, so a new field needs an attribute
// there and a new GPU_VERTEX_BYTES.
struct Vertex {
  float pos[3];
  float nrm[3];
  float tan[4];
  float uv[2];
  float col[4];
  uint16_t bones[4];
  float w[4];
};
static_assert(sizeof(Vertex) == render::GPU_VERTEX_BYTES, "the memory estimate counts this vertex");

// One instance: the model matrix's rows, the normal matrix's columns (the first one's w is the
// palette row, -1 without one).
struct Instance {
  float model[3][4];
  float normal[3][4];
};
// The first of six consecutive locations, 7 to 12, one for each row of four floats in Instance.
// Locations 0 to 6 belong to Vertex.
constexpr GLuint INSTANCE_ATTRIB = 7;

// Texture units.
enum Unit { ALBEDO = 0, METAL_ROUGH = 1, NORMAL = 2, EMISSION = 3, SUN_MAP = 4, OMNI_MAP = 5, PALETTE = 6,
            // A custom shader's textures take the units from CUSTOM_FIRST upward, so a new fixed
            // unit has to go in before it and push it up.
            MORPH_DELTAS = 7, CUSTOM_FIRST = 8 };

// GL objects of one surface. A default one, with vao 0, stands for a surface that could not be
// uploaded, and draw_mesh skips it. count is the number of indices when indexed is set, else the
// number of vertices; vertices is kept apart because the morph lookup needs it in both cases.
struct GpuSurface {
  GLuint vao = 0, vbo = 0, ibo = 0;
  GLuint morph = 0;  // blend-shape deltas
  GLsizei count = 0;
  int vertices = 0;
  bool indexed = false;
  size_t bytes = 0, morph_bytes = 0;
};

// Uploaded copy of a mesh, with surfaces in the same order as the mesh's own, so a planned draw's
// surface number indexes both. last_used is a _frame_index value and decides when collect_garbage
// drops the copy.
struct GpuMesh {
  uint64_t version = 0;
  std::vector<GpuSurface> surfaces;
  uint64_t last_used = 0;
};

// Uploaded copy of a texture. The weak owner does not keep the texture alive; once it has expired,
// the entry is due for deletion, or for a fresh upload if a new texture turns up at the same
// address.
struct GpuTexture {
  GLuint id = 0;
  uint64_t version = 0;
  size_t bytes = 0;
  std::weak_ptr<Texture> owner;
};

// A linked program with its uniform locations looked up once by name. frame_set and light_set
// record what the program's uniforms already hold, so draws that share a program and a light set
// do not send the same values again.
struct Program {
  GLuint id = 0;
  std::unordered_map<std::string, GLint> locs;
  uint64_t frame_set = 0;  // draw whose shared uniforms were last set
  int light_set = -1;      // light set last uploaded during that draw
  GLint loc(const std::string& name) {
    auto it = locs.find(name);
    if (it != locs.end()) return it->second;
    // A name the program does not have gives -1, which is cached like any other. glUniform calls
    // ignore location -1, so callers may set uniforms that a variant has dropped.
    GLint l = glGetUniformLocation(id, name.c_str());
    locs.emplace(name, l);
    return l;
  }
};

// The buffers one frame is drawn through: the window's output or a render target's.
struct Pipeline {
  // w, h and samples are what ensure_pipeline compares to decide whether the buffers still fit.
  // The output size, is_target and texture survive a rebuild; the GL names do not.
  int out_w = 0, out_h = 0;  // output size
  int w = 0, h = 0;          // 3D view size (render scale applied)
  int samples = 0;
  GLuint scene_fbo = 0, scene_color = 0, scene_depth = 0;
  GLuint msaa_fbo = 0, msaa_color = 0, msaa_depth = 0;
  // Glow: the bright part at a quarter of the view, blurred across then down at an eighth.
  GLuint glow_fbo[3] = {0, 0, 0}, glow_tex[3] = {0, 0, 0};
  int bright_w = 0, bright_h = 0, glow_w = 0, glow_h = 0;
  GLuint out_fbo = 0, out_tex = 0;  // render targets only (0 = window)
  bool is_target = false;
  bool half_float = true;
  TexturePtr texture;
  size_t bytes = 0;
};

// The composite's filmic curve (shaders.cpp, COMPOSITE_FS), for its constants.
float filmic_curve(float x) {
  const float A = 0.22f, B = 0.30f, C = 0.10f, D = 0.20f, E = 0.01f, F = 0.30f;
  // The last term makes the curve pass through the origin: at x = 0 the fraction is D * E / (D *
  // F) = E / F, so black stays black.
  return ((x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F)) - E / F;
}

// Negative channels are raised to 0 first, because pow of a negative base with a fractional
// exponent is undefined. 0.5 becomes about 0.218.
glm::vec3 srgb_to_linear(const glm::vec3& c) { return glm::pow(glm::max(c, glm::vec3(0.0f)), glm::vec3(2.2f)); }

// The taps of a separable Gaussian blur of `sigma` source texels, two texels read by one
// filtered sample. `between`: the output pixel sits between two source texels (a blur that
// also halves the size), else on one.
std::string blur_defines(float sigma, bool between) {
  // An unnormalised Gaussian; the division by total at the end makes the factor in front of it
  // unnecessary.
  auto g = [&](float x) { return std::exp(-0.5f * x * x / (sigma * sigma)); };
  // The kernel is cut at three sigma: 12 source texels for a sigma of 4, 6 for a sigma of 2.
  int reach = int(std::ceil(3.0f * sigma));
  std::vector<float> offsets, weights;
  float centre = between ? 0.0f : g(0.0f), total = centre;
  // Steps through the texels of one side in pairs. Sigma 4 between texels starts pairs at 0.5, 2.5
  // up to 10.5, which is 6 taps; sigma 2 on a texel starts them at 1, 3 and 5, which is 3 taps.
  for (int k = 0;; k += 2) {
    float a = between ? float(k) + 0.5f : float(k) + 1.0f, b = a + 1.0f;
    if (a > float(reach)) break;
    // A pair whose far texel lies past the reach keeps the near one alone, and the offset below
    // then falls exactly on it.
    float wa = g(a), wb = b <= float(reach) ? g(b) : 0.0f;
    // Linear filtering at this point mixes both texels in the ratio of their weights. For sigma 2
    // the pair at 1 and 2 weighs 0.882 and 0.607, so the sample goes at about 1.407.
    offsets.push_back((a * wa + b * wb) / (wa + wb));
    weights.push_back(wa + wb);
    // A tap is taken on both sides of the centre, hence the factor 2. After dividing by total, the
    // centre plus twice the tap weights makes 1, and the blur keeps the brightness.
    total += 2.0f * (wa + wb);
  }
  std::string o, w;
  for (size_t i = 0; i < offsets.size(); ++i) {
    o += strf("%s%.6f", i ? ", " : "", offsets[i]);
    w += strf("%s%.6f", i ? ", " : "", weights[i] / total);
  }
  return strf("#define GLOW_TAPS %zu\n#define GLOW_CENTRE %.6f\nconst float GLOW_OFFSET[%zu] = float[](%s);\n"
              "const float GLOW_WEIGHT[%zu] = float[](%s);\n",
              offsets.size(), centre / total, offsets.size(), o.c_str(), offsets.size(), w.c_str());
}

// Runs a frame through draw_pipeline: size the buffers, plan, upload palettes and instances, draw
// shadows, draw the lit scene, resolve, glow, composite, then the front layers. The window and the
// render targets each have a Pipeline but share programs, meshes, textures, shadow maps and the
// instance and palette storage, all refilled or reused per call. GPU copies are made on first use
// and dropped by collect_garbage. Methods that touch GL, the destructor included, need the context
// current; init must succeed before any drawing.
class GlBackend final : public RenderBackend {
 public:
  GlBackend(const RenderSettings& s, bool gles) : _settings(s), _gles(gles) {}
  ~GlBackend() override { release(); }

  // Creates what does not depend on a frame. When it returns false the caller destroys the object,
  // and release then deletes what was made so far, skipping names that are still 0.
  bool init() {
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // Without a current context glGetString returns null, which would not convert to a string.
    if (!r) return false;
    _renderer_name = r;
    glGenVertexArrays(1, &_empty_vao);
    glGenBuffers(1, &_instance_vbo);
    uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &_white);
    glBindTexture(GL_TEXTURE_2D, _white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    float zero[4] = {0, 0, 0, 0};
    // One zero texel, bound to the morph unit when a draw has no deltas, so the sampler there has
    // a complete texture.
    _no_data = data_texture(1, 1, zero);
    _palette_tex = data_texture(PALETTE_WIDTH, 1, nullptr);
    _palette_rows = 1;
    make_shadow_maps();
    _window.out_w = _settings.width;
    _window.out_h = _settings.height;
    std::string why;
    // The chain stops at the first program that fails, so why holds that one's message. The blur
    // across reads quarter-size texels and the blur down eighth-size ones, so a sigma of 4 in the
    // first is as wide as a sigma of 2 in the second.
    if (!(_bright = make_program(shaders::FULLSCREEN_VS, shaders::GLOW_BRIGHT_FS, "", &why)) ||
        !(_blur_across = make_program(shaders::FULLSCREEN_VS, shaders::GLOW_BLUR_FS, blur_defines(4.0f, true), &why)) ||
        !(_blur_down = make_program(shaders::FULLSCREEN_VS, shaders::GLOW_BLUR_FS, blur_defines(2.0f, false), &why)) ||
        !(_rect = make_program(shaders::RECT_VS, shaders::RECT_FS, "", &why))) {
      console::warn(strf("Renderer: shader inválido: %s", why.c_str()));
      return false;
    }
    // The index is a set of bits: 1 for scaled, 2 for glow, 4 for filmic. Number 5 is thus scaled
    // and filmic without glow. draw_pipeline composes the index the same way.
    for (int i = 0; i < 8; ++i)
      if (!(_composite[i] = make_program(shaders::FULLSCREEN_VS, shaders::COMPOSITE_FS,
                                         strf("#define SCALED %d\n#define GLOW %d\n#define FILMIC %d\n", i & 1,
                                              (i >> 1) & 1, i >> 2),
                                         &why))) {
        console::warn(strf("Renderer: shader inválido: %s", why.c_str()));
        return false;
      }
    if (!(_canvas = CanvasGl::create(_gles, &why))) {
      console::warn(strf("Renderer: shader 2D inválido: %s", why.c_str()));
      return false;
    }
    // Comes last because it draws with the blur, bright and composite programs made above.
    warm_up_fullscreen_programs();
    return true;
  }

  std::string name() const override { return _renderer_name; }
  RendererKind kind() const override { return build_renderer_kind(); }
  bool draws_pixels() const override { return true; }
  const RenderSettings& settings() const override { return _settings; }

  void set_settings(const RenderSettings& s) override {
    bool shadows_changed =
        s.shadow_map_size != _settings.shadow_map_size || s.omni_shadow_size != _settings.omni_shadow_size;
    // Render scale, sample count and size take effect lazily: the next ensure_pipeline sees that
    // the buffers no longer fit. Shadow maps have no such check, so they are remade below when a
    // size changes.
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
    // Opens the statistics frame unless a target draw has already done so. The flag is cleared
    // after end_stats, which makes the next draw, to a target or the window, start from zero.
    begin_stats();
    draw_pipeline(frame, _window);
    end_stats();
    _stats_open = false;
    notify_frame_drawn(_stats.frames);
  }

  RenderTargetInfo create_target(int width, int height) override {
    // Ids start at 0 and are not reused, so a texture left over from a freed target cannot show a
    // newer target's picture.
    int id = _next_target++;
    auto& p = _targets[id];
    p.is_target = true;
    p.out_w = std::max(1, width);
    p.out_h = std::max(1, height);
    p.texture = std::make_shared<Texture>();
    // This id leads gpu_texture to the pipeline's out_tex. The image gets a width and height but
    // no pixels, since the picture exists on the GPU alone.
    p.texture->render_target = id;
    p.texture->mipmaps = false;
    p.texture->image.width = p.out_w;
    p.texture->image.height = p.out_h;
    // Built at once, so that out_tex exists if the texture is drawn before the target's first
    // frame.
    ensure_pipeline(p);
    return {id, p.out_w, p.out_h, p.texture};
  }

  void render_to_target(int target, const FrameDescription& frame) override {
    auto it = _targets.find(target);
    if (it == _targets.end()) return;
    begin_stats();  // sub-viewport draws count in the frame that shows them
    draw_pipeline(frame, it->second);
    // Leaves the window's framebuffer bound, as render does.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  void free_target(int target) override {
    auto it = _targets.find(target);
    if (it == _targets.end()) return;
    // The GL names must go before the entry is erased, since Pipeline has no destructor of its
    // own. A texture still held elsewhere then finds no target and is drawn white.
    free_pipeline_buffers(it->second);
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
    // Swaps rows from the outside in. With 5 rows it swaps 0 with 4 and 1 with 3, and the middle
    // row stays.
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
    s.programs_linked = _programs_linked;
    // The canvas keeps its own texture count, which is not part of _texture_bytes.
    s.texture_memory = _texture_bytes + (_canvas ? _canvas->texture_bytes() : 0);
    s.buffer_memory = _buffer_bytes;
    s.video_memory = s.texture_memory + _buffer_bytes + _target_bytes + _shadow_bytes;
    return s;
  }

 private:
  // Three texels a bone, one for each row of its 3 x 4 matrix.
  static constexpr int PALETTE_WIDTH = MAX_PALETTE_BONES * 3;

  // ---- resources --------------------------------------------------------------

  std::shared_ptr<Program> make_program(const char* vs, const char* fs, const std::string& defines, std::string* why) {
    GLuint p = build_gl_program(_gles, defines, vs, fs, why);
    if (!p) return nullptr;
    auto prog = std::make_shared<Program>();
    prog->id = p;
    return prog;
  }

  // The program a draw's key names (nullptr when it cannot be built); a broken custom shader
  // draws like an unshaded material. The first key of a family links the whole family.
  Program* cached_program(const std::string& key, const Material* m) {
    auto alias = _aliases.find(key);
    // Aliases are looked up first: a custom shader that failed also has a null entry in _programs,
    // and finding that one first would drop the draw instead of using the fallback.
    if (alias != _aliases.end()) return alias->second;
    auto it = _programs.find(key);
    // A null entry is a remembered failure. It is returned as it is, so a broken program is not
    // compiled again and its warning not repeated for every draw.
    if (it != _programs.end()) return it->second.get();
    Program* wanted = nullptr;
    for (const std::string& k : render::program_family(key)) {
      // Family members that are already known, linked, failed or aliased, are left alone. The
      // wanted key is known to be missing here, so it goes straight to linking.
      if (k != key && (_programs.count(k) || _aliases.count(k))) continue;
      Program* p = link_program(k, m);
      if (k == key) wanted = p;
    }
    return wanted;
  }

  // Links the program for a key and records the outcome in _programs, or in _aliases for a broken
  // custom shader. The key doubles as the block of defines put before the shader source, which is
  // why the variant can be read back out of it.
  Program* link_program(const std::string& key, const Material* m) {
    bool depth = key.rfind("#define DEPTH_ONLY", 0) == 0;
    // Depth programs ignore the material's shader, so a custom material takes the standard depth
    // shader in shadows and the prepass.
    const ShaderSource* custom = (!depth && m && m->kind == MaterialKind::Shader && m->shader) ? m->shader.get() : nullptr;
    std::string fs = depth ? shaders::DEPTH_FS : shaders::MESH_FS;
    std::string defines = key;
    if (custom) {
      defines = key.substr(0, key.find("//\n"));  // the code goes in place of the marker, not as a define
      size_t at = fs.find("CUSTOM_CODE");
      // 11 is the length of the CUSTOM_CODE marker.
      if (at != std::string::npos) fs.replace(at, 11, custom->fragment);
    }
    std::string why;
    auto prog = make_program(shaders::MESH_VS, fs.c_str(), defines, &why);
    if (prog) {
      ++_programs_linked;
      // Sampler units are part of a program's state, so setting them once after linking holds for
      // its lifetime.
      bind_sampler_units(*prog);
    }
    if (!prog && custom) {
      console::warn(strf("Renderer: shader inválido %s: %s", custom->name.c_str(), why.c_str()));
      Material plain = *m;
      plain.kind = MaterialKind::Unshaded;
      plain.shader = nullptr;
      // The fallback must keep the vertex work of the failed program, or a skinned mesh would be
      // drawn in its rest pose. The flags are read back from the key text.
      bool skinned = key.find("#define SKINNED 1\n") != std::string::npos;
      bool morphed = key.find("#define MORPH 1\n") != std::string::npos;
      size_t at_influences = key.find("#define SKIN_INFLUENCES ");
      // 24 is the length of the define with its trailing space, so this reads the character of the
      // count. One digit is read, which limits the count to 9.
      int influences = at_influences == std::string::npos ? BONES_PER_VERTEX : key[at_influences + 24] - '0';
      // The recursion ends here: the plain material has no shader, so the nested link_program
      // takes the branch without custom code.
      Program* fallback = cached_program(render::program_key(plain, skinned, morphed, true, true, influences), &plain);
      _programs[key] = nullptr;
      // The alias points at a program owned by _programs under another key, or is null if that one
      // failed too.
      _aliases[key] = fallback;
      return fallback;
    }
    if (!prog) console::warn(strf("Renderer: shader inválido: %s", why.c_str()));
    _programs[key] = prog;
    return prog.get();
  }

  // Gives the samplers their fixed units. They all start at unit 0, and GL refuses to draw when
  // samplers of different types, such as the 2D and the cube ones, share a unit. glUniform1i acts
  // on the program in use, hence the glUseProgram.
  void bind_sampler_units(Program& p) {
    glUseProgram(p.id);
    const std::pair<const char*, int> units[] = {{"u_albedo_tex", ALBEDO},      {"u_mr_tex", METAL_ROUGH},
                                                 {"u_normal_tex", NORMAL},      {"u_emission_tex", EMISSION},
                                                 {"u_sun_shadow", SUN_MAP},     {"u_omni_shadow", OMNI_MAP},
                                                 {"u_palette", PALETTE},        {"u_morph_deltas", MORPH_DELTAS}};
    for (const auto& [name, unit] : units)
      if (GLint l = p.loc(name); l >= 0) glUniform1i(l, unit);
  }

  // A float texture of four floats a texel, sampled texel by texel.
  GLuint data_texture(int w, int h, const float* data) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, data);
    // Nearest filtering is required: the default minifying filter expects mipmaps, and 32-bit
    // float textures cannot be filtered linearly on every GLES 3.0 device.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
  }

  GpuMesh* gpu_mesh(const Mesh& mesh) {
    // Returned pointers stay good while other meshes are added, because unordered_map does not
    // move its elements. They end when collect_garbage erases the entry, which happens after a
    // window frame has been drawn.
    auto& g = _meshes[mesh.id()];
    g.last_used = _frame_index;
    // An unchanged mesh costs one lookup. Any change of version or surface count rebuilds all of
    // its surfaces.
    if (g.version == mesh.version() && g.surfaces.size() == mesh.surfaces.size()) return &g;
    free_mesh(g);
    g.version = mesh.version();
    for (const auto& s : mesh.surfaces) g.surfaces.push_back(upload_surface(s));
    return &g;
  }

  GpuSurface upload_surface(const Surface& s) {
    GpuSurface gs;
    size_t n = s.positions.size();
    // An unusable surface still returns an empty record, so the surfaces behind it keep their
    // numbers.
    if (n == 0 || !s.valid()) return gs;
    std::vector<Vertex> v(n);
    for (size_t i = 0; i < n; ++i) {
      Vertex& o = v[i];
      std::memcpy(o.pos, &s.positions[i], 12);
      // Attributes the surface lacks get neutral values: normal up, tangent along x, uv zero and
      // white. One vertex layout then serves all meshes.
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
          if (o.bones[k] >= MAX_PALETTE_BONES) {  // beyond what one palette holds: that influence is dropped
            dropped = dropped || o.w[k] != 0.0f;
            o.bones[k] = 0;
            o.w[k] = 0.0f;
          }
        }
        // The influences left share the whole weight, so the vertex does not shrink toward the origin.
        float sum = o.w[0] + o.w[1] + o.w[2] + o.w[3];
        // Weights 0.5, 0.25 and 0.25 that lose the last one sum to 0.75 and become 0.667 and
        // 0.333. When all influences are dropped the sum is 0 and dividing would give NaN, so the
        // weights stay zero. Weights that lost nothing are not rescaled.
        if (dropped && sum > 0.0f)
          for (float& w : o.w) w /= sum;
      } else {
        std::memset(o.bones, 0, sizeof o.bones);
        std::memset(o.w, 0, sizeof o.w);
      }
    }
    glGenVertexArrays(1, &gs.vao);
    // Bound before the buffers, because the attribute setup and the index buffer below are
    // recorded in the vertex array that is current.
    glBindVertexArray(gs.vao);
    glGenBuffers(1, &gs.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, gs.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n * sizeof(Vertex)), v.data(), GL_STATIC_DRAW);
    gs.bytes = n * sizeof(Vertex);
    gs.vertices = int(n);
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
    // Unbinding here keeps a later index buffer binding from replacing the one this vertex array
    // has recorded.
    glBindVertexArray(0);
    if (!s.blend_shapes.empty()) {
      // Position and normal delta of every vertex, shape after shape.
      uint64_t texels = uint64_t(s.blend_shapes.size()) * n * 2;
      int rows = render::data_texture_rows(texels);
      std::vector<float> d(size_t(render::DATA_TEXTURE_WIDTH) * size_t(rows) * 4, 0.0f);
      for (size_t b = 0; b < s.blend_shapes.size(); ++b) {
        const BlendShape& shape = s.blend_shapes[b];
        for (size_t i = 0; i < n; ++i) {
          // Two texels a vertex, four floats a texel. With 100 vertices, vertex 5 of shape 1 has
          // texels 210 and 211, the first of which starts at float 840. Rows follow each other
          // without gaps, so the index needs no row arithmetic.
          float* px = &d[((b * n + i) * 2) * 4];
          // A shape may have fewer deltas than the surface has vertices, or no normal deltas;
          // those texels keep the zeros they were filled with and move nothing.
          if (i < shape.position_deltas.size()) std::memcpy(px, &shape.position_deltas[i], 12);
          if (i < shape.normal_deltas.size()) std::memcpy(px + 4, &shape.normal_deltas[i], 12);
        }
      }
      gs.morph = data_texture(render::DATA_TEXTURE_WIDTH, rows, d.data());
      gs.morph_bytes = d.size() * 4;
      // Kept apart from bytes, since the deltas count as texture memory and free_mesh must take
      // them off the same total.
      _texture_bytes += gs.morph_bytes;
    }
    _buffer_bytes += gs.bytes;
    return gs;
  }

  void bind_vertex_attribs(GLuint vbo) {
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
    // Set with the float variant of the call and not normalised, so the shader receives bone 7 as
    // 7.0.
    glVertexAttribPointer(5, 4, GL_UNSIGNED_SHORT, GL_FALSE, st, reinterpret_cast<void*>(offsetof(Vertex, bones)));
    glEnableVertexAttribArray(6);
    glVertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(offsetof(Vertex, w)));
    glBindBuffer(GL_ARRAY_BUFFER, _instance_vbo);
    // The instance attributes start at the buffer's beginning here and are moved by draw_mesh to a
    // draw's first record. The divisor makes them advance once an instance instead of once a
    // vertex.
    for (GLuint a = 0; a < 6; ++a) {
      glEnableVertexAttribArray(INSTANCE_ATTRIB + a);
      glVertexAttribPointer(INSTANCE_ATTRIB + a, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), reinterpret_cast<void*>(a * 16));
      glVertexAttribDivisor(INSTANCE_ATTRIB + a, 1);
    }
  }

  // Deletes the GL objects and takes their sizes off the totals. The min keeps the unsigned totals
  // from wrapping below zero. The entry itself stays usable, and gpu_mesh fills it again straight
  // after.
  void free_mesh(GpuMesh& g) {
    for (auto& s : g.surfaces) {
      if (s.vao) glDeleteVertexArrays(1, &s.vao);
      if (s.vbo) glDeleteBuffers(1, &s.vbo);
      if (s.ibo) glDeleteBuffers(1, &s.ibo);
      if (s.morph) glDeleteTextures(1, &s.morph);
      _buffer_bytes -= std::min(_buffer_bytes, uint64_t(s.bytes));
      _texture_bytes -= std::min(_texture_bytes, uint64_t(s.morph_bytes));
    }
    g.surfaces.clear();
  }

  // Returns the GL name for a texture, uploading it when it is new or its version has changed.
  // Null, empty or freed-target textures give the white texel, so a factor multiplied by the
  // sample stays as it was.
  GLuint gpu_texture(const TexturePtr& t, bool srgb) {
    if (!t) return _white;
    if (t->render_target >= 0) {
      auto it = _targets.find(t->render_target);
      return it != _targets.end() ? it->second.out_tex : _white;
    }
    if (t->image.empty()) return _white;
    // The same texture may serve as colour and as data. The sRGB flag selects a different internal
    // format, so each use has its own copy.
    auto key = std::make_pair(static_cast<const void*>(t.get()), srgb);
    auto& g = _textures[key];
    // An expired owner means that the texture once uploaded from this address is gone and another
    // now lives there. Its version could match by chance, so the copy is made afresh, under the
    // same GL name.
    if (g.id && g.version == t->version && !g.owner.expired()) return g.id;
    if (!g.id) glGenTextures(1, &g.id);
    // The old size comes off before the new one is added below; a new entry has size 0 and takes
    // nothing off.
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
    // Tells GL where the chain ends. Without it a texture with one level, or one re-uploaded with
    // fewer levels than before, could count as incomplete or read stale levels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels.size() - 1));
    // The mipmapped filter is chosen only when the chain was uploaded, and an unfiltered texture
    // samples its base level.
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
      // The deletion waits for this sweep, because a Texture's destruction happens without the
      // backend being told.
      if (it->second.owner.expired()) {
        glDeleteTextures(1, &it->second.id);
        _texture_bytes -= std::min(_texture_bytes, uint64_t(it->second.bytes));
        it = _textures.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = _meshes.begin(); it != _meshes.end();) {
      // _frame_index advances for target draws too, so 120 means views drawn, not window frames. A
      // mesh dropped here is uploaded again when next drawn.
      if (_frame_index - it->second.last_used > 120) {
        free_mesh(it->second);
        it = _meshes.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Builds both shadow maps at the sizes in the settings, deleting earlier ones. The framebuffer
  // is made once and kept; shadow_passes attaches the map or cube face it is about to draw. The
  // lower limits of 64 and 32 match those in the null backend's estimate.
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
    _shadow_bytes = render::shadow_gpu_bytes(_sun_size, _omni_size);
    // Fresh storage has undefined contents, so both maps are marked as not clear and the next
    // shadow_passes clears them even if nothing casts a shadow.
    _sun_clear = false;
    std::fill(std::begin(_omni_clear), std::end(_omni_clear), false);
  }

  static void set_shadow_params(GLenum target) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    // With comparison on, a lookup returns the result of the depth test and not the depth: 1 where
    // the reference is at most the stored depth, so lit. Together with linear filtering this can
    // soften the edge between neighbouring texels.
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

  // Makes the buffers fit the current settings and does nothing when they already do, so it can
  // run before every draw. A rebuild frees everything first and ends with the window's framebuffer
  // bound.
  void ensure_pipeline(Pipeline& p) {
    float scale = std::clamp(_settings.render_scale, 0.05f, 4.0f);
    int w = std::max(1, int(std::lround(p.out_w * scale))), h = std::max(1, int(std::lround(p.out_h * scale)));
    int samples = _settings.msaa >= 2 ? std::min(_settings.msaa, 8) : 0;
    if (p.scene_fbo && p.w == w && p.h == h && p.samples == samples) return;
    free_pipeline_buffers(p);
    p.w = w;
    p.h = h;
    // The requested count is stored, even if multisampling turns out to be unavailable below. The
    // comparison above then still matches, and the buffers are not rebuilt and the warning not
    // repeated every frame.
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
      // free_pipeline_buffers has reset the whole record, so the size and sample count must be put
      // back before the second attempt with 8-bit colour.
      p.w = w;
      p.h = h;
      p.samples = samples;
      internal = GL_RGBA8;
      type = GL_UNSIGNED_BYTE;
    }
    p.half_float = internal == GL_RGBA16F;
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
        // Clears the local count alone, so the byte figure below leaves out the multisampled
        // buffers; p.samples keeps the request.
        samples = 0;
      }
    }
    // A 1280 x 720 view gives a bright buffer of 320 x 180 and blur buffers of 160 x 90. The lower
    // limit of 1 keeps tiny views from asking for empty textures.
    p.bright_w = std::max(1, w / render::GLOW_BRIGHT_DIVISOR);
    p.bright_h = std::max(1, h / render::GLOW_BRIGHT_DIVISOR);
    p.glow_w = std::max(1, w / render::GLOW_BLUR_DIVISOR);
    p.glow_h = std::max(1, h / render::GLOW_BLUR_DIVISOR);
    // Buffer 0 holds the bright part; 1 and 2 hold the blur across and the blur down. Two are
    // needed because a pass cannot read the texture it is writing.
    for (int i = 0; i < 3; ++i) {
      glGenFramebuffers(1, &p.glow_fbo[i]);
      glBindFramebuffer(GL_FRAMEBUFFER, p.glow_fbo[i]);
      p.glow_tex[i] = color_texture(i == 0 ? p.bright_w : p.glow_w, i == 0 ? p.bright_h : p.glow_h, internal, GL_RGBA, type);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.glow_tex[i], 0);
    }
    if (p.is_target) {
      glGenFramebuffers(1, &p.out_fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, p.out_fbo);
      // The sRGB format makes a lookup return linear colour, as for a colour texture from
      // gpu_texture.
      p.out_tex = color_texture(p.out_w, p.out_h, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.out_tex, 0);
    }
    p.bytes = render::pipeline_gpu_bytes(w, h, samples, p.half_float, p.is_target, p.out_w, p.out_h);
    _target_bytes += p.bytes;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // Deletes the GL objects and resets the record, keeping the output size, the target flag and the
  // shared texture. Since the names and the byte count become 0, a second call does nothing more.
  void free_pipeline_buffers(Pipeline& p) {
    GLuint fbos[] = {p.scene_fbo, p.msaa_fbo, p.glow_fbo[0], p.glow_fbo[1], p.glow_fbo[2], p.out_fbo};
    for (GLuint f : fbos)
      if (f) glDeleteFramebuffers(1, &f);
    GLuint texs[] = {p.scene_color, p.glow_tex[0], p.glow_tex[1], p.glow_tex[2], p.out_tex};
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

  // The full-screen programs are compiled for the rasteriser at their first draw: draw each
  // once now, so switching glow or the render scale later does not stall a frame.
  void warm_up_fullscreen_programs() {
    GLuint fbo = 0;
    float px[4] = {0, 0, 0, 0};
    GLuint src = color_texture(1, 1, GL_RGBA16F, GL_RGBA, GL_FLOAT);
    // color_texture leaves its texture bound, so this writes the one texel of src. It must come
    // before dst is created and bound in its place.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_FLOAT, px);
    GLuint dst = color_texture(1, 1, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, dst, 0);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glViewport(0, 0, 1, 1);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glBindVertexArray(_empty_vao);
    bind_tex(0, src);
    bind_tex(1, src);
    // Skipped where half-float rendering is unavailable: drawing into an incomplete framebuffer is
    // a GL error.
    if (complete)
      for (Program* p : {_bright.get(), _blur_across.get(), _blur_down.get()}) {
        glUseProgram(p->id);
        glUniform1i(p->loc("u_src"), 0);
        glDrawArrays(GL_TRIANGLES, 0, 3);
      }
    // The composites go to the window's framebuffer, the output they have in a normal frame; the
    // first frame draws over the pixel.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (const auto& p : _composite) {
      glUseProgram(p->id);
      glUniform1i(p->loc("u_scene"), 0);
      glUniform1i(p->loc("u_glow"), 1);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    // Waits for the draws to complete, so that their cost falls here and not in the first frame.
    glFinish();
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &src);
    glDeleteTextures(1, &dst);
    glBindVertexArray(0);
    glUseProgram(0);
  }

  // Deletes all GL objects; the context must still be current. free_mesh and free_pipeline_buffers
  // leave zero names behind, and the remaining names are tested one by one, so it also works after
  // an init that failed halfway.
  void release() {
    _canvas.reset();
    for (auto& [id, m] : _meshes) free_mesh(m);
    _meshes.clear();
    for (auto& [k, t] : _textures)
      if (t.id) glDeleteTextures(1, &t.id);
    _textures.clear();
    // Null entries are programs that failed to build. Aliases own nothing and need no deletion.
    for (auto& [k, p] : _programs)
      if (p) glDeleteProgram(p->id);
    _programs.clear();
    for (auto* p : {_bright.get(), _blur_across.get(), _blur_down.get(), _rect.get()})
      if (p) glDeleteProgram(p->id);
    for (auto& p : _composite)
      if (p) glDeleteProgram(p->id);
    for (auto& [id, p] : _targets) free_pipeline_buffers(p);
    free_pipeline_buffers(_window);
    for (GLuint t : {_sun_map, _omni_map, _white, _palette_tex, _no_data})
      if (t) glDeleteTextures(1, &t);
    if (_shadow_fbo) glDeleteFramebuffers(1, &_shadow_fbo);
    if (_empty_vao) glDeleteVertexArrays(1, &_empty_vao);
    if (_instance_vbo) glDeleteBuffers(1, &_instance_vbo);
  }

  // ---- statistics ---------------------------------------------------------------

  void begin_stats() {
    // The first draw after a render clears the counters. Target draws that come later, and the
    // window's own, add to the same figures.
    if (_stats_open) return;
    _stats_open = true;
    _stats.draw_calls = 0;
    _stats.primitives = 0;
    _stats.instances = 0;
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
      // Timestamps older than a second were dropped above. With 31 left over exactly one second
      // there are 30 intervals, so 30 fps.
      _stats.fps = span > 0 ? double(_frame_times.size() - 1) / span : 0.0;
    }
    // Runs after the frame's draws, when no pointer from gpu_mesh is in use any more.
    if (_stats.frames % 60 == 0) collect_garbage();
  }

  // ---- per-frame data -------------------------------------------------------------

  // Every palette of the plan, one row each: its matrices as 3 x 4 rows, then identity up to the
  // most bones a palette holds, so that a bone index past the palette keeps its vertices where
  // the mesh has them instead of collapsing them to the origin.
  void upload_palettes(const FramePlan& plan) {
    if (plan.palettes.empty()) return;
    int rows = int(plan.palettes.size());
    // The texture grows by doubling and does not shrink: with 1 row and 5 palettes it goes to 8.
    // Its old contents need no copying, since all rows in use are written again below.
    if (rows > _palette_rows) {
      int grown = _palette_rows;
      while (grown < rows) grown *= 2;
      glDeleteTextures(1, &_palette_tex);
      _palette_tex = data_texture(PALETTE_WIDTH, grown, nullptr);
      _palette_rows = grown;
    }
    _palette_data.resize(size_t(rows) * PALETTE_WIDTH * 4);
    for (int r = 0; r < rows; ++r) {
      const auto& pal = *plan.palettes[size_t(r)];
      float* dst = &_palette_data[size_t(r) * PALETTE_WIDTH * 4];
      size_t bones = std::min(pal.size(), size_t(MAX_PALETTE_BONES));
      for (size_t b = 0; b < bones; ++b) {
        const glm::mat4& m = pal[b];
        // glm stores columns, so m[c][row] turns the matrix into rows. The fourth row of an affine
        // matrix is 0 0 0 1 and is left out, which makes 12 floats a bone.
        for (int row = 0; row < 3; ++row)
          for (int c = 0; c < 4; ++c) dst[b * 12 + size_t(row) * 4 + size_t(c)] = m[c][row];
      }
      // Positions 0, 5 and 10 of the 12 floats are the diagonal of the 3 x 4 matrix.
      for (size_t b = bones; b < size_t(MAX_PALETTE_BONES); ++b)
        for (int k = 0; k < 12; ++k) dst[b * 12 + size_t(k)] = k % 5 == 0 ? 1.0f : 0.0f;
    }
    glBindTexture(GL_TEXTURE_2D, _palette_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Writes the rows in use; rows beyond them may hold an older frame's palettes, which no
    // instance of this plan refers to.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, PALETTE_WIDTH, rows, GL_RGBA, GL_FLOAT, _palette_data.data());
  }

  // The instances of every draw of the plan, in one stream buffer; each draw's first record.
  void upload_instances(const FramePlan& plan) {
    _instances.clear();
    _first_instance.clear();
    auto add = [&](const PlannedDraw& d) {
      // Keyed by the draw's address, so the plan must not be copied and its lists not altered
      // between this call and the last draw_mesh of the frame.
      _first_instance[&d] = _instances.size();
      for (int i : d.items) {
        const render::PlannedItem& pi = plan.items[size_t(i)];
        const glm::mat4& m = pi.item->transform;
        // The inverse transpose keeps normals at right angles to the surface when the scale
        // differs by axis. It needs an invertible matrix: a scale of 0 on an axis has no inverse.
        glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
        Instance in;
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 4; ++c) in.model[r][c] = m[c][r];
        for (int c = 0; c < 3; ++c) {
          for (int r = 0; r < 3; ++r) in.normal[c][r] = nm[c][r];
          in.normal[c][3] = 0.0f;
        }
        // The palette's row travels in the spare fourth component, so instances with different
        // palettes can share one draw.
        in.normal[0][3] = float(pi.palette);
        _instances.push_back(in);
      }
    };
    // Every list that is drawn later must be added here. draw_mesh looks the draw up by address,
    // and one that is missing would start at record 0 and take another draw's transforms.
    if (plan.sun_view)
      for (const auto& d : plan.sun_view->draws) add(d);
    for (const auto& v : plan.omni_views)
      for (const auto& d : v.draws) add(d);
    for (const auto* list : {&plan.prepass, &plan.opaque, &plan.blended})
      for (const auto& d : *list) add(d);
    if (_instances.empty()) return;
    glBindBuffer(GL_ARRAY_BUFFER, _instance_vbo);
    size_t bytes = _instances.size() * sizeof(Instance);
    // Growth at least doubles the buffer, so a scene that grows slowly does not reallocate every
    // frame. The buffer's name stays the same, and the vertex arrays that refer to it remain
    // valid.
    if (bytes > _instance_capacity) {
      _instance_capacity = std::max(bytes, _instance_capacity * 2);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(_instance_capacity), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), _instances.data());
  }

  // ---- drawing ------------------------------------------------------------------

  void bind_tex(int unit, GLuint id, GLenum target = GL_TEXTURE_2D) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(target, id);
  }

  void set_frame_uniforms(Program& pr, const FrameDescription& frame, const FramePlan& plan, const glm::mat4& view_proj,
                          const Pipeline& pipe) {
    // Shared uniforms are sent once per program and draw_pipeline call. _draw_serial is raised
    // before the first use, so it differs from the 0 a new program starts with.
    if (pr.frame_set == _draw_serial) return;
    pr.frame_set = _draw_serial;
    // Light set numbers belong to one plan. Set 0 of this plan may hold other lights than set 0 of
    // the last, so the remembered number is dropped.
    pr.light_set = -1;
    glUniformMatrix4fv(pr.loc("u_view_proj"), 1, GL_FALSE, glm::value_ptr(view_proj));
    // The inverse of the view matrix places the camera in the world, and its last column is the
    // camera's position.
    glm::vec3 cam = glm::vec3(glm::inverse(frame.camera.view())[3]);
    glUniform3fv(pr.loc("u_camera_pos"), 1, glm::value_ptr(cam));
    const Environment& env = frame.environment;
    glm::vec3 ambient = srgb_to_linear(env.ambient_color) * env.ambient_energy;
    glUniform3fv(pr.loc("u_ambient"), 1, glm::value_ptr(ambient));
    // Fog that is switched off is sent as density 0, so no program variant is needed for it.
    glm::vec4 fog(srgb_to_linear(env.fog_color), env.fog ? std::max(0.0f, env.fog_density) : 0.0f);
    glUniform4fv(pr.loc("u_fog"), 1, glm::value_ptr(fog));
    glUniform1f(pr.loc("u_time"), frame.time);
    glUniform2f(pr.loc("u_viewport"), float(pipe.w), float(pipe.h));
    glUniformMatrix4fv(pr.loc("u_sun_matrix"), 1, GL_FALSE, glm::value_ptr(_sun_matrix));
    glUniform1f(pr.loc("u_sun_bias"), plan.sun_bias);
    glm::vec4 omni(0.0f);
    if (plan.omni >= 0) {
      const Light& l = frame.lights[size_t(plan.omni)];
      // Position and range of the shadowed point light. The range is at least 0.01, so that
      // dividing by it stays finite; without such a light all four values are 0.
      omni = glm::vec4(l.position(), std::max(0.01f, l.range));
      glUniform1f(pr.loc("u_omni_bias"), l.shadow_bias);
    }
    glUniform4fv(pr.loc("u_omni"), 1, glm::value_ptr(omni));
    glUniform1f(pr.loc("u_omni_near"), render::OMNI_NEAR);
  }

  // The lights of one set, as the shader reads them.
  void set_lights(Program& pr, const FrameDescription& frame, const FramePlan& plan, int set_index) {
    // Draws that follow each other with the same program and light set skip the upload. The
    // program must be in use already, and set_frame_uniforms must have run first, as it resets
    // light_set.
    if (pr.light_set == set_index) return;
    pr.light_set = set_index;
    const render::LightSet& set = plan.light_sets[size_t(set_index)];
    glm::vec4 pos[shaders::MAX_LIGHTS], axis[shaders::MAX_LIGHTS], color[shaders::MAX_LIGHTS];
    for (int k = 0; k < shaders::MAX_LIGHTS; ++k) pos[k] = axis[k] = color[k] = glm::vec4(0.0f);
    // Slot and opacity of the sun's shadow in x and y, of the point light's in z and w. Slot -1
    // matches no light, so nothing is shadowed.
    glm::vec4 shadow_lights(-1.0f, 0.0f, -1.0f, 0.0f);
    // The first directional light has uniforms of its own; the others fill the loop's slots.
    glm::vec3 dir_light(0.0f);
    glm::vec3 dir_color(0.0f);
    int n = 0;
    for (int k = 0; k < set.count; ++k) {
      int i = set.lights[size_t(k)];
      const Light& l = frame.lights[size_t(i)];
      bool directional = l.kind == LightKind::Directional;
      glm::vec3 energy = srgb_to_linear(l.color) * std::max(0.0f, l.energy);
      int slot = n;
      // A zero dir_light means that no directional light has been taken yet. That one is known by
      // slot MAX_LIGHTS, a number no light in the arrays can have.
      if (directional && dir_light == glm::vec3(0.0f)) {
        dir_light = -l.direction();
        dir_color = energy;
        slot = shaders::MAX_LIGHTS;
      } else {
        // The fourth component tells the kinds apart: with 0 the vector is a direction toward the
        // light, with 1 a position.
        pos[n] = directional ? glm::vec4(-l.direction(), 0.0f) : glm::vec4(l.position(), 1.0f);
        // The inverse square of the range, so 5 becomes 0.04. Directional lights and ranges of 0
        // or less send 0.
        float inv_range2 = directional || l.range <= 0.0f ? 0.0f : 1.0f / (l.range * l.range);
        // The falloff's exponent rides in the colour's alpha (the shader splits it into the
        // weights of light_decay_weights); a directional light has none.
        color[n] = glm::vec4(energy, directional ? 0.0f : std::clamp(l.attenuation, 0.0f, 2.0f));
        // The cone is 1 - (1 - cos) / (1 - cos edge) = dot(l, axis) + 1 - |axis| for this axis.
        float x = 0.0f;
        if (l.kind == LightKind::Spot) {
          float edge = std::cos(glm::radians(std::clamp(l.spot_angle, 0.01f, 90.0f)));
          // An edge of 60 degrees has cosine 0.5 and gives x = 2. On the axis the formula yields 2
          // + 1 - 2 = 1, at the edge 1 + 1 - 2 = 0. The floor of 1e-4 avoids a division by zero
          // for very narrow cones. Other lights keep x = 0, which makes the cone 1 in all
          // directions.
          x = 1.0f / std::max(1.0f - edge, 1e-4f);
        }
        axis[n] = glm::vec4(-l.direction() * x, inv_range2);
        ++n;
      }
      // Each of the two writes keeps the other's half, so the order in which the sun and the point
      // light appear in the set does not matter.
      if (i == plan.sun) shadow_lights = glm::vec4(float(slot), l.shadow_opacity, shadow_lights.z, shadow_lights.w);
      if (i == plan.omni) shadow_lights = glm::vec4(shadow_lights.x, shadow_lights.y, float(slot), l.shadow_opacity);
    }
    glUniform3fv(pr.loc("u_dir_light"), 1, glm::value_ptr(dir_light));
    glUniform3fv(pr.loc("u_dir_color"), 1, glm::value_ptr(dir_color));
    glUniform1i(pr.loc("u_light_count"), n);
    glUniform4fv(pr.loc("u_shadow_lights"), 1, glm::value_ptr(shadow_lights));
    // u_light_count already tells the shader how many slots are valid, so the arrays may keep old
    // values when it is 0.
    if (n > 0) {
      glUniform4fv(pr.loc("u_light_pos"), n, glm::value_ptr(pos[0]));
      glUniform4fv(pr.loc("u_light_axis"), n, glm::value_ptr(axis[0]));
      glUniform4fv(pr.loc("u_light_color"), n, glm::value_ptr(color[0]));
    }
  }

  void set_material(Program& pr, const Material& m) {
    // Colour is converted to linear; alpha is a coverage value and goes through unchanged.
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
    // Albedo and emission are colours and are decoded from sRGB. The metallic-roughness and normal
    // maps hold plain numbers, which decoding would distort.
    bind_tex(ALBEDO, gpu_texture(m.albedo_texture, true));
    bind_tex(METAL_ROUGH, gpu_texture(m.metallic_roughness_texture, false));
    bind_tex(NORMAL, gpu_texture(m.normal_texture, false));
    bind_tex(EMISSION, gpu_texture(m.emission_texture, true));
    if (m.kind == MaterialKind::Shader) {
      int unit = CUSTOM_FIRST;
      for (const auto& [name, value] : m.uniforms) {
        GLint l = pr.loc(name);
        // A uniform that the program does not use is passed over before it can take a texture
        // unit.
        if (l < 0) continue;
        // The variant's type selects the matching glUniform call at compile time. A bool goes in
        // as an int, since GL has no call for it.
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
                // Units are handed out in the order of the uniforms, so several textures of one
                // custom shader do not overwrite each other.
                ++unit;
              }
            },
            value);
      }
    }
  }

  // The blend-shape weights of a draw's one item: the heaviest non-zero ones.
  void set_morph(Program& pr, const PlannedDraw& d, const FramePlan& plan, const GpuSurface& gs) {
    // The weights are uniforms and hold for the entire draw, so the first item speaks for it; a
    // morphed draw must not batch several items.
    const DrawItem& item = *plan.items[size_t(d.items.front())].item;
    const Surface& s = d.mesh->surfaces[d.surface];
    std::vector<std::pair<float, int>> active;
    // Stops at the shorter of the two lists: weights without a shape and shapes without a weight
    // have no effect.
    for (size_t b = 0; b < s.blend_shapes.size() && b < item.blend_weights.size(); ++b)
      if (item.blend_weights[b] != 0.0f) active.emplace_back(item.blend_weights[b], int(b));
    // Sorting by magnitude lets a strong negative weight outrank a weak positive one. The stable
    // sort keeps equal weights in shape order, so the choice at the cut does not depend on the
    // sort.
    std::stable_sort(active.begin(), active.end(),
                     [](const auto& a, const auto& b) { return std::fabs(a.first) > std::fabs(b.first); });
    if (active.size() > size_t(shaders::MAX_MORPHS)) active.resize(size_t(shaders::MAX_MORPHS));
    glm::vec2 m[shaders::MAX_MORPHS];
    for (size_t k = 0; k < active.size(); ++k) m[k] = glm::vec2(float(active[k].second), active[k].first);
    glUniform1i(pr.loc("u_morph_count"), int(active.size()));
    // The deltas lie shape after shape, so the shader needs the vertex count to find where a shape
    // starts.
    glUniform1i(pr.loc("u_morph_vertices"), gs.vertices);
    if (!active.empty()) glUniform2fv(pr.loc("u_morph"), GLsizei(active.size()), glm::value_ptr(m[0]));
    bind_tex(MORPH_DELTAS, gs.morph ? gs.morph : _no_data);
  }

  // One instanced draw of a surface; false when the surface could not be uploaded.
  bool draw_mesh(const PlannedDraw& d, const FramePlan& plan) {
    const GpuMesh* g = gpu_mesh(*d.mesh);
    // The mesh may have fewer surfaces than when the draw was planned, and an empty record marks
    // one that failed to upload.
    if (d.surface >= g->surfaces.size()) return false;
    const GpuSurface& gs = g->surfaces[d.surface];
    if (!gs.vao || gs.count == 0) return false;
    glBindVertexArray(gs.vao);
    // glVertexAttribPointer takes the buffer bound at this moment, so the instance buffer has to
    // be bound before the loop.
    glBindBuffer(GL_ARRAY_BUFFER, _instance_vbo);
    size_t first = _first_instance[&d];
    // Moves the instance attributes to the draw's first record, because GL 3.3 and GLES 3.0 have
    // no draw call with a base instance. A draw that starts at record 10 begins at byte 10 * 96 =
    // 960.
    for (GLuint a = 0; a < 6; ++a)
      glVertexAttribPointer(INSTANCE_ATTRIB + a, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                            reinterpret_cast<void*>(first * sizeof(Instance) + a * 16));
    GLsizei n = GLsizei(d.items.size());
    if (gs.indexed)
      glDrawElementsInstanced(GL_TRIANGLES, gs.count, GL_UNSIGNED_INT, nullptr, n);
    else
      glDrawArraysInstanced(GL_TRIANGLES, 0, gs.count, n);
    (void)plan;
    ++_stats.draw_calls;
    _stats.instances += uint64_t(n);
    // 300 indices drawn for 4 instances count as 100 * 4 = 400 triangles.
    _stats.primitives += uint64_t(gs.count / 3) * uint64_t(n);
    return true;
  }

  // Depth-only draws into the bound target.
  void draw_depth(const std::vector<PlannedDraw>& draws, const FramePlan& plan, const glm::mat4& view_proj) {
    for (const auto& d : draws) {
      // Depth programs do not depend on a material, so none is passed.
      Program* pr = cached_program(d.program, nullptr);
      if (!pr) continue;
      glUseProgram(pr->id);
      // Set for each draw and not remembered as in set_frame_uniforms, since the same depth
      // program serves the sun, the cube faces and the prepass with different matrices.
      glUniformMatrix4fv(pr->loc("u_view_proj"), 1, GL_FALSE, glm::value_ptr(view_proj));
      // Morphs have to be applied here as well, or the shadow and the prepass depth would follow
      // the undeformed shape.
      if (d.morphed) {
        const GpuMesh* g = gpu_mesh(*d.mesh);
        if (d.surface < g->surfaces.size()) set_morph(*pr, d, plan, g->surfaces[d.surface]);
      }
      const render::PlannedItem& first = plan.items[size_t(d.items.front())];
      // A shadow view's draws are of the caster's mesh; the prepass's carry their material.
      const Material& m = d.material ? *d.material : render::caster_material(*first.item, d.surface);
      // In the shadow passes culling is off altogether, so both sides of a caster write depth. In
      // the prepass it follows the material as in the lit pass, so that both cover the same
      // pixels.
      if (m.double_sided)
        glDisable(GL_CULL_FACE);
      else if (_culling_depth)
        glEnable(GL_CULL_FACE);
      draw_mesh(d, plan);
    }
  }

  // Redraws the sun's map and the six cube faces, skipping those that are empty and already clear.
  // It sets the depth, blend and culling state it needs itself, since the previous frame ends with
  // depth writes off if front layers were drawn.
  void shadow_passes(const FrameDescription& frame, const FramePlan& plan) {
    glBindFramebuffer(GL_FRAMEBUFFER, _shadow_fbo);
    // The framebuffer has depth and no colour. On desktop GL it would be incomplete if a draw or
    // read buffer still named a colour attachment.
    glDrawBuffers(0, nullptr);
    glReadBuffer(GL_NONE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // glClear obeys the depth mask: with writes off the clear below would leave the old shadows in
    // place.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    _culling_depth = false;
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the stored depth slightly away from the light, more on steep faces, so a surface does
    // not shadow itself through rounding.
    glPolygonOffset(1.5f, 2.0f);
    // A map with nothing to draw holds nothing in front of the far plane: everything is lit. A
    // map (or cube face) left that way by an earlier frame is not drawn again: every pass the
    // rasteriser runs costs a flush.
    bool sun_draws = plan.sun_view && !plan.sun_view->draws.empty();
    if (sun_draws || !_sun_clear) {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, _sun_map, 0);
      glViewport(0, 0, _sun_size, _sun_size);
      glClear(GL_DEPTH_BUFFER_BIT);
      if (sun_draws) draw_depth(plan.sun_view->draws, plan, plan.sun_view->view_proj);
      // Remembered across frames: after one cleared frame without casters the map is left alone
      // until something casts again.
      _sun_clear = !sun_draws;
    }
    glViewport(0, 0, _omni_size, _omni_size);
    for (int f = 0; f < 6; ++f) {
      // The plan gives either no point light views or all six, in the cube faces' order from
      // positive x on.
      bool draws = !plan.omni_views.empty() && !plan.omni_views[size_t(f)].draws.empty();
      if (!draws && _omni_clear[f]) continue;
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f),
                             _omni_map, 0);
      glClear(GL_DEPTH_BUFFER_BIT);
      if (draws) draw_depth(plan.omni_views[size_t(f)].draws, plan, plan.omni_views[size_t(f)].view_proj);
      _omni_clear[f] = !draws;
    }
    // The offset applies to any filled triangle, so left on it would shift the depths of the main
    // pass too.
    glDisable(GL_POLYGON_OFFSET_FILL);
    (void)frame;
  }

  // Pictures and canvas draw lists of the layers behind (back) or in front of the view, by layer
  // number; at one number the pictures come first.
  void draw_layers(const FrameDescription& frame, bool back, const Pipeline& pipe, int w, int h) {
    struct Entry {
      int layer;
      const LayerRect* rect;
      const DrawList* list;
    };
    std::vector<Entry> entries;
    // Negative layer numbers lie behind the 3D view, 0 and above in front of it.
    for (const auto& r : frame.layers)
      if ((r.layer < 0) == back && r.texture) entries.push_back({r.layer, &r, nullptr});
    for (const auto& c : frame.canvas_layers)
      if ((c.layer < 0) == back && c.list) entries.push_back({c.layer, nullptr, c.list.get()});
    if (entries.empty()) return;
    // Stable, so entries with one number keep the order in which they were added, pictures before
    // canvas lists.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.layer < b.layer; });
    // Depth test and depth writes are still off on return. draw_pipeline turns them on again
    // before the meshes, and shadow_passes does so in the next frame.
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
      // Blend state, program and vertex array are set for each picture, so it does not rely on
      // what a canvas list before it left behind.
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glUseProgram(_rect->id);
      glUniform1i(_rect->loc("u_tex"), 0);
      glBindVertexArray(_empty_vao);
      float x = r->position.x * sx, y = r->position.y * sy, rw = r->size.x * sx, rh = r->size.y * sy;
      // From pixels with y down to clip space with y up, as the lower left corner and the size. In
      // a width of 1280, x = 320 and a width of 640 give a left edge of -0.5 and an extent of 1.
      glUniform4f(_rect->loc("u_rect"), x / float(w) * 2.0f - 1.0f, 1.0f - (y + rh) / float(h) * 2.0f,
                  rw / float(w) * 2.0f, rh / float(h) * 2.0f);
      glUniform4fv(_rect->loc("u_region"), 1, glm::value_ptr(r->region));
      // Behind the view the picture enters the linear HDR buffer; in front it is already display colour.
      glUniform4fv(_rect->loc("u_modulate"), 1, glm::value_ptr(r->modulate));
      glUniform1i(_rect->loc("u_to_linear"), 0);
      bind_tex(0, gpu_texture(r->texture, back));
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      ++_stats.draw_calls;
      _stats.primitives += 2;
    }
    glDisable(GL_BLEND);
    // After a canvas list another vertex array may be bound; the full-screen draws that can follow
    // need this one.
    glBindVertexArray(_empty_vao);
  }

  void draw_pipeline(const FrameDescription& frame, Pipeline& pipe) {
    ++_frame_index;
    // Marks the shared uniforms of all programs as out of date, because camera, lights and buffers
    // may differ from the previous call.
    ++_draw_serial;
    ensure_pipeline(pipe);
    // Taken from the scaled view and not from the output, since rounding can make the two differ
    // slightly; the projection and the planner's culling must use the same value.
    float aspect = float(pipe.w) / float(std::max(1, pipe.h));
    glm::mat4 view_proj = frame.camera.projection(aspect) * frame.camera.view();
    // Lives until the end of this function. _first_instance holds addresses into its lists, and
    // the draws refer to its items.
    FramePlan plan = render::plan_frame(frame, aspect, _settings);
    _drops.note(plan);
    _stats.objects_drawn += plan.objects_drawn;
    _stats.objects_culled += plan.objects_culled;
    // Without a sun view the last matrix stays; shadow_lights then names no sun, so the lights do
    // not refer to the map.
    if (plan.sun_view) _sun_matrix = plan.sun_matrix;
    // Palettes and instances must be in place before shadow_passes, which already draws from them.
    // One upload serves all passes of this call.
    upload_palettes(plan);
    upload_instances(plan);
    bind_tex(PALETTE, _palette_tex);
    bind_tex(MORPH_DELTAS, _no_data);
    shadow_passes(frame, plan);

    // Main pass.
    GLuint fbo = pipe.msaa_fbo ? pipe.msaa_fbo : pipe.scene_fbo;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GLenum att = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &att);
    glViewport(0, 0, pipe.w, pipe.h);
    glm::vec3 bg = srgb_to_linear(frame.environment.background_color);
    glClearColor(bg.r, bg.g, bg.b, 1.0f);
    // Needed for the clear below to reach the depth buffer.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Back layers go in after the clear and before the meshes, without writing depth, so any mesh
    // covers them.
    if (frame.environment.background == BackgroundMode::Layers) draw_layers(frame, true, pipe, pipe.w, pipe.h);

    bind_tex(SUN_MAP, _sun_map);
    bind_tex(OMNI_MAP, _omni_map, GL_TEXTURE_CUBE_MAP);
    glEnable(GL_DEPTH_TEST);
    // Equal depth must pass: after a prepass the lit draws arrive with the very depth that is
    // already stored.
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    // Depth first, so each visible pixel is lit once.
    if (!plan.prepass.empty()) {
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      // The shadow passes left this off. With it on, draw_depth culls back faces of single-sided
      // materials as the lit pass does.
      _culling_depth = true;
      draw_depth(plan.prepass, plan, view_proj);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      // The final depth of these draws is in the buffer, so the opaque draws test against it
      // without writing.
      glDepthMask(GL_FALSE);
    }
    // The software rasteriser starts on a pass when it is flushed, and until then the submitting
    // thread works alone: the main pass goes to it in parts of about a third of the last frame's
    // (one part when small), so that it rasterises the first while the rest is submitted.
    const uint64_t pass_start = _stats.primitives;
    // After a frame of 90000 triangles a part is 30000; after one of 9000 it would be 3000 and is
    // raised to MIN_PASS_PART.
    const uint64_t part = std::max(MIN_PASS_PART, _main_pass_primitives / 3);
    uint64_t part_start = pass_start;
    auto draw_list = [&](const std::vector<PlannedDraw>& list, bool blend) {
      for (const auto& d : list) {
        // Tested before a draw and not after it, so a flush comes only when more work follows.
        if (_stats.primitives - part_start >= part) {
          glFlush();
          part_start = _stats.primitives;
        }
        Program* pr = cached_program(d.program, d.material);
        if (!pr) continue;
        glUseProgram(pr->id);
        // These three set uniforms on the program in use, so glUseProgram has to come first. The
        // first two return early when the program already has the values; the material is sent for
        // every draw.
        set_frame_uniforms(*pr, frame, plan, view_proj, pipe);
        set_lights(*pr, frame, plan, d.light_set);
        set_material(*pr, *d.material);
        if (d.morphed) {
          const GpuMesh* g = gpu_mesh(*d.mesh);
          if (d.surface < g->surfaces.size()) set_morph(*pr, d, plan, g->surfaces[d.surface]);
        }
        // Blended surfaces show both sides, since the far side is visible through the near one.
        if (d.material->double_sided || blend)
          glDisable(GL_CULL_FACE);
        else
          glEnable(GL_CULL_FACE);
        // Set in both directions for each draw, so one material's choice does not carry over to
        // the next. Switching the test off also stops depth writes.
        if (d.material->no_depth_test)
          glDisable(GL_DEPTH_TEST);
        else
          glEnable(GL_DEPTH_TEST);
        draw_mesh(d, plan);
      }
    };
    draw_list(plan.opaque, false);
    glEnable(GL_BLEND);
    // Alpha is blended apart from colour so that an opaque target stays opaque: a source alpha of
    // 0.25 over 1 gives 0.25 + 1 * 0.75 = 1.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Blended surfaces are tested against the opaque depth but write none, so they do not hide
    // blended ones drawn after them.
    glDepthMask(GL_FALSE);
    draw_list(plan.blended, true);
    // Sizes the parts of the next call, whichever pipeline that call draws.
    _main_pass_primitives = _stats.primitives - pass_start;
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);

    // Resolves the samples into scene_color, since the multisampled renderbuffer cannot be read as
    // a texture. Source and destination rectangles must be equal for a resolve. Depth is not
    // copied, because nothing later reads it.
    if (pipe.msaa_fbo) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, pipe.msaa_fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pipe.scene_fbo);
      glBlitFramebuffer(0, 0, pipe.w, pipe.h, 0, 0, pipe.w, pipe.h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }

    // Glow: the bright part at a quarter of the size, blurred across into an eighth, then down.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // The passes below take no vertex attributes, but a core context still requires a vertex array
    // to draw.
    glBindVertexArray(_empty_vao);
    const Environment& env = frame.environment;
    bool filmic = env.tonemap == ToneMap::Filmic;
    // The filmic curve takes twice the exposed colour and maps the white point (6 x the
    // environment's, at least 1) to 1.
    const float exposure = env.exposure * (filmic ? 2.0f : 1.0f);
    if (plan.glow) {
      glViewport(0, 0, pipe.bright_w, pipe.bright_h);
      glBindFramebuffer(GL_FRAMEBUFFER, pipe.glow_fbo[0]);
      glUseProgram(_bright->id);
      glUniform1i(_bright->loc("u_src"), 0);
      glUniform1f(_bright->loc("u_threshold"), env.glow_threshold);
      // One texel of the source, the full-size scene, while the viewport is the quarter-size
      // buffer.
      glUniform2f(_bright->loc("u_texel"), 1.0f / float(pipe.w), 1.0f / float(pipe.h));
      bind_tex(0, pipe.scene_color);
      fullscreen();
      glViewport(0, 0, pipe.glow_w, pipe.glow_h);
      glBindFramebuffer(GL_FRAMEBUFFER, pipe.glow_fbo[1]);
      glUseProgram(_blur_across->id);
      glUniform1i(_blur_across->loc("u_src"), 0);
      // The step is in texels of the buffer being read: the bright buffer's width here, the
      // eighth-size buffer's height in the pass down.
      glUniform2f(_blur_across->loc("u_step"), 1.0f / float(pipe.bright_w), 0.0f);
      glUniform1f(_blur_across->loc("u_gain"), 1.0f);
      bind_tex(0, pipe.glow_tex[0]);
      fullscreen();
      glBindFramebuffer(GL_FRAMEBUFFER, pipe.glow_fbo[2]);
      glUseProgram(_blur_down->id);
      glUniform1i(_blur_down->loc("u_src"), 0);
      glUniform2f(_blur_down->loc("u_step"), 0.0f, 1.0f / float(pipe.glow_h));
      // The composite adds the glow as it is: its intensity and the exposure go in here, on
      // an eighth of the pixels.
      glUniform1f(_blur_down->loc("u_gain"), env.glow_intensity * env.glow_strength * exposure);
      bind_tex(0, pipe.glow_tex[1]);
      fullscreen();
    }

    // Composite into the output: glow, exposure, tone mapping, display colour.
    glBindFramebuffer(GL_FRAMEBUFFER, pipe.is_target ? pipe.out_fbo : 0);
    // The window's framebuffer names its buffer GL_BACK; a target's keeps the colour attachment it
    // has by default.
    if (!pipe.is_target) {
      GLenum back = GL_BACK;
      glDrawBuffers(1, &back);
    }
    glViewport(0, 0, pipe.out_w, pipe.out_h);
    // At equal sizes the unscaled variant is used, index bit 1 being off.
    bool scaled = pipe.w != pipe.out_w || pipe.h != pipe.out_h;
    Program& comp = *_composite[(scaled ? 1 : 0) + (plan.glow ? 2 : 0) + (filmic ? 4 : 0)];
    glUseProgram(comp.id);
    glUniform1i(comp.loc("u_scene"), 0);
    glUniform1i(comp.loc("u_glow"), 1);
    glUniform1f(comp.loc("u_exposure"), exposure);
    // Scales the curve so that the white point comes out as 1: for a white of 1 or less that is
    // the input 6. The linear variant is sent the value as well, and the call is ignored if the
    // uniform does not exist there.
    glUniform1f(comp.loc("u_filmic_norm"), 1.0f / filmic_curve(std::max(env.white, 1.0f) * 6.0f));
    bind_tex(0, pipe.scene_color);
    bind_tex(1, pipe.glow_tex[2]);
    fullscreen();
    // Front layers come after tone mapping and at the output's resolution, so neither exposure,
    // glow nor the render scale changes them.
    draw_layers(frame, false, pipe, pipe.out_w, pipe.out_h);
    glBindVertexArray(0);
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);
  }

  // One triangle without vertex buffers, meant to cover the viewport. The caller must have bound
  // _empty_vao, the program and its inputs. It counts as one draw call and one primitive, matching
  // the null backend's count for a full-screen pass.
  void fullscreen() {
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++_stats.draw_calls;
    ++_stats.primitives;
  }

  RenderSettings _settings;
  bool _gles;
  std::string _renderer_name;
  GLuint _empty_vao = 0, _white = 0, _no_data = 0;
  GLuint _instance_vbo = 0;
  // Bytes allocated in _instance_vbo, which may exceed what the current frame uses.
  size_t _instance_capacity = 0;
  std::vector<Instance> _instances;
  // Refilled by upload_instances for each call and meaningless once that call's plan is gone.
  std::unordered_map<const PlannedDraw*, size_t> _first_instance;
  GLuint _palette_tex = 0;
  int _palette_rows = 0;
  std::vector<float> _palette_data;
  GLuint _shadow_fbo = 0, _sun_map = 0, _omni_map = 0;
  int _sun_size = 0, _omni_size = 0;
  bool _sun_clear = false;  // the map holds nothing
  bool _omni_clear[6] = {false, false, false, false, false, false};  // each cube face
  // Read by draw_depth: off during shadow passes, on for the prepass.
  bool _culling_depth = false;
  uint64_t _main_pass_primitives = 0;  // the last frame's
  static constexpr uint64_t MIN_PASS_PART = 4000;
  glm::mat4 _sun_matrix{1.0f};
  std::shared_ptr<Program> _bright, _blur_across, _blur_down, _rect;
  std::shared_ptr<Program> _composite[8];  // unscaled/scaled x without/with glow x linear/filmic
  std::unique_ptr<CanvasGl> _canvas;       // the 2D batcher's draw of canvas layers
  std::map<std::string, std::shared_ptr<Program>> _programs;
  // Keys of custom shaders that failed, with the program drawn in their place. The pointers are
  // borrowed from _programs, whose entries are kept until release.
  std::map<std::string, Program*> _aliases;
  uint64_t _programs_linked = 0;
  render::DropReport _drops;
  std::unordered_map<uint64_t, GpuMesh> _meshes;
  // Keyed by the Texture's address and whether it is read as sRGB.
  std::map<std::pair<const void*, bool>, GpuTexture> _textures;
  std::map<int, Pipeline> _targets;
  int _next_target = 0;
  Pipeline _window;
  RenderStats _stats;
  bool _stats_open = false;
  std::deque<std::chrono::steady_clock::time_point> _frame_times;
  // Both advance in draw_pipeline: the first ages meshes for collect_garbage, the second tells
  // programs when to refresh shared uniforms.
  uint64_t _frame_index = 0, _draw_serial = 0;
  uint64_t _texture_bytes = 0, _buffer_bytes = 0, _target_bytes = 0, _shadow_bytes = 0;
};

}  // namespace

// The context must be current now, during all calls on the backend and when it is destroyed. If
// init fails, the half-built object is destroyed on return, which frees what it had created.
std::unique_ptr<RenderBackend> make_gl_backend(const RenderSettings& s, bool gles) {
  auto b = std::make_unique<GlBackend>(s, gles);
  if (!b->init()) {
    console::warn("Renderer: contexto GL indisponível");
    return nullptr;
  }
  return b;
}

}  // namespace zel
