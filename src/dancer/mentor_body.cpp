/*
 * Builds a skinned, clothed human figure in code around the bones of a loaded rig, and exports it
 * as binary glTF. Creation settles the skeleton first (elbow bend, helper bones, fingers), then
 * lofts tubes of cross-sections about the resting joints, then adds corrective blend shapes, and
 * last binds the mesh to the rest pose. That order matters, because the mesh, its weights and the
 * bind matrices are all worked out from the bones' rest transforms and indices. Tubes collect in
 * one part per material, and a weight function passed to the loft decides which bones carry a
 * vertex. Lengths are in metres, with +Y up, +Z forward and the left side at +X.
 */
#include "dancer/mentor_body.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "core/paths.hpp"
#include "dancer/corrective_shapes.hpp"
#include "dancer/detailed_rig.hpp"
#include "dancer/rig_hands.hpp"
#include "dancer/rig_helpers.hpp"
#include "dancer/rig_variants.hpp"
#include "engine/anim/rig.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/gltf/gltf_import.hpp"
#include "engine/math/rotation.hpp"
#include "engine/render/material.hpp"
#include "engine/render/nodes.hpp"

namespace zel {

namespace {

constexpr float PI_F = 3.14159265358979f;
const glm::vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);

// Several callers give the edges high to low (a > b) to get a ramp that grows as x falls, so
// whatever smoothstep is used here has to accept reversed edges.
float ss(float a, float b, float x) { return float(smoothstep(a, b, x)); }
// 1 at the centre, 0 from `half` away on either side.
float bump(float x, float centre, float half) { return 1.0f - ss(0.0f, half, std::fabs(x - centre)); }
// The fallback keeps a zero-length vector, such as the step between two coincident points, from
// turning into NaNs that would spread through a whole tube.
glm::vec3 unit(const glm::vec3& v, const glm::vec3& fallback = Y) {
  const float l = glm::length(v);
  return l > 1e-8f ? v / l : fallback;
}

// --- weights ---------------------------------------------------------------------------------

struct Wt {
  int bone;
  float w;
};

// Bone weights of one vertex: added by bone, moved onto helper bones when the rig has them, and
// reduced to the four largest, normalised.
class Mix {
 public:
  // Negative indices are ignored, which lets callers name helper bones without asking whether the
  // rig has them. Adding a bone twice sums its weights in one entry; two entries for one bone
  // would use up two of the four places a vertex has.
  void add(int bone, float w) {
    if (bone < 0 || w <= 0.0f) return;
    for (Wt& e : _w)
      if (e.bone == bone) {
        e.w += w;
        return;
      }
    _w.push_back({bone, w});
  }
  // Moves `share` of the weight the listed bones hold onto `to` (nothing when `to` is absent).
  void give(int to, float share, std::initializer_list<int> from) {
    // This test has to come before the loop: with an absent target the sources would be scaled
    // down and add() would then drop the moved weight. Returning early leaves it with the bones
    // that held it.
    if (to < 0 || share <= 0.0f) return;
    float moved = 0.0f;
    for (Wt& e : _w)
      if (std::find(from.begin(), from.end(), e.bone) != from.end()) {
        // With a source at 0.8 and a share of 0.25, 0.2 moves and 0.6 stays, so the total is
        // unchanged. Later calls see the result of earlier ones, which makes the order of give()
        // calls part of the weighting.
        moved += e.w * share;
        e.w *= 1.0f - share;
      }
    add(to, moved);
  }
  std::vector<Wt> finish() const {
    std::vector<Wt> w = _w;
    // The sort is stable, so bones of equal weight keep the order they were added in and the cut
    // to four picks the same bones on each run.
    std::stable_sort(w.begin(), w.end(), [](const Wt& a, const Wt& b) { return a.w > b.w; });
    if (w.size() > std::size_t(BONES_PER_VERTEX)) w.resize(std::size_t(BONES_PER_VERTEX));
    // The total is taken after the cut, so the weight of dropped bones is spread over the kept
    // ones in proportion. Rounding to 1/4096 comes last and can leave the sum slightly off one:
    // three equal thirds become 1365/4096 each, 4095/4096 together.
    float total = 0.0f;
    for (const Wt& e : w) total += e.w;
    for (Wt& e : w) e.w = total > 0.0f ? e.w / total : 0.0f;
    // Weights quantised a little, so that the file does not carry float noise.
    for (Wt& e : w) e.w = std::round(e.w * 4096.0f) / 4096.0f;
    return w;
  }

