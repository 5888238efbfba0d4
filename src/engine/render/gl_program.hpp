#pragma once
// Building GL programs from the GLSL ES 3.00 bodies in shaders.hpp (the version line for the
// context is added). Needs a current GL context.
#include <string>

namespace zel {

// The linked program, or 0 with *why holding the compiler's or linker's log.
unsigned build_gl_program(bool gles, const std::string& defines, const char* vertex, const char* fragment,
                          std::string* why);

}  // namespace zel
