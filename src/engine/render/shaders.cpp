#include "engine/render/shaders.hpp"

namespace zel::shaders {

std::string compose(bool gles, const std::string& defines, const char* body) {
  std::string s = gles ? "#version 300 es\n" : "#version 330 core\n";
  s += "precision highp float;\nprecision highp int;\nprecision highp sampler2DShadow;\n"
       "precision highp samplerCubeShadow;\n";
  s += "#define MAX_LIGHTS 8\n#define BONE_ROWS 768\n";
  s += defines;
  s += body;
  return s;
}

const char* const MESH_VS = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_tangent;
layout(location = 3) in vec2 a_uv;
layout(location = 4) in vec4 a_color;
layout(location = 5) in vec4 a_bones;
layout(location = 6) in vec4 a_weights;

uniform mat4 u_model;
uniform mat4 u_view_proj;
uniform mat3 u_normal_matrix;
#ifdef SKINNED
layout(std140) uniform Bones { vec4 u_bones[BONE_ROWS]; };
#endif

out vec3 v_world;
out vec3 v_normal;
out vec4 v_tangent;
out vec2 v_uv;
out vec4 v_color;

void main() {
    vec4 p = vec4(a_position, 1.0);
    vec3 n = a_normal;
    vec3 t = a_tangent.xyz;
#ifdef SKINNED
    vec4 r0 = vec4(0.0), r1 = vec4(0.0), r2 = vec4(0.0);
    for (int k = 0; k < 4; ++k) {
        float w = a_weights[k];
        int b = int(a_bones[k]) * 3;
        r0 += u_bones[b] * w;
        r1 += u_bones[b + 1] * w;
        r2 += u_bones[b + 2] * w;
    }
    p = vec4(dot(r0, p), dot(r1, p), dot(r2, p), 1.0);
    n = vec3(dot(r0.xyz, n), dot(r1.xyz, n), dot(r2.xyz, n));
    t = vec3(dot(r0.xyz, t), dot(r1.xyz, t), dot(r2.xyz, t));
#endif
    vec4 world = u_model * p;
    v_world = world.xyz;
    v_normal = u_normal_matrix * n;
    v_tangent = vec4(u_normal_matrix * t, a_tangent.w);
    v_uv = a_uv;
    v_color = a_color;
    gl_Position = u_view_proj * world;
}
)";

const char* const DEPTH_FS = R"(
void main() {}
)";

const char* const MESH_FS = R"(
in vec3 v_world;
in vec3 v_normal;
in vec4 v_tangent;
in vec2 v_uv;
in vec4 v_color;
out vec4 frag_color;

// Material features and the frame's lights are compiled in (see the renderer's program key):
// u_kind (0 standard, 1 unshaded, 2 shadow catcher, 3 custom), u_has_*_tex, u_vertex_color,
// u_alpha_mode (0 opaque, 1 mask, 2 blend), u_triplanar, u_double_sided, u_fog_on,
// u_light_count, LIGHT_KIND[i] (0 directional, 1 point, 2 spot), LIGHT_SHADOW[i] (0, 1 sun, 2 omni),
// LIGHT_CURVED[i] (1 when its attenuation exponents are not 1), u_specular (0 for materials so
// rough that their highlight is lost in the diffuse light).

uniform vec4 u_albedo;
uniform sampler2D u_albedo_tex;
uniform float u_metallic;
uniform float u_roughness;
uniform sampler2D u_mr_tex;
uniform sampler2D u_normal_tex;
uniform float u_normal_scale;
uniform vec3 u_emission;
uniform sampler2D u_emission_tex;
uniform float u_alpha_cutoff;
uniform vec3 u_uv_scale;
uniform float u_triplanar_sharpness;

uniform vec3 u_camera_pos;
uniform vec3 u_ambient;
uniform vec4 u_fog;  // rgb colour (linear), a density; density 0 = no fog
uniform float u_time;
uniform vec2 u_viewport;

