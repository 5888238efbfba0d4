/*
 * Builds a skinned human body from tubes laid along a rig's rest pose. Limbs, torso, head and feet
 * are described as lists of rings, each with a cross-section and bone weights, and SurfaceBuilder
 * joins the rings into triangles on one of four surfaces. Joint positions come from the rig while
 * thicknesses are fixed in metres, so another rig changes the lengths but not the girth. The skin
 * gets one bind per bone in rig order, which lets vertex weights store rig indices directly;
 * skin_points and lowest_point use the same data to pose the body on the CPU.
 */
#include "dancer/technical_mesh.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/render/material.hpp"

namespace zel {

namespace {

constexpr float PI_F = 3.14159265358979f;

struct Influence {
  int bone = -1;
  float weight = 0.0f;
};
using Influences = std::vector<Influence>;

struct Ring {
  // u x v must point along the tube toward the next ring, or the triangles built by tube face
  // inward. All vertices of a ring share its weights.
  glm::vec3 center;
  glm::vec3 u, v;  // cross-section axes (unit)
  float ru, rv;    // half extents along u and v
  float exponent;  // 2 = ellipse, higher = boxier (superellipse)
  Influences weights;
};

// Raises the magnitude and puts the sign back, since pow of a negative base with a fractional
// exponent gives NaN.
float sgnpow(float c, float e) { return std::copysign(std::pow(std::fabs(c), e), c); }

struct SurfaceBuilder {
  Surface s;
  int radial = 14;

  void add_vertex(const glm::vec3& p, const glm::vec2& uv, const Influences& inf) {
    s.positions.push_back(p);
    s.uvs.push_back(uv);
    std::array<uint16_t, BONES_PER_VERTEX> idx{0, 0, 0, 0};
    glm::vec4 w(0.0f);
    // Heaviest first, so the cut at BONES_PER_VERTEX drops the smallest weights and slot 0 holds
    // the main bone that skin_points reports. The sort is stable, so equal weights keep the order
    // they were given in.
    Influences sorted = inf;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Influence& a, const Influence& b) { return a.weight > b.weight; });
    float total = 0.0f;
    for (size_t i = 0; i < sorted.size() && i < size_t(BONES_PER_VERTEX); ++i) total += sorted[i].weight;
    for (size_t i = 0; i < sorted.size() && i < size_t(BONES_PER_VERTEX); ++i) {
      idx[i] = uint16_t(sorted[i].bone);
      // The kept weights are rescaled to sum to 1, which makes up for dropped ones. Unused slots
      // stay at bone 0 with weight 0 and have no effect.
      w[int(i)] = total > 0.0f ? sorted[i].weight / total : 0.0f;
    }
    s.bone_indices.push_back(idx);
    s.bone_weights.push_back(w);
  }

