/*
 * Draws a DrawList with one shader program and one vertex layout, and keeps GPU copies of
 * single-channel textures. `draw` uploads the whole list into two growing buffers, then walks its
 * commands, binding a texture and a scissor rectangle for each. Single-channel images get their GL
 * name from `mask_texture`, which uploads again when the texture's version has changed; other
 * textures, null included, go through the caller's lookup. The context used in `create` must be
 * current for later calls, and `draw` leaves depth testing, depth writes and culling off and
 * blending on.
 */
#include "engine/canvas/canvas_gl.hpp"

#if defined(__EMSCRIPTEN__) || defined(__ANDROID__)
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/render/gl_program.hpp"

namespace zel {

namespace {

// With u_scale = (2/800, -2/600), the layer corner (0, 0) lands on (-1, 1) and (800, 600) on (1,
// -1); the negative y scale turns the downward axis into GL's upward one.
const char* const CANVAS_VS = R"(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec2 a_aux;
uniform vec2 u_scale;
out vec2 v_uv;
out vec4 v_color;
out vec2 v_aux;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    v_aux = a_aux;
    gl_Position = vec4(a_pos * u_scale + vec2(-1.0, 1.0), 0.0, 1.0);
}
)";

// Modes: 0 solid, 1 image, 2 coverage (first channel), 3 distance field (first channel above
// the edge, smoothed over about a pixel).
const char* const CANVAS_FS = R"(
in vec2 v_uv;
in vec4 v_color;
in vec2 v_aux;
uniform sampler2D u_tex;
uniform int u_linear;
out vec4 frag_color;
void main() {
    vec4 t = texture(u_tex, v_uv);
    float soft = max(fwidth(t.r) * 0.75, 0.5 / 255.0);
    vec4 c = v_color;
    if (u_linear == 1) c.rgb = pow(c.rgb, vec3(2.2));
    int mode = int(v_aux.x * 255.0 + 0.5);
    if (mode == 1) c *= t;
    else if (mode == 2) c.a *= t.r;
    else if (mode == 3) c.a *= smoothstep(v_aux.y - soft, v_aux.y + soft, t.r);
    frag_color = c;
}
)";

}  // namespace

// The GPU copy of one texture. `owner` is weak so that the cache does not keep the texture alive,
// `key` is its address for matching, and `version` is the content last uploaded.
struct CanvasGl::Mask {
  std::weak_ptr<Texture> owner;
  const Texture* key = nullptr;
  GLuint id = 0;
  uint64_t version = 0;
  size_t bytes = 0;
};

std::unique_ptr<CanvasGl> CanvasGl::create(bool gles, std::string* why) {
  GLuint prog = build_gl_program(gles, "", CANVAS_VS, CANVAS_FS, why);
  if (!prog) return nullptr;
  auto c = std::unique_ptr<CanvasGl>(new CanvasGl());
  c->_program = prog;
  c->_loc_scale = glGetUniformLocation(prog, "u_scale");
  c->_loc_linear = glGetUniformLocation(prog, "u_linear");
  c->_loc_tex = glGetUniformLocation(prog, "u_tex");
  c->_masks = std::make_unique<std::vector<Mask>>();
  glGenVertexArrays(1, &c->_vao);
  glGenBuffers(1, &c->_vbo);
  glGenBuffers(1, &c->_ibo);
  glBindVertexArray(c->_vao);
  glBindBuffer(GL_ARRAY_BUFFER, c->_vbo);
  const GLsizei st = sizeof(CanvasVertex);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(offsetof(CanvasVertex, pos)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(offsetof(CanvasVertex, uv)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, st, reinterpret_cast<void*>(offsetof(CanvasVertex, color)));
  glEnableVertexAttribArray(3);
  // Reads two bytes from `mode` on, so `edge` must stay right behind it. Both are normalised: mode
  // 3 arrives as 3/255, which the shader multiplies back and rounds, and `edge` arrives in the
  // same 0..1 range as a texel.
  glVertexAttribPointer(3, 2, GL_UNSIGNED_BYTE, GL_TRUE, st, reinterpret_cast<void*>(offsetof(CanvasVertex, mode)));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, c->_ibo);
  glBindVertexArray(0);
  return c;
}

// Needs the GL context current, since every name is freed by a GL call.
CanvasGl::~CanvasGl() {
  if (_masks)
    for (auto& m : *_masks) glDeleteTextures(1, &m.id);
  if (_vao) glDeleteVertexArrays(1, &_vao);
  if (_vbo) glDeleteBuffers(1, &_vbo);
  if (_ibo) glDeleteBuffers(1, &_ibo);
  if (_program) glDeleteProgram(_program);
}

