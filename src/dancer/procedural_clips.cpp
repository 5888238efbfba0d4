/*
 * Turns a JSON description of poses placed on beats into clips of evenly spaced body frames.
 * Parsing resolves named, mirrored and layered poses into full keys, and collects them with their
 * added swings and turns in recipes. Generation packs each key into a flat float row, runs a curve
 * through the rows, adds the cycles, and hands every sample to a poser that builds joint
 * rotations, bends planted limbs to the floor and shifts the hips. Plant weights are interpolated
 * apart from the curve. A last pass over the finished frames lifts the hips where the motion
 * between two frames would dip below the floor.
 */
#include "dancer/procedural_clips.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/console.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"
#include "engine/math/rotation.hpp"

namespace zel {

namespace {

// A pose as written in the file: every field optional, so poses can build on each other.
struct PoseDraft {
  // Degrees by bone name: x, y and z are Euler angles about the model's axes, w is a twist about
  // the bone's own Y axis.
  std::map<std::string, glm::vec4> angles;
  std::optional<float> hips_height, heading;
  std::optional<glm::vec2> hips_shift, root_travel;
  std::optional<PlantWeights> plant;

  // Fields set in `o` win. A bone's four angles are replaced together, so an override giving three
  // numbers also resets the twist to 0; plant weights are likewise replaced as a set.
  void merge(const PoseDraft& o) {
    for (const auto& [k, v] : o.angles) angles[k] = v;
    if (o.hips_height) hips_height = o.hips_height;
    if (o.heading) heading = o.heading;
    if (o.hips_shift) hips_shift = o.hips_shift;
    if (o.root_travel) root_travel = o.root_travel;
    if (o.plant) plant = o.plant;
  }
};

// "hand.L" becomes "hand.R" and back; names without a side suffix, such as "head", come back
// unchanged.
std::string swap_side(const std::string& name) {
  auto n = name.size();
  if (n > 2 && name.compare(n - 2, 2, ".L") == 0) return name.substr(0, n - 2) + ".R";
  if (n > 2 && name.compare(n - 2, 2, ".R") == 0) return name.substr(0, n - 2) + ".L";
  return name;
}

// The same pose with the body's sides exchanged (a reflection through the x = 0 plane).
PoseDraft mirrored(const PoseDraft& p) {
  PoseDraft m = p;
  m.angles.clear();
  // A reflection in x keeps turns about X and reverses turns about Y, Z and the bone's length:
  // hand.L {10, 20, 30, 5} becomes hand.R {10, -20, -30, -5}.
  for (const auto& [k, v] : p.angles) m.angles[swap_side(k)] = {v.x, -v.y, -v.z, -v.w};
  if (p.hips_shift) m.hips_shift = glm::vec2(-p.hips_shift->x, p.hips_shift->y);
  if (p.root_travel) m.root_travel = glm::vec2(-p.root_travel->x, p.root_travel->y);
  if (p.heading) m.heading = -*p.heading;
  // Slots 0/1 are the feet, 2/3 the hands and 4 the head, so the pairs swap and the head stays.
  if (p.plant) m.plant = PlantWeights{(*p.plant)[1], (*p.plant)[0], (*p.plant)[3], (*p.plant)[2], (*p.plant)[4]};
  return m;
}

// Needs exactly n finite numbers. `out` may be partly written when a later element fails, so
// callers drop it on false.
bool read_vec(const Json& v, float* out, size_t n) {
  if (!v.is_array() || v.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!json::is_number(v[i])) return false;
    out[i] = float(json::as_num(v[i]));
    if (!std::isfinite(out[i])) return false;
  }
  return true;
}

// Holds references to the JSON and the rig, so both must outlive it. Failures travel up as nullopt
// while `error` keeps the reason.
class Parser {
 public:
  Parser(const Json& data, const BodyRig& rig) : _data(data), _rig(rig) {}
  std::string error;

