#pragma once
// GLSL ES 3.00 sources of the forward renderer. The version line is added per context
// ("#version 300 es" on GLES/WebGL2, "#version 330 core" on desktop GL).
#include <string>

namespace zel::shaders {

constexpr int MAX_LIGHTS = 8;   // lights shading one object
constexpr int MAX_MORPHS = 16;  // blend shapes one draw weighs
constexpr int DATA_WIDTH = 1024;  // texels a row of the blend-shape textures

// Prepends the version line and defines for a context.
std::string compose(bool gles, const std::string& defines, const char* body);

extern const char* const MESH_VS;   // every mesh draw, instanced
extern const char* const MESH_FS;   // standard, unshaded, shadow catcher, custom shader
extern const char* const DEPTH_FS;  // shadow passes and the depth prepass
extern const char* const FULLSCREEN_VS;
extern const char* const GLOW_BRIGHT_FS;  // the bright part, at a quarter of the size
extern const char* const GLOW_BLUR_FS;    // separable blur, its taps compiled in
extern const char* const COMPOSITE_FS;    // glow add, tone mapping, display colour
extern const char* const RECT_VS;         // 2D layer pictures
extern const char* const RECT_FS;

}  // namespace zel::shaders