  // Rings joined by quads; both ends closed by a fan to the end ring's centre.
  void tube(const std::vector<Ring>& rings) {
    // Indices start from the vertices already present, so several tubes can share one surface.
    const uint32_t base = uint32_t(s.positions.size());
    for (size_t r = 0; r < rings.size(); ++r) {
      const Ring& ring = rings[r];
      // Exponent 2 gives e = 1, a plain ellipse. Exponent 4 gives e = 0.5, which moves the point
      // at 45 degrees from 0.707 to 0.841 of each half extent, toward a box corner.
      const float e = 2.0f / ring.exponent;
      for (int k = 0; k < radial; ++k) {
        float a = 2.0f * PI_F * float(k) / float(radial);
        glm::vec3 p = ring.center + ring.u * (ring.ru * sgnpow(std::cos(a), e)) + ring.v * (ring.rv * sgnpow(std::sin(a), e));
        // The division needs at least two rings; limb_rings and the profile lists below supply
        // them.
        add_vertex(p, {float(k) / float(radial), float(r) / float(rings.size() - 1)}, ring.weights);
      }
    }
    for (size_t r = 0; r + 1 < rings.size(); ++r) {
      for (int k = 0; k < radial; ++k) {
        uint32_t a = base + uint32_t(r * size_t(radial) + size_t(k));
        // The modulo joins the last column to the first, closing the ring without duplicate
        // vertices.
        uint32_t b = base + uint32_t(r * size_t(radial) + size_t((k + 1) % radial));
        uint32_t c = a + uint32_t(radial), d = b + uint32_t(radial);
        // Outward faces: the ring runs counter-clockwise about u x v, which points along the tube.
        s.indices.insert(s.indices.end(), {a, b, c, b, d, c});
      }
    }
    const Ring& first = rings.front();
    const Ring& last = rings.back();
    uint32_t c0 = uint32_t(s.positions.size());
    // The centres repeat the end rings' weights, so each cap moves rigidly with its rim.
    add_vertex(first.center, {0.5f, 0.0f}, first.weights);
    uint32_t c1 = uint32_t(s.positions.size());
    add_vertex(last.center, {0.5f, 1.0f}, last.weights);
    uint32_t end_base = base + uint32_t((rings.size() - 1) * size_t(radial));
    for (int k = 0; k < radial; ++k) {
      uint32_t a = base + uint32_t(k), b = base + uint32_t((k + 1) % radial);
      // The two fans wind in opposite directions because the first cap faces back along the tube
      // and the last one faces forward.
      s.indices.insert(s.indices.end(), {c0, b, a});
      uint32_t c = end_base + uint32_t(k), d = end_base + uint32_t((k + 1) % radial);
      s.indices.insert(s.indices.end(), {c1, c, d});
    }
  }
};

// Two unit axes across a direction, chosen so that the ring orientation is stable.
void cross_axes(const glm::vec3& dir, glm::vec3& u, glm::vec3& v) {
  glm::vec3 d = glm::normalize(dir);
  // Z is the reference unless the direction lies close to it, where the cross product would shrink
  // toward zero; Y takes over there.
  glm::vec3 ref = std::fabs(d.z) < 0.9f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
  u = glm::normalize(glm::cross(ref, d));
  v = glm::normalize(glm::cross(d, u));
}

// Rings of a limb from a to b with radii ra -> rb, closed by rounded ends of the given radius
// share. The bone owns the limb; near a the parent bone takes up to half of the weight and
// near b the child does, so the joint bends smoothly.
struct LimbSpec {
  // build_technical_mesh fills this struct by position, so reordering members or inserting one in
  // the middle silently shifts the values after it.
  glm::vec3 a, b;
  float ra, rb;
  int bone, parent = -1, child = -1;
  float round_a = 1.0f, round_b = 1.0f;  // end roundness (share of the radius)
  float exponent = 2.0f;
  float squash = 1.0f;  // rv = r * squash
  // When given, both must be unit length and u x v must point from a to b, as Ring requires.
  glm::vec3 u{0.0f}, v{0.0f};  // explicit cross-section axes when non-zero
  int rings = 4;
};

Influences limb_weights(const LimbSpec& l, float s) {
  Influences w;
  float wp = l.parent >= 0 ? 0.5f * (1.0f - glm::smoothstep(0.0f, 0.3f, s)) : 0.0f;
  float wc = l.child >= 0 ? 0.5f * glm::smoothstep(0.7f, 1.0f, s) : 0.0f;
  w.push_back({l.bone, 1.0f - wp - wc});
  if (wp > 0.0f) w.push_back({l.parent, wp});
  if (wc > 0.0f) w.push_back({l.child, wc});
  return w;
}