 private:
  std::vector<Wt> _w;
};

// --- surfaces --------------------------------------------------------------------------------

struct Part {
  Surface s;
  // Positions, bone indices and bone weights grow together, one entry per vertex, so vertices
  // should be added through here. Places beyond the end of `w` stay at bone 0 with weight 0, which
  // has no influence.
  void vertex(const glm::vec3& p, const std::vector<Wt>& w) {
    s.positions.push_back(p);
    std::array<uint16_t, BONES_PER_VERTEX> idx{0, 0, 0, 0};
    glm::vec4 wt(0.0f);
    for (std::size_t k = 0; k < w.size() && k < std::size_t(BONES_PER_VERTEX); ++k) {
      idx[k] = uint16_t(w[k].bone);
      wt[int(k)] = w[k].w;
    }
    s.bone_indices.push_back(idx);
    s.bone_weights.push_back(wt);
  }
};

// One cross-section of a lofted tube: a rounded (superelliptic) outline about centre c, in the
// plane of u and v (u x v runs along the tube), with its own reach toward +u, -u, +v and -v.
struct Ring {
  glm::vec3 c, u, v;
  float up, un, vp, vn;
  float e = 2.0f;  // 2: an ellipse; larger: boxier
  float s = 0.0f;  // where along its part the ring stands (for the weights)
};

using WeightFn = std::function<std::vector<Wt>(const glm::vec3& p, const Ring& ring)>;

// A plain pow of a negative cosine with a fractional exponent gives NaN, so the power is taken of
// the magnitude and the sign put back.
float sgnpow(float c, float e) { return std::copysign(std::pow(std::fabs(c), e), c); }

// Rings joined by quads, both ends closed by fans to the end rings' centres.
void loft(Part& out, const std::vector<Ring>& rings, int radial, const WeightFn& weights) {
  Surface& s = out.s;
  // Indices are offset by the vertices already in the part, which is what lets many tubes share
  // one surface.
  const auto base = uint32_t(s.positions.size());
  for (const Ring& r : rings) {
    // The exponent 2/e shapes the outline. At 45 degrees an ellipse (e = 2) reaches 0.707 of its
    // radius on both axes, while e = 4 reaches the square root of that, 0.841, pushing the corner
    // outward.
    const float ex = 2.0f / r.e;
    for (int k = 0; k < radial; ++k) {
      const float a = 2.0f * PI_F * float(k) / float(radial);
      const float cu = sgnpow(std::cos(a), ex), sv = sgnpow(std::sin(a), ex);
      // The sign of each factor picks the reach for its side, so a section can be deeper in front
      // than behind. The halves still meet, because the other factor is what remains where one
      // passes through zero.
      const glm::vec3 p = r.c + r.u * (cu * (cu >= 0.0f ? r.up : r.un)) + r.v * (sv * (sv >= 0.0f ? r.vp : r.vn));
      out.vertex(p, weights(p, r));
    }
  }
  const auto n = uint32_t(radial);
  for (uint32_t r = 0; r + 1 < rings.size(); ++r)
    for (uint32_t k = 0; k < n; ++k) {
      // The modulo joins the last column to the first, so the seam shares its vertices. Triangles
      // wind outward when the rings are listed in the direction of u x v; listing them the other
      // way turns the surface inside out.
      const uint32_t a = base + r * n + k, b = base + r * n + (k + 1) % n, c = a + n, d = b + n;
      s.indices.insert(s.indices.end(), {a, b, c, b, d, c});
    }
  // The end centres are vertices of their own, weighted with the end ring's data. The two fans
  // wind in opposite senses so that one faces back along the tube and the other forward.
  const uint32_t c0 = uint32_t(s.positions.size());
  out.vertex(rings.front().c, weights(rings.front().c, rings.front()));
  const uint32_t c1 = uint32_t(s.positions.size());
  out.vertex(rings.back().c, weights(rings.back().c, rings.back()));
  const uint32_t last = base + uint32_t(rings.size() - 1) * n;
  for (uint32_t k = 0; k < n; ++k) {
    s.indices.insert(s.indices.end(), {c0, base + (k + 1) % n, base + k});
    s.indices.insert(s.indices.end(), {c1, last + k, last + (k + 1) % n});
  }
}

// Adds rings that round a tube's end off over `length` (a quarter ellipse of `steps` rings).
void round_end(std::vector<Ring>& rings, bool at_start, float length, int steps) {
  // A copy, not a reference: the insertions below can move the vector's storage. The list must
  // already hold a ring.
  const Ring edge = at_start ? rings.front() : rings.back();
  const glm::vec3 t = unit(glm::cross(edge.u, edge.v));
  std::vector<Ring> extra;
  for (int i = 1; i <= steps; ++i) {
    // Dividing by steps + 1 stops short of 90 degrees, so no ring shrinks to a point and the
    // loft's fan closes what is left. With two steps the angles are 30 and 60 degrees: the rings
    // shrink to 0.866 and 0.5 while moving out 0.5 and 0.866 of `length`.
    const float a = 0.5f * PI_F * float(i) / float(steps + 1);
    // The copy keeps the edge ring's `s`, so weight functions that read it give the rounded end
    // the same weights as the edge, and the tip moves rigidly with it.
    Ring r = edge;
    const float k = std::cos(a);
    r.c = edge.c + t * (at_start ? -1.0f : 1.0f) * (length * std::sin(a));
    r.up *= k;
    r.un *= k;
    r.vp *= k;
    r.vn *= k;
    extra.push_back(r);
  }
  if (at_start) {
    // The new rings were made from the edge outward; at the start of a tube the outermost has to
    // come first, or the surface would fold back over itself.
    std::reverse(extra.begin(), extra.end());
    rings.insert(rings.begin(), extra.begin(), extra.end());
  } else {
    rings.insert(rings.end(), extra.begin(), extra.end());
  }
}

// A polyline with arc-length positions; tangents are blended over `blend` metres at its corners
// and the line runs straight on beyond both ends.
struct Path {
  // At least two points are needed, since a direction is read from a point and its successor.
  std::vector<glm::vec3> p;
  std::vector<float> at;  // arc length of each point
  float blend = 0.04f;

  explicit Path(std::vector<glm::vec3> points, float blend_ = 0.04f) : p(std::move(points)), blend(blend_) {
    at.push_back(0.0f);
    for (std::size_t i = 1; i < p.size(); ++i) at.push_back(at.back() + glm::length(p[i] - p[i - 1]));
  }
  std::size_t segment(float s) const {
    // The index stops at the last segment and starts at the first, so an `s` below zero or past
    // the end falls in an end segment and point() extrapolates along it. Limbs use this for rings
    // above the shoulder and hip joints.
    std::size_t i = 0;
    while (i + 2 < p.size() && s > at[i + 1]) ++i;
    return i;
  }
  glm::vec3 dir(std::size_t i) const { return unit(p[i + 1] - p[i]); }
  glm::vec3 point(float s) const {
    const std::size_t i = segment(s);
    return p[i] + dir(i) * (s - at[i]);
  }
  glm::vec3 tangent(float s) const {
    const std::size_t i = segment(s);
    glm::vec3 t = dir(i);
    // Both sides of a corner reach an even mix of the two directions exactly at the corner, one
    // with 0.5 * 1 and the other with 0.5 * (1 - 0), so the tangent does not jump there and
    // neighbouring rings tilt gradually through the bend.
    if (i + 2 < p.size() && s > at[i + 1] - blend) t = glm::mix(t, dir(i + 1), 0.5f * ss(at[i + 1] - blend, at[i + 1], s));
    if (i > 0 && s < at[i] + blend) t = glm::mix(t, dir(i - 1), 0.5f * (1.0f - ss(at[i], at[i] + blend, s)));
    return unit(t);
  }
  // A ring at s whose u axis is `ref` made perpendicular to the path.
  Ring ring(float s, const glm::vec3& ref, float up, float un, float vp, float vn, float e = 2.0f) const {
    const glm::vec3 t = tangent(s);
    // Removing the part of `ref` that lies along the path keeps the section square to it. If `ref`
    // is parallel to the path nothing remains, and a perpendicular built from X, or finally Z,
    // takes its place. Taking v as t x u makes u x v point along the path, as the loft's winding
    // expects.
    const glm::vec3 u = unit(ref - t * glm::dot(ref, t), unit(glm::cross(t, X), Z));
    return {point(s), u, glm::cross(t, u), up, un, vp, vn, e, s};
  }
};

// A small ellipsoid (eyes, ears, nose tip) as a loft along `axis`.
void blob(Part& out, const glm::vec3& c, const glm::vec3& axis, const glm::vec3& side, const glm::vec3& r, int radial,
          const WeightFn& weights) {
  // In `r`, x is the radius along `side`, y the one across both axes and z the one along `axis`. A
  // long thin shape such as a brow is therefore laid out with its length as `axis`.
  const glm::vec3 t = unit(axis), u = unit(side - t * glm::dot(side, t)), v = glm::cross(t, u);
  std::vector<Ring> rings;
  const int n = 5;
  for (int i = 0; i < n; ++i) {
    // The five rings sit at -72, -36, 0, 36 and 72 degrees, half a step in from the poles, so the
    // end rings keep 0.309 of the radius and are closed flat at 0.951 of r.z.
    const float a = -0.5f * PI_F + PI_F * (float(i) + 0.5f) / float(n);
    const float k = std::cos(a);
    rings.push_back({c + t * (r.z * std::sin(a)), u, v, r.x * k, r.x * k, r.y * k, r.y * k, 2.0f, 0.0f});
  }
  loft(out, rings, radial, weights);
}

// --- the body ----------------------------------------------------------------------------------

struct Materials {
  MaterialPtr skin, shirt, pants, stripe, shoe, sole, cap, eye, eye_white, hair;
};

MaterialPtr material(const char* name, glm::vec3 color, float roughness) {
  auto m = Material::standard(glm::vec4(color, 1.0f), roughness);
  m->name = name;
  return m;
}

// Both skeletons are held by reference and must outlive the builder. The first supplies the bone
// indices written into the mesh, the second only the finger layout.
class BodyBuilder {
 public:
  // `hands` lays out the fingers (the skeleton itself when it has finger bones).
  BodyBuilder(const Skeleton& sk, const Skeleton& hands) : _sk(sk), _hands(hands) {}