unsigned CanvasGl::mask_texture(const TexturePtr& t) {
  auto& masks = *_masks;
  // Textures gone since the last draw free their copies.
  for (size_t i = 0; i < masks.size();) {
    if (masks[i].owner.expired()) {
      glDeleteTextures(1, &masks[i].id);
      // The total is unsigned, so the subtraction is capped to stop at zero instead of wrapping.
      _mask_bytes -= std::min(_mask_bytes, uint64_t(masks[i].bytes));
      // The last entry fills the gap, and `i` stays put so that the moved entry is checked too.
      // Order does not matter because entries are found by key.
      masks[i] = masks.back();
      masks.pop_back();
    } else {
      ++i;
    }
  }
  // The search must follow the sweep above: a new texture can be allocated at a dead one's address
  // and would otherwise match its stale copy.
  Mask* m = nullptr;
  for (auto& e : masks)
    if (e.key == t.get()) m = &e;
  if (!m) {
    m = &masks.emplace_back();
    m->key = t.get();
    m->owner = t;
    glGenTextures(1, &m->id);
    glBindTexture(GL_TEXTURE_2D, m->id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glBindTexture(GL_TEXTURE_2D, m->id);
  if (m->version != t->version) {
    // Rows are tightly packed bytes; GL's default alignment of 4 would misread any width that is
    // not a multiple of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, t->image.width, t->image.height, 0, GL_RED, GL_UNSIGNED_BYTE,
                 t->image.pixels.data());
    _mask_bytes -= std::min(_mask_bytes, uint64_t(m->bytes));
    m->bytes = t->image.pixels.size();
    _mask_bytes += m->bytes;
    m->version = t->version;
  }
  return m->id;
}

void CanvasGl::draw(const DrawList& list, const Target& target, const TextureLookup& lookup, uint64_t& draw_calls,
                    uint64_t& triangles) {
  if (list.indices.empty() || list.vertices.empty()) return;
  glUseProgram(_program);
  glUniform2f(_loc_scale, 2.0f / float(std::max(1, target.layer_width)),
              -2.0f / float(std::max(1, target.layer_height)));
  glUniform1i(_loc_linear, target.linear ? 1 : 0);
  glUniform1i(_loc_tex, 0);
  glBindVertexArray(_vao);
  glBindBuffer(GL_ARRAY_BUFFER, _vbo);
  size_t vbytes = list.vertices.size() * sizeof(CanvasVertex), ibytes = list.indices.size() * sizeof(uint32_t);
  // Storage at least doubles when it grows, so slowly growing lists rarely reallocate: 1000 bytes
  // asked for 1200 become 2000, asked for 5000 become 5000.
  if (vbytes > _vbo_size) {
    _vbo_size = std::max(vbytes, _vbo_size * 2);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(_vbo_size), nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(vbytes), list.vertices.data());
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ibo);
  if (ibytes > _ibo_size) {
    _ibo_size = std::max(ibytes, _ibo_size * 2);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(_ibo_size), nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(ibytes), list.indices.data());

  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Alpha has its own factors so that coverage accumulates in the target: 0.5 drawn over 0.5 gives
  // 0.5 + 0.5 * 0.5 = 0.75, where the colour factors would give 0.5.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glActiveTexture(GL_TEXTURE0);
  float sx = float(target.viewport_width) / float(std::max(1, target.layer_width));
  float sy = float(target.viewport_height) / float(std::max(1, target.layer_height));
  for (const DrawCommand& c : list.commands) {
    if (c.index_count == 0) continue;
    GLuint tex = c.texture && c.texture->render_target < 0 && c.texture->image.channels == 1 && !c.texture->image.empty()
                     ? mask_texture(c.texture)
                     : lookup(c.texture, target.linear);
    // Set again because the lookup is the caller's code and may leave another unit active.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    if (c.clipped) {
      glEnable(GL_SCISSOR_TEST);
      // Edges are rounded, not sizes, so clips that touch in the layer still touch on screen: at
      // scale 1.5, an edge at 3 becomes 5 for both neighbours.
      int x0 = int(std::lround(c.clip.left() * sx)), x1 = int(std::lround(c.clip.right() * sx));
      int y0 = int(std::lround(c.clip.top() * sy)), y1 = int(std::lround(c.clip.bottom() * sy));
      // GL counts scissor rows from the bottom: in a viewport 1080 high, rows 10 to 110 start at
      // 1080 - 110 = 970. No offset is added, so the viewport must begin at the framebuffer's
      // origin.
      glScissor(x0, target.viewport_height - y1, std::max(0, x1 - x0), std::max(0, y1 - y0));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    // The offset is in bytes: first_index 6 starts at byte 24.
    glDrawElements(GL_TRIANGLES, GLsizei(c.index_count), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(uintptr_t(c.first_index) * sizeof(uint32_t)));
    ++draw_calls;
    triangles += c.index_count / 3;
  }
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
}

}  // namespace zel