  // A pose object: "base"/"pose" (a named pose), "mirror", then its own fields.
  std::optional<PoseDraft> pose(const Json& j, int depth) {
    if (!j.is_object()) return fail("pose que não é objeto");
    PoseDraft out;
    // "base" takes precedence over "pose" when both are present.
    std::string base = json::get_str(j, "base", json::get_str(j, "pose"));
    if (!base.empty()) {
      auto b = named(base, depth + 1);
      if (!b) return std::nullopt;
      out = *b;
    }
    // Mirroring touches just the inherited pose. The object's own fields are merged afterwards, so
    // they are written for the side they finally apply to.
    if (json::get_bool(j, "mirror")) out = mirrored(out);
    PoseDraft own;
    if (const Json* a = json::find(j, "angles")) {
      if (!a->is_object()) return fail("angles que não é objeto");
      for (auto it = a->begin(); it != a->end(); ++it) {
        if (_rig.find(it.key()) < 0) return fail(strf("osso desconhecido: %s", it.key().c_str()));
        glm::vec4 v(0.0f);
        // With three numbers the twist stays 0; the four-number form sets it.
        if (!read_vec(it.value(), &v.x, 3) && !read_vec(it.value(), &v.x, 4))
          return fail(strf("ângulos inválidos em %s", it.key().c_str()));
        own.angles[it.key()] = v;
      }
    }
    if (const Json* h = json::find(j, "hips_height")) {
      if (!json::is_number(*h)) return fail("hips_height inválido");
      own.hips_height = float(json::as_num(*h));
    }
    if (const Json* h = json::find(j, "heading")) {
      if (!json::is_number(*h)) return fail("heading inválido");
      own.heading = float(json::as_num(*h));
    }
    if (const Json* h = json::find(j, "hips")) {
      glm::vec2 v;
      if (!read_vec(*h, &v.x, 2)) return fail("hips inválido");
      own.hips_shift = v;
    }
    if (const Json* h = json::find(j, "root")) {
      glm::vec2 v;
      if (!read_vec(*h, &v.x, 2)) return fail("root inválido");
      own.root_travel = v;
    }
    if (const Json* p = json::find(j, "plant")) {
      if (!p->is_array()) return fail("plant inválido");
      // Listed limbs get weight 1 and the rest 0; fractions arise later, in plant_at. An empty
      // list still counts as set, so it clears the plants of the base pose.
      PlantWeights w{};
      for (const Json& limb : *p) {
        auto it = std::find(PLANT_LIMBS.begin(), PLANT_LIMBS.end(), json::as_str(limb));
        if (it == PLANT_LIMBS.end()) return fail(strf("membro de apoio desconhecido: %s", json::as_str(limb).c_str()));
        w[size_t(it - PLANT_LIMBS.begin())] = 1.0f;
      }
      own.plant = w;
    }
    out.merge(own);
    return out;
  }

  std::optional<PoseDraft> named(const std::string& name, int depth) {
    // Each level of naming adds one to the depth, so poses that refer to each other end here
    // instead of recursing forever. A chain of more than 16 distinct names is refused too.
    if (depth > 16) return fail(strf("poses em ciclo: %s", name.c_str()));
    auto cached = _poses.find(name);
    if (cached != _poses.end()) return cached->second;
    const Json* poses = json::find(_data, "poses");
    const Json* p = poses && poses->is_object() ? json::find(*poses, name) : nullptr;
    if (!p) return fail(strf("pose desconhecida: %s", name.c_str()));
    auto r = pose(*p, depth);
    // Stored on success only, so a pose still being resolved is never served from the cache.
    if (r) _poses[name] = *r;
    return r;
  }

  // Fills what the draft leaves open: zero angles keep a bone at rest, the hips take their rest
  // height, and travel, heading and plants become 0.
  PoseKey key_from(const PoseDraft& s, double beat) {
    PoseKey k;
    k.beat = beat;
    k.angles.assign(size_t(_rig.size()), glm::vec4(0.0f));
    for (const auto& [name, v] : s.angles) k.angles[size_t(_rig.find(name))] = v;
    int hips = _rig.find("hips");
    k.hips_height = s.hips_height ? *s.hips_height : (hips >= 0 ? _rig.rest_position[size_t(hips)].y : 0.0f);
    k.hips_shift = s.hips_shift.value_or(glm::vec2(0.0f));
    k.root_travel = s.root_travel.value_or(glm::vec2(0.0f));
    k.heading = s.heading.value_or(0.0f);
    k.plant = s.plant.value_or(PlantWeights{});
    return k;
  }

  std::nullopt_t fail(std::string why) {
    // The first message is kept. It comes from the innermost failure, which names the actual
    // cause, and outer levels cannot overwrite it.
    if (error.empty()) error = std::move(why);
    return std::nullopt;
  }

 private:
  const Json& _data;
  const BodyRig& _rig;
  std::map<std::string, PoseDraft> _poses;
};

// Catmull-Rom through (t_i, v_i); a looping curve wraps with period `length`, an open one
// eases in and out of its end keys and holds them beyond.
struct Curve {
  // Key times in rising order, at least one, with a row of equal size in `v` for each.
  std::vector<double> t;
  std::vector<std::vector<float>> v;
  bool loop = false;
  double length = 1.0;