  // The index is negative when the rig lacks the bone, which Mix tolerates. at() makes no such
  // test and is used for the main bones alone, so helper bones should be looked up through this
  // method instead.
  int bone(const std::string& name) const { return _sk.find_bone(name); }
  glm::vec3 at(const std::string& name) const { return _sk.bone_global_rest(bone(name)).origin; }
  Xform rest(const std::string& name) const { return _sk.bone_global_rest(bone(name)); }

  std::shared_ptr<Mesh> build(bool fingers) {
    torso();
    head();
    for (int side = 0; side < 2; ++side) {
      arm(side);
      hand(side, fingers);
      leg(side);
      shoe(side);
    }
    auto mesh = std::make_shared<Mesh>();
    mesh->name = "tavico_mentor";
    const Materials m = {material("tavico_skin", {0.47f, 0.31f, 0.21f}, 0.62f),
                         material("tavico_shirt", {0.93f, 0.66f, 0.13f}, 0.85f),
                         material("tavico_pants", {0.09f, 0.09f, 0.11f}, 0.8f),
                         material("tavico_stripes", {0.9f, 0.9f, 0.88f}, 0.7f),
                         material("tavico_shoes", {0.78f, 0.12f, 0.1f}, 0.5f),
                         material("tavico_soles", {0.94f, 0.93f, 0.9f}, 0.6f),
                         material("tavico_cap", {0.07f, 0.36f, 0.22f}, 0.75f),
                         material("tavico_eyes", {0.05f, 0.035f, 0.03f}, 0.3f),
                         material("tavico_eye_whites", {0.88f, 0.86f, 0.82f}, 0.4f),
                         material("tavico_hair", {0.06f, 0.045f, 0.04f}, 0.9f)};
    const std::pair<Part*, MaterialPtr> order[] = {{&_skin, m.skin},   {&_shirt, m.shirt}, {&_pants, m.pants},
                                                   {&_stripe, m.stripe}, {&_shoe, m.shoe},   {&_sole, m.sole},
                                                   {&_cap, m.cap},     {&_eye, m.eye},     {&_eye_white, m.eye_white},
                                                   {&_hair, m.hair}};
    // Normals are generated once a part has all its tubes. Moving the surfaces out empties the
    // parts, so a builder serves for one build.
    for (const auto& [part, mat] : order) {
      if (part->s.positions.empty()) continue;
      part->s.generate_normals();
      part->s.material = mat;
      mesh->surfaces.push_back(std::move(part->s));
    }
    return mesh;
  }

 private:
  // Weights that depend only on one bone.
  WeightFn only(int b) const {
    return [b](const glm::vec3&, const Ring&) { return std::vector<Wt>{{b, 1.0f}}; };
  }

  void torso() {
    const float hy = at("hips").y, cy = at("chest").y;
    const int hips = bone("hips"), chest = bone("chest");
    const int sh[2] = {bone("shoulder.L"), bone("shoulder.R")}, ua[2] = {bone("upper_arm.L"), bone("upper_arm.R")};
    const int th[2] = {bone("thigh.L"), bone("thigh.R")};
    const int shj[2] = {bone("shoulder_joint.L"), bone("shoulder_joint.R")};
    const int hipj[2] = {bone("hip_joint.L"), bone("hip_joint.R")};
    auto body_weights = [=](const glm::vec3& p, const Ring&) {
      Mix m;
      // The body blends from hips to chest by height alone, between marks measured from those
      // joints, so the two weights add up to one before anything is given away.
      const float wc = ss(hy + 0.06f, cy + 0.03f, p.y);
      m.add(hips, 1.0f - wc);
      m.add(chest, wc);
      const int s = p.x >= 0.0f ? 0 : 1;
      const float ax = std::fabs(p.x);
      // Both this and the thigh share below are zero at the midline, so the switch from left to
      // right bones at x = 0 leaves no seam. The shoulder takes nothing within 8 cm of the centre.
      const float ws = 0.6f * ss(0.08f, 0.17f, ax) * ss(cy + 0.08f, cy + 0.16f, p.y);
      if (ws > 0.0f) {
        // Each step takes from what the one before left. With all ramps at one, a chest weight of
        // 1 becomes chest 0.4 and shoulder 0.6; the upper arm takes a quarter of both (0.25); the
        // shoulder joint then takes 0.35 of the remaining 0.45. The result is chest 0.3, shoulder
        // 0.2925, upper arm 0.25 and joint 0.1575.
        m.give(sh[s], ws, {hips, chest});
        m.give(ua[s], 0.25f * ss(0.15f, 0.19f, ax) * ss(cy + 0.1f, cy + 0.16f, p.y), {sh[s], chest});
        m.give(shj[s], 0.35f * ss(0.14f, 0.18f, ax), {sh[s]});
      }
      // The edges run downward, so the share grows from 3 cm to 12 cm below the hips joint. At
      // full strength the thigh takes 0.45 and passes 0.4 of it on, ending with hips 0.55, thigh
      // 0.27 and hip joint 0.18.
      const float wt = 0.45f * ss(hy - 0.03f, hy - 0.12f, p.y) * ss(0.0f, 0.08f, ax);
      if (wt > 0.0f) {
        m.give(th[s], wt, {hips});
        m.give(hipj[s], 0.4f, {th[s]});
      }
      return m.finish();
    };
    // Shirt: from the hem over the waistband up to the collar (front, back, half width).
    struct Row {
      float y, front, back, half;
    };
    // These heights are absolute, while the weights above are measured from the hips and chest
    // joints. Moving those joints in the rig shifts the blending but not the outline, so the two
    // have to be adjusted together.
    const Row shirt[] = {{0.975f, 0.100f, 0.118f, 0.172f}, {1.02f, 0.095f, 0.100f, 0.162f}, {1.08f, 0.092f, 0.090f, 0.153f},
                         {1.15f, 0.098f, 0.090f, 0.156f},  {1.22f, 0.108f, 0.094f, 0.165f}, {1.29f, 0.114f, 0.098f, 0.175f},
                         {1.35f, 0.110f, 0.100f, 0.182f},  {1.40f, 0.098f, 0.097f, 0.186f}, {1.435f, 0.082f, 0.086f, 0.168f},
                         {1.462f, 0.064f, 0.070f, 0.118f},  {1.478f, 0.054f, 0.060f, 0.068f}};
    std::vector<Ring> rings;
    for (const Row& r : shirt) rings.push_back({{0, r.y, 0.0f}, Z, X, r.front, r.back, r.half, r.half, 2.4f, r.y});
    loft(_shirt, rings, 32, body_weights);
    // Pants: pelvis from the crotch to the waistband under the shirt.
    const Row pelvis[] = {{0.80f, 0.050f, 0.060f, 0.090f}, {0.83f, 0.082f, 0.096f, 0.145f}, {0.87f, 0.094f, 0.114f, 0.166f},
                          {0.93f, 0.096f, 0.113f, 0.171f}, {0.98f, 0.092f, 0.102f, 0.164f}, {1.03f, 0.086f, 0.090f, 0.150f}};
    rings.clear();
    for (const Row& r : pelvis) rings.push_back({{0, r.y, 0.0f}, Z, X, r.front, r.back, r.half, r.half, 2.6f, r.y});
    // The waistband overlaps the hem from 0.975 to 1.03 with a smaller section. Using the shirt's
    // weight function gives neighbouring points of both layers nearly the same bones, so the inner
    // one stays inside as the body bends.
    loft(_pants, rings, 32, body_weights);
  }