uniform vec4 u_light_pos_range[MAX_LIGHTS];  // xyz position, w range
uniform vec4 u_light_dir_kind[MAX_LIGHTS];   // xyz direction the light shines, w kind (0 dir, 1 point, 2 spot)
uniform vec4 u_light_color[MAX_LIGHTS];      // rgb colour * energy, a distance attenuation exponent
uniform vec4 u_light_spot[MAX_LIGHTS];       // x cos(cone), y cone attenuation, z shadow (0 none, 1 sun, 2 omni), w shadow opacity

uniform sampler2DShadow u_sun_shadow;
uniform mat4 u_sun_matrix;
uniform float u_sun_bias;
uniform float u_sun_texel;
uniform samplerCubeShadow u_omni_shadow;
uniform float u_omni_bias;  // metres
uniform float u_omni_near;

// Lighting is written without data-dependent branches: the software rasteriser runs both sides
// of a branch for a block of pixels anyway, and the bookkeeping of masked branches costs more
// than the arithmetic they would skip.

float sun_shadow(vec3 world) {
    vec4 c = u_sun_matrix * vec4(world, 1.0);
    vec3 p = c.xyz / c.w * 0.5 + 0.5;
    // One filtered lookup: linear filtering of the comparison gives 2x2 percentage-closer filtering.
    float vis = texture(u_sun_shadow, vec3(clamp(p.xy, 0.0, 1.0), p.z - u_sun_bias));
    // Outside the map nothing is shadowed.
    vec3 inside = step(vec3(0.0), p) * step(p, vec3(1.0));
    return mix(1.0, vis, inside.x * inside.y * inside.z);
}

// The cube holds each face's ordinary perspective depth: the distance along the face's axis
// is the largest component of the direction.
float omni_shadow(vec3 world, vec4 pos_range) {
    vec3 d = world - pos_range.xyz;
    vec3 a = abs(d);
    float z = max(a.x, max(a.y, a.z)) - u_omni_bias;
    float n = u_omni_near, f = pos_range.w;
    float ndc = (f + n) / (f - n) - 2.0 * f * n / ((f - n) * max(z, n));
    float vis = texture(u_omni_shadow, vec4(d, ndc * 0.5 + 0.5));
    return mix(vis, 1.0, step(f, z));
}

// Light i's attenuated intensity at a point, without shadows; l gets the direction to the light.
float light_reach(int i, vec3 world, out vec3 l) {
    vec4 dk = u_light_dir_kind[i];
    if (LIGHT_KIND[i] == 0) {
        l = -dk.xyz;
        return 1.0;
    }
    vec4 pr = u_light_pos_range[i];
    vec3 to = pr.xyz - world;
    float inv = inversesqrt(max(dot(to, to), 1e-10));
    l = to * inv;
    float att = max(1.0 - 1.0 / (inv * pr.w), 0.0);
    if (LIGHT_CURVED[i] == 1) att = pow(att, u_light_color[i].a);
    if (LIGHT_KIND[i] == 2) {
        vec4 sp = u_light_spot[i];
        // 1 - (1 - cos) / (1 - cos edge): 1 on the axis, 0 at the cone's edge and outside.
        float cone = clamp((dot(-l, dk.xyz) - sp.x) / max(1.0 - sp.x, 1e-4), 0.0, 1.0);
        if (LIGHT_CURVED[i] == 1) cone = 1.0 - pow(1.0 - cone, sp.y);
        att *= cone;
    }
    return att;
}

float light_shadow(int i, vec3 world) {
    if (LIGHT_SHADOW[i] == 0) return 1.0;
    float vis = LIGHT_SHADOW[i] == 1 ? sun_shadow(world) : omni_shadow(world, u_light_pos_range[i]);
    return mix(1.0, vis, u_light_spot[i].w);
}

vec3 to_linear(vec3 c) { return pow(max(c, vec3(0.0)), vec3(2.2)); }

