/*
 * Extends a skeleton with finger and helper bones and builds a skinned mesh around its hands, with
 * the skeleton as the one state the steps share. Both bone builders look bones up by name, add
 * what is absent under an existing parent, and put the skeleton back at rest if they added
 * something. The mesh builder finds the finger bones by the same names and takes segment lengths
 * from their rest offsets, so fingers must be added before it runs.
 */
#include "dancer/detailed_rig.hpp"

#include <array>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "core/strf.hpp"
#include "dancer/rig_hands.hpp"
#include "dancer/rig_helpers.hpp"
#include "engine/math/rotation.hpp"
#include "engine/render/material.hpp"
#include "engine/render/nodes.hpp"

namespace zel {

namespace {

constexpr float RAD = float(PI / 180.0);

struct FingerLayout {
  glm::vec3 knuckle;  // left hand, hand frame
  float first, second;  // segment lengths; the tip is TIP_FACTOR x second
};

// Left hand: palm toward -X, thumb toward -Z, fingers along +Y.
constexpr std::array<FingerLayout, FINGER_COUNT> LAYOUT = {{
    {{-0.012f, 0.022f, -0.020f}, 0.046f, 0.032f},  // thumb
    {{0.0f, 0.088f, -0.024f}, 0.044f, 0.026f},     // index
    {{0.0f, 0.092f, 0.0f}, 0.048f, 0.029f},        // middle
    {{0.0f, 0.088f, 0.021f}, 0.045f, 0.027f},      // ring
    {{0.0f, 0.080f, 0.040f}, 0.034f, 0.020f},      // pinky
}};
// Rest bends of the curled hand, degrees, knuckle first.
constexpr std::array<float, FINGER_JOINTS> CURL = {12.0f, 18.0f, 10.0f};
constexpr std::array<float, FINGER_JOINTS> THUMB_CURL = {0.0f, 12.0f, 10.0f};

glm::vec3 mirror_x(const glm::vec3& v) { return {-v.x, v.y, v.z}; }
// The same rotation seen in a frame mirrored across its YZ plane.
glm::quat mirror_x(const glm::quat& q) { return {q.w, q.x, -q.y, -q.z}; }

// Adds one capsule to the shared surface, moved by place into skeleton rest space and bound with
// full weight to a single bone, so a segment moves rigidly with it. The bone number is stored in
// 16 bits and must fit there.
void append_capsule(Surface& out, const glm::mat4& place, float radius, float height, int bone) {
  MeshPtr cap = primitives::capsule(radius, height, 10, 3);
  const Surface& s = cap->surfaces[0];
  const uint32_t base = uint32_t(out.positions.size());
  // The palm's placement scales its axes unequally, which would tilt normals off the surface; the
  // inverse transpose keeps them perpendicular.
  const glm::mat3 normal_m = glm::transpose(glm::inverse(glm::mat3(place)));
  for (size_t i = 0; i < s.positions.size(); ++i) {
    out.positions.push_back(glm::vec3(place * glm::vec4(s.positions[i], 1.0f)));
    out.normals.push_back(glm::normalize(normal_m * s.normals[i]));
    out.bone_indices.push_back({uint16_t(bone), 0, 0, 0});
    out.bone_weights.emplace_back(1.0f, 0.0f, 0.0f, 0.0f);
  }
  // Indices are shifted by base to reach this capsule's vertices behind those already in the
  // surface. A capsule without indices has its vertices numbered in order.
  if (s.indices.empty()) {
    for (size_t i = 0; i < s.positions.size(); ++i) out.indices.push_back(base + uint32_t(i));
  } else {
    for (uint32_t i : s.indices) out.indices.push_back(base + i);
  }
}

}  // namespace

// A hand that already has its index_01 bone counts as done, so a second call adds nothing. A
// skeleton with both hands and no fingers gains 2 x 5 x 3 = 30 bones.
int DetailedRig::add_fingers(Skeleton& skeleton, bool curled) {
  int added = 0;
  for (std::string_view side : {"L", "R"}) {
    const int hand = skeleton.find_bone(strf("hand.%.*s", int(side.size()), side.data()));
    if (hand < 0 || skeleton.find_bone(strf("index_01.%.*s", int(side.size()), side.data())) >= 0) continue;
    const bool right = side == "R";
    for (int f = 0; f < FINGER_COUNT; ++f) {
      const FingerLayout& layout = LAYOUT[size_t(f)];
      // A joint sits at the end of the segment before it: the index finger's second bone lies
      // 0.044 along the first and its third 0.026 along the second. The last 0 is never read,
      // since no bone follows the tip segment.
      const float lengths[FINGER_JOINTS] = {layout.first, layout.second, 0.0f};
      int parent = hand;
      for (int j = 0; j < FINGER_JOINTS; ++j) {
        glm::vec3 origin = j == 0 ? layout.knuckle : glm::vec3(0.0f, lengths[j - 1], 0.0f);
        glm::quat rot(1, 0, 0, 0);
        // The thumb's first joint takes this direction whether or not the hand is curled; the flag
        // affects its two outer joints.
        if (f == THUMB && j == 0) {
          // The thumb leaves the palm forward and out, turned a little toward the palm.
          glm::vec3 dir = glm::normalize(glm::vec3(-0.08f, 0.8f, -0.55f));
          rot = shortest_arc(glm::vec3(0, 1, 0), dir);
        } else if (curled) {
          const float bend = (f == THUMB ? THUMB_CURL : CURL)[size_t(j)];
          // Toward the palm (-X) for a finger; the thumb's own frame curls it about its +Z too.
          rot = glm::angleAxis(bend * RAD, glm::vec3(0, 0, 1));
        }
        // Origin and rotation must be mirrored together: a left bend of +12 degrees about Z
        // becomes -12 on the right, which again closes toward the palm.
        if (right) {
          origin = mirror_x(origin);
          rot = mirror_x(rot);
        }
        const int bone = skeleton.add_bone(strf("%s_0%d.%.*s", std::string(FINGERS[size_t(f)]).c_str(), j + 1,
                                                int(side.size()), side.data()));
        skeleton.set_bone_parent(bone, parent);
        skeleton.set_bone_rest(bone, Xform::from(rot, origin));
        parent = bone;
        ++added;
      }
    }
  }
  // The new rests take effect in the pose here; when nothing was added, the current pose is left
  // as it is.
  if (added) skeleton.reset_poses_to_rest();
  return added;
}

int DetailedRig::add_helpers(Skeleton& skeleton, int generation) {
  int added = 0;
  for (std::string_view side : {"L", "R"}) {
    for (const HelperSpec& spec : RigHelpers::SPECS) {
      if (generation < 2 && spec.helper == "shoulder_joint") continue;
      const std::string s(side);
      const int parent = skeleton.find_bone(RigHelpers::sided_parent(spec.parent, side));
      const int driver = skeleton.find_bone(std::string(spec.driver) + "." + s);
      const std::string name = std::string(spec.helper) + "." + s;
      // An existing helper is kept, so calling with generation 1 and later with 2 adds just the
      // shoulder joints the second time.
      if (parent < 0 || driver < 0 || skeleton.find_bone(name) >= 0) continue;
      Xform rest;
      if (spec.type == "half") {
        // At the joint, turned as the driver rests.
        rest = skeleton.bone_rest(driver);
      } else {
        // Partway along the twisting bone: its child's distance from it.
        int along = driver == parent ? -1 : driver;
        // A driver that is the parent itself gives no child to measure to, so an ordinary child of
        // the parent is looked up. Extra bones are passed over because their offsets are not the
        // bone's length; with several ordinary children the last one counts.
        if (along < 0)
          for (int c : skeleton.bone_children(parent))
            if (!RigHelpers::is_extra(skeleton.bone_name(c))) along = c;
        // A child 0.26 m away puts the helper at 0.13 m; with no child the assumed 0.2 m puts it
        // at 0.1 m.
        float length = along >= 0 ? glm::length(skeleton.bone_rest(along).origin) : 0.2f;
        rest = Xform::translation({0.0f, 0.5f * length, 0.0f});
      }
      const int bone = skeleton.add_bone(name);
      skeleton.set_bone_parent(bone, parent);
      skeleton.set_bone_rest(bone, rest);
      ++added;
    }
  }
  if (added) skeleton.reset_poses_to_rest();
  return added;
}

std::unique_ptr<MeshInstance3D> DetailedRig::hand_mesh(const Skeleton& skeleton) {
  Surface s;
  for (std::string_view side : {"L", "R"}) {
    const int hand = skeleton.find_bone(strf("hand.%.*s", int(side.size()), side.data()));
    if (hand < 0) continue;
    const glm::mat4 hand_m = to_mat4(skeleton.bone_global_rest(hand));
    // The palm: a rounded slab from the wrist to the knuckles, thinner than it is wide.
    glm::mat4 palm = hand_m * glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.052f, 0.008f)) *
                     glm::scale(glm::mat4(1.0f), glm::vec3(0.026f, 0.056f, 0.082f));
    // A radius of 0.5 makes the capsule one unit across, so the scale factors are the palm's real
    // thickness, 2.6 cm, and width, 8.2 cm.
    append_capsule(s, palm, 0.5f, 2.0f, hand);
    for (int f = 0; f < FINGER_COUNT; ++f) {
      int bones[FINGER_JOINTS];
      bool ok = true;
      for (int j = 0; j < FINGER_JOINTS && ok; ++j) {
        bones[j] = skeleton.find_bone(strf("%s_0%d.%.*s", std::string(FINGERS[size_t(f)]).c_str(), j + 1, int(side.size()),
                                           side.data()));
        ok = bones[j] >= 0;
      }
      // A finger lacking a joint is left out whole, because the lengths below need all of its bone
      // numbers.
      if (!ok) continue;
      const float r = RigHands::RADIUS[size_t(f)] * 0.9f;
      for (int j = 0; j < FINGER_JOINTS; ++j) {
        float len = j + 1 < FINGER_JOINTS ? glm::length(skeleton.bone_rest(bones[j + 1]).origin)
                                          : RigHands::TIP_FACTOR * glm::length(skeleton.bone_rest(bones[2]).origin);
        glm::mat4 place = to_mat4(skeleton.bone_global_rest(bones[j])) *
                          glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.5f * len, 0.0f));
        // Segments taper by 6% of r per joint: r, 0.94 r, 0.88 r. The height exceeds the segment
        // by r, so neighbours overlap and a bent joint shows no gap.
        append_capsule(s, place, r * (1.0f - 0.06f * float(j)), len + r, bones[j]);
      }
    }
  }
  auto mesh = std::make_shared<Mesh>();
  mesh->name = "hands";
  s.material = Material::standard({0.62f, 0.43f, 0.32f, 1.0f}, 0.7f);
  mesh->surfaces.push_back(std::move(s));
  auto skin = std::make_shared<Skin>();
  // The vertices carry plain bone numbers, so bones are bound in order, including those no vertex
  // uses. The inverse rest cancels the bone's transform at rest, leaving the mesh where it was
  // built.
  for (int b = 0; b < skeleton.bone_count(); ++b)
    skin->add_bind(b, glm::inverse(to_mat4(skeleton.bone_global_rest(b))));
  auto mi = std::make_unique<MeshInstance3D>("Hands");
  mi->set_mesh(mesh);
  mi->skin = skin;
  return mi;
}

}  // namespace zel