  void head() {
    const int chest = bone("chest"), head = bone("head");
    const float ny = at("head").y;
    // Neck, from inside the collar to under the jaw.
    auto neck_weights = [=](const glm::vec3& p, const Ring&) {
      Mix m;
      // The ramp is complete 4.5 cm above the head joint, so the top neck ring at 7 cm follows the
      // head entirely, like the skull it ends inside, and no gap opens between them when the head
      // turns.
      const float w = ss(ny - 0.03f, ny + 0.045f, p.y);
      m.add(chest, 1.0f - w);
      m.add(head, w);
      return m.finish();
    };
    std::vector<Ring> rings;
    for (float y : {ny - 0.05f, ny - 0.01f, ny + 0.03f, ny + 0.07f})
      rings.push_back({{0, y, -0.008f + 0.1f * (y - ny)}, Z, X, 0.046f, 0.05f, 0.047f, 0.047f, 2.0f, y});
    loft(_skin, rings, 18, neck_weights);

    // The head: sections from the chin up (centre z, half width, front, back).
    struct Row {
      float dy, cz, half, front, back;
    };
    const Row rows[] = {{0.030f, 0.050f, 0.022f, 0.016f, 0.016f}, {0.037f, 0.040f, 0.045f, 0.040f, 0.036f},
                        {0.055f, 0.028f, 0.063f, 0.068f, 0.058f}, {0.080f, 0.016f, 0.071f, 0.086f, 0.074f},
                        {0.105f, 0.010f, 0.075f, 0.093f, 0.086f}, {0.130f, 0.006f, 0.078f, 0.096f, 0.094f},
                        {0.155f, 0.002f, 0.079f, 0.095f, 0.099f}, {0.185f, 0.000f, 0.077f, 0.090f, 0.099f},
                        {0.215f, -0.004f, 0.068f, 0.076f, 0.088f}, {0.240f, -0.008f, 0.048f, 0.052f, 0.062f},
                        {0.252f, -0.010f, 0.022f, 0.024f, 0.030f}};
    rings.clear();
    for (const Row& r : rows) rings.push_back({{0, ny + r.dy, r.cz}, Z, X, r.front, r.back, r.half, r.half, 2.0f, 0.0f});
    loft(_skin, rings, 28, only(head));
    const auto h = only(head);
    const float face = ny + 0.155f;  // eye level
    // Nose, ears, eyes, brows, mouth.
    blob(_skin, {0.0f, face - 0.025f, 0.101f}, {0.0f, -0.6f, 0.8f}, X, {0.0095f, 0.008f, 0.022f}, 10, h);
    blob(_skin, {0.0f, face - 0.043f, 0.112f}, Z, X, {0.013f, 0.010f, 0.010f}, 10, h);
    for (float sx : {1.0f, -1.0f}) {
      blob(_skin, {sx * 0.079f, face - 0.012f, -0.004f}, Y, X, {0.010f, 0.018f, 0.03f}, 10, h);
      // The white reaches forward to about z = 0.0896 and the dark disc to about 0.0923, so the
      // disc stands nearly 3 mm proud of it. Moving one without the other can bury the disc.
      blob(_eye_white, {sx * 0.033f, face + 0.002f, 0.082f}, Z, X, {0.015f, 0.0085f, 0.008f}, 12, h);
      blob(_eye, {sx * 0.033f, face + 0.002f, 0.0885f}, Z, X, {0.0078f, 0.0078f, 0.004f}, 10, h);
      blob(_hair, {sx * 0.034f, face + 0.021f, 0.0855f}, X, Y, {0.0035f, 0.004f, 0.017f}, 8, h);
    }
    // The mouth goes into the eye part to take its dark material without needing another surface.
    // Its axis is X, so the third radius is half its width.
    blob(_eye, {0.0f, face - 0.072f, 0.0985f}, X, Y, {0.0028f, 0.004f, 0.019f}, 8, h);
    // Short hair on the back and sides of the head, under the cap.
    rings.clear();
    // The front is cut to three quarters so that the hair stays inside the face: at rows[4] it
    // ends near z = 0.070 where the skin is at 0.103. The back and sides are enlarged instead, to
    // stand clear of the skin.
    for (const Row& r : {rows[4], rows[5], rows[6], rows[7], rows[8]})
      rings.push_back({{0, ny + r.dy, r.cz - 0.01f}, Z, X, r.front * 0.75f, r.back + 0.014f, r.half + 0.0035f,
                       r.half + 0.0035f, 2.0f, 0.0f});
    round_end(rings, true, 0.01f, 1);
    loft(_hair, rings, 28, h);
    // Cap, worn backwards: a low crown over the top of the head and the brim over the nape.
    rings.clear();
    const float grow = 0.007f;
    for (const Row& r : {rows[7], rows[8], rows[9], rows[10]})
      rings.push_back({{0, ny + r.dy + 0.006f, r.cz - 0.004f}, Z, X, r.front + grow, r.back + grow, r.half + grow,
                       r.half + grow, 2.0f, 0.0f});
    round_end(rings, false, 0.01f, 2);
    loft(_cap, rings, 28, h);
    rings.clear();
    for (float z : {-0.075f, -0.105f, -0.135f, -0.16f}) {
      const float w = 0.086f - 0.5f * (-z - 0.075f);
      const float y = ny + 0.2f + 0.12f * (-z - 0.075f);
      rings.push_back({{0.0f, y, z}, X, Y, w, w, 0.005f, 0.005f, 3.0f, 0.0f});
    }
    loft(_cap, rings, 20, h);
  }

