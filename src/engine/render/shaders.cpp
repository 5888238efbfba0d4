/*
 * Holds the GLSL sources of the renderer and joins them into complete programs. The bodies carry
 * no version line or limits of their own: compose() puts those and the caller's defines in front,
 * and the defines select the variant. The mesh stages light in linear colour, the glow stages take
 * the bright part of an image and blur it, and the composite stage adds the glow, maps the tones
 * and encodes for the display. The rectangle stages draw a textured quad. Stages meet through
 * varyings and uniforms matched by name and type, so a change to one has to be made on both sides.
 */
#include "engine/render/shaders.hpp"

namespace zel::shaders {

// The order of the parts is fixed: version, precisions, limits, defines, body. Both stages of a
// program have to be composed with the same defines, or the inputs of one may lack an output in
// the other. The body has to be a valid string, as a null pointer can't be appended.
std::string compose(bool gles, const std::string& defines, const char* body) {
  // GLSL allows nothing but white space and comments before #version, so this has to start the
  // string. Both versions accept the layout(location) inputs, texelFetch and the in/out varyings
  // that the bodies use.
  std::string s = gles ? "#version 300 es\n" : "#version 330 core\n";
  // GLSL ES gives fragment shaders no default precision for floats or shadow samplers, so without
  // these lines they would not compile. Its default for int also differs between the stages:
  // u_light_count is declared in both, and a uniform whose precision differs fails to link.
  // Desktop GLSL accepts the statements and ignores them.
  s += "precision highp float;\nprecision highp int;\nprecision highp sampler2D;\nprecision highp sampler2DShadow;\n"
       "precision highp samplerCubeShadow;\n";
  // These have to agree with the code that fills the uniforms and textures. MAX_LIGHTS sizes the
  // light arrays and is also the slot number of the directional light kept out of the loop: the
  // loop's lights are 0 to 7, that one is 8. MAX_MORPHS bounds u_morph, so u_morph_count may not
  // exceed 16. DATA_WIDTH folds a running texel index into rows of the delta texture: texel 2050
  // is at x 2, y 2.
  s += "#define MAX_LIGHTS 8\n#define MAX_MORPHS 16\n#define DATA_WIDTH 1024\n";
  // Has to come before the body, whose preprocessor tests read it. Names tested with #ifdef, such
  // as SKINNED, MORPH, DEPTH_ONLY and CUSTOM, may be left out. Names tested with #if, such as
  // SUN_SHADOW, u_specular, SCALED or GLOW, need a value of 0 or more in a body that tests them,
  // because GLSL doesn't take an undefined name as 0. The u_has_* names are read in ordinary code
  // and have to be defined as well.
  s += defines;
  s += body;
  return s;
}

// Morphs first, then skins, then applies the instance matrix, as the deltas belong to the
// unskinned mesh. With 100 vertices, shape 2 of vertex 5 starts at texel (2 * 100 + 5) * 2 = 410:
// position there, normal at 411. Bone 3 reads palette texels 9 to 11. The weights read should add
// up to 1, since the blended rows are not rescaled. DEPTH_ONLY keeps the same position arithmetic
// but leaves the varyings unwritten, so its fragment stage may not read them. v_sun is not divided
// by w, so u_sun_matrix has to be orthographic.
const char* const MESH_VS = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_tangent;
layout(location = 3) in vec2 a_uv;
layout(location = 4) in vec4 a_color;
layout(location = 5) in vec4 a_bones;
layout(location = 6) in vec4 a_weights;
// Per instance: the rows of the model matrix, the columns of the normal matrix; the w of the
// first normal column is the row of the instance's skinning palette.
layout(location = 7) in vec4 i_model0;
layout(location = 8) in vec4 i_model1;
layout(location = 9) in vec4 i_model2;
layout(location = 10) in vec4 i_normal0;
layout(location = 11) in vec4 i_normal1;
layout(location = 12) in vec4 i_normal2;

uniform mat4 u_view_proj;
uniform mat4 u_sun_matrix;
#ifdef SKINNED
#ifndef SKIN_INFLUENCES
#define SKIN_INFLUENCES 4  // bones read per vertex: fewer when no vertex of the mesh has more
#endif
// Three texels (the rows of a 3 x 4 matrix) per bone, one palette per row.
uniform sampler2D u_palette;
#endif
#ifdef MORPH
// Position and normal deltas, two texels per vertex and shape, shape after shape.
uniform sampler2D u_morph_deltas;
uniform int u_morph_count;
uniform int u_morph_vertices;
uniform vec2 u_morph[MAX_MORPHS];  // shape, weight
#endif

out vec3 v_world;
out vec3 v_normal;
out vec4 v_tangent;
out vec2 v_uv;
out vec4 v_color;
out vec3 v_sun;  // the point in the sun's shadow map (xy) at its depth less the bias (z)
#ifndef DEPTH_ONLY
// The draw's uniforms that the lighting reads, handed on flat: the software rasteriser fetches a
// uniform component by component for every pixel, a flat input once for a block of them.
uniform vec4 u_albedo;
uniform float u_metallic;
uniform float u_roughness;
uniform vec3 u_emission;
uniform vec3 u_camera_pos;
uniform vec3 u_ambient;
uniform vec4 u_fog;
uniform int u_light_count;
uniform vec3 u_dir_light;
uniform vec3 u_dir_color;
uniform vec4 u_shadow_lights;
uniform float u_sun_bias;
uniform vec4 u_omni;
uniform float u_omni_bias;
uniform float u_omni_near;
flat out vec4 f_albedo;
flat out vec4 f_emission;       // emission, roughness
flat out vec4 f_ambient;        // ambient light, metalness
flat out vec4 f_fog;
flat out vec4 f_eye;            // camera position, the loop's light count
flat out vec4 f_shadow_lights;
flat out vec4 f_omni;
flat out vec4 f_dir_light;      // direction toward the light, the depth cube's bias
flat out vec4 f_dir_color;      // colour * energy, the depth cube's near plane
#endif

#ifdef MORPH
vec4 delta(int texel) { return texelFetch(u_morph_deltas, ivec2(texel % DATA_WIDTH, texel / DATA_WIDTH), 0); }
#endif

void main() {
    vec4 p = vec4(a_position, 1.0);
    vec3 n = a_normal;
    vec3 t = a_tangent.xyz;
#ifdef MORPH
    if (u_morph_count > 0) {
        int k = 0;
        do {
            int first = (int(u_morph[k].x) * u_morph_vertices + gl_VertexID) * 2;
            p.xyz += delta(first).xyz * u_morph[k].y;
            n += delta(first + 1).xyz * u_morph[k].y;
        } while (++k < u_morph_count);
    }
#endif
#ifdef SKINNED
    vec4 r0 = vec4(0.0), r1 = vec4(0.0), r2 = vec4(0.0);
    int row = int(i_normal0.w);
    for (int k = 0; k < SKIN_INFLUENCES; ++k) {
        float w = a_weights[k];
        int b = int(a_bones[k]) * 3;
        r0 += texelFetch(u_palette, ivec2(b, row), 0) * w;
        r1 += texelFetch(u_palette, ivec2(b + 1, row), 0) * w;
        r2 += texelFetch(u_palette, ivec2(b + 2, row), 0) * w;
    }
    p = vec4(dot(r0, p), dot(r1, p), dot(r2, p), 1.0);
    n = vec3(dot(r0.xyz, n), dot(r1.xyz, n), dot(r2.xyz, n));
    t = vec3(dot(r0.xyz, t), dot(r1.xyz, t), dot(r2.xyz, t));
#endif
    vec3 world = vec3(dot(i_model0, p), dot(i_model1, p), dot(i_model2, p));
    gl_Position = u_view_proj * vec4(world, 1.0);
#ifndef DEPTH_ONLY
    mat3 nm = mat3(i_normal0.xyz, i_normal1.xyz, i_normal2.xyz);
    v_world = world;
    v_normal = nm * n;
    v_tangent = vec4(nm * t, a_tangent.w);
    v_uv = a_uv;
    v_color = a_color;
    f_albedo = u_albedo;
    f_emission = vec4(u_emission, u_roughness);
    f_ambient = vec4(u_ambient, u_metallic);
    f_fog = u_fog;
    f_eye = vec4(u_camera_pos, float(u_light_count));
    f_shadow_lights = u_shadow_lights;
    f_omni = u_omni;
    f_dir_light = vec4(u_dir_light, u_omni_bias);
    f_dir_color = vec4(u_dir_color, u_omni_near);
#if SUN_SHADOW
    v_sun = (u_sun_matrix * vec4(world, 1.0)).xyz * 0.5 + 0.5 - vec3(0.0, 0.0, u_sun_bias);
#else
    v_sun = vec3(0.0);
#endif
#endif
}
)";

