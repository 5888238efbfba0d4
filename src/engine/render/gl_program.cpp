/*
 * Compiles a vertex and a fragment shader and links them into one program, stopping at the first
 * stage that fails and handing its log to the caller. The GL objects made up to a failure are
 * deleted before the return, so a result of 0 leaves nothing for the caller to free.
 */
#include "engine/render/gl_program.hpp"

#if defined(__EMSCRIPTEN__) || defined(__ANDROID__)
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif

#include "engine/render/shaders.hpp"

namespace zel {

namespace {

GLuint compile(GLenum type, const std::string& src, std::string* log) {
  GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[4096];
    glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
    if (log) *log = buf;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

unsigned build_gl_program(bool gles, const std::string& defines, const char* vertex, const char* fragment,
                          std::string* why) {
  GLuint v = compile(GL_VERTEX_SHADER, shaders::compose(gles, defines, vertex), why);
  if (!v) return 0;
  GLuint f = compile(GL_FRAGMENT_SHADER, shaders::compose(gles, defines, fragment), why);
  if (!f) {
    glDeleteShader(v);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // Deleting here just flags the shaders: GL keeps them while they are attached, and they go away
  // with the program.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char buf[4096];
    glGetProgramInfoLog(p, sizeof buf, nullptr, buf);
    if (why) *why = buf;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

}  // namespace zel