  void arm(int side) {
    const std::string sx = side == 0 ? ".L" : ".R";
    const int sh = bone("shoulder" + sx), ua = bone("upper_arm" + sx), fa = bone("forearm" + sx), hd = bone("hand" + sx);
    const int shj = bone("shoulder_joint" + sx), uat = bone("upper_arm_twist" + sx), fat = bone("forearm_twist" + sx),
              el = bone("elbow" + sx);
    const glm::vec3 p0 = at("upper_arm" + sx), p1 = at("forearm" + sx), p2 = at("hand" + sx);
    const Path path({p0, p1, p2, p2 + unit(p2 - p1) * 0.05f}, 0.05f);
    // Distances along the arm are counted from the shoulder end of the upper arm: l1 is the elbow
    // and l2 the wrist. Stations and ramps written relative to them follow the rig's proportions.
    const float l1 = path.at[1], l2 = path.at[2];
    auto weights = [=](const glm::vec3&, const Ring& r) {
      const float s = r.s;
      Mix m;
      // These ramps must not overlap. The forearm's starts after the upper arm's has reached one,
      // and the hand's after the forearm's, which is what makes the four weights below add up to
      // one.
      const float w_ua = ss(-0.06f, 0.03f, s), w_fa = ss(l1 - 0.035f, l1 + 0.035f, s), w_hd = ss(l2 - 0.02f, l2 + 0.015f, s);
      m.add(sh, 1.0f - w_ua);
      m.add(ua, w_ua * (1.0f - w_fa));
      m.add(fa, w_fa * (1.0f - w_hd));
      m.add(hd, w_hd);
      // The helper bones take their shares after the main chain is set. At the elbow, s = l1,
      // upper arm and forearm hold 0.5 each; the elbow bone takes 0.45 of both, leaving 0.275,
      // 0.275 and 0.45. A rig without that bone keeps the even split.
      m.give(shj, 0.45f * bump(s, -0.01f, 0.07f), {sh, ua});
      m.give(uat, 0.5f * ss(0.02f, 0.07f, s) * (1.0f - ss(0.14f, 0.22f, s)), {ua});
      m.give(el, 0.45f * bump(s, l1, 0.05f), {ua, fa});
      m.give(fat, 0.55f * ss(l1 + 0.06f, l2 - 0.06f, s) * (1.0f - ss(l2 - 0.02f, l2 + 0.01f, s)), {fa});
      return m.finish();
    };
    // (s, up, down, front, back): the arm at rest points sideways, palms down.
    struct Row {
      float s, up, down, front, back;
    };
    const Row rows[] = {{-0.085f, 0.030f, 0.050f, 0.050f, 0.050f}, {-0.045f, 0.040f, 0.053f, 0.055f, 0.053f},
                        {0.000f, 0.050f, 0.052f, 0.055f, 0.053f},  {0.040f, 0.053f, 0.048f, 0.052f, 0.050f},
                        {0.090f, 0.049f, 0.045f, 0.050f, 0.046f},  {0.150f, 0.045f, 0.043f, 0.048f, 0.043f},
                        {0.210f, 0.042f, 0.041f, 0.043f, 0.041f},  {l1 - 0.025f, 0.040f, 0.039f, 0.039f, 0.041f},
                        {l1, 0.038f, 0.038f, 0.037f, 0.042f},       {l1 + 0.03f, 0.042f, 0.039f, 0.041f, 0.040f},
                        {l1 + 0.07f, 0.043f, 0.038f, 0.041f, 0.038f}, {l1 + 0.12f, 0.038f, 0.033f, 0.037f, 0.034f},
                        {l1 + 0.17f, 0.031f, 0.027f, 0.033f, 0.030f}, {l2 - 0.03f, 0.024f, 0.021f, 0.031f, 0.028f},
                        {l2 - 0.005f, 0.022f, 0.019f, 0.030f, 0.027f}};
    auto make = [&](float from, float to, float extra) {
      std::vector<Ring> rings;
      for (const Row& r : rows) {
        if (r.s < from - 1e-4f || r.s > to + 1e-4f) continue;
        Ring ring = path.ring(r.s, Y, r.up + extra, r.down + extra, 0, 0);
        // The v axis points forward on the left arm (X x Y = Z) and backward on the right, where
        // the path runs toward -X. Choosing the reach by where v faces keeps both arms mirror
        // images.
        const bool v_front = glm::dot(ring.v, Z) > 0.0f;
        ring.vp = (v_front ? r.front : r.back) + extra;
        ring.vn = (v_front ? r.back : r.front) + extra;
        rings.push_back(ring);
      }
      return rings;
    };
    // The skin starts 4 cm down the arm, inside the sleeve, which runs from above the shoulder to
    // 12.5 cm. The overlap hides the open area between torso and arm, and both tubes share one
    // weight function so they bend together.
    loft(_skin, make(0.04f, l2, 0.0f), 20, weights);
    // The sleeve, a little looser than the arm.
    std::vector<Ring> sleeve = make(-0.085f, 0.09f, 0.009f);
    Ring hem = path.ring(0.125f, Y, 0.054f, 0.051f, 0.055f, 0.053f);
    sleeve.push_back(hem);
    loft(_shirt, sleeve, 20, weights);
  }