// Pairs with MESH_VS under DEPTH_ONLY and reads none of its varyings. The depth is written by the
// fixed pipeline, so no output is needed. Nothing is discarded here: a triangle leaves its full
// outline in the depth map whatever its texture's alpha.
const char* const DEPTH_FS = R"(
void main() {}
)";

const char* const MESH_FS = R"(
in vec3 v_world;
in vec3 v_normal;
in vec4 v_tangent;
in vec2 v_uv;
in vec4 v_color;
in vec3 v_sun;
flat in vec4 f_albedo;
flat in vec4 f_emission;
flat in vec4 f_ambient;
flat in vec4 f_fog;
flat in vec4 f_eye;
flat in vec4 f_shadow_lights;
flat in vec4 f_omni;
flat in vec4 f_dir_light;
flat in vec4 f_dir_color;
out vec4 frag_color;

// Material features are compiled in (see the renderer's program key): u_kind (0 standard,
// 1 unshaded, 2 shadow catcher, 3 custom), u_has_*_tex, u_vertex_color, u_alpha_mode (0 opaque,
// 1 mask, 2 blend), u_triplanar, u_double_sided, u_specular (0 for materials so rough that their
// highlight is lost in the diffuse light), SUN_SHADOW and OMNI_SHADOW (whether a light of the
// draw holds the shadow map or the depth cube: the lookups of the others are left out). Lights,
// shadows and fog are data: a new light, a light of another kind, shadows or fog switched draw
// with the programs linked together with this one.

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