std::vector<Ring> limb_rings(const LimbSpec& l, const TechnicalMeshDetail& detail) {
  glm::vec3 d = l.b - l.a;
  float len = glm::length(d);
  // a and b must differ, since the length divides here and again in the end caps.
  glm::vec3 dir = d / len, u = l.u, v = l.v;
  // Axes left at zero mean none were given; 0.5 merely tells zero from unit length.
  if (glm::length(u) < 0.5f) cross_axes(dir, u, v);
  std::vector<Ring> rings;
  auto ring_at = [&](float s, float scale) {
    // Cap rings pass s below 0 or above 1. Their centres follow the line past the ends, while
    // radius and weights hold the end's values.
    float r = l.ra + (l.rb - l.ra) * std::clamp(s, 0.0f, 1.0f);
    rings.push_back({l.a + d * s, u, v, r * scale, r * scale * l.squash, l.exponent, limb_weights(l, std::clamp(s, 0.0f, 1.0f))});
  };
  // Rounded start: quarter-circle profile beyond a.
  const int cap = std::max(0, detail.end_rings);
  // Counts down so that rings come out in order from the tip toward a. t stays below 1, so no ring
  // shrinks to a point and the fan in tube closes the rest. With two cap rings the outer one has t
  // = 2/3: it sits 0.866 of the rounded radius back, at half width.
  for (int i = cap; i >= 1; --i) {
    float t = float(i) / float(cap + 1);
    float back = l.ra * l.round_a * std::sin(t * PI_F * 0.5f);
    ring_at(-back / len, std::cos(t * PI_F * 0.5f));
  }
  // Whole-number division: 4 rings with a divisor of 3 leave one segment. The minimum of 1 still
  // gives a ring at each end.
  const int along = std::max(1, l.rings / std::max(1, detail.limb_divisor));
  for (int i = 0; i <= along; ++i) ring_at(float(i) / float(along), 1.0f);
  for (int i = 1; i <= cap; ++i) {
    float t = float(i) / float(cap + 1);
    float ahead = l.rb * l.round_b * std::sin(t * PI_F * 0.5f);
    ring_at(1.0f + ahead / len, std::cos(t * PI_F * 0.5f));
  }
  return rings;
}

// A profile along the up axis: (height, half width, half depth) rows, with weights by height.
struct ProfileRow {
  float y, rx, rz;
};

}  // namespace