  // A palm and five fingers resting a little curled: skinned to the finger bones when the rig has
  // them (`articulated`), else all of one piece with the hand.
  void hand(int side, bool articulated) {
    const std::string sx = side == 0 ? ".L" : ".R";
    const int hd = bone("hand" + sx);
    auto at = [&](const std::string& n) { return _hands.bone_global_rest(_hands.find_bone(n)).origin; };
    auto rest = [&](const std::string& n) { return _hands.bone_global_rest(_hands.find_bone(n)); };
    // Without finger bones each name resolves to the hand itself. A give() from the hand to the
    // hand takes the share off and adds it back, so the weight functions below need no separate
    // case for a one-piece hand.
    auto bone = [&](const std::string& n) { return articulated ? _sk.find_bone(n) : hd; };
    const Xform h = rest("hand" + sx).orthonormalized();
    const glm::vec3 ax = h.basis[0], ay = h.basis[1], az = h.basis[2];
    const float mirror = side == 0 ? 1.0f : -1.0f;
    int first[FINGER_COUNT];
    glm::vec3 knuckle[FINGER_COUNT];
    for (int f = 0; f < FINGER_COUNT; ++f) {
      first[f] = bone(std::string(FINGERS[std::size_t(f)]) + "_01" + sx);
      knuckle[f] = at(std::string(FINGERS[std::size_t(f)]) + "_01" + sx);
    }
    // Palm: the knuckles share its far end; the heel of the thumb leans on the thumb's first bone.
    auto palm_weights = [=](const glm::vec3& p, const Ring& r) {
      Mix m;
      m.add(hd, 1.0f);
      // The thumb is left out of the nearest-knuckle search, which relies on the fingers from
      // INDEX to PINKY being consecutive. The choice is made per vertex, so the far end of the
      // palm is shared between four knuckles.
      int near = INDEX;
      float best = 1e9f;
      for (int f = INDEX; f <= PINKY; ++f) {
        const float d = glm::length(p - knuckle[f]);
        if (d < best) {
          best = d;
          near = f;
        }
      }
      // The last palm row stands at s = 0.088, just short of the ramp's end, so the knuckle takes
      // at most 0.45 * 0.957, about 0.43. The rounded end keeps that `s` and so the same share.
      m.give(first[near], 0.45f * ss(0.06f, 0.092f, r.s), {hd});
      const float across = glm::dot(p - h.origin, az);
      // The az axis points to the little finger's side, so the thumb's pull starts 12 mm to the
      // other side of the hand's axis and is full at 34 mm. It fades out between 4 and 7 cm along
      // the palm, before the knuckles.
      m.give(first[THUMB], 0.4f * ss(-0.012f, -0.034f, across) * (1.0f - ss(0.04f, 0.07f, r.s)), {hd});
      return m.finish();
    };
    struct Row {
      float s, pinky, thumb, back, palm;
    };
    const Row rows[] = {{-0.012f, 0.027f, 0.027f, 0.017f, 0.017f}, {0.015f, 0.036f, 0.035f, 0.015f, 0.018f},
                        {0.045f, 0.043f, 0.040f, 0.013f, 0.018f},  {0.075f, 0.045f, 0.040f, 0.012f, 0.015f},
                        {0.088f, 0.043f, 0.037f, 0.011f, 0.012f}};
    std::vector<Ring> rings;
    const glm::vec3 v = unit(glm::cross(ay, az));
    // The back of the hand lies toward +ax on the left and -ax on the right, hence the mirror
    // factor; without it one hand would have its palm and back profiles exchanged.
    const bool v_back = glm::dot(v, ax) * mirror > 0.0f;
    for (const Row& r : rows)
      rings.push_back({h.origin + ay * r.s + az * 0.008f, az, v, r.pinky, r.thumb, v_back ? r.back : r.palm,
                       v_back ? r.palm : r.back, 2.3f, r.s});
    round_end(rings, false, 0.01f, 2);
    loft(_skin, rings, 18, palm_weights);

    for (int f = 0; f < FINGER_COUNT; ++f) {
      const std::string name(FINGERS[std::size_t(f)]);
      int b[FINGER_JOINTS];
      glm::vec3 j[FINGER_JOINTS];
      for (int k = 0; k < FINGER_JOINTS; ++k) {
        b[k] = bone(name + "_0" + std::to_string(k + 1) + sx);
        j[k] = at(name + "_0" + std::to_string(k + 1) + sx);
      }
      const glm::vec3 tip_dir = unit(rest(name + "_03" + sx).basis[1]);
      // The rig has no joint at the fingertip, so one is placed along the last bone's own Y axis,
      // at a multiple of the middle bone's length. The code from here on reads exactly three
      // joints per finger.
      const glm::vec3 tip = j[2] + tip_dir * (RigHands::TIP_FACTOR * glm::length(j[2] - j[1]));
      const Path path({j[0], j[1], j[2], tip}, 0.006f);
      const float a1 = path.at[1], a2 = path.at[2], a3 = path.at[3];
      const float r0 = RigHands::RADIUS[std::size_t(f)] * (f == THUMB ? 1.05f : 1.0f);
      auto weights = [=](const glm::vec3&, const Ring& r) {
        Mix m;
        const float w1 = ss(a1 - 0.006f, a1 + 0.006f, r.s), w2 = ss(a2 - 0.005f, a2 + 0.005f, r.s);
        // At its root a finger shares half of its first bone's weight with the hand, fading to
        // none by 4 mm past the knuckle, or 2 cm along the thumb. This lets the buried end follow
        // the palm and keeps the crease at the knuckle soft.
        const float wh = f == THUMB ? 0.5f * (1.0f - ss(0.0f, 0.02f, r.s)) : 0.5f * (1.0f - ss(-0.012f, 0.004f, r.s));
        m.add(b[0], 1.0f - w1);
        m.add(b[1], w1 * (1.0f - w2));
        m.add(b[2], w2);
        m.give(hd, wh, {b[0]});
        return m.finish();
      };
      std::vector<Ring> fr;
      // Fingers begin before their first joint so that their open end is sunk in the palm. The
      // radii are multiples of r0, and the thumb's are larger near its root, where it has to merge
      // with the heel of the hand.
      const float start = f == THUMB ? -0.004f : -0.014f;
      const std::array<std::pair<float, float>, 7> stations = {{{start, f == THUMB ? 1.45f : 1.05f},
                                                                {f == THUMB ? a1 * 0.45f : 0.0f, f == THUMB ? 1.35f : 1.05f},
                                                                {a1, 0.96f},
                                                                {0.5f * (a1 + a2), 0.93f},
                                                                {a2, 0.9f},
                                                                {0.5f * (a2 + a3), 0.87f},
                                                                {a3 - 0.004f, 0.82f}}};
      for (const auto& [s, k] : stations) {
        const float r = r0 * k;
        // The reference direction is the back of the hand, so the section is slightly flattened,
        // with 0.86 of the radius toward the back and 0.92 toward the palm.
        Ring ring = path.ring(s, ax * mirror, r * 0.86f, r * 0.92f, r, r);
        fr.push_back(ring);
      }
      round_end(fr, false, r0 * 0.8f, 2);
      loft(_skin, fr, 10, weights);
    }
  }

  void leg(int side) {
    const std::string sx = side == 0 ? ".L" : ".R";
    const float out = side == 0 ? 1.0f : -1.0f;
    const int hips = bone("hips"), th = bone("thigh" + sx), sn = bone("shin" + sx), ft = bone("foot" + sx);
    const int hipj = bone("hip_joint" + sx), tht = bone("thigh_twist" + sx), kn = bone("knee" + sx);
    const glm::vec3 p0 = at("thigh" + sx), p1 = at("shin" + sx), p2 = at("foot" + sx);
    const Path path({p0, p1, p2}, 0.05f);
    const float l1 = path.at[1];
    auto weights = [=](const glm::vec3&, const Ring& r) {
      const float s = r.s;
      Mix m;
      const float w_th = ss(-0.07f, 0.05f, s), w_sn = ss(l1 - 0.05f, l1 + 0.05f, s);
      m.add(hips, 1.0f - w_th);
      m.add(th, w_th * (1.0f - w_sn));
      m.add(sn, w_sn);
      // At s = -0.01 hips and thigh hold 0.5 each, and this bone takes its full 0.4 of both, which
      // gives 0.3, 0.3 and 0.4. The share dies out 8 cm either way.
      m.give(hipj, 0.4f * bump(s, -0.01f, 0.08f), {hips, th});
      m.give(tht, 0.45f * ss(0.03f, 0.09f, s) * (1.0f - ss(0.2f, 0.3f, s)), {th});
      m.give(kn, 0.45f * bump(s, l1, 0.06f), {th, sn});
      // This ramp is a fixed distance from the hip, unlike the knee's, which follows l1. A rig
      // with other leg lengths would need it moved to keep the trouser cuff following the foot.
      m.give(ft, 0.15f * ss(0.80f, 0.84f, s), {sn});
      return m.finish();
    };
    // (s, front, back, outer, inner): track pants, loose below the knee.
    struct Row {
      float s, front, back, outer, inner;
    };
    const Row rows[] = {{-0.09f, 0.088f, 0.098f, 0.062f, 0.088f}, {-0.02f, 0.092f, 0.102f, 0.066f, 0.090f},
                        {0.06f, 0.089f, 0.095f, 0.074f, 0.086f},  {0.16f, 0.081f, 0.085f, 0.077f, 0.078f},
                        {0.28f, 0.071f, 0.073f, 0.071f, 0.068f},  {0.38f, 0.065f, 0.065f, 0.065f, 0.062f},
                        {l1, 0.066f, 0.061f, 0.063f, 0.060f},     {l1 + 0.06f, 0.063f, 0.065f, 0.062f, 0.060f},
                        {l1 + 0.16f, 0.061f, 0.066f, 0.061f, 0.058f}, {l1 + 0.26f, 0.059f, 0.061f, 0.059f, 0.056f},
                        {l1 + 0.33f, 0.059f, 0.059f, 0.059f, 0.057f}, {l1 + 0.37f, 0.061f, 0.061f, 0.061f, 0.059f}};
    std::vector<Ring> rings;
    for (const Row& r : rows) {
      Ring ring = path.ring(r.s, Z, r.front, r.back, 0, 0, 2.1f);
      // With the path running down and u forward, v points to -X. That is the inner side of the
      // left leg and the outer side of the right, so the reaches are assigned by direction, as on
      // the arm.
      const bool v_out = glm::dot(ring.v, X) * out > 0.0f;
      ring.vp = v_out ? r.outer : r.inner;
      ring.vn = v_out ? r.inner : r.outer;
      rings.push_back(ring);
    }
    loft(_pants, rings, 22, weights);
    // A stripe down the outer side of the leg.
    std::vector<Ring> stripe;
    for (const Row& r : rows) {
      if (r.s < 0.0f) continue;
      // The strip's centre sits 0.8 mm outside the trouser surface with a half thickness of 2 mm,
      // so its inner face is buried and its outer face stands about 2.8 mm clear. Using the same
      // stations and weights as the trousers keeps it from sinking in when the knee bends.
      const glm::vec3 c = path.point(r.s) + X * (out * (r.outer + 0.0008f));
      const glm::vec3 t = path.tangent(r.s);
      stripe.push_back({c, Z, glm::cross(t, Z), 0.011f, 0.011f, 0.002f, 0.002f, 4.0f, r.s});
    }
    loft(_stripe, stripe, 8, weights);
  }