// The lights shading this object.
uniform int u_light_count;
uniform vec4 u_light_pos[MAX_LIGHTS];    // xyz position, w 1; or the direction toward a directional light, w 0
// xyz the direction a spot shines times 1 / (1 - cos of its edge), 0 for other lights; w 1 / range^2
// (0: no range)
uniform vec4 u_light_axis[MAX_LIGHTS];
uniform vec4 u_light_color[MAX_LIGHTS];  // rgb colour * energy, a the falloff's exponent (0 to 2)
// The set's first directional light is shaded apart from the loop, without a falloff or a cone
// to work out: its direction toward the light (zero when the set has none) and its colour *
// energy. Its slot, for u_shadow_lights, is MAX_LIGHTS.
uniform vec3 u_dir_light;
uniform vec3 u_dir_color;
// The lights of the set holding the sun's map (x) and the depth cube (z), -1 for none, and the
// share of their energy their shadows take away (y, w).
uniform vec4 u_shadow_lights;

uniform sampler2DShadow u_sun_shadow;
uniform mat4 u_sun_matrix;
uniform float u_sun_bias;
uniform samplerCubeShadow u_omni_shadow;
uniform vec4 u_omni;        // xyz position of the light with the depth cube, w its range (0: none)
uniform float u_omni_bias;  // metres
uniform float u_omni_near;

// The software rasteriser runs both sides of a branch (and one pass more of a loop than it
// needs), so the lighting is written without data-dependent branches. It also gathers a uniform
// lane by lane at every read: the draw's uniforms come in flat from the vertex shader (f_*, the
// names of the uniforms stay for custom code), and the light loop reads as few as it can.

// Visibility of a point at `p` in the sun's shadow map (its depth less the bias): one filtered
// lookup, which gives 2x2 percentage-closer filtering. Outside the map nothing is shadowed.
float sun_visibility(vec3 p) {
    float vis = texture(u_sun_shadow, vec3(clamp(p.xy, 0.0, 1.0), p.z));
    vec3 inside = step(vec3(0.0), p) * step(p, vec3(1.0));
    return mix(1.0, vis, inside.x * inside.y * inside.z);
}

// For custom shaders: 1 lit, 0 in the sun's shadow.
float sun_shadow(vec3 world) {
    return sun_visibility((u_sun_matrix * vec4(world, 1.0)).xyz * 0.5 + 0.5 - vec3(0.0, 0.0, u_sun_bias));
}

