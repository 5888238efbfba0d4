#pragma once
// GLSL ES 3.00 sources of the forward renderer. The version line is added per context
// ("#version 300 es" on GLES/WebGL2, "#version 330 core" on desktop GL).
#include <string>

namespace zel::shaders {

constexpr int MAX_LIGHTS = 8;
constexpr int BONE_ROWS = 768;  // 256 bones, 3 rows each

// Prepends the version line and defines for a context.
std::string compose(bool gles, const std::string& defines, const char* body);

extern const char* const MESH_VS;   // main and shadow passes
extern const char* const MESH_FS;   // standard, unshaded, shadow catcher, custom shader
extern const char* const DEPTH_FS;  // shadow passes
extern const char* const FULLSCREEN_VS;
extern const char* const BRIGHT_FS;     // glow bright pass
extern const char* const BLUR_FS;       // separable blur
extern const char* const COMPOSITE_FS;  // glow add, tone mapping, sRGB output
extern const char* const RECT_VS;       // 2D layer pictures
extern const char* const RECT_FS;

}  // namespace zel::shaders