TechnicalMesh build_technical_mesh(const BodyRig& rig, const TechnicalMeshDetail& detail) {
  TechnicalMesh out;
  out.mesh = std::make_shared<Mesh>();
  out.mesh->name = "tavico_body";
  // If one of these is missing, the result has a mesh object but no surfaces, which callers must
  // test for. Past this check the lookups below index positions without testing again.
  const char* needed[] = {"hips", "chest", "head", "shoulder.L", "upper_arm.L", "forearm.L", "hand.L",
                          "shoulder.R", "upper_arm.R", "forearm.R", "hand.R", "thigh.L", "shin.L",
                          "foot.L", "thigh.R", "shin.R", "foot.R"};
  for (const char* n : needed)
    if (rig.find(n) < 0) return out;
  const BodyGlobals& g = rig.global_rest();
  auto bone = [&](const char* n) { return rig.find(n); };
  auto at = [&](const char* n) { return g.position[size_t(rig.find(n))]; };

  SurfaceBuilder skin, shirt, pants, shoes;
  // Three sides are the fewest that enclose a tube.
  for (SurfaceBuilder* b : {&skin, &shirt, &pants, &shoes}) b->radial = std::max(3, detail.radial);
  auto limb = [&](const LimbSpec& l) { return limb_rings(l, detail); };
  const int hips = bone("hips"), chest = bone("chest"), head = bone("head");
  const glm::vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);

  // Pelvis and torso: boxy rings along +Y, the pelvis owned by the hips, the torso blending
  // from the hips into the chest above the waist.
  const float hy = at("hips").y, cy = at("chest").y, ny = at("head").y;
  const float thigh_y = at("thigh.L").y;
  {
    // Rows must rise in y, because the rings are stacked along +Y and a falling row would turn the
    // faces between them inside out.
    std::vector<ProfileRow> pelvis = {{thigh_y - 0.11f, 0.09f, 0.06f}, {thigh_y - 0.07f, 0.15f, 0.095f},
                                      {thigh_y - 0.02f, 0.175f, 0.11f}, {hy + 0.04f, 0.17f, 0.108f},
                                      {hy + 0.10f, 0.155f, 0.10f}};
    std::vector<Ring> rings;
    for (const auto& r : pelvis) {
      // The chest's share starts at the hip joint and is capped at 0.4. The row at hy + 0.04 gets
      // 0.10 and the top row at hy + 0.10 gets 0.37.
      float wc = 0.4f * glm::smoothstep(hy, hy + 0.12f, r.y);
      rings.push_back({{0, r.y, 0}, Z, X, r.rz, r.rx, 2.6f, {{hips, 1.0f - wc}, {chest, wc}}});
    }
    pants.tube(rings);
  }
  {
    // The shirt starts 3 cm below the top of the pelvis, so the two surfaces overlap at the waist.
    std::vector<ProfileRow> torso = {{hy + 0.07f, 0.152f, 0.098f}, {hy + 0.14f, 0.148f, 0.10f},
                                     {cy - 0.02f, 0.158f, 0.108f}, {cy + 0.06f, 0.175f, 0.115f},
                                     {cy + 0.12f, 0.19f, 0.112f}, {ny - 0.07f, 0.185f, 0.10f},
                                     {ny - 0.03f, 0.15f, 0.085f}, {ny - 0.005f, 0.07f, 0.055f}};
    std::vector<Ring> rings;
    for (const auto& r : torso) {
      // Rows up to hy + 0.08 belong wholly to the hips and rows from cy + 0.04 upward wholly to
      // the chest.
      float wc = glm::smoothstep(hy + 0.08f, cy + 0.04f, r.y);
      rings.push_back({{0, r.y, 0}, Z, X, r.rz, r.rx, 2.6f, {{hips, 1.0f - wc}, {chest, wc}}});
    }
    shirt.tube(rings);
  }
  // Neck and head (a nose shows where the face looks).
  skin.tube(limb({{0, ny - 0.06f, -0.005f}, {0, ny + 0.06f, 0.0f}, 0.048f, 0.045f, head, chest, -1, 0.2f, 0.2f}));
  {
    glm::vec3 c(0.0f, ny + 0.155f, 0.012f);
    std::vector<Ring> rings;
    // At least two steps, so there is a ring at the widest part as well as at both poles.
    const int n = std::max(2, detail.head_rings);
    for (int i = 0; i <= n; ++i) {
      float t = -1.0f + 2.0f * float(i) / float(n);
      float ang = t * PI_F * 0.5f;
      float s = std::cos(ang);
      // At the poles the cosine falls to zero; the floor keeps those rings about 8 mm wide instead
      // of collapsing them into zero-area quads, and the caps close the holes.
      if (s < 0.08f) s = 0.08f;
      rings.push_back({c + Y * (0.118f * std::sin(ang)), Z, X, 0.102f * s, 0.088f * s, 2.0f, {{head, 1.0f}}});
    }
    skin.tube(rings);
    if (detail.small_parts)
      skin.tube(limb({c + glm::vec3(0, -0.005f, 0.085f), c + glm::vec3(0, -0.02f, 0.115f), 0.016f, 0.012f, head}));
  }

  for (int side = 0; side < 2; ++side) {
    const char* sfx = side == 0 ? ".L" : ".R";
    const float sx = side == 0 ? 1.0f : -1.0f;
    auto nm = [&](const char* base) { return std::string(base) + sfx; };
    const int sh = rig.find(nm("shoulder")), ua = rig.find(nm("upper_arm")), fa = rig.find(nm("forearm")),
              hd = rig.find(nm("hand")), th = rig.find(nm("thigh")), sn = rig.find(nm("shin")), ft = rig.find(nm("foot"));
    auto gp = [&](int b) { return g.position[size_t(b)]; };
    const glm::vec3 p_sh = gp(sh), p_ua = gp(ua), p_fa = gp(fa), p_hd = gp(hd);
    const glm::vec3 p_th = gp(th), p_sn = gp(sn), p_ft = gp(ft);
    glm::vec3 arm_dir = glm::normalize(p_hd - p_fa);

    // Shoulder cap and short sleeve (shirt), upper arm, forearm (skin).
    glm::vec3 sh_start = p_sh + (p_ua - p_sh) * 0.35f - glm::vec3(0, 0.01f, 0);
    shirt.tube(limb({sh_start, p_ua + arm_dir * 0.03f, 0.062f, 0.06f, sh, chest, ua, 0.6f, 0.8f}));
    // The sleeve is 1 cm thicker than the arm at the shoulder and ends at 45% of its length. Both
    // sleeve end and arm are weighted to the upper arm alone there, so they move as one.
    shirt.tube(limb({p_ua, p_ua + (p_fa - p_ua) * 0.45f, 0.06f, 0.055f, ua, sh, -1, 0.3f, 0.15f}));
    skin.tube(limb({p_ua, p_fa, 0.05f, 0.042f, ua, sh, fa, 0.5f, 0.8f, 2.0f, 1.0f, {0, 0, 0}, {0, 0, 0}, 5}));
    skin.tube(limb({p_fa, p_hd, 0.042f, 0.032f, fa, ua, hd, 0.6f, 0.6f, 2.0f, 1.0f, {0, 0, 0}, {0, 0, 0}, 5}));

    // Hand: a flat palm (its underside faces -Y at rest) and tapered fingers, plus a thumb.
    {
      // Needs a forearm that is not vertical at rest, otherwise the cross product with Y has no
      // length to normalise.
      glm::vec3 w = glm::normalize(glm::cross(arm_dir, Y));  // across the palm
      glm::vec3 n = glm::normalize(glm::cross(arm_dir, w));  // through it: -Y, the palm's side
      glm::vec3 palm_end = p_hd + arm_dir * 0.10f, tip = p_hd + arm_dir * 0.185f;
      // Without small parts the palm runs on to the fingertips as a mitten with a rounder end. The
      // squash divides by the starting radius, so the half depth at the wrist is exactly
      // PALM_DEPTH.
      LimbSpec palm{p_hd + arm_dir * 0.005f, detail.small_parts ? palm_end : tip, 0.043f, 0.044f, hd, -1, -1, 0.2f,
                    detail.small_parts ? 0.1f : 0.5f, 3.5f, TechnicalMesh::PALM_DEPTH / 0.043f, w, n, 3};
      skin.tube(limb(palm));
      if (detail.small_parts) {
        // The squash makes the fingers 12 mm in half depth at the palm, tapering with the radius
        // to about 8.6 mm at the tip.
        LimbSpec fingers{palm_end, tip, 0.042f, 0.03f, hd, -1, -1, 0.1f, 0.5f, 3.0f, 0.012f / 0.042f, w, n, 3};
        skin.tube(limb(fingers));
        glm::vec3 thumb_a = p_hd + arm_dir * 0.03f + Z * 0.035f, thumb_b = p_hd + arm_dir * 0.085f + Z * 0.07f;
        skin.tube(limb({thumb_a, thumb_b, 0.014f, 0.011f, hd, -1, -1, 0.5f, 0.8f, 2.0f, 1.0f, {0, 0, 0}, {0, 0, 0}, 2}));
      }
    }

    // Thigh and shin (pants), the shin ending inside the shoe.
    pants.tube(limb({p_th + glm::vec3(0, 0.02f, 0), p_sn, 0.088f, 0.06f, th, hips, sn, 0.3f, 0.6f}));
    // Stops 5 cm above the ankle joint, within the shoe's height of 9 cm there.
    glm::vec3 shin_end = p_ft + glm::vec3(0, 0.05f, 0);
    pants.tube(limb({p_sn, shin_end, 0.06f, 0.046f, sn, th, ft, 0.6f, 0.3f}));

    // Foot: flat sole at the ankle's rest height, from the heel to the toes along +Z.
    {
      const float sole = p_ft.y;
      struct FootRow {
        float z, half_w, h;
      };
      const FootRow rows[] = {{-0.065f, 0.04f, 0.07f}, {-0.05f, 0.047f, 0.085f}, {0.0f, 0.05f, 0.09f},
                              {0.08f, 0.052f, 0.07f}, {0.15f, 0.05f, 0.055f}, {0.2f, 0.042f, 0.045f},
                              {0.215f, 0.03f, 0.035f}};
      std::vector<Ring> rings;
      for (const auto& r : rows) {
        Influences wts = {{ft, 1.0f}};
        // The heel and ankle rows take a little of the shin's motion, so the back of the shoe
        // gives with the leg; rows further forward follow the foot alone.
        if (r.z < 0.02f) wts = {{ft, 0.85f}, {sn, 0.15f}};
                // The centre is half the row's height above the sole and the half extent is that
                // same half, so every row rests on one plane however tall it is. sx shifts each
                // foot 4 mm outward.
                rings.push_back({{p_ft.x + sx * 0.004f, sole + r.h * 0.5f, p_ft.z + r.z}, {1, 0, 0}, {0, 1, 0}, r.half_w, r.h * 0.5f,
                         4.0f, wts});
      }
      shoes.tube(rings);
    }
  }

  // Call once per builder, after its last tube: normals need the complete surface, and the move
  // leaves the builder empty.
  auto finish = [&](SurfaceBuilder& b, const char* name, const glm::vec3& color, float rough) {
    b.s.generate_normals();
    auto m = Material::standard(glm::vec4(color, 1.0f), rough);
    m->name = name;
    b.s.material = m;
    out.mesh->surfaces.push_back(std::move(b.s));
  };
  finish(skin, "tavico_skin", {0.52f, 0.35f, 0.24f}, 0.7f);
  finish(shirt, "tavico_shirt", {0.78f, 0.16f, 0.12f}, 0.9f);
  finish(pants, "tavico_pants", {0.13f, 0.15f, 0.26f}, 0.9f);
  finish(shoes, "tavico_shoes", {0.92f, 0.92f, 0.9f}, 0.6f);

  // A bind is the inverse of the bone's rest matrix, so with the rig at rest each palette matrix
  // cancels out and the vertices stay where they were built.
  for (int i = 0; i < rig.size(); ++i) out.skin.add_named_bind(rig.names[size_t(i)], glm::inverse(g.matrix(i)));
  // Bind i drives bone i, which is why the rig indices stored in vertices also index the palette.
  for (int i = 0; i < rig.size(); ++i) out.skin.binds[size_t(i)].bone = i;
  return out;
}