// The cube holds each face's ordinary perspective depth: the distance along the face's axis
// is the largest component of the direction.
float omni_visibility(vec3 world) {
    vec3 d = world - f_omni.xyz;
    vec3 a = abs(d);
    float z = max(a.x, max(a.y, a.z)) - f_dir_light.w;
    float n = f_dir_color.w, f = max(f_omni.w, n * 2.0);
    float ndc = (f + n) / (f - n) - 2.0 * f * n / ((f - n) * max(z, n));
    float vis = texture(u_omni_shadow, vec4(d, ndc * 0.5 + 0.5));
    return mix(vis, 1.0, step(f_omni.w, z));
}

// Light i at a point, without shadows: the distance falloff windowed to zero at the range, and
// a spot's cone fading smoothly to its edge. l gets the direction toward the light.
float light_reach(int i, vec3 world, out vec3 l) {
    vec4 p = u_light_pos[i];
    vec4 axis = u_light_axis[i];
    vec3 to = p.xyz - world * p.w;
    float d2 = dot(to, to);
    // One root for the direction and the falloff: within 10 cm of a light, where the falloff
    // stops growing, the direction shortens with it.
    float inv = inversesqrt(max(d2, 0.01));
    l = to * inv;
    float x = d2 * axis.w;
    float window = clamp(1.0 - x * x, 0.0, 1.0);
    // 1 / d^attenuation, blended from the curves of exponent 0, 1 and 2 (exact at those): the
    // weights of the 1 / d and 1 / d^2 curves.
    float e = u_light_color[i].a;
    vec2 decay = vec2(min(e, 2.0 - e), max(e - 1.0, 0.0));
    float fall = 1.0 + decay.x * (inv - 1.0) + decay.y * (inv * inv - 1.0);
    // The cone, 1 - (1 - cos) / (1 - cos edge) with cos = dot(-l, the spot's direction): 1 on the
    // axis, 0 at the edge and outside, 1 everywhere for other lights.
    float c = max(dot(l, axis.xyz) + 1.0 - length(axis.xyz), 0.0);
    return window * window * fall * (c * c * (3.0 - 2.0 * c));
}

// The lights holding the shadow maps and the share of their energy their shadows take away at
// this fragment: x and y for the sun's map, z and w for the depth cube (light -1: none).
vec4 shadow_visibility() {
    vec4 s = vec4(-1.0, 0.0, -1.0, 0.0);
#if SUN_SHADOW || OMNI_SHADOW
    s = f_shadow_lights;
#endif
#if SUN_SHADOW
    s.y *= 1.0 - sun_visibility(v_sun);
#endif
#if OMNI_SHADOW
    s.w *= 1.0 - omni_visibility(v_world);
#endif
    return s;
}