  // Finds the segment holding the time, then blends its two rows with a cubic Hermite whose slopes
  // come from the neighbouring keys.
  std::vector<float> at(double time) const {
    const size_t n = t.size();
    if (n == 1) return v[0];
    // Accepts indices beyond the keys by shifting whole periods. With t = {0, 1, 3} and length 4,
    // index 3 gives 0 + 4 = 4 and index -1 gives 3 - 4 = -1.
    auto time_of = [&](long i) {
      long m = long(n);
      long wraps = (i >= 0 ? i / m : -((-i + m - 1) / m));
      return t[size_t(i - wraps * m)] + double(wraps) * length;
    };
    auto value_of = [&](long i) -> const std::vector<float>& {
      long m = long(n);
      // The remainder of a negative index is negative in C++, hence the added m: for three keys,
      // -1 maps to 2.
      return v[size_t(((i % m) + m) % m)];
    };
    long i0;
    if (loop) {
      // Brings the time into one period starting at the first key. With keys at 1 and 3 and length
      // 4, time 0.5 becomes 4.5.
      double x = fposmod(time - t[0], length) + t[0];
      // The segment from the last key to the wrapped first one is the default, since the scan
      // below covers just the pairs between keys. In the example above it runs from 3 to 5, so 4.5
      // lies at s = 0.75.
      i0 = long(n) - 1;
      for (size_t i = 0; i + 1 < n; ++i)
        if (x >= t[i] && x < t[i + 1]) i0 = long(i);
      time = x;
    } else {
      if (time <= t[0]) return v[0];
      if (time >= t[n - 1]) return v[n - 1];
      // The scan stops at n - 2 at the latest, so the segment's end key exists.
      i0 = 0;
      while (size_t(i0) + 2 < n && time >= t[size_t(i0) + 1]) ++i0;
    }
    const long i1 = i0 + 1;
    const double ta = time_of(i0), tb = time_of(i1);
    const double h = tb - ta;
    const double s = h > 0.0 ? (time - ta) / h : 0.0;
    const auto& a = value_of(i0);
    const auto& b = value_of(i1);
    auto slope = [&](long i, size_t c) -> double {
      // Flat ends are what make an open curve ease in and out.
      if (!loop && (i <= 0 || i >= long(n) - 1)) return 0.0;
      // Central difference per beat, which allows for uneven key spacing. In a loop of two keys
      // both neighbours are the same key, so the slopes are 0 and the curve eases at each key.
      double dt = time_of(i + 1) - time_of(i - 1);
      return dt > 0.0 ? (double(value_of(i + 1)[c]) - double(value_of(i - 1)[c])) / dt : 0.0;
    };
    const double s2 = s * s, s3 = s2 * s;
    // Hermite weights; the slopes are per beat, so they are also scaled by h. At s = 0.5 they are
    // 0.5, 0.125, 0.5 and -0.125. Slopes can carry the curve past its key values.
    const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    std::vector<float> out(a.size());
    for (size_t c = 0; c < a.size(); ++c)
      out[c] = float(h00 * a[c] + h10 * h * slope(i0, c) + h01 * b[c] + h11 * h * slope(i1, c));
    return out;
  }
};

// Fixes the layout that Poser::pose reads back: four floats per bone in rig order, then hips
// height, hips shift (2), root travel (2) and heading. A change of order here must be made there
// too.
std::vector<float> pack(const PoseKey& k) {
  std::vector<float> out;
  out.reserve(k.angles.size() * 4 + 6);
  for (const auto& a : k.angles) out.insert(out.end(), {a.x, a.y, a.z, a.w});
  out.insert(out.end(), {k.hips_height, k.hips_shift.x, k.hips_shift.y, k.root_travel.x, k.root_travel.y, k.heading});
  return out;
}

// Plant weights move between keys along a smoothstep, never past 0 or 1.
PlantWeights plant_at(const ClipRecipe& r, double time) {
  const auto& keys = r.keys;
  const size_t n = keys.size();
  if (n == 1) return keys[0].plant;
  size_t ia = 0, ib = 0;
  double ta = 0, tb = 0;
  if (r.loop) {
    // Same wrapping as Curve::at, so weights and angles change over the same segment.
    double x = fposmod(time - keys[0].beat, r.beats) + keys[0].beat;
    ia = n - 1;
    for (size_t i = 0; i + 1 < n; ++i)
      if (x >= keys[i].beat && x < keys[i + 1].beat) ia = i;
    ib = (ia + 1) % n;
    ta = keys[ia].beat;
    // After the last key the segment ends at the first key one period later. With keys at 1 and 3
    // in 4 beats, time 0.5 becomes 4.5 in the segment 3 to 5, and the weight is smoothstep(0.75) =
    // 0.84.
    tb = ib == 0 ? keys[0].beat + r.beats : keys[ib].beat;
    time = x;
  } else {
    if (time <= keys[0].beat) return keys[0].plant;
    if (time >= keys[n - 1].beat) return keys[n - 1].plant;
    while (ia + 2 < n && time >= keys[ia + 1].beat) ++ia;
    ib = ia + 1;
    ta = keys[ia].beat;
    tb = keys[ib].beat;
  }
  float w = float(smoothstep(ta, tb, time));
  PlantWeights out;
  for (size_t i = 0; i < PLANT_COUNT; ++i) out[i] = keys[ia].plant[i] + (keys[ib].plant[i] - keys[ia].plant[i]) * w;
  return out;
}

struct Limb {
  // Rig indices of the chain's three bones, -1 for one the rig lacks; _reach skips an incomplete
  // chain.
  int upper, mid, end;
  glm::vec3 hinge;  // model-axis rotation that bends the middle joint, at rest
  // Height the end bone's origin is brought to when fully planted: 0 for feet, the palm's depth
  // for hands.
  float reach_height;
};

// Lowest skinned y under a pose, of the whole body and of the vertices each limb end owns
// (only the y row of each palette matrix is needed).
struct Lowest {
  // Starts far above any body so that the first vertex measured replaces it.
  float all = 1e9f;
  std::array<float, PLANT_COUNT> limb{1e9f, 1e9f, 1e9f, 1e9f, 1e9f};
};

// The y row of each bone's skinning matrix under a pose.
std::vector<glm::vec4> y_rows(const TechnicalMesh& body, const BodyGlobals& g) {
  std::vector<glm::vec4> rows(g.rotation.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    glm::mat4 m = g.matrix(int(i)) * body.skin.binds[i].pose;
    // glm matrices are indexed by column first, so element 1 of each column makes up the y row. A
    // point's height is then one dot product, which matters as every vertex is measured several
    // times per frame. Bind i must belong to rig bone i.
    rows[i] = glm::vec4(m[0][1], m[1][1], m[2][1], m[3][1]);
  }
  return rows;
}

inline float skinned_y(const std::vector<glm::vec4>& rows, const Surface& s, size_t v) {
  const glm::vec3& p = s.positions[v];
  const auto& idx = s.bone_indices[v];
  const glm::vec4& w = s.bone_weights[v];
  float y = 0.0f;
  for (int k = 0; k < BONES_PER_VERTEX; ++k) {
    // Unused influence slots are skipped before their bone index is looked up.
    if (w[k] <= 0.0f) continue;
    const glm::vec4& r = rows[idx[size_t(k)]];
    y += w[k] * (r.x * p.x + r.y * p.y + r.z * p.z + r.w);
  }
  return y;
}

Lowest lowest_y(const TechnicalMesh& body, const BodyGlobals& g, const std::array<int, PLANT_COUNT>& ends) {
  const std::vector<glm::vec4> rows = y_rows(body, g);
  Lowest lo;
  for (const Surface& s : body.mesh->surfaces) {
    const size_t n = s.positions.size();
    for (size_t v = 0; v < n; ++v) {
      const float y = skinned_y(rows, s, v);
      lo.all = std::min(lo.all, y);
      // A vertex belongs to a limb end when its first influence slot names that bone; the other
      // slots are not looked at.
      for (size_t l = 0; l < PLANT_COUNT; ++l)
        if (s.bone_indices[v][0] == ends[l]) lo.limb[l] = std::min(lo.limb[l], y);
    }
  }
  return lo;
}

class Poser {
 public:
  Poser(const BodyRig& rig, const TechnicalMesh& body) : _rig(rig), _body(body) {
    _root = rig.find("root");
    _hips = rig.find("hips");
    _head = rig.find("head");
    // The order of these calls is the order of the plant weights, as pose() and _ground() use one
    // index for both. The head holds the last weight and has no chain to bend.
    auto limb = [&](const char* u, const char* m, const char* e, glm::vec3 hinge, float h) {
      _limbs.push_back({rig.find(u), rig.find(m), rig.find(e), hinge, h});
    };
    limb("thigh.L", "shin.L", "foot.L", {1, 0, 0}, 0.0f);
    limb("thigh.R", "shin.R", "foot.R", {1, 0, 0}, 0.0f);
    // The arms' hinges are opposite because a reflection in x reverses a turn about Y.
    limb("upper_arm.L", "forearm.L", "hand.L", {0, -1, 0}, TechnicalMesh::PALM_DEPTH);
    limb("upper_arm.R", "forearm.R", "hand.R", {0, 1, 0}, TechnicalMesh::PALM_DEPTH);
  }

