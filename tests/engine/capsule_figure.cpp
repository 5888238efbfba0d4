/*
 * Builds a capsule person for tests from one bone table: a shared rig with its skin binds and a
 * single merged mesh, and figures that put that rig into a scene tree. A bone's row in the table
 * is its index in the rig, the vertex weights and the parent links. The rest globals are computed
 * first, because both the binds and the vertex positions come from them.
 */
#include "capsule_figure.hpp"

#include <glm/gtc/matrix_transform.hpp>

namespace zel::test {

namespace {

glm::mat4 at(const glm::vec3& p) { return glm::translate(glm::mat4(1.0f), p); }

struct BoneSpec {
  const char* name;
  int parent;
  glm::vec3 offset;  // from the parent at rest
  float length;      // capsule along -y (limbs) or +y (trunk)
  float radius;
  bool up;
};

// Parents must stand before their children, and inserting a row shifts the parent numbers below
// it. Heights add up along the chain: hips 0.95, upper leg 0.90, lower leg 0.48, foot 0.06.
const BoneSpec BONES[] = {
    {"hips", -1, {0, 0.95f, 0}, 0.2f, 0.14f, true},
    {"spine", 0, {0, 0.1f, 0}, 0.25f, 0.13f, true},
    {"chest", 1, {0, 0.25f, 0}, 0.25f, 0.15f, true},
    {"head", 2, {0, 0.3f, 0}, 0.22f, 0.11f, true},
    {"upper_arm.L", 2, {0.2f, 0.2f, 0}, 0.28f, 0.05f, false},
    {"lower_arm.L", 4, {0, -0.28f, 0}, 0.26f, 0.045f, false},
    {"upper_arm.R", 2, {-0.2f, 0.2f, 0}, 0.28f, 0.05f, false},
    {"lower_arm.R", 6, {0, -0.28f, 0}, 0.26f, 0.045f, false},
    {"upper_leg.L", 0, {0.1f, -0.05f, 0}, 0.42f, 0.07f, false},
    {"lower_leg.L", 8, {0, -0.42f, 0}, 0.42f, 0.06f, false},
    {"upper_leg.R", 0, {-0.1f, -0.05f, 0}, 0.42f, 0.07f, false},
    {"lower_leg.R", 10, {0, -0.42f, 0}, 0.42f, 0.06f, false},
    {"foot.L", 9, {0, -0.42f, 0.04f}, 0.14f, 0.045f, false},
    {"foot.R", 11, {0, -0.42f, 0.04f}, 0.14f, 0.045f, false},
};

}  // namespace

std::vector<glm::mat4> CapsuleRig::globals(const std::vector<glm::mat4>& local_pose) const {
  std::vector<glm::mat4> g(bone_names.size());
  for (size_t i = 0; i < bone_names.size(); ++i) {
    // The pose acts in the bone's own frame, after its rest offset. Bones beyond the end of
    // local_pose stay at rest, so an empty pose gives the rest globals.
    glm::mat4 local = rest_local[i] * (i < local_pose.size() ? local_pose[i] : glm::mat4(1.0f));
    g[i] = parents[i] < 0 ? local : g[size_t(parents[i])] * local;
  }
  return g;
}

std::shared_ptr<const CapsuleRig> capsule_rig() {
  // Built on the first call; later calls share the same rig.
  static std::shared_ptr<const CapsuleRig> rig = [] {
    auto r = std::make_shared<CapsuleRig>();
    auto mesh = std::make_shared<Mesh>();
    mesh->name = "figure";
    Surface body;
    for (const auto& b : BONES) {
      r->bone_names.push_back(b.name);
      r->parents.push_back(b.parent);
      r->rest_local.push_back(at(b.offset));
    }
    std::vector<glm::mat4> rest = r->globals({});
    for (size_t i = 0; i < rest.size(); ++i) {
      const auto& b = BONES[i];
      r->skin.add_named_bind(b.name, glm::inverse(rest[i]));
      auto cap = primitives::capsule(b.radius, b.length + 2 * b.radius, 12, 3);
      // Shifts the capsule half a bone length from the joint: 0.1 up for the hips, 0.21 down for
      // an upper leg.
      glm::mat4 place = rest[i] * at({0, (b.up ? 0.5f : -0.5f) * b.length, 0});
      if (i == 3) place = rest[i] * at({0, 0.12f, 0});
      const Surface& s = cap->surfaces[0];
      uint32_t base = uint32_t(body.positions.size());
      for (size_t v = 0; v < s.positions.size(); ++v) {
        body.positions.push_back(glm::vec3(place * glm::vec4(s.positions[v], 1.0f)));
        body.normals.push_back(glm::normalize(glm::mat3(place) * s.normals[v]));
        body.uvs.push_back(s.uvs[v]);
        // Full weight on one bone keeps each capsule rigid as the joints bend.
        body.bone_indices.push_back({uint16_t(i), 0, 0, 0});
        body.bone_weights.push_back({1, 0, 0, 0});
      }
      // Each capsule numbers its vertices from zero, so base moves them past those already merged.
      for (uint32_t idx : s.indices) body.indices.push_back(base + idx);
    }
    body.generate_tangents();
    mesh->surfaces.push_back(std::move(body));
    r->mesh = mesh;
    r->skin.resolve(r->bone_names);
    return std::shared_ptr<const CapsuleRig>(r);
  }();
  return rig;
}

CapsuleFigure add_capsule_figure(Node& parent, const std::string& name, const CapsuleRig& rig) {
  CapsuleFigure fig;
  fig.root = parent.make_child<Node3D>(name);
  fig.skeleton = fig.root->make_child<Skeleton>(std::string(Skeleton::DEFAULT_NAME));
  for (size_t i = 0; i < rig.bone_names.size(); ++i) {
    int b = fig.skeleton->add_bone(rig.bone_names[i]);
    fig.skeleton->set_bone_parent(b, rig.parents[i]);
    fig.skeleton->set_bone_rest(b, from_mat4(rig.rest_local[i]));
  }
  fig.skeleton->reset_poses_to_rest();
  fig.body = fig.skeleton->make_child<MeshInstance3D>("Body");
  fig.body->set_mesh(rig.mesh);
  // Each figure gets its own Skin copy, while the mesh stays shared.
  fig.body->skin = std::make_shared<Skin>(rig.skin);
  fig.player = fig.root->make_child<ClipPlayer>();
  return fig;
}

}  // namespace zel::test