vec4 sample_albedo(vec3 n_world) {
    if (u_has_albedo_tex == 0) return vec4(1.0);
    if (u_triplanar == 1) {
        vec3 w = pow(abs(n_world), vec3(u_triplanar_sharpness));
        w /= max(w.x + w.y + w.z, 1e-5);
        vec3 p = v_world * u_uv_scale;
        return texture(u_albedo_tex, p.zy) * w.x + texture(u_albedo_tex, p.xz) * w.y + texture(u_albedo_tex, p.xy) * w.z;
    }
    return texture(u_albedo_tex, v_uv * u_uv_scale.xy);
}

vec3 apply_fog(vec3 c) {
    if (u_fog_on == 0) return c;
    float f = 1.0 - exp(-u_fog.a * length(v_world - u_camera_pos));
    return mix(c, u_fog.rgb, f);
}

struct ShadeInput {
    vec3 world_pos;
    vec3 normal;
    vec2 uv;
    vec4 color;
    vec2 screen_uv;
};

#ifdef CUSTOM
CUSTOM_CODE
#endif

vec3 lit(vec3 albedo, float metallic, float roughness, vec3 n) {
    vec3 v = normalize(u_camera_pos - v_world);
    vec3 diffuse_color = albedo * (1.0 - metallic);
    vec3 highlight_color = mix(vec3(0.04), albedo, metallic);
    float shininess = exp2(10.0 * (1.0 - roughness) + 1.0);
    vec3 sum = u_ambient * diffuse_color;
    for (int i = 0; i < MAX_LIGHTS; ++i) {
        if (i >= u_light_count) break;
        vec3 l;
        float a = light_reach(i, v_world, l);
        float ndl = max(dot(n, l), 0.0);
        a *= light_shadow(i, v_world);
#if u_specular
        vec3 h = normalize(l + v);
        float highlight = pow(max(dot(n, h), 0.0), shininess) * (shininess + 8.0) / 25.13;
        sum += u_light_color[i].rgb * a * ndl * (diffuse_color + highlight_color * highlight * (1.0 - roughness * 0.7));
#else
        sum += u_light_color[i].rgb * a * ndl * diffuse_color;
#endif
    }
    return sum;
}

void main() {
    vec3 n = normalize(v_normal);
    if (u_double_sided == 1 && !gl_FrontFacing) n = -n;
    vec4 base = u_albedo;
    if (u_vertex_color == 1) base *= vec4(to_linear(v_color.rgb), v_color.a);
    base *= sample_albedo(n);

    if (u_kind == 2) {
        float shade = 0.0;
        for (int i = 0; i < MAX_LIGHTS; ++i) {
            if (i >= u_light_count) break;
            if (LIGHT_SHADOW[i] == 0) continue;
            vec3 l;
            float reach = step(1e-6, light_reach(i, v_world, l));
            shade = max(shade, (1.0 - light_shadow(i, v_world)) * reach);
        }
        frag_color = vec4(base.rgb, base.a * shade);
        return;
    }

    if (u_alpha_mode == 1 && base.a < u_alpha_cutoff) discard;
    float alpha = u_alpha_mode == 2 ? base.a : 1.0;

#ifdef CUSTOM
    ShadeInput s;
    s.world_pos = v_world;
    s.normal = n;
    s.uv = v_uv;
    s.color = v_color;
    s.screen_uv = gl_FragCoord.xy / u_viewport;
    vec4 c = base;
#ifdef CUSTOM_LIT
    c.rgb = lit(base.rgb, u_metallic, u_roughness, n) + u_emission;
#endif
    shade(s, c);
    frag_color = vec4(apply_fog(c.rgb), c.a);
    return;
#else
    if (u_kind == 1) {
        frag_color = vec4(apply_fog(base.rgb), alpha);
        return;
    }
    if (u_has_normal_tex == 1 && u_triplanar == 0) {
        vec3 t = normalize(v_tangent.xyz - n * dot(n, v_tangent.xyz));
        vec3 b = cross(n, t) * v_tangent.w;
        vec3 tn = texture(u_normal_tex, v_uv).xyz * 2.0 - 1.0;
        tn.xy *= u_normal_scale;
        n = normalize(mat3(t, b, n) * tn);
    }
    float metallic = u_metallic, roughness = u_roughness;
    if (u_has_mr_tex == 1) {
        vec4 mr = texture(u_mr_tex, v_uv);
        roughness *= mr.g;
        metallic *= mr.b;
    }
    vec3 emission = u_emission;
    if (u_has_emission_tex == 1) emission *= texture(u_emission_tex, v_uv).rgb;
    vec3 c = lit(base.rgb, metallic, clamp(roughness, 0.02, 1.0), n) + emission;
    frag_color = vec4(apply_fog(c), alpha);
#endif
}
)";