  BodyPose pose(const std::vector<float>& packed, const std::vector<glm::vec4>& extra, const PlantWeights& plant,
                bool contact) {
    const size_t n = size_t(_rig.size());
    const auto& rest_g = _rig.global_rest();
    BodyPose pose = _rig.rest_pose();
    for (size_t b = 0; b < n; ++b) {
      glm::vec4 deg(packed[b * 4], packed[b * 4 + 1], packed[b * 4 + 2], packed[b * 4 + 3]);
      // Cycle angles are added in degrees before the rotation is built, so they combine with the
      // key's angles axis by axis.
      deg += extra[b];
      glm::quat d = from_euler_yxz(glm::radians(glm::vec3(deg)));
      glm::quat twist = glm::angleAxis(glm::radians(deg.w), glm::vec3(0, 1, 0));
      int p = _rig.parents[b];
      glm::quat pr = p >= 0 ? rest_g.rotation[size_t(p)] : glm::quat(1, 0, 0, 0);
      // Wrapping d in the parent's rest rotation lets the angles be given about the model's axes:
      // with the parents at rest, the bone's global rotation is d times its rest. The twist is
      // applied on the right, so it turns about the bone's own Y.
      pose.rotation[b] = glm::normalize(glm::inverse(pr) * d * pr * _rig.rest_rotation[b] * twist);
    }
    // The six values after the angles, in pack()'s order.
    const float* tail = packed.data() + n * 4;
    if (_hips >= 0) {
      glm::vec3& hp = pose.position[size_t(_hips)];
      // Height replaces the rest value, while the sideways shifts are added to it.
      hp = glm::vec3(hp.x + tail[1], tail[0], hp.z + tail[2]);
    }
    if (_root >= 0) {
      size_t r = size_t(_root);
      pose.position[r] = _rig.rest_position[r] + glm::vec3(tail[3], 0.0f, tail[4]);
      // Heading is multiplied on the left, so it turns the root about the vertical after its own
      // angles.
      pose.rotation[r] = glm::normalize(glm::angleAxis(glm::radians(tail[5]), glm::vec3(0, 1, 0)) * pose.rotation[r]);
    }
    // Lowering the body onto the highest resting limb and reaching the others again settles
    // in a few passes; the last one also lifts anything out of the floor.
    for (int pass = 0; pass < 4; ++pass) {
      for (size_t l = 0; l < _limbs.size(); ++l)
        if (plant[l] > 0.0f) _reach(pose, _limbs[l], plant[l]);
      _ground(pose, plant, contact, pass == 3);
    }
    return pose;
  }