  void shoe(int side) {
    const std::string sx = side == 0 ? ".L" : ".R";
    const int sn = bone("shin" + sx), ft = bone("foot" + sx);
    const glm::vec3 f = at("foot" + sx);
    const float sole_top = 0.022f;
    auto weights = [=](const glm::vec3& p, const Ring&) {
      Mix m;
      m.add(ft, 1.0f);
      // The shin takes up to a fifth of the weight high at the back of the shoe. The second ramp
      // has its edges reversed, so it grows toward the heel; the toes stay wholly with the foot.
      m.give(sn, 0.2f * ss(0.05f, 0.09f, p.y - f.y) * ss(0.02f, -0.04f, p.z - f.z), {ft});
      return m.finish();
    };
    // (z from the ankle, half width, top height)
    struct Row {
      float z, half, top;
    };
    const Row rows[] = {{-0.085f, 0.030f, 0.070f}, {-0.075f, 0.040f, 0.084f}, {-0.045f, 0.046f, 0.098f},
                        {0.000f, 0.048f, 0.094f},  {0.050f, 0.050f, 0.080f},  {0.100f, 0.052f, 0.066f},
                        {0.150f, 0.050f, 0.056f},  {0.190f, 0.043f, 0.047f},  {0.215f, 0.031f, 0.038f},
                        {0.228f, 0.017f, 0.029f}};
    std::vector<Ring> upper, sole;
    for (const Row& r : rows) {
      const float bottom = 0.012f;
      // The upper starts 12 mm above the foot joint's height and the sole fills 0 to 22 mm, so
      // they overlap by 1 cm and no gap shows between them. The sole's underside lies exactly at
      // the joint's height.
      const float mid = 0.5f * (bottom + r.top), half_h = 0.5f * (r.top - bottom);
      upper.push_back({{f.x, f.y + mid, f.z + r.z}, X, Y, r.half, r.half, half_h, half_h, 2.6f, r.z});
      sole.push_back({{f.x, f.y + 0.5f * sole_top, f.z + r.z}, X, Y, r.half + 0.005f, r.half + 0.005f, 0.5f * sole_top,
                      0.5f * sole_top, 5.0f, r.z});
    }
    round_end(sole, true, 0.006f, 1);
    round_end(sole, false, 0.006f, 1);
    loft(_shoe, upper, 18, weights);
    loft(_sole, sole, 18, weights);
  }

  const Skeleton& _sk;
  const Skeleton& _hands;
  Part _skin, _shirt, _pants, _stripe, _shoe, _sole, _cap, _eye, _eye_white, _hair;
};

// --- corrective shapes -------------------------------------------------------------------------

// The bones a vertex mostly follows.
int main_bone(const Surface& s, std::size_t v) {
  // On a tie the earlier slot wins. Mix sorts weights from the largest down, so for this body the
  // answer is the first slot.
  int best = 0;
  for (int k = 1; k < BONES_PER_VERTEX; ++k)
    if (s.bone_weights[v][k] > s.bone_weights[v][best]) best = k;
  return s.bone_indices[v][std::size_t(best)];
}

// Volume-keeping deltas near a joint that folds toward `fold` (skeleton space): the inside of
// the fold is drawn in, the outside pushed out, fading over `reach` metres along the limb.
glm::vec3 fold_delta(const glm::vec3& p, const glm::vec3& joint, const glm::vec3& along, const glm::vec3& fold, float reach,
                     float in, float out) {
  // `along` and `fold` must be unit vectors, since the dot products are used directly as a
  // distance and as a cosine.
  const glm::vec3 d = p - joint;
  const float a = glm::dot(d, along);
  const glm::vec3 radial = d - along * a;
  const float r = glm::length(radial);
  // A point on the limb's axis has no outward direction to move in, so it stays where it is.
  if (r < 1e-5f) return glm::vec3(0.0f);
  const float falloff = 1.0f - ss(0.0f, reach, std::fabs(a));
  if (falloff <= 0.0f) return glm::vec3(0.0f);
  const glm::vec3 dir = radial / r;
  const float facing = glm::dot(dir, fold);
  // With the elbow's values (in 0.009, out 0.011, reach 0.07), a vertex level with the joint and
  // facing the fold moves 9 mm inward and one on the opposite side 11 mm outward. At 3.5 cm along
  // the limb the falloff is 0.5 and both are halved. Vertices facing sideways do not move.
  const float amount = facing > 0.0f ? -in * facing : out * -facing;
  return dir * (amount * falloff);
}

void add_correctives(Mesh& mesh, const Skeleton& sk, const Json& data) {
  const Json shapes = json::get_object(data, "shapes");
  auto at = [&](const std::string& n) { return sk.bone_global_rest(sk.find_bone(n)).origin; };
  for (Surface& s : mesh.surfaces)
    for (const auto& [id, spec] : shapes.items())
      for (const char* side : {"L", "R"}) {
        const std::string sx = std::string(".") + side;
        const float out = side[0] == 'L' ? 1.0f : -1.0f;
        // Each surface receives the shape even when none of its vertices move, so shape lists have
        // the same names in the same order on all surfaces. glTF needs this: the primitives of a
        // mesh must have equal numbers of morph targets.
        BlendShape shape{"corr_" + id + sx, std::vector<glm::vec3>(s.positions.size(), glm::vec3(0.0f)), {}};
        const std::string bone_base = json::get_str(spec, "bone");
        std::vector<int> owners;
        glm::vec3 joint(0.0f), along(0.0f, 1.0f, 0.0f), fold(0.0f, 0.0f, 1.0f);
        float reach = 0.07f, in = 0.009f, push = 0.011f;
        if (bone_base == "forearm") {
          // Helper bones the rig lacks enter this list as negative indices. That is harmless,
          // because main_bone() reads unsigned indices and so cannot return one.
          for (const char* n : {"upper_arm", "forearm", "elbow", "forearm_twist", "upper_arm_twist"}) owners.push_back(sk.find_bone(n + sx));
          joint = at("forearm" + sx);
          // The limb's direction is taken from the upper arm, not the forearm, which rests already
          // bent at the elbow.
          along = unit(joint - at("upper_arm" + sx));
          fold = Z;  // the elbow closes forward
        } else if (bone_base == "shin") {
          for (const char* n : {"thigh", "shin", "knee", "thigh_twist"}) owners.push_back(sk.find_bone(n + sx));
          joint = at("shin" + sx);
          along = -Y;
          fold = -Z;  // the knee folds backward
        } else if (bone_base == "upper_arm") {
          for (const char* n : {"shoulder", "upper_arm", "shoulder_joint", "upper_arm_twist"}) owners.push_back(sk.find_bone(n + sx));
          joint = at("upper_arm" + sx);
          along = unit(at("forearm" + sx) - joint);
          fold = Y;  // the arm rises: the top of the shoulder gathers
          reach = 0.09f;
          in = 0.012f;
          push = 0.006f;
        } else if (bone_base == "thigh") {
          for (const char* n : {"thigh", "hip_joint", "thigh_twist"}) owners.push_back(sk.find_bone(n + sx));
          // The hips belong to both legs, so the sign test on x below is what keeps the left
          // thigh's shape off the right half of the pelvis. Vertices exactly on the midline pass
          // for both sides.
          owners.push_back(sk.find_bone("hips"));
          joint = at("thigh" + sx);
          along = -Y;
          fold = Z;  // the thigh rises forward: the groin gathers, the seat stretches
          reach = 0.09f;
        } else {
          continue;
        }
        for (std::size_t v = 0; v < s.positions.size(); ++v) {
          const int b = main_bone(s, v);
          if (std::find(owners.begin(), owners.end(), b) == owners.end()) continue;
          if (s.positions[v].x * out < 0.0f) continue;  // the other side of the body
          shape.position_deltas[v] = fold_delta(s.positions[v], joint, along, fold, reach, in, push);
          // Deltas quantised to a tenth of a millimetre, so that small ones vanish.
          shape.position_deltas[v] = glm::round(shape.position_deltas[v] * 10000.0f) / 10000.0f;
        }
        s.blend_shapes.push_back(std::move(shape));
      }
}

}  // namespace