// globals must list the bones of the rig the body was built from, in the same order. Points come
// out surface by surface, in vertex order.
SkinnedPoints skin_points(const TechnicalMesh& body, const BodyGlobals& globals) {
  SkinnedPoints out;
  if (!body.mesh) return out;
  std::vector<glm::mat4> bones(globals.rotation.size());
  for (size_t i = 0; i < bones.size(); ++i) bones[i] = globals.matrix(int(i));
  std::vector<glm::mat4> palette = body.skin.palette(bones);
  for (const Surface& s : body.mesh->surfaces) {
    for (size_t v = 0; v < s.positions.size(); ++v) {
      glm::vec4 p(s.positions[v], 1.0f);
      glm::vec4 acc(0.0f);
      const auto& idx = s.bone_indices[v];
      const glm::vec4& w = s.bone_weights[v];
      for (int k = 0; k < BONES_PER_VERTEX; ++k)
        if (w[k] > 0.0f) acc += w[k] * (palette[idx[size_t(k)]] * p);
      // The weights sum to 1, so the w dropped here is 1 and no division is needed.
      out.positions.emplace_back(acc);
      out.main_bone.push_back(idx[0]);  // influences are stored heaviest first
    }
  }
  return out;
}

float lowest_point(const TechnicalMesh& body, const BodyGlobals& globals) {
  // Returned unchanged when the body has no vertices, so a result of 1e9 means there was nothing
  // to measure.
  float lo = 1e9f;
  for (const glm::vec3& p : skin_points(body, globals).positions) lo = std::min(lo, p.y);
  return lo;
}

}  // namespace zel