 private:
  // Turns a wanted model-space rotation into the local one. `g` must match the pose as far as the
  // parent. Bones below move along, so `g` is stale for them until recomputed.
  void _set_global_rotation(BodyPose& pose, const BodyGlobals& g, int bone, const glm::quat& q) {
    int p = _rig.parents[size_t(bone)];
    glm::quat pr = p >= 0 ? g.rotation[size_t(p)] : glm::quat(1, 0, 0, 0);
    pose.rotation[size_t(bone)] = glm::normalize(glm::inverse(pr) * q);
  }

  // Two-bone reach: set the middle joint's angle so the chain has the right length, swing the
  // upper bone to aim it, then level the end. A weight below 1 goes that part of the way.
  void _reach(BodyPose& pose, const Limb& limb, float w) {
    if (limb.upper < 0 || limb.mid < 0 || limb.end < 0) return;
    const auto& rest_g = _rig.global_rest();
    BodyGlobals g = _rig.globals(pose);
    auto P = [&](int b) { return g.position[size_t(b)]; };
    // Keep the middle joint off full stretch so its bending plane is defined.
    {
      glm::vec3 a = P(limb.upper) - P(limb.mid), c = P(limb.end) - P(limb.mid);
      float cosang = glm::dot(glm::normalize(a), glm::normalize(c));
      // Above about 176 degrees the limb is nearly straight and the cross product below gives no
      // dependable plane, so it is first bent 4 degrees about its hinge.
      if (cosang < -0.998f) {
        // Carries the hinge from rest to the present pose by the turn the upper bone has made
        // since rest.
        glm::vec3 axis = g.rotation[size_t(limb.upper)] * glm::inverse(rest_g.rotation[size_t(limb.upper)]) * limb.hinge;
        _set_global_rotation(pose, g, limb.mid, glm::angleAxis(glm::radians(4.0f), glm::normalize(axis)) * g.rotation[size_t(limb.mid)]);
        g = _rig.globals(pose);
      }
    }
    glm::vec3 A = P(limb.upper), B = P(limb.mid), C = P(limb.end);
    // The target differs in height alone. An end at 0.2 with reach height 0 and weight 0.5 aims
    // for 0.1.
    glm::vec3 T = C + glm::vec3(0.0f, (limb.reach_height - C.y) * w, 0.0f);
    const float l1 = glm::length(B - A), l2 = glm::length(C - B);
    // Keeps the distance within what a triangle with sides l1 and l2 allows. A target out of reach
    // leaves the limb almost straight, pointing at it.
    const float d = std::clamp(glm::length(T - A), std::fabs(l1 - l2) + 1e-4f, l1 + l2 - 1e-4f);
    glm::vec3 n = glm::cross(A - B, C - B);
    if (glm::length(n) > 1e-6f) {
      n = glm::normalize(n);
      float now = std::acos(std::clamp(glm::dot(glm::normalize(A - B), glm::normalize(C - B)), -1.0f, 1.0f));
      // Law of cosines: with l1 = l2 = d = 0.4 the joint needs 60 degrees. A joint now at 90 turns
      // by -30 about n, which folds it.
      float want = std::acos(std::clamp((l1 * l1 + l2 * l2 - d * d) / (2.0f * l1 * l2), -1.0f, 1.0f));
      _set_global_rotation(pose, g, limb.mid, glm::angleAxis(want - now, n) * g.rotation[size_t(limb.mid)]);
      g = _rig.globals(pose);
    }
    C = P(limb.end);
    // The bend has moved the end, so it is read again. The distance from A is settled by now and
    // this turn corrects the direction.
    glm::quat turn = shortest_arc(C - A, T - A);
    _set_global_rotation(pose, g, limb.upper, turn * g.rotation[size_t(limb.upper)]);
    g = _rig.globals(pose);
    // Lay the sole or palm flat: its underside faces -Y at rest.
    glm::vec3 under = g.rotation[size_t(limb.end)] * glm::inverse(rest_g.rotation[size_t(limb.end)]) * glm::vec3(0, -1, 0);
    // Blending from the identity removes the share w of the tilt. The end bone turns about its own
    // origin, so the reached position holds.
    glm::quat flat = glm::slerp(glm::quat(1, 0, 0, 0), shortest_arc(under, glm::vec3(0, -1, 0)), w);
    _set_global_rotation(pose, g, limb.end, flat * g.rotation[size_t(limb.end)]);
  }