// The share of light i's energy its shadows take away here.
float occlusion(int i, vec4 shadows) {
    float o = 0.0;
#if SUN_SHADOW
    o += float(i) == shadows.x ? shadows.y : 0.0;
#endif
#if OMNI_SHADOW
    o += float(i) == shadows.z ? shadows.w : 0.0;
#endif
    return o;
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
    float f = 1.0 - exp2(-1.442695 * f_fog.a * length(v_world - f_eye.xyz));
    return mix(c, f_fog.rgb, f);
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

struct Surfacing {
    vec3 n, v, diffuse_color, highlight_color;
    float shininess, roughness;
};

// What a light of colour lcol reaching this point by a (shadows included) from direction l adds.
vec3 light_share(Surfacing s, vec3 l, float a, vec3 lcol) {
    float ndl = max(dot(s.n, l), 0.0);
#if u_specular
    vec3 h = normalize(l + s.v);
    float highlight = pow(max(dot(s.n, h), 0.0), s.shininess) * (s.shininess + 8.0) / 25.13;
    return lcol * a * ndl * (s.diffuse_color + s.highlight_color * highlight * (1.0 - s.roughness * 0.7));
#else
    return lcol * a * ndl * s.diffuse_color;
#endif
}

vec3 lit(vec3 albedo, float metallic, float roughness, vec3 n) {
    Surfacing s;
    s.n = n;
    s.v = normalize(f_eye.xyz - v_world);
    s.diffuse_color = albedo * (1.0 - metallic);
    s.highlight_color = mix(vec3(0.04), albedo, metallic);
    s.shininess = exp2(10.0 * (1.0 - roughness) + 1.0);
    s.roughness = roughness;
    vec3 sum = f_ambient.rgb * s.diffuse_color;
    vec4 shadows = shadow_visibility();
    sum += light_share(s, f_dir_light.xyz, 1.0 - occlusion(MAX_LIGHTS, shadows), f_dir_color.rgb);
    int count = int(f_eye.w);
    if (count > 0) {
        int i = 0;
        do {
            vec3 l;
            float a = light_reach(i, v_world, l);
            sum += light_share(s, l, a * (1.0 - occlusion(i, shadows)), u_light_color[i].rgb);
        } while (++i < count);
    }
    return sum;
}

void main() {
    vec3 n = normalize(v_normal);
    if (u_double_sided == 1 && !gl_FrontFacing) n = -n;
    vec4 base = f_albedo;
    if (u_vertex_color == 1) base *= vec4(to_linear(v_color.rgb), v_color.a);
    base *= sample_albedo(n);

#if u_kind == 2
    // Shadow catcher: the darkest shadow of a light that reaches here.
    vec4 shadows = shadow_visibility();
    // A directional light's direction is a unit vector; with none in the set it is zero.
    float shade = occlusion(MAX_LIGHTS, shadows) * step(0.5, dot(abs(f_dir_light.xyz), vec3(1.0)));
    int count = int(f_eye.w);
    if (count > 0) {
        int i = 0;
        do {
            vec3 l;
            float reach = step(1e-6, light_reach(i, v_world, l));
            shade = max(shade, occlusion(i, shadows) * reach);
        } while (++i < count);
    }
    frag_color = vec4(base.rgb, base.a * shade);
#else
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
    c.rgb = lit(base.rgb, f_ambient.w, f_emission.w, n) + f_emission.rgb;
#endif
    shade(s, c);
    frag_color = vec4(apply_fog(c.rgb), c.a);
#else
#if u_kind == 1
    frag_color = vec4(apply_fog(base.rgb), alpha);
#else
    if (u_has_normal_tex == 1 && u_triplanar == 0) {
        vec3 t = normalize(v_tangent.xyz - n * dot(n, v_tangent.xyz));
        vec3 b = cross(n, t) * v_tangent.w;
        vec3 tn = texture(u_normal_tex, v_uv).xyz * 2.0 - 1.0;
        tn.xy *= u_normal_scale;
        n = normalize(mat3(t, b, n) * tn);
    }
#if u_specular
    float metallic = f_ambient.w;
#else
    float metallic = 0.0;  // a metal always has its highlight
#endif
    float roughness = f_emission.w;
    if (u_has_mr_tex == 1) {
        vec4 mr = texture(u_mr_tex, v_uv);
        roughness *= mr.g;
        metallic *= mr.b;
    }
    vec3 emission = f_emission.rgb;
    if (u_has_emission_tex == 1) emission *= texture(u_emission_tex, v_uv).rgb;
    vec3 c = lit(base.rgb, metallic, clamp(roughness, 0.02, 1.0), n) + emission;
    frag_color = vec4(apply_fog(c), alpha);
#endif
#endif
#endif
}
)";

// Builds one triangle from the vertex number alone, so it is drawn with three vertices and no
// attributes. Vertices 0, 1 and 2 give p = (0, 0), (2, 0) and (0, 2), which land at (-1, -1), (3,
// -1) and (-1, 3) in clip space. The part inside the screen has v_uv from 0 to 1, and there is no
// diagonal seam as with two triangles.
const char* const FULLSCREEN_VS = R"(
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Four samples cover 16 pixels only if the source is filtered linearly and the output is a quarter
// of its size each way: each sample then falls on a corner shared by four texels. The threshold is
// held against the largest channel and all three are scaled alike, which keeps the hue. With
// threshold 1, a largest channel of 1.5 is scaled by 0.5 / 1.5 and becomes 0.5. The 1e-4 keeps
// black from dividing by zero.
const char* const GLOW_BRIGHT_FS = R"(
in vec2 v_uv;
out vec4 frag_color;
uniform sampler2D u_src;
uniform float u_threshold;
uniform vec2 u_texel;  // of the source
// The part above the threshold of the 4 x 4 source pixels under each output pixel.
void main() {
    vec3 c = texture(u_src, v_uv + vec2(-1.0, -1.0) * u_texel).rgb;
    c += texture(u_src, v_uv + vec2(1.0, -1.0) * u_texel).rgb;
    c += texture(u_src, v_uv + vec2(-1.0, 1.0) * u_texel).rgb;
    c += texture(u_src, v_uv + vec2(1.0, 1.0) * u_texel).rgb;
    c *= 0.25;
    float l = max(c.r, max(c.g, c.b));
    frag_color = vec4(c * (max(l - u_threshold, 0.0) / max(l, 1e-4)), 1.0);
}
)";