const char* const FULLSCREEN_VS = R"(
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* const BRIGHT_FS = R"(
in vec2 v_uv;
out vec4 frag_color;
uniform sampler2D u_src;
uniform float u_threshold;
uniform vec2 u_texel;
void main() {
    vec3 c = vec3(0.0);
    c += texture(u_src, v_uv + vec2(-1.0, -1.0) * u_texel).rgb;
    c += texture(u_src, v_uv + vec2(1.0, -1.0) * u_texel).rgb;
    c += texture(u_src, v_uv + vec2(-1.0, 1.0) * u_texel).rgb;
    c += texture(u_src, v_uv + vec2(1.0, 1.0) * u_texel).rgb;
    c *= 0.25;
    float l = max(c.r, max(c.g, c.b));
    float k = max(l - u_threshold, 0.0) / max(l, 1e-4);
    frag_color = vec4(c * k, 1.0);
}
)";

const char* const BLUR_FS = R"(
in vec2 v_uv;
out vec4 frag_color;
uniform sampler2D u_src;
uniform vec2 u_step;
void main() {
    vec3 c = texture(u_src, v_uv).rgb * 0.2270270;
    c += texture(u_src, v_uv + u_step * 1.3846154).rgb * 0.3162162;
    c += texture(u_src, v_uv - u_step * 1.3846154).rgb * 0.3162162;
    c += texture(u_src, v_uv + u_step * 3.2307692).rgb * 0.0702703;
    c += texture(u_src, v_uv - u_step * 3.2307692).rgb * 0.0702703;
    frag_color = vec4(c, 1.0);
}
)";

const char* const COMPOSITE_FS = R"(
in vec2 v_uv;
out vec4 frag_color;
uniform sampler2D u_scene;
uniform sampler2D u_glow;
uniform float u_glow_intensity;
uniform float u_exposure;
// Compiled in: u_use_glow (0 or 1), u_tonemap (0 linear, 1 filmic).
uniform float u_white;

vec3 filmic_curve(vec3 x) {
    const float A = 0.22, B = 0.30, C = 0.10, D = 0.20, E = 0.01, F = 0.30;
    return ((x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F)) - E / F;
}

void main() {
    vec3 c = texture(u_scene, v_uv).rgb;
#if u_use_glow
    c += texture(u_glow, v_uv).rgb * u_glow_intensity;
#endif
    c *= u_exposure;
#if u_tonemap == 1
    float white = max(u_white, 1.0) * 6.0;
    c = filmic_curve(c * 2.0) / filmic_curve(vec3(white));
#endif
    c = clamp(c, 0.0, 1.0);
    frag_color = vec4(pow(c, vec3(1.0 / 2.2)), 1.0);
}
)";

const char* const RECT_VS = R"(
uniform vec4 u_rect;    // x, y, w, h in clip space (y up)
uniform vec4 u_region;  // uv x, y, w, h (top-left origin)
out vec2 v_uv;
void main() {
    vec2 p = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));  // triangle strip
    v_uv = u_region.xy + vec2(p.x, 1.0 - p.y) * u_region.zw;
    gl_Position = vec4(u_rect.xy + p * u_rect.zw, 0.0, 1.0);
}
)";

const char* const RECT_FS = R"(
in vec2 v_uv;
out vec4 frag_color;
uniform sampler2D u_tex;
uniform vec4 u_modulate;
uniform int u_to_linear;
void main() {
    vec4 c = texture(u_tex, v_uv) * u_modulate;
    if (u_to_linear == 1) c.rgb = pow(c.rgb, vec3(2.2));
    frag_color = c;
}
)";

}  // namespace zel::shaders