  // Brings the resting limb that is highest above the floor down to it (with none resting,
  // the lowest point); "clear" only lifts. The final pass never leaves anything below the floor.
  void _ground(BodyPose& pose, const PlantWeights& plant, bool contact, bool final) {
    if (_hips < 0) return;
    std::array<int, PLANT_COUNT> ends;
    for (size_t l = 0; l < _limbs.size(); ++l) ends[l] = _limbs[l].end;
    ends[PLANT_COUNT - 1] = _head;
    Lowest lo = lowest_y(_body, _rig.globals(pose), ends);
    // For "clear" clips: a lowest point at -0.03 lifts by 0.03, one at 0.1 changes nothing.
    float dy = std::max(0.0f, -lo.all);
    if (contact) {
      float total = 0.0f, gap = -1e9f;
      for (size_t l = 0; l < PLANT_COUNT; ++l) {
        total += plant[l];
        // The highest planted limb decides, its height scaled by its weight, so a limb that is
        // just being planted pulls less.
        if (plant[l] > 0.0f) gap = std::max(gap, plant[l] * lo.limb[l]);
      }
      float share = std::min(1.0f, total);
      float want = total > 0.0f ? -gap : 0.0f;
      // Blends the limbs' demand with resting the lowest point on the floor, by total weight up to
      // 1. With a foot at 0.05 and a hand at 0.12, both fully planted, the body drops 0.12 and the
      // next pass reaches the foot back up.
      dy = share * want + (1.0f - share) * -lo.all;
      // In the same example the last pass drops just 0.05, as no reach follows to raise the foot
      // again.
      if (final) dy = std::max(dy, -lo.all);
    }
    pose.position[size_t(_hips)].y += dy;
  }

  const BodyRig& _rig;
  const TechnicalMesh& _body;
  int _root = -1, _hips = -1, _head = -1;
  std::vector<Limb> _limbs;
};

// Between two frames the clip player turns every bone along the shorter arc and moves the hips
// in a straight line, so a body that turns fast near the floor can dip under it between two
// frames that rest on it. The hips of the frames around each dip are raised by its depth, fully
// at its two frames and fading out over three more on each side.
void lift_between_frames(PoseClip& clip, const BodyRig& rig, const TechnicalMesh& body) {
  const int hips = rig.find("hips");
  const size_t n = clip.frames.size();
  if (hips < 0 || n < 2) return;
  constexpr int FADE = 3;
  // Only vertices this close to the floor at either end of a step can reach under it between.
  constexpr float NEAR_FLOOR = 0.15f;
  // Frames of a looping clip wrap: the last frame is the first one again.
  const size_t cycle = clip.loop ? n - 1 : n;
  // Lifts are gathered first and applied at the end, so each dip is measured on unlifted frames.
  // Where fades overlap the larger lift counts, not the sum.
  std::vector<float> lift(n, 0.0f);
  auto raise = [&](long frame, float by) {
    if (clip.loop) frame = ((frame % long(cycle)) + long(cycle)) % long(cycle);
    // In an open clip the fade simply ends at the first or last frame.
    if (frame < 0 || size_t(frame) >= cycle) return;
    lift[size_t(frame)] = std::max(lift[size_t(frame)], by);
  };
  // Heights come in surface order, then vertex order; the running index `v` below relies on the
  // same order.
  auto heights = [&](const BodyPose& pose) {
    const std::vector<glm::vec4> rows = y_rows(body, rig.globals(pose));
    std::vector<float> ys;
    for (const Surface& s : body.mesh->surfaces)
      for (size_t v = 0; v < s.positions.size(); ++v) ys.push_back(skinned_y(rows, s, v));
    return ys;
  };
  std::vector<float> ya = heights(clip.frames[0]);
  for (size_t i = 0; i + 1 < n; ++i) {
    const BodyPose& a = clip.frames[i];
    const BodyPose& b = clip.frames[i + 1];
    std::vector<float> yb = heights(b);
    float dip = 0.0f;
    {
      constexpr float s = 0.5f;  // where a steady turn dips deepest
      BodyPose mid = a;
      for (size_t k = 0; k < mid.rotation.size(); ++k) {
        mid.rotation[k] = glm::normalize(glm::slerp(a.rotation[k], b.rotation[k], s));
        mid.position[k] = glm::mix(a.position[k], b.position[k], s);
      }
      const std::vector<glm::vec4> rows = y_rows(body, rig.globals(mid));
      size_t v = 0;
      for (const Surface& surf : body.mesh->surfaces)
        for (size_t sv = 0; sv < surf.positions.size(); ++sv, ++v)
          if (std::min(ya[v], yb[v]) < NEAR_FLOOR) dip = std::max(dip, -skinned_y(rows, surf, sv));
    }
    // This step's end is the next step's start, so each frame is skinned once for its heights.
    ya = std::move(yb);
    if (dip <= 0.0f) continue;
    for (int k = 0; k <= FADE; ++k) {
      // The four steps get 1, 0.75, 0.5 and 0.25 of the dip: 0.04 gives 0.04, 0.03, 0.02 and 0.01,
      // outward from both frames.
      const float by = dip * (1.0f - float(k) / float(FADE + 1));
      raise(long(i) - k, by);
      raise(long(i) + 1 + k, by);
    }
  }
  // Keeps the repeated last frame equal to the first, so the loop closes without a jump in height.
  if (clip.loop) lift[n - 1] = lift[0];
  for (size_t f = 0; f < n; ++f) clip.frames[f].position[size_t(hips)].y += lift[f];
}

}  // namespace