std::unique_ptr<Node3D> MentorBody::create(std::string_view variant) { return create(variant, CorrectiveShapes::load_data()); }

// Returns null for an unknown variant, an unreadable rig or a rig without the arm bones, so
// callers must check the result. The `correctives` data is read only for variants that ask for it.
std::unique_ptr<Node3D> MentorBody::create(std::string_view variant, const Json& correctives) {
  const RigVariant* info = nullptr;
  for (const RigVariant& v : RigVariants::VARIANTS)
    if (v.id == variant) info = &v;
  if (!info) return nullptr;
  auto model = std::make_unique<Node3D>("Model");
  auto* sk = model->make_child<Skeleton>();
  auto rig_path = paths::packaged(STANDARD_RIG_PATH);
  if (!rig_path || !load_rig_file(*sk, *rig_path).ok) return nullptr;
  // Elbows rest bent forward: turned about the upper arm's own -X, which is the skeleton's -Y for
  // the left arm and +Y for the right, so both forearms lean toward +Z.
  const float bend = glm::radians(ELBOW_REST_BEND_DEG);
  for (const char* side : {"L", "R"}) {
    const int fa = sk->find_bone(std::string("forearm.") + side);
    const int ua = sk->find_bone(std::string("upper_arm.") + side);
    if (fa < 0 || ua < 0) return nullptr;
    const glm::vec3 dir = sk->bone_global_rest(ua).basis[1];
    const glm::vec3 axis_world = unit(glm::cross(dir, Z));
    // A bone's rest is relative to its parent, so the axis, found in skeleton space, is first
    // brought into the upper arm's frame. Only the basis is turned, which leaves the elbow joint
    // itself in place and swings what hangs below it.
    const glm::vec3 axis_local = glm::inverse(sk->bone_global_rest(ua).basis) * axis_world;
    Xform rest = sk->bone_rest(fa);
    rest.basis = glm::mat3_cast(axis_angle(unit(axis_local), bend)) * rest.basis;
    sk->set_bone_rest(fa, rest);
  }
  const bool helpers = variant != "atual";
  // Helper bones have to exist before the mesh is built, because the builder looks them up by name
  // and silently leaves their share with the main bones when they are missing.
  if (helpers) DetailedRig::add_helpers(*sk, variant == "anatomico_v1" ? 1 : 2);
  if (info->hands) DetailedRig::add_fingers(*sk, true);
  sk->reset_poses_to_rest();

  // A rig without finger bones still gets fingers, laid out as the finger rig would place them.
  Skeleton layout;
  if (!info->hands) {
    // All bones are added before any parent is set, so a parent may have a higher index than its
    // child. Adding them in the same order keeps the indices equal, which is what makes copying
    // parent numbers valid.
    for (int b = 0; b < sk->bone_count(); ++b) layout.add_bone(sk->bone_name(b));
    for (int b = 0; b < sk->bone_count(); ++b) {
      layout.set_bone_parent(b, sk->bone_parent(b));
      layout.set_bone_rest(b, sk->bone_rest(b));
    }
    DetailedRig::add_fingers(layout, true);
  }
  // Both skeletons given here live to the end of this function, longer than the builder that
  // refers to them. Fingers laid out in `layout` are drawn but weighted to the hand.
  BodyBuilder builder(*sk, info->hands ? *sk : layout);
  auto mesh = builder.build(info->hands);
  // The shapes are computed from finished positions and weights, so this can only follow the
  // build.
  if (info->correctives) add_correctives(*mesh, *sk, correctives);
  auto skin = std::make_shared<Skin>();
  // Binding by the inverse of the global rest makes the two cancel in the rest pose, so the mesh
  // appears as modelled. Binds are added in bone order because the vertices store skeleton bone
  // indices; a skipped or reordered bind would attach vertices to the wrong bones.
  for (int b = 0; b < sk->bone_count(); ++b) skin->add_named_bind(sk->bone_name(b), glm::inverse(to_mat4(sk->bone_global_rest(b))));
  auto* body = sk->make_child<MeshInstance3D>(std::string(MESH_NAME));
  body->set_mesh(mesh);
  body->skin = skin;
  // The path is relative to the mesh node, whose parent is the skeleton.
  body->skeleton_path = "..";
  return model;
}

Status MentorBody::export_variant(std::string_view variant, std::vector<uint8_t>* out) {
  auto model = create(variant);
  // A null model covers both an unknown variant and a rig that could not be used, hence the
  // combined message. `out` is left untouched in that case.
  if (!model) return Status::failure("MentorBody: variante desconhecida ou rig padrão ilegível");
  return export_glb(*model, out);
}

}  // namespace zel