// Blurs along one direction, so a round blur takes two runs with u_step turned by a right angle.
// Reading two texels in one sample needs linear filtering: weights 0.2 and 0.1 at distances 1 and
// 2 become one sample at offset 1.333 with weight 0.3. GLOW_CENTRE plus twice the sum of
// GLOW_WEIGHT should be 1, or the blur changes the brightness besides u_gain. The source can't be
// the texture being drawn to.
const char* const GLOW_BLUR_FS = R"(
in vec2 v_uv;
out vec4 frag_color;
uniform sampler2D u_src;
uniform vec2 u_step;  // one source texel along the blur
uniform float u_gain;  // times the result
// Compiled in: GLOW_TAPS pairs of source texels read as one filtered sample each, at offsets
// GLOW_OFFSET[i] (source texels, either side) with weights GLOW_WEIGHT[i], plus a centre sample
// of weight GLOW_CENTRE when the output pixel sits on a source texel.
void main() {
    vec3 c = texture(u_src, v_uv).rgb * GLOW_CENTRE;
    for (int i = 0; i < GLOW_TAPS; ++i) {
        c += texture(u_src, v_uv + u_step * GLOW_OFFSET[i]).rgb * GLOW_WEIGHT[i];
        c += texture(u_src, v_uv - u_step * GLOW_OFFSET[i]).rgb * GLOW_WEIGHT[i];
    }
    frag_color = vec4(c * u_gain, 1.0);
}
)";

// The order matters: exposure acts on the scene alone because u_glow already has it, and the glow
// joins before the tone curve so that both are compressed together. The curve gives 0 for 0, and
// u_filmic_norm brings the white point to 1. The clamp has to come before display_gamma(), whose
// square roots are undefined below 0 and whose fit holds only up to 1. Without SCALED, the pixel
// at (10.5, 20.5) reads texel (10, 20), so the scene has to match the output in size and origin.
const char* const COMPOSITE_FS = R"(
in vec2 v_uv;
out vec4 frag_color;
uniform sampler2D u_scene;
uniform sampler2D u_glow;     // the glow's intensity and the exposure already applied
uniform float u_exposure;     // with filmic tone mapping, times the curve's input scale
uniform float u_filmic_norm;  // 1 / the curve at the white point
// Compiled in: SCALED (the 3D view is drawn at another size than the output), GLOW, FILMIC.
// Every constant of the frame comes as a uniform: the rasteriser would work it out per pixel.

vec3 filmic_curve(vec3 x) {
    const float A = 0.22, B = 0.30, C = 0.10, D = 0.20, E = 0.01, F = 0.30;
    return ((x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F)) - E / F;
}

// The display's 1 / 2.2 power of a colour in [0, 1], from two square roots: within a ninth of an
// 8-bit step of pow(), where the rasteriser would spend a log2 and an exp2 on every channel.
vec3 display_gamma(vec3 x) {
    vec3 s = sqrt(x), q = sqrt(s);
    return s * (1.2412237 - 0.4155134 * q) + q * 0.0334173 + x * 0.1413097;
}

void main() {
#if SCALED
    vec3 c = texture(u_scene, v_uv).rgb;
#else
    vec3 c = texelFetch(u_scene, ivec2(gl_FragCoord.xy), 0).rgb;
#endif
    c *= u_exposure;
#if GLOW
    c += texture(u_glow, v_uv).rgb;
#endif
#if FILMIC
    c = filmic_curve(c) * u_filmic_norm;
#endif
    c = clamp(c, 0.0, 1.0);
    frag_color = vec4(display_gamma(c), 1.0);
}
)";

// Drawn as a strip of four vertices without attributes: numbers 0 to 3 give p = (0, 0), (1, 0),
// (0, 1) and (1, 1). The y of p is turned over for the texture, since clip space goes up and the
// region goes down: with region (0, 0, 1, 1), the lower left corner reads uv (0, 1). A region of
// (0, 1, 1, -1) turns the image upside down.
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

// The modulation comes before the conversion, so u_modulate is taken in the same encoding as the
// texture. With u_to_linear at 1, a channel of 0.5 becomes about 0.218, while alpha stays as it
// is. Colours have to be 0 or more then, as GLSL leaves pow() of a negative base undefined.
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