std::optional<ProceduralClipSet> ProceduralClipSet::from_json(const Json& data, const BodyRig& rig, std::string* error) {
  Parser parser(data, rig);
  auto fail = [&](std::string why) -> std::optional<ProceduralClipSet> {
    // A parser message, being more specific, replaces the caller's text; that is why a failed pose
    // below passes an empty one.
    if (error) *error = parser.error.empty() ? why : parser.error;
    return std::nullopt;
  };
  if (!data.is_object()) return fail("dados que não são objeto");
  ProceduralClipSet set;
  set.keys_per_beat = int(json::get_int(data, "keys_per_beat", DEFAULT_KEYS_PER_BEAT));
  if (set.keys_per_beat < 1 || set.keys_per_beat > 240) return fail("keys_per_beat fora de 1..240");
  const Json* clips = json::find(data, "clips");
  if (!clips || !clips->is_object() || clips->empty()) return fail("sem clipes");
  for (auto it = clips->begin(); it != clips->end(); ++it) {
    const Json& c = it.value();
    const std::string id = it.key();
    ClipRecipe r;
    std::string like = json::get_str(c, "like");
    if (!like.empty()) {
      // Looks among the recipes read so far, so a clip can build only on one that comes before it.
      // The base is copied before the list grows, as growth may move it.
      const ClipRecipe* base = set.find(like);
      if (!base) return fail(strf("%s: like %s desconhecido ou depois dele", id.c_str(), like.c_str()));
      r = *base;
      double beats = json::get_num(c, "beats", base->beats);
      if (!(beats > 0.0) || !std::isfinite(beats)) return fail(strf("%s: beats inválido", id.c_str()));
      // Stretches the base to the new length: from 8 beats to 4, a key at 6 moves to 3 and a
      // period of 2 becomes 1. Angles and phases stay. Keys or cycles written beside "like" are
      // not read.
      double scale = beats / base->beats;
      r.beats = beats;
      for (auto& k : r.keys) k.beat *= scale;
      for (auto& cy : r.cycles) {
        cy.period *= scale;
        cy.from *= scale;
        cy.to *= scale;
      }
    } else {
      r.beats = json::get_num(c, "beats", 0.0);
      if (!(r.beats > 0.0) || !std::isfinite(r.beats)) return fail(strf("%s: beats inválido", id.c_str()));
      const Json* keys = json::find(c, "keys");
      if (!keys || !keys->is_array() || keys->empty()) return fail(strf("%s: sem poses-chave", id.c_str()));
      for (const Json& k : *keys) {
        // A missing beat reads as -1 and is refused by the range test. Beats must rise strictly,
        // as the curve's segment search depends on it.
        double beat = json::get_num(k, "beat", -1.0);
        auto parsed = parser.pose(k, 0);
        if (!parsed) return fail("");
        if (beat < 0.0 || beat > r.beats + 1e-9 || (!r.keys.empty() && beat <= r.keys.back().beat))
          return fail(strf("%s: batida de pose fora de ordem ou do clipe", id.c_str()));
        r.keys.push_back(parser.key_from(*parsed, beat));
      }
      if (const Json* cycles = json::find(c, "cycles")) {
        if (!cycles->is_array()) return fail(strf("%s: cycles inválido", id.c_str()));
        for (const Json& cy : *cycles) {
          PoseCycle p;
          p.bone = rig.find(json::get_str(cy, "bone"));
          std::string axis = json::get_str(cy, "axis");
          p.axis = axis == "x" ? 0 : axis == "y" ? 1 : axis == "z" ? 2 : axis == "twist" ? 3 : -1;
          // "turn" makes a steady rotation and wins over "swing", an oscillation.
          p.turn = json::find(cy, "turn") != nullptr;
          p.degrees = p.turn ? json::get_num(cy, "turn") : json::get_num(cy, "swing");
          p.period = json::get_num(cy, "period", r.beats);
          p.phase = json::get_num(cy, "phase", 0.0);
          p.from = json::get_num(cy, "from", 0.0);
          p.to = json::get_num(cy, "to", r.beats);
          if (p.bone < 0 || p.axis < 0 || !(p.period > 0.0) || p.from < 0.0 || !(p.to > p.from) || p.to > r.beats + 1e-9)
            return fail(strf("%s: ciclo inválido", id.c_str()));
          r.cycles.push_back(p);
        }
      }
      // Set in this branch alone, so a clip made with "like" keeps its base's loop and ground
      // settings unless it gives its own.
      r.loop = false;
      r.ground_contact = true;
    }
    r.id = id;
    if (const Json* l = json::find(c, "loop")) r.loop = l->is_boolean() && l->get<bool>();
    std::string ground = json::get_str(c, "ground", r.ground_contact ? "contact" : "clear");
    if (ground != "contact" && ground != "clear") return fail(strf("%s: ground inválido", id.c_str()));
    r.ground_contact = ground == "contact";
    // In a loop the first key comes round again one period later, so a key at the very end would
    // meet it in a segment of no length. A single key is exempt, as it holds for the whole clip.
    if (r.loop && r.keys.back().beat >= r.beats - 1e-9 && r.keys.size() > 1)
      return fail(strf("%s: um clipe em laço não repete a primeira pose no fim", id.c_str()));
    set.recipes.push_back(std::move(r));
  }
  return set;
}

std::optional<ProceduralClipSet> ProceduralClipSet::load(const BodyRig& rig) {
  auto path = paths::packaged(DATA_PATH);
  std::optional<Json> j = path ? json::load_object(*path) : std::nullopt;
  // The reason when no JSON could be read; from_json replaces it when the content is at fault.
  std::string why = "arquivo ilegível";
  std::optional<ProceduralClipSet> set = j ? from_json(*j, rig, &why) : std::nullopt;
  if (!set) console::warn(strf("ProceduralClipSet: dados inválidos em %s (%s)", std::string(DATA_PATH).c_str(), why.c_str()));
  return set;
}

// The pointer goes into `recipes` and stays valid only until that list changes.
const ClipRecipe* ProceduralClipSet::find(std::string_view id) const {
  for (const auto& r : recipes)
    if (r.id == id) return &r;
  return nullptr;
}

PoseClip generate_clip(const ClipRecipe& recipe, const BodyRig& rig, const TechnicalMesh& body, int keys_per_beat) {
  PoseClip out;
  out.id = recipe.id;
  out.length = recipe.beats;
  out.loop = recipe.loop;
  out.keys_per_beat = keys_per_beat;
  // Without keys or a mesh the clip keeps its id, length and flags but has no frames.
  if (recipe.keys.empty() || !body.mesh) return out;
  Curve curve;
  curve.loop = recipe.loop;
  curve.length = recipe.beats;
  for (const auto& k : recipe.keys) {
    curve.t.push_back(k.beat);
    curve.v.push_back(pack(k));
  }
  Poser poser(rig, body);
  const long frames = std::lround(recipe.beats * keys_per_beat);
  // Both ends are included, so 4 beats at 12 keys per beat give 49 frames; even the shortest clip
  // gets two.
  for (long i = 0; i <= std::max(frames, 1L); ++i) {
    // Rounding can put the last frame past the end: 2.4 beats at 4 per beat give 10 steps, and 2.5
    // is cut to 2.4.
    double t = std::min(recipe.beats, double(i) / double(keys_per_beat));
    std::vector<glm::vec4> extra(size_t(rig.size()), glm::vec4(0.0f));
    for (const auto& c : recipe.cycles) {
      const double to = c.to < 0.0 ? recipe.beats : c.to;
      // Time inside the cycle's window, held at its ends, so a turn keeps its final angle after
      // the window closes.
      const double local = std::clamp(t, c.from, to) - c.from;
      double v;
      if (c.turn) {
        // Degrees per period: 360 with a period of 2 reaches 540 after 3 beats.
        v = c.degrees * local / c.period;
      } else {
        // A swing fades over a quarter beat at window edges inside the clip, so it starts and
        // stops without a jump. Edges at the clip's own ends get no fade, which lets a swing run
        // on through a loop.
        double fade = 1.0;
        if (c.from > 1e-9) fade *= smoothstep(c.from, c.from + 0.25, t);
        if (to < recipe.beats - 1e-9) fade *= 1.0 - smoothstep(to - 0.25, to, t);
        // Phase is a fraction of a period: 0.25 starts the swing at its peak.
        v = fade * c.degrees * std::sin(2.0 * PI * (local / c.period + c.phase));
      }
      extra[size_t(c.bone)][c.axis] += float(v);
    }
    auto plant = plant_at(recipe, t);
    out.frames.push_back(poser.pose(curve.at(t), extra, plant, recipe.ground_contact));
    out.plants.push_back(plant);
  }
  // Runs once all frames exist, since it compares neighbours and may spread a lift to earlier
  // frames or across the loop's seam.
  lift_between_frames(out, rig, body);
  return out;
}

}  // namespace zel
